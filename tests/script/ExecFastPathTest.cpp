// The run loop's fast paths against the general step: the same code runs once with
// the fast dispatch and once with every instruction sent through the general step,
// and the registers, flags, slots, PC, line, halted flag, run state and error text
// must come out the same. Plus the edges where a fast path once went its own way.
#include "ExecAsm.h"
#include "ExecSnapshot.h"

#include "platform/Text.h"
#include "support/FakeUI.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace execasm;
using platform::SJ;

namespace {

TValue Kind(TValueKind kind, int32_t n, std::string text = {})
{
    TValue v;
    v.VType = kind;
    v.I = n;
    v.B = kind == TValueKind::Bool && n != 0;
    if (!text.empty()) v.S = TRefText(std::move(text));
    return v;
}

// Register and slot contents a row starts from, one set per seed.
void Seed(TExecManager& m, int seed)
{
    switch (seed % 3) {
    case 0: m.A = IntValue(5), m.B = IntValue(-3), m.C = Kind(TValueKind::Bool, -1); break;
    case 1: m.A = StrValue("ab"), m.B = StrValue("12"), m.C = Kind(TValueKind::Int, 3, "x"); break;
    default: m.A = IntValue(0), m.B = StrValue(""), m.C = Kind(TValueKind::Pointer, 12); break;
    }
    const uint16_t flags[] = {0, kFlagZ, kFlagN, kFlagZ | kFlagN};
    m.CCR = flags[seed % 4];
    m.IX = 1;
    m.IY = 2;
    m.BPP = 12;
    m.CPP = 13;
    m.SPP = 16;
    m.Slot(3) = IntValue(7);
    m.Slot(4) = StrValue("ab");
    m.Slot(5) = IntValue(0);
    m.Slot(6) = StrValue("");
    m.Slot(7) = StrValue("12");
    m.Slot(8) = Kind(TValueKind::Bool, -1);
    m.Slot(9) = IntValue(INT32_MAX);
    m.Slot(11) = IntValue(2);
    m.Slot(12) = IntValue(4);
    m.Slot(13) = IntValue(-1);
    m.Slot(14) = StrValue("q");
    m.Slot(15) = Kind(TValueKind::Int, 9, "nine");
    // Kinds no value of a run takes, with a zero number and no text: never zero.
    m.Slot(2) = Kind(TValueKind::Word, 0);
    m.Slot(10) = Kind(static_cast<TValueKind>(40), 0);
    // Above the top: a push empties it.
    m.Slot(17) = Kind(TValueKind::Int, 8, "8");
}

// Ends the code with HALT and prepares a run one way, seeded when seed is not -1.
void Ready(Asm& a, bool general, int seed = -1)
{
    a.finish();
    a.m.GeneralStepOnly = general;
    a.m.PrepareRun();
    if (seed >= 0) Seed(a.m, seed);
}

using Build = std::function<void(Asm&)>;

// Builds, seeds and runs the code one way, with the pump after every every-th
// instruction; the snapshot with the error text, if any. With dueEvery, only every
// dueEvery-th pump point the machine asks about is due.
std::string RunOneWay(const Build& build, int seed, bool general, long* pumps = nullptr,
                      const std::function<void(TExecManager&)>& prepare = {}, unsigned every = 1,
                      unsigned dueEvery = 1)
{
    testsupport::FakeUI ui;
    ui.pumpEvery = every;
    ui.onPumpDue = [&] { return ui.pumpsAsked % dueEvery == 0; };
    Asm a;
    build(a);
    Ready(a, general, seed);
    if (prepare) prepare(a.m);
    // Where each pump finds the machine, and after how many questions.
    std::string pumpedAt;
    ui.onPump = [&] {
        pumpedAt += " " + std::to_string(a.m.PC) + ":" + std::to_string(a.m.LineNo) + " A=" + Full(a.m.A) +
                    " CCR=" + std::to_string(a.m.CCR) + " #" + std::to_string(ui.pumpsAsked);
    };
    std::string error;
    try {
        a.m.Execute();
    } catch (const EExecError& e) {
        error = " error=" + platform::SjisToUtf8(e.what());
    } catch (const platform::Exception& e) {
        error = " failure=" + platform::SjisToUtf8(e.what());
    }
    if (pumps) *pumps = ui.pumps;
    return Snapshot(a.m) + error + " pumped at" + pumpedAt;
}

// Both ways must agree, for each pump interval; returns the general step's outcome
// (pump after every instruction) for further checks.
std::string ExpectSameBothWays(const Build& build, int seed, const std::string& what,
                               const std::vector<unsigned>& everies = {1},
                               const std::function<void(TExecManager&)>& prepare = {})
{
    std::string first;
    for (unsigned every : everies) {
        long fastPumps = 0, generalPumps = 0;
        const std::string fast = RunOneWay(build, seed, false, &fastPumps, prepare, every);
        const std::string general = RunOneWay(build, seed, true, &generalPumps, prepare, every);
        EXPECT_EQ(fast, general) << what << " seed " << seed << " pump every " << every;
        EXPECT_EQ(fastPumps, generalPumps) << what << " seed " << seed << " pump every " << every;
        if (first.empty()) first = general;
    }
    return first;
}

// Pump intervals: after every instruction (no group or loop runs then), some that
// fall inside groups and loop rounds, one that lets a loop run many rounds at once.
const std::vector<unsigned> kEveries = {1, 3, 11, 37, 1000};

struct Operand {
    const char* name;
    uint8_t mode;
    int32_t n;
    uint8_t inc;
};

// Operands in every mode, with and without register steps, inside and outside the stack.
std::vector<Operand> Operands(Asm& pool)
{
    const int ab = pool.str("ab"), expand = pool.str("<%x%>\\t"), plain = pool.str("a\\tb"), empty = pool.str("");
    std::vector<Operand> out = {
        {"[3]", Abs(), 3, 0},      {"[4]", Abs(), 4, 0},    {"[7]", Abs(), 7, 0},   {"[9]", Abs(), 9, 0},
        {"[11]", Abs(), 11, 0},    {"[14]", Abs(), 14, 0},  {"[2]", Abs(), 2, 0},   {"[10]", Abs(), 10, 0},
        {"[-1]", Abs(), -1, 0},    {"[huge]", Abs(), 5'000'000, 0},
        {"[3]+", Abs(), 3, 5},     {"#5", Imm(), 5, 0},     {"#0", Imm(), 0, 0},    {"#-7", Imm(), -7, 0},
        {"#max", Imm(), INT32_MAX, 0}, {"'ab'", Str(), ab, 0}, {"\"x\"", XStr(), expand, 0},
        {"'none'", Str(), 999, 0}, {"\"a\\tb\"", XStr(), plain, 0}, {"''", Str(), empty, 0},
        {"\"\"", XStr(), empty, 0},
    };
    const TRegister regs[] = {TRegister::A,   TRegister::B,   TRegister::C,   TRegister::IX,  TRegister::IY,
                              TRegister::SPP, TRegister::CPP, TRegister::LNK, TRegister::URL, TRegister::SMR};
    const uint8_t incs[] = {0, 1, 5, 2, 6};
    for (TRegister r : regs)
        for (uint8_t inc : incs) out.push_back({"reg", Reg(r), 0, inc});
    for (TRegister r : {TRegister::CPP, TRegister::BPP, TRegister::SPP, TRegister::IX, TRegister::A, TRegister::C})
        for (int32_t n : {0, 1, -1, -6, -40})
            for (uint8_t inc : incs) out.push_back({"ofs", Ofs(r), n, inc});
    for (uint8_t inc : incs) {
        out.push_back({"idx", Idx(TRegister::CPP), 0, inc});
        out.push_back({"idxofs", IdxOfs(TRegister::CPP), 1, inc});
        out.push_back({"idxofs-", IdxOfs(TRegister::BPP), -20, inc});
    }
    return out;
}

std::string Describe(TOpCode op, const std::string& first, const Operand& o)
{
    return std::string(OpCodeName(op)) + " " + first + ", " + o.name + " mode " + std::to_string(o.mode) + " n " +
           std::to_string(o.n) + " inc " + std::to_string(o.inc);
}

// ---- The switch.

TEST(ExecFastPath, TheSwitchSendsEveryInstructionThroughTheGeneralStep)
{
    // An Int register plus a Str slot: the fast path leaves it to the general step
    // anyway, so both ways join the texts; a jump into the middle of the code
    // proves the loop and the switch run the same code.
    for (bool general : {false, true}) {
        Asm a;
        a.op(TOpCode::LDD, RA, Imm(), 1);
        a.op(TOpCode::ADD, RA, Str(), a.str("x"));
        a.op(TOpCode::STD, RA, Abs(), 3);
        Ready(a, general);
        a.m.Execute();
        EXPECT_EQ(a.text(3), "1x") << general;
        EXPECT_EQ(a.m.RunState, TRunState::rsEnded);
    }
}

// ---- Tables of single instructions in every operand mode.

TEST(ExecFastPath, LoadsAndStoresInEveryModeMatchTheGeneralStep)
{
    Asm pool;
    const auto operands = Operands(pool);
    const std::pair<const char*, uint8_t> regs[] = {
        {"A", RA}, {"B", RB}, {"C", RC}, {"IX", RIX}, {"CPP", Reg(TRegister::CPP)}};
    for (const Operand& o : operands)
        for (const auto& [name, reg] : regs)
            for (int seed : {0, 1, 2}) {
                for (TOpCode op : {TOpCode::LDD, TOpCode::STD, TOpCode::LEA, TOpCode::SWAP})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.str("ab"), a.str("<%x%>\\t"), a.str("a\\tb"), a.str("");
                            a.op(op, reg, o.mode, o.n, o.inc);
                        },
                        seed, Describe(op, name, o));
            }
}

TEST(ExecFastPath, TwoOperandInstructionsInEveryModeMatchTheGeneralStep)
{
    Asm pool;
    const auto operands = Operands(pool);
    const TOpCode ops[] = {TOpCode::ADD, TOpCode::SUB, TOpCode::MUL, TOpCode::DIV, TOpCode::MOD,
                           TOpCode::MAX, TOpCode::MIN, TOpCode::AND, TOpCode::OR,  TOpCode::XOR,
                           TOpCode::CMP, TOpCode::TST, TOpCode::SHL, TOpCode::SHR};
    const std::pair<const char*, uint8_t> regs[] = {{"A", RA}, {"B", RB}, {"C", RC}, {"IY", Reg(TRegister::IY)}};
    for (TOpCode op : ops)
        for (const Operand& o : operands)
            for (const auto& [name, reg] : regs)
                for (int seed : {0, 1, 2, 3})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.str("ab"), a.str("<%x%>\\t"), a.str("a\\tb"), a.str("");
                            a.op(op, reg, o.mode, o.n, o.inc);
                        },
                        seed, Describe(op, name, o));
}

// The frame and index registers as the register an instruction writes: the calls'
// frame set-up (LDD BPP,SPP; SUB BPP,#n; POP BPP) and the array elements' LEA IX.
TEST(ExecFastPath, NumberRegisterInstructionsInEveryModeMatchTheGeneralStep)
{
    Asm pool;
    const auto operands = Operands(pool);
    const TOpCode ops[] = {TOpCode::LDD, TOpCode::LEA, TOpCode::ADD, TOpCode::SUB, TOpCode::MUL,
                           TOpCode::DIV, TOpCode::MOD, TOpCode::MAX, TOpCode::MIN, TOpCode::AND,
                           TOpCode::OR,  TOpCode::XOR, TOpCode::CMP, TOpCode::TST};
    const std::pair<const char*, uint8_t> regs[] = {{"IX", RIX},
                                                    {"SPP", Reg(TRegister::SPP)},
                                                    {"BPP", Reg(TRegister::BPP)},
                                                    {"FPP", Reg(TRegister::FPP)}};
    for (TOpCode op : ops)
        for (const Operand& o : operands)
            for (const auto& [name, reg] : regs)
                for (int seed : {0, 1, 2})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.str("ab"), a.str("<%x%>\\t"), a.str("a\\tb"), a.str("");
                            a.op(op, reg, o.mode, o.n, o.inc);
                            // What the register now says, seen through a slot and a push.
                            a.op(TOpCode::LDD, RC, Ofs(TRegister::SPP), -1);
                            a.op(TOpCode::PUSH, reg);
                        },
                        seed, Describe(op, name, o));
    // PUSH and POP of each, with the stack pointer at, above and below the globals.
    for (const auto& [name, reg] : regs)
        for (int32_t spp : {16, 12, 11, 0, -1, 5'000'000})
            for (int seed : {0, 1})
                ExpectSameBothWays(
                    [&](Asm& a) {
                        a.op(TOpCode::LDD, Reg(TRegister::SPP), Imm(), spp);
                        a.op(TOpCode::PUSH, reg);
                        a.op(TOpCode::POP, reg);
                        a.op(TOpCode::POP, reg);
                        a.op(TOpCode::PUSH, reg);
                    },
                    seed, std::string("PUSH and POP ") + name + " at SPP " + std::to_string(spp));
}

TEST(ExecFastPath, OneOperandInstructionsInEveryModeMatchTheGeneralStep)
{
    Asm pool;
    const auto operands = Operands(pool);
    const TOpCode ops[] = {TOpCode::INC, TOpCode::DEC, TOpCode::CLR, TOpCode::CLRS,
                           TOpCode::NEG, TOpCode::ABS, TOpCode::NOT, TOpCode::PUSH, TOpCode::POP};
    for (TOpCode op : ops)
        for (const Operand& o : operands)
            for (uint8_t index : {static_cast<uint8_t>(TRegister::IX), static_cast<uint8_t>(TRegister::A)})
                for (int seed : {0, 1, 2, 3})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.str("ab"), a.str("<%x%>\\t"), a.str("a\\tb"), a.str("");
                            a.op(op, o.mode, index, o.n, o.inc);
                        },
                        seed, Describe(op, "index " + std::to_string(index), o));
}

TEST(ExecFastPath, BranchesAndConditionsMatchTheGeneralStep)
{
    for (uint8_t cond = 0; cond < 10; ++cond)
        for (int seed = 0; seed < 4; ++seed) {
            const std::string what = "cond " + std::to_string(cond);
            // Taken or not, to a target inside, at the end, past the end and before 0.
            for (int target : {5, 6, 7, 8, -1, 100})
                ExpectSameBothWays(
                    [&](Asm& a) {
                        a.op(TOpCode::BCC, cond, 0, target);
                        a.op(TOpCode::LDD, RA, Imm(), 11);
                        a.op(TOpCode::LDD, RB, Imm(), 12);
                        a.op(TOpCode::HALT);
                        a.op(TOpCode::HALT);
                    },
                    seed, what + " BCC to " + std::to_string(target));
            for (uint8_t reg : {RA, RB, RC, RIX, Reg(TRegister::URL)})
                ExpectSameBothWays([&](Asm& a) { a.op(TOpCode::LDZ, cond, reg); }, seed, what + " LDZ");
        }
    for (int target : {3, 4, 5, 6, -2})
        ExpectSameBothWays(
            [&](Asm& a) {
                a.op(TOpCode::JMP, 0, 0, target);
                a.op(TOpCode::LDD, RA, Imm(), 11);
                a.op(TOpCode::HALT);
            },
            0, "JMP to " + std::to_string(target));
}

// ---- Short programs: the shapes the compiler emits, jumps into their middle.

TEST(ExecFastPath, CompiledShapesMatchTheGeneralStep)
{
    struct Row {
        const char* what;
        Build build;
    };
    const Row rows[] = {
        {"load, operate, store", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::ADD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Abs(), 3);
             a.op(TOpCode::LDD, RB, Ofs(TRegister::CPP), 0);
             a.op(TOpCode::SUB, RB, Abs(), 3);
             a.op(TOpCode::STD, RB, Ofs(TRegister::CPP), 1);
         }},
        {"load a Bool, operate, store elsewhere", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Abs(), 8);
             a.op(TOpCode::ADD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Abs(), 5);
             a.op(TOpCode::LDD, RB, Abs(), 8);
             a.op(TOpCode::SUB, RB, Abs(), 3);
             a.op(TOpCode::STD, RB, Ofs(TRegister::CPP), 0);
         }},
        {"while test", [](Asm& a) {
             const int loop = a.here();
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::ADD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Abs(), 3);
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::CMP, RA, Imm(), 40);
             a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, loop);
         }},
        {"for loop on a local", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
             const int test = a.here();
             a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
             a.op(TOpCode::CMP, RA, Imm(), 30);
             const int exit = a.op(TOpCode::BCC, Sub(TCondCode::GT), 0, 0);
             a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 1);
             a.op(TOpCode::ADD, RA, Ofs(TRegister::CPP), 0);
             a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 1);
             a.op(TOpCode::INC, Ofs(TRegister::CPP), 0, 0);
             a.op(TOpCode::JMP, 0, 0, test);
             a.m.Code().At(exit).Operand = a.here();
         }},
        {"jump into the middle of a group", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), 3);
             a.op(TOpCode::JMP, 0, 0, a.here() + 2);
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::ADD, RA, Imm(), 10);
             a.op(TOpCode::STD, RA, Abs(), 3);
             a.op(TOpCode::CMP, RA, Imm(), 60);
             a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, a.here() - 3);
         }},
        {"compare, inc, branch", [](Asm& a) {
             a.op(TOpCode::CMP, RA, Imm(), 2);
             a.op(TOpCode::INC, RB);
             a.op(TOpCode::INC, Abs(), 0, 3);
             a.op(TOpCode::DEC, Ofs(TRegister::CPP), 0, 1);
             a.op(TOpCode::LDZ, Sub(TCondCode::LT), RC);
             a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, a.here() + 2);
             a.op(TOpCode::LDD, RA, Imm(), 99);
         }},
        {"text built in a loop", [](Asm& a) {
             a.op(TOpCode::CLRS, Abs(), 0, 10);
             const int loop = a.here();
             a.op(TOpCode::LDD, RA, Abs(), 10);
             a.op(TOpCode::ADD, RA, Str(), a.str("xy"));
             a.op(TOpCode::ADD, RA, Abs(), 3);
             a.op(TOpCode::STD, RA, Abs(), 10);
             a.op(TOpCode::STD, RA, Abs(), 2);
             a.op(TOpCode::INC, Abs(), 0, 3);
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::CMP, RA, Imm(), 20);
             a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, loop);
         }},
        {"a load stored, then loads of the register", [](Asm& a) {
             a.op(TOpCode::LDD, RB, Imm(), 1);
             a.op(TOpCode::LDD, RA, Abs(), 4);
             a.op(TOpCode::STD, RA, Abs(), 2);
             a.op(TOpCode::LDD, RA, Ofs(TRegister::A), 2);
             a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
             a.op(TOpCode::LDD, RA, Str(), a.str("s"));
             a.op(TOpCode::STD, RA, Abs(), 1);
             a.op(TOpCode::LDD, RA, Imm(), 6);
             a.op(TOpCode::STD, RA, Abs(), 6);
             a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 1);
         }},
        {"a load stored, then a load from beyond the stack", [](Asm& a) {
             a.op(TOpCode::LDD, RB, Imm(), 1);
             a.op(TOpCode::LDD, RA, Abs(), 7);
             a.op(TOpCode::STD, RA, Abs(), 2);
             a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 100000);
         }},
        {"call and return", [](Asm& a) {
             const int call = a.op(TOpCode::CALL, 0, 0, 0);
             a.op(TOpCode::JMP, 0, 0, a.here() + 4);
             const int proc = a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), 2);
             a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
             a.op(TOpCode::REST, Reg(TRegister::CPP));
             a.op(TOpCode::RET);
             a.m.Code().At(call).Operand = proc;
         }},
    };
    for (const Row& r : rows)
        for (int seed = 0; seed < 4; ++seed) ExpectSameBothWays(r.build, seed, r.what, kEveries);
    // A call's arguments: the last one moves from the register the pushed one is
    // popped into, with a value pushed, with the stack at, below and far above the
    // globals, and after a jump to the pop.
    const std::pair<uint8_t, uint8_t> pairs[] = {{RB, RA}, {RC, RB}, {RA, RC}};
    for (const auto& [to, from] : pairs)
        for (int32_t spp : {16, 12, 3, 5'000'000})
            for (bool jump : {false, true})
                for (int seed = 0; seed < 4; ++seed)
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.op(TOpCode::LDD, Reg(TRegister::SPP), Imm(), spp);
                            if (spp == 16) a.op(TOpCode::PUSH, Abs(), 0, 14);
                            a.op(TOpCode::LDD, from, Abs(), 4);
                            a.op(TOpCode::LDD, RIX, Imm(), 0); // Z set before the move
                            if (jump) a.op(TOpCode::JMP, 0, 0, a.here() + 2);
                            a.op(TOpCode::LDD, to, from);
                            a.op(TOpCode::POP, from);
                            a.op(TOpCode::STD, to, Abs(), 3);
                            a.op(TOpCode::FSTR, Sub(TFStrOp::POS), 0, 0);
                        },
                        seed, "last argument moved, SPP " + std::to_string(spp) + (jump ? " jump" : ""), kEveries);
}

// The compiler's FOR and WHILE loops, with a body of loads, operations and stores,
// over slots of every kind the seeds leave: plain Ints, a Bool, an Int with a text,
// a text, the largest Int; adding and subtracting, counting up and down, the limit
// in a slot or an immediate. Where a slot holds no plain Int the loop runs as its
// groups or single instructions; either way the state and the pumps must be those
// of the general step.
TEST(ExecFastPath, CompiledLoopsMatchTheGeneralStep)
{
    struct Loop {
        bool whileLoop;
        bool down;       // DEC the variable, BLT out (FOR only)
        bool limitSlot;  // the limit in slot 11 (holding 2), else an immediate
        TOpCode op;      // of the body: ADD or SUB
        bool twoGroups;  // a second load, operate, store in the body
        bool clrCount;   // the count cleared by CLR, which keeps the text the seed left
        bool countDown;  // DEC the count
    };
    const Loop loops[] = {
        {false, false, false, TOpCode::ADD, false, false, false},
        {false, false, true, TOpCode::ADD, false, false, true},
        {false, true, false, TOpCode::SUB, false, false, false},
        {false, false, false, TOpCode::SUB, true, false, false},
        {true, false, false, TOpCode::ADD, true, false, false},
        {true, false, true, TOpCode::ADD, false, false, true},
        {true, false, false, TOpCode::SUB, false, false, false},
        {false, false, false, TOpCode::ADD, false, true, false},
    };
    // The sum's slot and the body's operand: each kind the seeds leave in a slot,
    // and in slot 10 an Int that carries the boolean flag.
    const int sums[] = {3, 8, 15, 4, 9, 13, 10};
    const auto flagged = [](TExecManager& m) {
        m.Slot(10) = IntValue(4);
        m.Slot(10).B = true;
    };
    const std::pair<uint8_t, int32_t> operands[] = {{Ofs(TRegister::CPP), 1}, {Imm(), 5}, {Abs(), 8}, {Abs(), 14}};
    for (const Loop& l : loops)
        for (int sum : sums)
            for (const auto& [mode, n] : operands) {
                const Build build = [&](Asm& a) {
                    // i in CPP[1] (slot 14 after the seed's CPP 13), the count in CPP[2].
                    const uint8_t i = Ofs(TRegister::CPP);
                    a.op(TOpCode::LDD, RA, Imm(), l.down ? 40 : 1);
                    a.op(TOpCode::STD, RA, i, 1);
                    if (l.clrCount) {
                        a.op(TOpCode::CLR, Ofs(TRegister::CPP), 0, 2);
                    } else {
                        a.op(TOpCode::LDD, RA, Imm(), 0);
                        a.op(TOpCode::STD, RA, i, 2);
                    }
                    a.line = 2;
                    const int test = a.here();
                    a.op(TOpCode::LDD, RA, i, 1);
                    int exit = 0, toBody = 0;
                    if (l.whileLoop) {
                        a.op(TOpCode::CMP, RA, l.limitSlot ? Abs() : Imm(), l.limitSlot ? 11 : 30);
                        a.op(TOpCode::LDZ, Sub(TCondCode::LT), RA);
                        a.op(TOpCode::TST, RA, Imm(), -1);
                        toBody = a.op(TOpCode::BCC, Sub(TCondCode::NE), 0, 0);
                        exit = a.op(TOpCode::JMP, 0, 0, 0);
                    } else {
                        a.op(TOpCode::CMP, RA, l.limitSlot ? Abs() : Imm(), l.limitSlot ? 11 : (l.down ? 2 : 30));
                        exit = a.op(TOpCode::BCC, Sub(l.down ? TCondCode::LT : TCondCode::GT), 0, 0);
                        a.line = 6;
                        toBody = a.op(TOpCode::JMP, 0, 0, 0);
                    }
                    a.m.Code().At(toBody).Operand = a.here();
                    a.line = 3;
                    if (l.whileLoop) {
                        a.op(TOpCode::LDD, RA, i, 1);
                        a.op(TOpCode::ADD, RA, Imm(), 1);
                        a.op(TOpCode::STD, RA, i, 1);
                    }
                    a.op(TOpCode::LDD, RA, Abs(), sum);
                    a.op(l.op, RA, mode, n);
                    a.op(TOpCode::STD, RA, Abs(), sum);
                    if (l.twoGroups) {
                        a.op(TOpCode::LDD, RA, Abs(), sum);
                        a.op(TOpCode::SUB, RA, Abs(), 5);
                        a.op(TOpCode::STD, RA, Abs(), 5);
                    }
                    a.line = 4;
                    if (!l.whileLoop) a.op(l.down ? TOpCode::DEC : TOpCode::INC, i, 0, 1);
                    a.op(l.countDown ? TOpCode::DEC : TOpCode::INC, Ofs(TRegister::CPP), 0, 2);
                    a.op(TOpCode::JMP, 0, 0, test);
                    a.m.Code().At(exit).Operand = a.here();
                    // After a FOR, more work, so the pumps show the count of the last
                    // round; after a WHILE the end, which shows its flags.
                    a.line = 5;
                    if (!l.whileLoop)
                        for (int k = 0; k < 20; ++k) a.op(TOpCode::LDD, RB, Imm(), k);
                };
                const std::string what = std::string(l.whileLoop ? "WHILE" : "FOR") + (l.down ? " down" : "") +
                                         (l.clrCount ? " count by CLR" : "") + (l.countDown ? " counting down" : "") +
                                         (l.limitSlot ? " limit in a slot" : "") + " " +
                                         std::string(OpCodeName(l.op)) + (l.twoGroups ? " twice" : "") +
                                         " sum in " + std::to_string(sum) + " operand mode " +
                                         std::to_string(mode) + " " + std::to_string(n);
                for (int seed = 0; seed < 4; ++seed) ExpectSameBothWays(build, seed, what, kEveries, flagged);
            }
}

// A WHILE loop over i in CPP[1] up to rounds whose body adds a pushed product
// (right * -3) or LENGTH(right) to the sum, or subtracts it, and holds an IF on
// i MOD 3 with THEN and ELSE on slot 5; with countSlot11, each round also counts
// slot 11 up.
struct PushedSumLoop {
    uint8_t sumMode;
    int32_t sum;
    uint8_t rightMode;
    int32_t right;
    bool length = false, sub = false;
    int32_t rounds = 40;
    bool countSlot11 = true;
};

void EmitPushedSumLoop(Asm& a, const PushedSumLoop& p)
{
    const uint8_t cpp = Ofs(TRegister::CPP);
    a.op(TOpCode::LDD, RA, Imm(), 0);
    a.op(TOpCode::STD, RA, cpp, 1);
    a.line = 2;
    const int test = a.here();
    a.op(TOpCode::LDD, RA, cpp, 1);
    a.op(TOpCode::CMP, RA, Imm(), p.rounds);
    a.op(TOpCode::LDZ, Sub(TCondCode::LT), RA);
    a.op(TOpCode::TST, RA, Imm(), -1);
    const int toBody = a.op(TOpCode::BCC, Sub(TCondCode::NE), 0, 0);
    const int exit = a.op(TOpCode::JMP, 0, 0, 0);
    a.m.Code().At(toBody).Operand = a.here();
    a.line = 3;
    a.op(TOpCode::LDD, RA, cpp, 1);
    a.op(TOpCode::ADD, RA, Imm(), 1);
    a.op(TOpCode::STD, RA, cpp, 1);
    a.op(TOpCode::LDD, RA, p.sumMode, p.sum);
    a.op(TOpCode::PUSH, RA, 0, 0);
    a.op(TOpCode::LDD, RA, p.rightMode, p.right);
    if (p.length) a.op(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::LENG), 0, 0);
    else a.op(TOpCode::MUL, RA, Imm(), -3);
    a.op(TOpCode::LDD, RB, RA, 0);
    a.op(TOpCode::POP, RA, 0, 0);
    a.op(p.sub ? TOpCode::SUB : TOpCode::ADD, RA, RB, 0);
    a.op(TOpCode::STD, RA, p.sumMode, p.sum);
    a.line = 4;
    a.op(TOpCode::LDD, RA, cpp, 1);
    a.op(TOpCode::MOD, RA, Imm(), 3);
    a.op(TOpCode::CMP, RA, Imm(), 0);
    a.op(TOpCode::LDZ, Sub(TCondCode::EQ), RA);
    a.op(TOpCode::TST, RA, Imm(), -1);
    const int toElse = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
    a.op(TOpCode::LDD, RA, Abs(), 5);
    a.op(TOpCode::ADD, RA, cpp, 1);
    a.op(TOpCode::STD, RA, Abs(), 5);
    const int toJoin = a.op(TOpCode::JMP, 0, 0, 0);
    a.m.Code().At(toElse).Operand = a.here();
    a.op(TOpCode::LDD, RA, Abs(), 5);
    a.op(TOpCode::SUB, RA, Imm(), 1);
    a.op(TOpCode::STD, RA, Abs(), 5);
    a.m.Code().At(toJoin).Operand = a.here();
    a.line = 5;
    if (p.countSlot11) a.op(TOpCode::INC, Abs(), 0, 11);
    a.op(TOpCode::JMP, 0, 0, test);
    a.m.Code().At(exit).Operand = a.here();
}

// A WHILE loop whose body adds a pushed product or LENGTH and holds an IF on a
// remainder with THEN and ELSE, over slots of every kind the seeds leave, with
// what lies at and after the stack pointer left over (a text, a number), and the
// sum in those very slots too.
TEST(ExecFastPath, LoopsWithPushedSumsAndIfsMatchTheGeneralStep)
{
    const uint8_t cpp = Ofs(TRegister::CPP);
    // The sum's slot: globals, the frame's i, and CPP[3] and CPP[4], which are the
    // slots at SPP and after it.
    const std::pair<uint8_t, int32_t> sums[] = {{Abs(), 3}, {Abs(), 8}, {cpp, 3}, {cpp, 4}};
    // The right side's slot: an Int, a text, the loop's i, an Int with a text.
    const std::pair<uint8_t, int32_t> rights[] = {{Abs(), 3}, {Abs(), 4}, {cpp, 1}, {Abs(), 9}};
    const auto leftOver = [](TExecManager& m) {
        m.Slot(10) = IntValue(4);
        m.Slot(10).B = true;
        m.Slot(16) = StrValue("left");
        m.Slot(17) = IntValue(77);
    };
    for (bool length : {false, true})
        for (bool sub : {false, true})
            for (const auto& [sumMode, sum] : sums)
                for (const auto& [rightMode, right] : rights) {
                    const Build build = [&](Asm& a) {
                        EmitPushedSumLoop(a, {sumMode, sum, rightMode, right, length, sub});
                    };
                    const std::string what = std::string(length ? "LENGTH" : "product") + (sub ? " subtracted" : " added") +
                                             " sum in " + std::to_string(sumMode) + ":" + std::to_string(sum) +
                                             " right side in " + std::to_string(rightMode) + ":" + std::to_string(right);
                    for (int seed = 0; seed < 4; ++seed) ExpectSameBothWays(build, seed, what, kEveries, leftOver);
                }
}

// A loop over i in CPP[0] (slot 13) from from up to below to: body on line 2, then
// i + 1 and the test on line 3.
void EmitCountedLoop(Asm& a, int32_t from, int32_t to, const std::function<void(Asm&)>& body)
{
    const uint8_t cpp = Ofs(TRegister::CPP);
    a.op(TOpCode::LDD, RA, Imm(), from);
    a.op(TOpCode::STD, RA, cpp, 0);
    a.line = 2;
    const int top = a.here();
    body(a);
    a.line = 3;
    a.op(TOpCode::INC, cpp, 0, 0);
    a.op(TOpCode::LDD, RA, cpp, 0);
    a.op(TOpCode::CMP, RA, Imm(), to);
    a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, top);
}

// IF i MOD 3 = 1: C := slot 11 turned and bounded, back into slot 11 (through the
// stack when throughStack, a way of its own length); ELSE slot 5 := -i in B.
void EmitIfOfTwoWays(Asm& a, bool throughStack)
{
    const uint8_t cpp = Ofs(TRegister::CPP);
    a.op(TOpCode::LDD, RA, cpp, 0);
    a.op(TOpCode::MOD, RA, Imm(), 3);
    a.op(TOpCode::CMP, RA, Imm(), 1);
    const int toThen = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
    a.op(TOpCode::LDD, RB, cpp, 0);
    a.op(TOpCode::NEG, RB);
    a.op(TOpCode::STD, RB, Abs(), 5);
    const int toJoin = a.op(TOpCode::JMP, 0, 0, 0);
    a.m.Code().At(toThen).Operand = a.here();
    a.op(TOpCode::LDD, RC, Abs(), 11);
    a.op(TOpCode::NOT, RC);
    a.op(TOpCode::MAX, RC, Imm(), -20);
    a.op(TOpCode::MIN, RC, Imm(), 20);
    if (throughStack) {
        a.op(TOpCode::PUSH, RC);
        a.op(TOpCode::POP, Abs(), 0, 11);
    } else {
        a.op(TOpCode::STD, RC, Abs(), 11);
    }
    a.m.Code().At(toJoin).Operand = a.here();
}

// Runs of expression instructions that go through jumps and both ways of their
// branches, and loops whose rounds run at once: every operation on slots and
// registers of every kind the seeds leave, slots that are one slot named two ways,
// slots at SPP where the pushes go, elements that walk onto a text after a few
// rounds, registers written on one way only, and the flags a run finds.
TEST(ExecFastPath, RunsOfExpressionsMatchTheGeneralStep)
{
    struct Row {
        const char* what;
        Build build;
    };
    const Row rows[] = {
        {"every operation on registers, slots, immediates and number registers", [](Asm& a) {
             const TOpCode ops[] = {TOpCode::ADD, TOpCode::SUB, TOpCode::MUL, TOpCode::DIV, TOpCode::MOD,
                                    TOpCode::MAX, TOpCode::MIN, TOpCode::AND, TOpCode::OR,  TOpCode::XOR,
                                    TOpCode::CMP, TOpCode::TST};
             for (TOpCode op : ops) {
                 a.op(TOpCode::LDD, RA, Abs(), 3);
                 a.op(op, RA, Imm(), 3);
                 a.op(op, RA, RB, 0);
                 a.op(op, RA, Abs(), 9);
                 a.op(op, RA, Reg(TRegister::IY), 0);
                 a.op(op, RB, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::LDZ, Sub(TCondCode::LE), RC);
                 a.op(TOpCode::PUSH, RA);
                 a.op(op, RA, Imm(), 0);
                 a.op(TOpCode::POP, RC);
                 a.op(TOpCode::STD, RA, Abs(), 11);
             }
         }},
        {"the smallest number over -1, by 0, wrapping, and the one-operand instructions", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), INT32_MIN);
             a.op(TOpCode::DIV, RA, Imm(), -1);
             a.op(TOpCode::LDD, RB, Imm(), INT32_MIN);
             a.op(TOpCode::MOD, RB, Imm(), -1);
             a.op(TOpCode::LDD, RC, Abs(), 9);
             a.op(TOpCode::ADD, RC, Imm(), 1);
             a.op(TOpCode::MUL, RC, Abs(), 9);
             a.op(TOpCode::DIV, RC, Imm(), 0);
             a.op(TOpCode::MOD, RC, RB, 0);
             a.op(TOpCode::NEG, RA);
             a.op(TOpCode::ABS, RC);
             a.op(TOpCode::NOT, RB);
             a.op(TOpCode::NEG, Abs(), 0, 11);
             a.op(TOpCode::ABS, Abs(), 0, 11);
             a.op(TOpCode::NOT, Abs(), 0, 5);
             a.op(TOpCode::CLR, Abs(), 0, 3);
             a.op(TOpCode::SUB, RA, RC, 0);
         }},
        {"a slot stored one way and read another", [](Asm& a) {
             // IX is 1: IX[2] is slot 3.
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::ADD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Ofs(TRegister::IX), 2);
             a.op(TOpCode::LDD, RB, Abs(), 3);
             a.op(TOpCode::MUL, RB, Imm(), 2);
             a.op(TOpCode::STD, RB, Abs(), 5);
         }},
        {"a slot of the run where the pushes go", [](Asm& a) {
             // CPP[3] is slot 16, the slot at SPP.
             a.op(TOpCode::LDD, RA, Imm(), 5);
             a.op(TOpCode::PUSH, RA);
             a.op(TOpCode::LDD, RB, Ofs(TRegister::CPP), 3);
             a.op(TOpCode::ADD, RB, Imm(), 1);
             a.op(TOpCode::POP, RC);
             a.op(TOpCode::ADD, RC, RB, 0);
         }},
        {"pushes left on the stack and a pop into a slot", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::PUSH, RA);
             a.op(TOpCode::PUSH, Imm(), 0, 9);
             a.op(TOpCode::PUSH, Abs(), 0, 11);
             a.op(TOpCode::POP, Abs(), 0, 5);
             a.op(TOpCode::PUSH, Reg(TRegister::IY), 0, 0);
             a.op(TOpCode::LDD, RB, Imm(), 1);
         }},
        {"a loop of a pushed product", [&](Asm& a) {
             EmitCountedLoop(a, 1, 40, [](Asm& a) {
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 1);
                 a.op(TOpCode::PUSH, RA);
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::MUL, RA, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::LDD, RB, RA, 0);
                 a.op(TOpCode::POP, RA);
                 a.op(TOpCode::ADD, RA, RB, 0);
                 a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 1);
             });
         }},
        {"a loop over elements that meets a text", [&](Asm& a) {
             EmitCountedLoop(a, 0, 30, [](Asm& a) {
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::MOD, RA, Imm(), 9);
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::A), 3);
                 a.op(TOpCode::LDD, RB, RA, 0);
                 a.op(TOpCode::LDD, RA, Abs(), 11);
                 a.op(TOpCode::ADD, RA, RB, 0);
                 a.op(TOpCode::STD, RA, Abs(), 11);
             });
         }},
        {"a loop over elements it stores to", [&](Asm& a) {
             EmitCountedLoop(a, 0, 25, [](Asm& a) {
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::AND, RA, Imm(), 1);
                 a.op(TOpCode::ADD, RA, Imm(), 11);
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::A), 0);
                 a.op(TOpCode::ADD, RA, Imm(), 3);
                 a.op(TOpCode::STD, RA, Abs(), 11);
                 a.op(TOpCode::STD, RA, Abs(), 5);
             });
         }},
        {"a loop with both ways of an IF writing other registers and slots", [&](Asm& a) {
             EmitCountedLoop(a, 0, 31, [](Asm& a) { EmitIfOfTwoWays(a, false); });
         }},
        {"a loop whose IN list sets A and tests it", [&](Asm& a) {
             EmitCountedLoop(a, 0, 33, [](Asm& a) {
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::MOD, RA, Imm(), 10);
                 a.op(TOpCode::CMP, RA, Imm(), 1);
                 const int yes1 = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
                 a.op(TOpCode::LDD, RB, RA, 0);
                 a.op(TOpCode::LDD, RC, RB, 0);
                 a.op(TOpCode::MAX, RC, Imm(), 3);
                 a.op(TOpCode::MIN, RC, Imm(), 5);
                 a.op(TOpCode::CMP, RB, RC, 0);
                 const int yes2 = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
                 a.op(TOpCode::CLR, RA);
                 const int no = a.op(TOpCode::JMP, 0, 0, 0);
                 a.m.Code().At(yes1).Operand = a.m.Code().At(yes2).Operand = a.here();
                 a.op(TOpCode::LDD, RA, Imm(), -1);
                 a.m.Code().At(no).Operand = a.here();
                 a.op(TOpCode::TST, RA, Imm(), 0);
                 const int skip = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
                 a.op(TOpCode::LDD, RA, Abs(), 11);
                 a.op(TOpCode::ADD, RA, Ofs(TRegister::CPP), 0);
                 a.op(TOpCode::STD, RA, Abs(), 11);
                 a.m.Code().At(skip).Operand = a.here();
             });
         }},
        {"flags the run found, a swap, an address and a length", [](Asm& a) {
             a.op(TOpCode::LDZ, Sub(TCondCode::LT), RB);
             const int skip = a.op(TOpCode::BCC, Sub(TCondCode::GE), 0, 0);
             a.op(TOpCode::LDD, RA, Abs(), 4);
             a.op(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::LENG), 0, 0);
             a.op(TOpCode::STD, RA, Abs(), 5);
             a.m.Code().At(skip).Operand = a.here();
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::LENG), 0, 0);
             a.op(TOpCode::SWAP, RA, RB, 0);
             a.op(TOpCode::LEA, RC, Ofs(TRegister::CPP), 2);
             a.op(TOpCode::ADD, RC, RA, 0);
             a.op(TOpCode::STD, RC, Abs(), 11);
         }},
        {"a loop that counts down a Bool and a slot with a text", [&](Asm& a) {
             EmitCountedLoop(a, 0, 12, [](Asm& a) {
                 a.op(TOpCode::DEC, Abs(), 0, 8);
                 a.op(TOpCode::INC, Abs(), 0, 15);
                 a.op(TOpCode::LDD, RA, Abs(), 8);
                 a.op(TOpCode::SUB, RA, Abs(), 15);
                 a.op(TOpCode::STD, RA, Abs(), 5);
             });
         }},
    };
    const auto leftOver = [](TExecManager& m) { m.Slot(11) = IntValue(6); };
    for (const Row& r : rows) {
        // The first instruction of a run is run alone: the pump comes first.
        const Build build = [&r](Asm& a) {
            a.op(TOpCode::NOP);
            r.build(a);
        };
        for (int seed = 0; seed < 4; ++seed) ExpectSameBothWays(build, seed, r.what, kEveries, leftOver);
    }
}

// Pump points that are not due are passed over inside loop rounds, runs and
// groups: with the points at every place of a round and only some of them due,
// both ways pump at the same instructions, after as many questions, and end alike.
TEST(ExecFastPath, PumpPointsNotDueArePassedOverAtTheSameInstructions)
{
    const uint8_t cpp = Ofs(TRegister::CPP);
    struct Row {
        const char* what;
        Build build;
    };
    const Row rows[] = {
        {"a loop of loads, adds and stores", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), 0);
             a.op(TOpCode::STD, RA, Abs(), 3);
             a.op(TOpCode::STD, RA, Abs(), 5);
             a.line = 2;
             const int top = a.here();
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::ADD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Abs(), 3);
             a.op(TOpCode::LDD, RA, Abs(), 5);
             a.op(TOpCode::ADD, RA, Abs(), 3);
             a.op(TOpCode::STD, RA, Abs(), 5);
             a.line = 3;
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::CMP, RA, Imm(), 40);
             a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, top);
         }},
        {"a FOR loop of a sum", [cpp](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, cpp, 1);
             a.line = 2;
             const int test = a.here();
             a.op(TOpCode::LDD, RA, cpp, 1);
             a.op(TOpCode::CMP, RA, Imm(), 45);
             const int exit = a.op(TOpCode::BCC, Sub(TCondCode::GT), 0, 0);
             const int toBody = a.op(TOpCode::JMP, 0, 0, 0);
             a.m.Code().At(toBody).Operand = a.here();
             a.line = 3;
             a.op(TOpCode::LDD, RA, Abs(), 3);
             a.op(TOpCode::ADD, RA, cpp, 1);
             a.op(TOpCode::STD, RA, Abs(), 3);
             a.line = 4;
             a.op(TOpCode::INC, cpp, 0, 1);
             a.op(TOpCode::JMP, 0, 0, test);
             a.m.Code().At(exit).Operand = a.here();
             a.op(TOpCode::LDD, RB, Imm(), 1);
         }},
        {"a WHILE loop of a pushed product and an IF", [cpp](Asm& a) {
             EmitPushedSumLoop(a, {Abs(), 3, cpp, 1, false, false, 30, false});
         }},
        {"a loop whose IF has ways of different lengths", [](Asm& a) {
             EmitCountedLoop(a, 0, 37, [](Asm& a) { EmitIfOfTwoWays(a, true); });
         }},
        {"a loop over elements that meets a text", [cpp](Asm& a) {
             EmitCountedLoop(a, 0, 30, [cpp](Asm& a) {
                 a.op(TOpCode::LDD, RA, cpp, 0);
                 a.op(TOpCode::MOD, RA, Imm(), 9);
                 a.op(TOpCode::LDD, RA, Ofs(TRegister::A), 3);
                 a.op(TOpCode::LDD, RB, RA, 0);
                 a.op(TOpCode::LDD, RA, Abs(), 11);
                 a.op(TOpCode::ADD, RA, RB, 0);
                 a.op(TOpCode::STD, RA, Abs(), 11);
             });
         }},
        {"a loop of a pushed product whose element leaves the stack", [cpp](Asm& a) {
             EmitCountedLoop(a, 1, 40, [cpp](Asm& a) {
                 a.op(TOpCode::LDD, RA, cpp, 1);
                 a.op(TOpCode::PUSH, RA);
                 a.op(TOpCode::LDD, RA, cpp, 0);
                 a.op(TOpCode::MUL, RA, cpp, 0);
                 a.op(TOpCode::LDD, RB, RA, 0);
                 a.op(TOpCode::POP, RA);
                 a.op(TOpCode::ADD, RA, RB, 0);
                 a.op(TOpCode::STD, RA, cpp, 1);
             });
         }},
        {"a loop of sums over elements that meets a text after rounds", [cpp](Asm& a) {
             EmitCountedLoop(a, 0, 30, [cpp](Asm& a) {
                 a.op(TOpCode::LDD, RA, Abs(), 11);
                 a.op(TOpCode::ADD, RA, Imm(), 3);
                 a.op(TOpCode::STD, RA, Abs(), 11);
                 a.op(TOpCode::LDD, RA, cpp, 0);
                 a.op(TOpCode::LDD, RB, Ofs(TRegister::A), 20);
                 a.op(TOpCode::LDD, RA, Abs(), 5);
                 a.op(TOpCode::SUB, RA, RB, 0);
                 a.op(TOpCode::STD, RA, Abs(), 5);
             });
         }},
        {"a loop that tests a text and counts", [cpp](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), 0);
             a.op(TOpCode::STD, RA, cpp, 2);
             a.line = 2;
             const int test = a.here();
             a.op(TOpCode::LDD, RA, cpp, 2);
             a.op(TOpCode::CMP, RA, Imm(), 25);
             const int exit = a.op(TOpCode::BCC, Sub(TCondCode::GT), 0, 0);
             const int toBody = a.op(TOpCode::JMP, 0, 0, 0);
             a.m.Code().At(toBody).Operand = a.here();
             a.line = 3;
             a.op(TOpCode::LDD, RA, Abs(), 4);
             a.op(TOpCode::CMP, RA, Str(), a.str("ab"));
             a.op(TOpCode::LDZ, Sub(TCondCode::EQ), RA);
             a.op(TOpCode::TST, RA, Imm(), -1);
             const int skip = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
             a.op(TOpCode::LDD, RA, Abs(), 5);
             a.op(TOpCode::ADD, RA, Imm(), 1);
             a.op(TOpCode::STD, RA, Abs(), 5);
             a.m.Code().At(skip).Operand = a.here();
             a.line = 4;
             a.op(TOpCode::INC, cpp, 0, 2);
             a.op(TOpCode::JMP, 0, 0, test);
             a.m.Code().At(exit).Operand = a.here();
         }},
    };
    // Elements from slot 20 on, a text among them.
    const auto leftOver = [](TExecManager& m) {
        m.Slot(5) = IntValue(1);
        m.Slot(11) = IntValue(6);
        for (int k = 20; k < 50; ++k) m.Slot(k) = IntValue(k * 5);
        m.Slot(43) = StrValue("t");
    };
    // Every place in rounds of up to 30 instructions, and points far apart; every
    // point due, some, and none.
    std::vector<unsigned> everies;
    for (unsigned every = 1; every <= 31; ++every) everies.push_back(every);
    everies.insert(everies.end(), {64, 65, 66, 97, 130});
    for (const Row& r : rows)
        for (unsigned dueEvery : {1u, 2u, 3u, 7u, 100000u})
            for (unsigned every : everies)
                for (int seed = 0; seed < 2; ++seed) {
                    long fastPumps = 0, generalPumps = 0;
                    const std::string fast = RunOneWay(r.build, seed, false, &fastPumps, leftOver, every, dueEvery);
                    const std::string general = RunOneWay(r.build, seed, true, &generalPumps, leftOver, every, dueEvery);
                    EXPECT_EQ(fast, general) << r.what << " seed " << seed << " pump every " << every << " due every "
                                             << dueEvery;
                    EXPECT_EQ(fastPumps, generalPumps) << r.what << " pump every " << every << " due every " << dueEvery;
                }
}

// A breakpoint set at each address of a loop stops both ways at the same place
// with the same state, and a resumed run ends the same.
TEST(ExecFastPath, BreakpointsAndStepsMatchTheGeneralStep)
{
    const Build loop = [](Asm& a) {
        a.line = 2;
        const int top = a.here();
        a.op(TOpCode::LDD, RA, Abs(), 3);
        a.op(TOpCode::ADD, RA, Imm(), 1);
        a.line = 3;
        a.op(TOpCode::STD, RA, Abs(), 3);
        a.op(TOpCode::CMP, RA, Imm(), 12);
        a.line = 4;
        a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, top);
    };
    // With every pump point due, and with only every third one.
    for (unsigned dueEvery : {1u, 3u}) {
        for (unsigned every : {1u, 4u}) {
            for (int at = 3; at < 9; ++at) {
                std::string ways[2];
                for (bool general : {false, true}) {
                    testsupport::FakeUI ui;
                    ui.pumpEvery = every;
                    ui.onPumpDue = [&] { return ui.pumpsAsked % dueEvery == 0; };
                    Asm a;
                    loop(a);
                    Ready(a, general, 0);
                    // Set during the run, from the pump, as the debugger does.
                    ui.onPump = [&] {
                        if (ui.pumps == (every == 1 ? 7 : 2)) a.m.ToggleBreakAddr(at);
                    };
                    std::string& out = ways[general];
                    for (int i = 0; i < 4; ++i) {
                        a.m.Execute();
                        out += Snapshot(a.m) + "\n";
                        a.m.RunState = TRunState::rsRun;
                    }
                    out += "pumps=" + std::to_string(ui.pumps) + " asked=" + std::to_string(ui.pumpsAsked);
                }
                EXPECT_EQ(ways[0], ways[1]) << "breakpoint at " << at << " pump every " << every << " due every "
                                            << dueEvery;
            }
        }
    }
    for (unsigned dueEvery : {1u, 3u}) {
        for (TRunState state : {TRunState::rsStep, TRunState::rsTrace}) {
            std::string ways[2];
            for (bool general : {false, true}) {
                testsupport::FakeUI ui;
                ui.onPumpDue = [&] { return ui.pumpsAsked % dueEvery == 0; };
                Asm a;
                loop(a);
                Ready(a, general, 0);
                for (int i = 0; i < 12; ++i) {
                    a.m.RunState = state;
                    a.m.Execute();
                    ways[general] += Snapshot(a.m) + "\n";
                }
                // A line breakpoint set while stepping holds once the run goes on.
                a.m.ToggleBreakLine(3);
                a.m.RunState = TRunState::rsRun;
                a.m.Execute();
                ways[general] += Snapshot(a.m) + " pumps=" + std::to_string(ui.pumps);
            }
            EXPECT_EQ(ways[0], ways[1]) << "state " << int(state) << " due every " << dueEvery;
        }
    }
}

// Stop from the pump at each instruction of a loop leaves the same state both ways.
TEST(ExecFastPath, StopAtEveryInstructionMatchesTheGeneralStep)
{
    for (unsigned every : {1u, 3u}) {
        for (int stopAt = 1; stopAt < 20; ++stopAt) {
            std::string ways[2];
            for (bool general : {false, true}) {
                testsupport::FakeUI ui;
                ui.pumpEvery = every;
                Asm a;
                const int top = a.here();
                a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                a.op(TOpCode::ADD, RA, Imm(), 2);
                a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
                a.op(TOpCode::INC, Abs(), 0, 3);
                a.op(TOpCode::JMP, 0, 0, top);
                Ready(a, general, 0);
                ui.onPump = [&] {
                    if (ui.pumps == stopAt) a.m.RunState = stopAt % 2 ? TRunState::rsStopped : TRunState::rsEnded;
                };
                a.m.Execute();
                ways[general] = Snapshot(a.m) + " pumps=" + std::to_string(ui.pumps);
            }
            EXPECT_EQ(ways[0], ways[1]) << "stop at " << stopAt << " pump every " << every;
        }
    }
}

// ---- The edges, each both ways.

TEST(ExecFastPath, FrameSlotBelowTheStackFailsAndKeepsTheRegister)
{
    for (bool general : {false, true}) {
        for (TOpCode op : {TOpCode::NEG, TOpCode::INC, TOpCode::LEA}) {
            testsupport::FakeUI ui;
            Asm a;
            a.op(TOpCode::LDD, RA, Imm(), 5);
            if (op == TOpCode::LEA) a.op(TOpCode::LEA, RB, Ofs(TRegister::A), -6);
            else a.op(op, Ofs(TRegister::A), 0, -6);
            Ready(a, general);
            try {
                a.m.Execute();
                ADD_FAILURE() << OpCodeName(op) << " ran " << general;
            } catch (const EExecError& e) {
                EXPECT_EQ(platform::SjisToUtf8(e.what()), "スタックの範囲外を指しています: -1") << general;
            }
            EXPECT_EQ(Full(a.m.A), Full(IntValue(5))) << OpCodeName(op) << " " << general;
            EXPECT_EQ(a.m.B.VType, TValueKind::Empty) << general;
        }
    }
}

TEST(ExecFastPath, JumpOrStartJustPastTheCodeFails)
{
    for (bool general : {false, true}) {
        for (TOpCode op : {TOpCode::JMP, TOpCode::BCC}) {
            testsupport::FakeUI ui;
            Asm a;
            const int jump = a.op(op, op == TOpCode::BCC ? Sub(TCondCode::GE) : 0, 0, 0);
            a.finish();
            a.m.Code().At(jump).Operand = a.here();
            a.m.GeneralStepOnly = general;
            a.m.PrepareRun();
            try {
                a.m.Execute();
                ADD_FAILURE() << "the jump past the end ran " << general;
            } catch (const EExecError& e) {
                EXPECT_EQ(platform::SjisToUtf8(e.what()), "コードの範囲外のアドレスです: " + std::to_string(a.here()));
            }
        }
        Asm b;
        b.op(TOpCode::LDD, RA, Imm(), 1);
        b.finish();
        b.m.GeneralStepOnly = general;
        b.m.PrepareRun();
        b.m.PC = b.here();
        try {
            b.m.Execute();
            ADD_FAILURE() << "a run from past the end ran " << general;
        } catch (const EExecError& e) {
            EXPECT_EQ(platform::SjisToUtf8(e.what()), "コードの範囲外のアドレスです: " + std::to_string(b.here()));
        }
        EXPECT_EQ(b.m.A.VType, TValueKind::Empty);
    }
}

TEST(ExecFastPath, PopWithNothingPushedGivesEmptyAndKeepsTheGlobals)
{
    for (bool general : {false, true}) {
        testsupport::FakeUI ui;
        Asm a(12);
        a.op(TOpCode::POP, RA);
        Ready(a, general);
        for (int i = 0; i < 12; ++i) a.m.Slot(i) = IntValue(100 + i);
        a.m.A = IntValue(7);
        a.m.Execute();
        EXPECT_EQ(Full(a.m.A), Full(EmptyValue)) << general;
        EXPECT_EQ(a.m.SPP, 12) << general;
        for (int i = 0; i < 12; ++i) EXPECT_EQ(a.m.Slot(i).I, 100 + i) << general;
        EXPECT_EQ(a.m.RunState, TRunState::rsEnded);
    }
}

TEST(ExecFastPath, PostIncrementOfTheIndexHappensOnEveryPath)
{
    for (bool general : {false, true}) {
        testsupport::FakeUI ui;
        Asm a;
        a.op(TOpCode::LDD, RA, Imm(), 1);
        a.op(TOpCode::LDD, RIX, Imm(), 3);
        a.op(TOpCode::ADD, RA, Ofs(TRegister::IX), 0, static_cast<uint8_t>(TIncMode::PostInc));
        a.op(TOpCode::ADD, RA, Ofs(TRegister::IX), 0, static_cast<uint8_t>(TIncMode::PostInc));
        Ready(a, general);
        a.m.Slot(3) = IntValue(10);
        a.m.Slot(4) = IntValue(20);
        a.m.Execute();
        EXPECT_EQ(a.m.A.I, 31) << general;
        EXPECT_EQ(a.m.IX, 5) << general;
    }
}

TEST(ExecFastPath, IncAndDecKeepTheFlagsOfACompare)
{
    for (bool general : {false, true})
        for (uint8_t target : {RB, Abs(), Ofs(TRegister::CPP)}) {
            testsupport::FakeUI ui;
            Asm a;
            a.op(TOpCode::LDD, RA, Imm(), 1);
            a.op(TOpCode::LDD, RB, Imm(), -1); // INC makes it 0: Z must stay clear
            a.op(TOpCode::STD, RB, Abs(), 3);
            a.op(TOpCode::STD, RB, Ofs(TRegister::CPP), 0);
            a.op(TOpCode::CMP, RA, Imm(), 2);
            a.op(TOpCode::INC, target, 0, ModeOf(target) == TAddrMode::Abs ? 3 : 0);
            const int branch = a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, 0);
            a.op(TOpCode::LDD, RC, Imm(), 1); // skipped when the branch is taken
            a.finish();
            a.m.Code().At(branch).Operand = a.here() - 1;
            a.m.GeneralStepOnly = general;
            a.m.PrepareRun();
            a.m.Execute();
            EXPECT_EQ(a.m.C.VType, TValueKind::Empty) << general << " " << int(target);
            EXPECT_EQ(a.m.CCR, kFlagN) << general << " " << int(target);
        }
}

TEST(ExecFastPath, MainProgramRunningOffItsEndKeepsHaltedAndLine)
{
    std::string ways[2];
    for (bool general : {false, true}) {
        testsupport::FakeUI ui;
        TExecManager m;
        m.Source = SJ("SCRIPT t;\r\nVAR a;\r\n{\r\n  a := 1;\r\n  a := a + 2;\r\n}.");
        TCompiler compiler;
        ASSERT_TRUE(m.Compile(compiler));
        m.GeneralStepOnly = general;
        m.PrepareRun();
        m.Execute();
        EXPECT_EQ(m.RunState, TRunState::rsEnded);
        EXPECT_EQ(m.Halted, 0) << general;
        EXPECT_EQ(m.PC, m.InstructionCount() - 1) << general;
        EXPECT_EQ(m.LineNo, 4) << general; // "a := a + 2", lines counted from 0
        ways[general] = Snapshot(m);
    }
    EXPECT_EQ(ways[0], ways[1]);
}

// CALL, RET, SAVE and REST: calls to targets inside, on and past the code, returns
// to whatever the stack holds, frames of every kind of register with locals that
// fit, that do not and that reach below the stack.
TEST(ExecFastPath, CallsReturnsAndFramesMatchTheGeneralStep)
{
    for (int seed = 0; seed < 4; ++seed) {
        for (int target : {3, 4, 5, 6, 7, 8, -1, 100})
            ExpectSameBothWays(
                [&](Asm& a) {
                    a.op(TOpCode::CALL, 0, 0, target);
                    a.op(TOpCode::LDD, RA, Imm(), 11);
                    a.op(TOpCode::HALT);
                    a.op(TOpCode::RET);
                },
                seed, "CALL to " + std::to_string(target), kEveries);
        const std::pair<uint8_t, int32_t> pushed[] = {{Imm(), 5}, {Imm(), 4}, {Imm(), 6}, {Imm(), 7},
                                                      {Imm(), -1}, {Str(), 0}, {0, 0}};
        for (const auto& [mode, n] : pushed)
            for (int32_t spp : {16, 12, 3, 200, -1})
                ExpectSameBothWays(
                    [&](Asm& a) {
                        a.str("ab");
                        if (mode) a.op(TOpCode::PUSH, mode, 0, n);
                        else a.op(TOpCode::NOP);
                        a.op(TOpCode::RET);
                        a.op(TOpCode::LDD, RA, Imm(), 11);
                        a.op(TOpCode::HALT);
                    },
                    seed, "RET after PUSH mode " + std::to_string(mode) + " " + std::to_string(n) + " SPP " +
                              std::to_string(spp),
                    kEveries, [spp](TExecManager& m) { m.SPP = spp; });
        for (TRegister r : {TRegister::CPP, TRegister::FPP, TRegister::IX, TRegister::SPP, TRegister::A})
            for (int32_t locals : {0, 3, -2, -40, 180, 5'000'000})
                for (int32_t spp : {16, 12, 196, -1})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.op(TOpCode::SAVE, Reg(r), Imm(), locals);
                            a.op(TOpCode::LDD, RA, Imm(), 1);
                            a.op(TOpCode::REST, Reg(r));
                            a.op(TOpCode::REST, Reg(r));
                        },
                        seed, "SAVE and REST of " + std::to_string(int(r)) + " locals " + std::to_string(locals) +
                                  " SPP " + std::to_string(spp),
                        kEveries, [spp](TExecManager& m) { m.SPP = spp; });
    }
}

// Functions calling functions, recursion included, through the compiler.
// A call as the compiler emits it (PUSH BPP, the argument, the count; BPP on the
// argument; CALL; the routine's SAVE CPP; its REST CPP and RET; the caller's drop of
// the arguments and POP BPP), with the stack pointer near both ends of the stack,
// locals that fit or grow the stack, and drops that take SPP to or below the globals.
TEST(ExecFastPath, CallAndReturnSequencesMatchTheGeneralStep)
{
    // The routine's frame: SAVE CPP, SAVE FPP, none.
    for (int frame : {0, 1, 2})
        for (int32_t locals : {1, 0, -5, 180, 5'000'000})
            for (int32_t drop : {2, 0, -1, 6, 100, -5'000'000})
                for (int32_t spp : {16, 12, 11, 192, 194, 195, 196, 197, -1})
                    for (int seed : {0, 1})
                        ExpectSameBothWays(
                            [&](Asm& a) {
                                const int jump = a.op(TOpCode::JMP);
                                const int routine = a.here();
                                if (frame == 2) a.op(TOpCode::NOP);
                                else a.op(TOpCode::SAVE, Reg(frame ? TRegister::FPP : TRegister::CPP), Imm(), locals);
                                a.op(TOpCode::LDD, RA, Ofs(TRegister::BPP), 0);
                                a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
                                a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                                a.op(TOpCode::REST, Reg(TRegister::CPP));
                                a.op(TOpCode::RET);
                                a.m.Code().At(jump).Operand = a.here();
                                a.op(TOpCode::PUSH, Reg(TRegister::BPP));
                                a.op(TOpCode::PUSH, Imm(), 0, 7);
                                a.op(TOpCode::PUSH, Imm(), 0, 1);
                                a.op(TOpCode::LDD, Reg(TRegister::BPP), Reg(TRegister::SPP));
                                a.op(TOpCode::SUB, Reg(TRegister::BPP), Imm(), 2);
                                a.op(TOpCode::CALL, 0, 0, routine);
                                a.op(TOpCode::SUB, Reg(TRegister::SPP), Imm(), drop);
                                a.op(TOpCode::POP, Reg(TRegister::BPP));
                            },
                            seed,
                            "call frame " + std::to_string(frame) + " locals " + std::to_string(locals) + " drop " +
                                std::to_string(drop) + " SPP " + std::to_string(spp),
                            kEveries, [spp](TExecManager& m) { m.SPP = spp; });
}

// The pushes of the arguments before a call, the routine's store and load of its
// result before its return (after a JMP too, and over its own saved CPP or return
// address), and the caller's push or store of a register after its POP BPP: pushes
// of every kind, slots at and above the stack pointer (CPP is 13 and SPP 16 at the
// start) and outside the stack, with the stack pointer inside and near the end of
// the stack and below it.
TEST(ExecFastPath, ArgumentPushesAndResultReturnsMatchTheGeneralStep)
{
    struct Push {
        uint8_t mode;
        int32_t n;
    };
    const std::vector<std::vector<Push>> argumentSets = {
        {},
        {{RA, 0}},
        {{Imm(), 7}, {Ofs(TRegister::CPP), 0}},
        {{Reg(TRegister::BPP), 0}, {Ofs(TRegister::CPP), 3}, {Ofs(TRegister::CPP), 4}},
        {{Str(), 0}, {Reg(TRegister::SPP), 0}, {Abs(), 3}, {Ofs(TRegister::BPP), -1}},
        {{Ofs(TRegister::CPP), 4}, {Ofs(TRegister::CPP), 5}},
        {{Abs(), 5'000'000}},
        {{RA, 0}, {RB, 0}, {RC, 0}, {Imm(), 1}},
        {{Ofs(TRegister::SPP), -1}, {Imm(), 2}},
    };
    // The routine's end: REST; RET after nothing, a load, a store and a load, a
    // store and a JMP to the load; a store over the saved CPP, over the return
    // address; a store of another register than the one loaded.
    const int32_t stores[] = {0, 0, 0, 0, -1, -2, 0};
    for (int end = 0; end < 7; ++end)
        for (size_t set = 0; set < argumentSets.size(); ++set)
            for (int after = 0; after < 5; ++after)
                for (int32_t spp : {16, 190, 195, -1})
                    for (int seed : {0, 1})
                        ExpectSameBothWays(
                            [&](Asm& a) {
                                a.str("ab");
                                const int jump = a.op(TOpCode::JMP);
                                const int routine = a.here();
                                a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), 1);
                                a.op(TOpCode::LDD, RA, Ofs(TRegister::BPP), 0);
                                a.op(TOpCode::ADD, RA, Imm(), 1);
                                int far = -1, address = -1;
                                // Over the return address: the address of the caller's last instruction.
                                if (end == 5) address = a.op(TOpCode::LDD, RA, Imm(), 0);
                                if (end >= 2) a.op(TOpCode::STD, end == 6 ? RB : RA, Ofs(TRegister::CPP), stores[end]);
                                if (end == 3) {
                                    far = a.op(TOpCode::JMP);
                                    a.op(TOpCode::LDD, RA, Imm(), 99);
                                    a.m.Code().At(far).Operand = a.here();
                                }
                                if (end >= 1) a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                                a.op(TOpCode::REST, Reg(TRegister::CPP));
                                a.op(TOpCode::RET);
                                a.m.Code().At(jump).Operand = a.here();
                                a.op(TOpCode::PUSH, Reg(TRegister::BPP));
                                for (const Push& p : argumentSets[set]) a.op(TOpCode::PUSH, p.mode, 0, p.n);
                                const auto count = static_cast<int32_t>(argumentSets[set].size());
                                a.op(TOpCode::PUSH, Imm(), 0, count);
                                a.op(TOpCode::LDD, Reg(TRegister::BPP), Reg(TRegister::SPP));
                                a.op(TOpCode::SUB, Reg(TRegister::BPP), Imm(), count + 1);
                                a.op(TOpCode::CALL, 0, 0, routine);
                                a.op(TOpCode::SUB, Reg(TRegister::SPP), Imm(), count + 1);
                                a.op(TOpCode::POP, Reg(TRegister::BPP));
                                switch (after) {
                                case 0: a.op(TOpCode::NOP); break;
                                case 1: a.op(TOpCode::PUSH, RA); break;
                                case 2: a.op(TOpCode::STD, RA, Abs(), 5); break;
                                case 3: a.op(TOpCode::STD, RB, Ofs(TRegister::SPP), -1); break;
                                default: a.op(TOpCode::STD, RA, Abs(), 5'000'000); break;
                                }
                                // A tail where the pumps after the groups fall.
                                for (int k = 0; k < 40; ++k) a.op(TOpCode::LDD, RC, Imm(), k);
                                const int last = a.op(TOpCode::LDD, RC, Imm(), 3);
                                if (address >= 0) a.m.Code().At(address).Operand = last;
                            },
                            seed,
                            "end " + std::to_string(end) + " arguments " + std::to_string(set) + " after " +
                                std::to_string(after) + " SPP " + std::to_string(spp),
                            kEveries, [spp](TExecManager& m) { m.SPP = spp; });
}

// Arguments worked out just before their push (LDD R,a; op R,b; PUSH R) among the
// plain pushes of a call, as the compiler emits f(n - 1, x, i MOD 3): every
// operation on an immediate and a slot, loads of every kind (a text, a boolean, a
// number with a text, the largest number, an immediate), slots at and above the
// stack pointer that the pushes write (CPP is 13 and SPP 16 at the start) and
// outside the stack, a register pushed before it is worked out again, two worked
// out, with the stack pointer inside, near the end of the stack and below it.
TEST(ExecFastPath, WorkedOutArgumentsMatchTheGeneralStep)
{
    struct Item {
        uint8_t mode;      // the push's operand, or the load's
        int32_t n;
        TOpCode op = TOpCode::NOP; // NOP: a plain push; else LDD R,mode n; op R,opMode opN; PUSH R
        uint8_t opMode = 0;
        int32_t opN = 0;
        uint8_t reg = RA;
    };
    const Item sub1{Abs(), 3, TOpCode::SUB, Imm(), 1};
    const std::vector<std::vector<Item>> sets = {
        {sub1},
        {{Abs(), 3, TOpCode::ADD, Abs(), 11}},
        {{Ofs(TRegister::BPP), 0, TOpCode::MUL, Imm(), -3}},
        {{Abs(), 3, TOpCode::DIV, Imm(), 2}, {Abs(), 3, TOpCode::DIV, Imm(), 0}},
        {{Ofs(TRegister::CPP), 0, TOpCode::MOD, Imm(), 4}, {Abs(), 3, TOpCode::MOD, Abs(), 5}},
        {{Abs(), 3, TOpCode::AND, Imm(), 5}, {Abs(), 3, TOpCode::OR, Ofs(TRegister::BPP), 0}, {Abs(), 3, TOpCode::XOR, Imm(), 9}},
        {{Abs(), 9, TOpCode::ADD, Imm(), 1}, {Abs(), 9, TOpCode::MUL, Abs(), 9}},
        {{Abs(), 8, TOpCode::ADD, Imm(), 1}},   // a boolean stays one
        {{Ofs(TRegister::CPP), 2, TOpCode::SUB, Imm(), 2}},  // a number with a text keeps it
        {{Abs(), 4, TOpCode::SUB, Imm(), 1}},   // a text: its own form
        {{Abs(), 3, TOpCode::ADD, Abs(), 7}},   // a text operand
        {{Imm(), 6, TOpCode::SUB, Abs(), 3}},
        {{Ofs(TRegister::CPP), 0, TOpCode::SUB, Imm(), 1, RB}},
        {{Ofs(TRegister::CPP), 3, TOpCode::ADD, Imm(), 1}},  // at SPP: written by the pushes
        {{Ofs(TRegister::CPP), 4, TOpCode::ADD, Imm(), 1}},  // emptied by the first push
        {{Abs(), 3, TOpCode::SUB, Ofs(TRegister::CPP), 4}},
        {{Abs(), 3, TOpCode::ADD, Ofs(TRegister::CPP), 5}},
        {{Abs(), 5'000'000, TOpCode::ADD, Imm(), 1}},
        {{Abs(), 3, TOpCode::ADD, Abs(), 5'000'000}},
        {{RA, 0}, sub1, {RA, 0}},
        {{Imm(), 7}, {Abs(), 3, TOpCode::MOD, Imm(), 3}, {Ofs(TRegister::CPP), 0}},
        {sub1, {Ofs(TRegister::BPP), 0, TOpCode::ADD, Imm(), 5}, {Str(), 0}, {Reg(TRegister::SPP), 0}},
        {{Abs(), 3, TOpCode::SUB, Imm(), 1, RB}, {Abs(), 3, TOpCode::SUB, Imm(), 2, RC}, {RB, 0}, {RC, 0}},
    };
    for (size_t set = 0; set < sets.size(); ++set)
        for (bool bpp : {true, false})
            for (int32_t spp : {16, 188, 192, 195, -1})
                for (int seed : {0, 1})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.str("ab");
                            const int jump = a.op(TOpCode::JMP);
                            const int routine = a.here();
                            a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), 1);
                            a.op(TOpCode::LDD, RA, Ofs(TRegister::BPP), 0);
                            a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
                            a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                            a.op(TOpCode::REST, Reg(TRegister::CPP));
                            a.op(TOpCode::RET);
                            a.m.Code().At(jump).Operand = a.here();
                            if (bpp) a.op(TOpCode::PUSH, Reg(TRegister::BPP));
                            for (const Item& it : sets[set]) {
                                if (it.op == TOpCode::NOP) {
                                    a.op(TOpCode::PUSH, it.mode, 0, it.n);
                                    continue;
                                }
                                a.op(TOpCode::LDD, it.reg, it.mode, it.n);
                                a.op(it.op, it.reg, it.opMode, it.opN);
                                a.op(TOpCode::PUSH, it.reg);
                            }
                            const auto count = static_cast<int32_t>(sets[set].size());
                            a.op(TOpCode::PUSH, Imm(), 0, count);
                            a.op(TOpCode::LDD, Reg(TRegister::BPP), Reg(TRegister::SPP));
                            a.op(TOpCode::SUB, Reg(TRegister::BPP), Imm(), count + 1);
                            a.op(TOpCode::CALL, 0, 0, routine);
                            a.op(TOpCode::SUB, Reg(TRegister::SPP), Imm(), count + 1);
                            a.op(TOpCode::POP, Reg(TRegister::BPP));
                            // A tail where the pumps after the groups fall.
                            for (int k = 0; k < 40; ++k) a.op(TOpCode::LDD, RC, Imm(), k);
                        },
                        seed,
                        "worked arguments " + std::to_string(set) + (bpp ? " after PUSH BPP" : "") + " SPP " +
                            std::to_string(spp),
                        kEveries, [spp](TExecManager& m) { m.SPP = spp; });
}

// A routine that returns a slot's value as it is: LDD R,a; STD R,c before its load,
// REST and RET (after a JMP too), as the compiler emits result := n: the argument, a
// text, the saved CPP and the return address, a slot above the stack pointer and one
// outside the stack; the result stored over the saved CPP; another register loaded
// than the one stored; the caller's push or store after its POP BPP.
TEST(ExecFastPath, ResultsLoadedBeforeTheReturnMatchTheGeneralStep)
{
    struct Lead {
        uint8_t reg, mode;
        int32_t n;
    };
    const Lead leads[] = {
        {RA, Ofs(TRegister::BPP), 0}, {RA, Abs(), 4},  {RB, Ofs(TRegister::BPP), 0}, {RA, Ofs(TRegister::CPP), -1},
        {RA, Ofs(TRegister::CPP), -2}, {RA, Ofs(TRegister::CPP), 3}, {RA, Abs(), 5'000'000},
    };
    for (const Lead& lead : leads)
        for (int end = 0; end < 4; ++end)
            for (int after = 0; after < 3; ++after)
                for (int32_t spp : {16, 193, -1})
                    for (int seed : {0, 1})
                        ExpectSameBothWays(
                            [&](Asm& a) {
                                const int jump = a.op(TOpCode::JMP);
                                const int routine = a.here();
                                a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), 1);
                                a.op(TOpCode::LDD, lead.reg, lead.mode, lead.n);
                                // end 2: over the saved CPP; end 3: another register stored.
                                a.op(TOpCode::STD, end == 3 ? RB : lead.reg, Ofs(TRegister::CPP), end == 2 ? -1 : 0);
                                if (end == 1) {
                                    const int far = a.op(TOpCode::JMP);
                                    a.op(TOpCode::LDD, RA, Imm(), 99);
                                    a.m.Code().At(far).Operand = a.here();
                                }
                                a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
                                a.op(TOpCode::REST, Reg(TRegister::CPP));
                                a.op(TOpCode::RET);
                                a.m.Code().At(jump).Operand = a.here();
                                a.op(TOpCode::PUSH, Reg(TRegister::BPP));
                                a.op(TOpCode::PUSH, Abs(), 0, 3);
                                a.op(TOpCode::PUSH, Imm(), 0, 1);
                                a.op(TOpCode::LDD, Reg(TRegister::BPP), Reg(TRegister::SPP));
                                a.op(TOpCode::SUB, Reg(TRegister::BPP), Imm(), 2);
                                a.op(TOpCode::CALL, 0, 0, routine);
                                a.op(TOpCode::SUB, Reg(TRegister::SPP), Imm(), 2);
                                a.op(TOpCode::POP, Reg(TRegister::BPP));
                                if (after == 1) a.op(TOpCode::PUSH, RA);
                                if (after == 2) a.op(TOpCode::STD, RA, Abs(), 5);
                                for (int k = 0; k < 40; ++k) a.op(TOpCode::LDD, RC, Imm(), k);
                            },
                            seed,
                            "lead " + std::to_string(&lead - leads) + " end " + std::to_string(end) + " after " +
                                std::to_string(after) + " SPP " + std::to_string(spp),
                            kEveries, [spp](TExecManager& m) { m.SPP = spp; });
}

TEST(ExecFastPath, CompiledCallsMatchTheGeneralStep)
{
    const std::string source = SJ(
        "SCRIPT t;\r\nFUNCTION Fib(n): INTEGER;\r\n{\r\nIF n < 2 THEN result := n ELSE result := Fib(n - 1) + "
        "Fib(n - 2);\r\n}\r\nFUNCTION Twice(s): STRING;\r\n{\r\nresult := s + s;\r\n}\r\n"
        "FUNCTION F: STRING;\r\nVAR i, r;\r\n{\r\nr := '';\r\nFOR i := 1 TO 12 DO r := r + Fib(i) + Twice(',');"
        "\r\nresult := r;\r\n}\r\n{ }.");
    for (unsigned every : kEveries) {
        std::string ways[2];
        for (bool general : {false, true}) {
            testsupport::FakeUI ui;
            ui.pumpEvery = every;
            TExecManager m;
            m.Source = source;
            TCompiler compiler;
            ASSERT_TRUE(m.Compile(compiler));
            m.GeneralStepOnly = general;
            m.PrepareRun();
            const std::string result = m.CallFunction("F", {});
            ways[general] = platform::SjisToUtf8(result) + " " + Snapshot(m) + " pumps=" + std::to_string(ui.pumps);
        }
        EXPECT_EQ(ways[0], ways[1]) << "pump every " << every;
        EXPECT_NE(ways[0].find("1,,1,,2,,3,,5,,8,,13,,21,,34,,55,,89,,144,,"), std::string::npos) << ways[0];
    }
}

// The zero test after a load, for every kind byte: a number kind tests its number,
// Str its text, any other kind is never zero, whatever its number and text.
TEST(ExecFastPath, LoadSetsZeroByTheKindOfTheValue)
{
    const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 32, 40, 255};
    for (uint8_t kind : kinds)
        for (int32_t n : {0, 3})
            for (const char* text : {"", "x"})
                for (bool general : {false, true}) {
                    Asm a;
                    a.op(TOpCode::LDD, RA, Abs(), 3);
                    a.op(TOpCode::LDD, RB, Abs(), 3);
                    a.op(TOpCode::STD, RB, Abs(), 4);
                    Ready(a, general);
                    const TValue v = Kind(static_cast<TValueKind>(kind), n, text);
                    a.m.Slot(3) = v;
                    a.m.Execute();
                    const bool number = kind == 1 || kind == 7 || kind == 8;
                    const bool zero = number ? n == 0 : kind == 3 && text[0] == 0;
                    const std::string what =
                        "kind " + std::to_string(kind) + " n " + std::to_string(n) + " text '" + text + "' " +
                        (general ? "general" : "fast");
                    EXPECT_EQ(a.m.CCR, zero ? kFlagZ : 0) << what;
                    EXPECT_EQ(Full(a.m.Slot(4)), Full(v)) << what;
                    EXPECT_EQ(Full(a.m.A), Full(v)) << what;
                }
}

// LENGTH of A, whatever A holds, with and without an operand.
TEST(ExecFastPath, LengthMatchesTheGeneralStep)
{
    Asm pool;
    const auto operands = Operands(pool);
    for (int seed : {0, 1, 2, 3})
        for (const Operand& o : operands)
            for (uint8_t reg : {RA, RB})
                ExpectSameBothWays(
                    [&](Asm& a) {
                        a.str("ab"), a.str("<%x%>\\t"), a.str("a\\tb"), a.str("");
                        a.op(TOpCode::LDD, reg, o.mode, o.n, o.inc);
                        a.op(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::LENG), 0, 0);
                        a.op(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::LENG), 0, 0);
                    },
                    seed, Describe(TOpCode::FSTR, "LENGTH after LDD", o), kEveries);
}

// Every text sub-operation of FSTR on the registers: texts with two-byte
// characters, a second byte that is a plain character, a lead byte cut off at the
// end, numbers and the empty value; alone, twice in a row and with a store after.
TEST(ExecFastPath, TextInstructionsMatchTheGeneralStep)
{
    struct TRegs {
        const char* name;
        TValue a, b, c;
        int32_t ix;
    };
    const std::string link = SJ("<a href=\"/tt/00012-1.htm\">中央通</a>"), so = SJ("表示ソ台\\x");
    const TRegs cases[] = {
        {"a link, its end mark", StrValue(link), StrValue("\">"), StrValue("x"), 3},
        {"the mark first", StrValue("\">"), StrValue(link), IntValue(2), 12},
        {"a second byte as the mark", StrValue("\\"), StrValue(so), StrValue("\\"), 4},
        {"a lead byte at the end", StrValue("ab\x82"), IntValue(2), StrValue(""), 2},
        {"a lead byte at the start", StrValue("\x82" "ab"), StrValue("b"), IntValue(1), 1},
        {"numbers", IntValue(42), IntValue(-1), EmptyValue, -1},
        {"empty", EmptyValue, StrValue(""), StrValue("a\r\nb\r\n"), 0},
        {"lines", StrValue(" a\r\nb \r\n"), IntValue(1), IntValue(0), 1000},
    };
    for (int sub = 0; sub <= kFStrOpCount; ++sub)
        for (const TRegs& c : cases)
            for (int seed : {0, 1})
                ExpectSameBothWays(
                    [&](Asm& a) {
                        a.op(TOpCode::FSTR, static_cast<uint8_t>(sub), Abs(), 4);
                        a.op(TOpCode::FSTR, static_cast<uint8_t>(sub), Abs(), 4);
                        a.op(TOpCode::STD, RA, Abs(), 3);
                    },
                    seed, "FSTR " + std::to_string(sub) + " on " + c.name, {1, 3},
                    [&](TExecManager& m) {
                        m.A = c.a, m.B = c.b, m.C = c.c;
                        m.IX = c.ix;
                    });
}

// A run that compares a text slot with a constant and ends after LDZ, or after its TST,
// leaves the truth and the flags of that compare, on texts before, equal to and after
// the constant, and on values that are no text (the run then does not run).
TEST(ExecFastPath, TextComparesInsideARunLeaveTheirTruthAndFlags)
{
    const TValue values[] = {StrValue("a"), StrValue("b"), StrValue("c"), StrValue(""), StrValue(SJ("中央")),
                             StrValue("B"), IntValue(7), EmptyValue};
    for (TCondCode cond : {TCondCode::LT, TCondCode::EQ, TCondCode::NE, TCondCode::GE})
        for (bool tested : {false, true})
            for (size_t v = 0; v < std::size(values); ++v)
                ExpectSameBothWays(
                    [&](Asm& a) {
                        a.op(TOpCode::NOP); // the first instruction runs alone
                        a.op(TOpCode::LDD, RB, Imm(), 5);
                        a.op(TOpCode::ADD, RB, Imm(), 1);
                        a.op(TOpCode::STD, RB, Abs(), 5);
                        a.op(TOpCode::LDD, RA, Abs(), 3);
                        a.op(TOpCode::CMP, RA, Str(), a.str("b"));
                        a.op(TOpCode::LDZ, Sub(cond), RA);
                        if (tested) a.op(TOpCode::TST, RA, Imm(), 0);
                        a.op(TOpCode::STD, RA, Abs(), 4);
                    },
                    0, "cond " + std::to_string(int(cond)) + (tested ? " tested" : "") + " value " + std::to_string(v),
                    {1, 1000}, [&](TExecManager& m) { m.Slot(3) = values[v]; });
}

// A text compare's truth as AND and OR take it: CMP R,'text'; LDZ, perhaps pushed,
// then a load that sets the flags anew, from a slot (the pushed one too), a
// register or an immediate.
TEST(ExecFastPath, TruthsOfTextComparesBeforeALoadMatchTheGeneralStep)
{
    const TValue values[] = {StrValue("b"), StrValue("a"), StrValue("c"), StrValue(""), StrValue("B"),
                             StrValue(std::string("b\0", 2)), IntValue(7), EmptyValue};
    struct Load {
        const char* what;
        uint8_t reg, mode;
        int32_t n;
    };
    const Load loads[] = {{"LDD A,[7]", RA, Abs(), 7},  {"LDD B,A", RB, RA, 0},   {"LDD C,#0", RC, Imm(), 0},
                          {"LDD A,#3", RA, Imm(), 3},   {"LDD B,[16]", RB, Abs(), 16}, {"LDD A,[6]", RA, Abs(), 6}};
    for (TCondCode cond : {TCondCode::EQ, TCondCode::NE, TCondCode::LT})
        for (bool push : {false, true})
            for (const Load& load : loads)
                for (size_t v = 0; v < std::size(values); ++v)
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.op(TOpCode::NOP); // the first instruction runs alone
                            a.op(TOpCode::LDD, RA, Abs(), 3);
                            a.op(TOpCode::NOP); // no run takes the load and the compare as one
                            a.op(TOpCode::CMP, RA, Str(), a.str("b"));
                            a.op(TOpCode::LDZ, Sub(cond), RA);
                            if (push) a.op(TOpCode::PUSH, RA);
                            a.op(TOpCode::LDD, load.reg, load.mode, load.n);
                            a.op(TOpCode::LDZ, Sub(TCondCode::NE), RC); // the flags the load left
                            a.op(TOpCode::STD, RA, Abs(), 4);
                            a.op(TOpCode::STD, RB, Abs(), 5);
                        },
                        0,
                        std::string(load.what) + " cond " + std::to_string(int(cond)) + (push ? " pushed" : "") +
                            " value " + std::to_string(v),
                        kEveries, [&](TExecManager& m) { m.Slot(3) = values[v]; });
    // The second truth of an OR or AND: LDD B,A; POP A; op A,B after it, on a pushed
    // number or text.
    for (TOpCode code : {TOpCode::OR, TOpCode::AND, TOpCode::ADD})
        for (TCondCode cond : {TCondCode::EQ, TCondCode::NE})
            for (int pushed : {11, 5, 4})
                for (size_t v = 0; v < std::size(values); ++v)
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.op(TOpCode::NOP); // the first instruction runs alone
                            a.op(TOpCode::PUSH, Abs(), 0, pushed);
                            a.op(TOpCode::LDD, RA, Abs(), 3);
                            a.op(TOpCode::NOP); // no run takes the load and the compare as one
                            a.op(TOpCode::CMP, RA, Str(), a.str("b"));
                            a.op(TOpCode::LDZ, Sub(cond), RA);
                            a.op(TOpCode::LDD, RB, RA);
                            a.op(TOpCode::POP, RA);
                            a.op(code, RA, RB);
                            a.op(TOpCode::LDZ, Sub(TCondCode::NE), RC); // the flags the operation left
                        },
                        0,
                        "op " + std::to_string(int(code)) + " cond " + std::to_string(int(cond)) + " pushed [" +
                            std::to_string(pushed) + "] value " + std::to_string(v),
                        kEveries, [&](TExecManager& m) { m.Slot(3) = values[v]; });
}

// CASE's pattern test (FSTR RCMP) of A against plain texts, which need no search, and
// patterns beside them, after a search that left captures: the flags and the
// captures read back agree both ways.
TEST(ExecFastPath, PatternTestsOfPlainTextMatchTheGeneralStep)
{
    const std::string patterns[] = {"ab", SJ("中央"), "ab*", std::string("ab\0c", 4), "a\x82", "", "12:00"};
    const TValue values[] = {StrValue("ab"), StrValue("abc"), StrValue("xab"), StrValue(std::string("ab\0z", 4)),
                             StrValue(""), StrValue(SJ("中央")), IntValue(42), EmptyValue, StrValue("12:00")};
    for (const std::string& pattern : patterns)
        for (size_t v = 0; v < std::size(values); ++v)
            ExpectSameBothWays(
                [&](Asm& a) {
                    a.op(TOpCode::FSTR, Sub(TFStrOp::RCPY), 0, 0); // A := the match of A in B, with captures
                    a.op(TOpCode::LDD, RA, Abs(), 3);
                    a.op(TOpCode::FSTR, Sub(TFStrOp::RCMP), Str(), a.str(pattern));
                    a.op(TOpCode::STD, RA, Abs(), 4);
                    a.op(TOpCode::LDX, RA, Imm(), 0);
                },
                0, "RCMP '" + platform::SjisToUtf8(pattern) + "' on value " + std::to_string(v), {1, 3},
                [&](TExecManager& m) {
                    m.A = StrValue("(b)");
                    m.B = StrValue("abc");
                    m.Slot(3) = values[v];
                });
}

// Lines of label tests as CASE and IN compile them: FSTR RCMP of plain text and
// a branch, one after the other, entered at the first or the second, taken at any
// of them or at none, after a search that left captures. A pattern with a mark in
// the line searches, and ends the line of plain ones before it.
TEST(ExecFastPath, LinesOfLabelTestsMatchTheGeneralStep)
{
    const std::string labels[] = {"local", "rapid", SJ("快速"), "ex*", "rapid"};
    const TValue values[] = {StrValue("local"), StrValue("rapid"),  StrValue(SJ("快速")),
                             StrValue("express"), StrValue("ltd"), StrValue(std::string("rapid\0x", 7)),
                             IntValue(3),         EmptyValue};
    const uint8_t eq = Sub(TCondCode::EQ), ne = Sub(TCondCode::NE);
    struct Line {
        const char* what;
        std::vector<uint8_t> conds; // each label's branch
        int entry;                  // the label the run jumps to first
    };
    const Line lines[] = {
        {"IN list", {eq, eq, eq, eq, eq}, 0},
        {"CASE label", {ne}, 0},
        {"CASE labels", {eq, ne}, 0},
        {"mixed, entered at the second", {ne, eq, ne, eq, ne}, 1},
    };
    for (const Line& line : lines)
        for (size_t v = 0; v < std::size(values); ++v)
            ExpectSameBothWays(
                [&](Asm& a) {
                    const int n = static_cast<int>(line.conds.size());
                    const int first = a.here() + 3, none = first + 2 * n, hits = none + 2, end = hits + 2 * n;
                    a.op(TOpCode::FSTR, Sub(TFStrOp::RCPY), 0, 0); // A := the match of A in B, with captures
                    a.op(TOpCode::LDD, RA, Abs(), 3);
                    a.op(TOpCode::JMP, 0, 0, first + 2 * line.entry);
                    for (int k = 0; k < n; ++k) {
                        a.op(TOpCode::FSTR, Sub(TFStrOp::RCMP), Str(), a.str(labels[k]));
                        a.op(TOpCode::BCC, line.conds[static_cast<size_t>(k)], 0, hits + 2 * k);
                    }
                    a.op(TOpCode::LDZ, eq, RC); // the flags the last test left
                    a.op(TOpCode::JMP, 0, 0, end);
                    for (int k = 0; k < n; ++k) {
                        a.op(TOpCode::LDD, RC, Imm(), 10 + k);
                        a.op(TOpCode::JMP, 0, 0, end);
                    }
                    a.op(TOpCode::STD, RC, Abs(), 5);
                    a.op(TOpCode::STD, RA, Abs(), 4);
                    a.op(TOpCode::LDX, RA, Imm(), 0);
                },
                0, std::string(line.what) + " on value " + std::to_string(v), kEveries,
                [&](TExecManager& m) {
                    m.A = StrValue("(b)");
                    m.B = StrValue("abc");
                    m.Slot(3) = values[v];
                });
}

// A loop over a list as FOREACH runs it: LIST builds it, BFRP or BFRZ tests the
// link and LIST EXPN hands out each element, for lists with and without elements
// and a link that lets go in the middle of the loop.
TEST(ExecFastPath, ListLoopsMatchTheGeneralStep)
{
    const std::string texts[] = {"a|b||c", "", "|", SJ("ソ|表|")};
    for (const std::string& text : texts)
        for (uint8_t cond : {static_cast<uint8_t>(TCondCode::FRP), static_cast<uint8_t>(TCondCode::FRZ)})
            for (bool drop : {false, true})
                for (int seed : {0, 1})
                    ExpectSameBothWays(
                        [&](Asm& a) {
                            a.loadA("|");
                            a.loadB(text);
                            a.op(TOpCode::LIST, Sub(TListOp::SPLT), 0, 0);
                            const int test = a.here(), end = test + (drop ? 9 : 8);
                            // FRP into the body, else on to the jump to the end; FRZ to the end.
                            const bool frp = cond == static_cast<uint8_t>(TCondCode::FRP);
                            a.op(TOpCode::BCC, cond, 0, frp ? test + 2 : end);
                            a.op(TOpCode::JMP, 0, 0, frp ? end : test + 2);
                            a.op(TOpCode::LIST, Sub(TListOp::EXPN), 0, 0);
                            a.op(TOpCode::STD, RA, Abs(), 3);
                            a.op(TOpCode::LDD, RC, Abs(), 3);
                            a.op(TOpCode::ADD, RC, Abs(), 5);
                            a.op(TOpCode::STD, RC, Abs(), 5);
                            // The list let go after the first element.
                            if (drop) a.op(TOpCode::LIST, Sub(TListOp::REMV), 0, 0);
                            a.op(TOpCode::JMP, 0, 0, test);
                            a.op(TOpCode::LDD, RB, Abs(), 5);
                        },
                        seed, "list '" + text + "' cond " + std::to_string(cond) + (drop ? " let go" : ""), kEveries);
}

// Whole scripts through the compiler: the host call of F gives the same text and
// leaves the same machine both ways.
TEST(ExecFastPath, CompiledScriptsMatchTheGeneralStep)
{
    const char* bodies[] = {
        "i := 0; s := 0; WHILE i < 300 DO { i := i + 1; s := s + i }; result := s;",
        "s := 0; FOR i := 1 TO 200 DO s := s + i * 2 - 1; result := s;",
        "r := ''; FOR i := 1 TO 50 DO r := r + '12:34' + ',' + i + \"\\n\"; result := r;",
        "r := 'a'; s := r; r := r + 'b'; t := r; r := r + 'c'; result := s + '|' + t + '|' + r;",
        "s := 0; i := 10; WHILE i > 0 DO { IF i MOD 3 = 0 THEN s := s + i ELSE s := s - 1; i := i - 1 }; "
        "result := s;",
        "r := ''; FOR i := 1 TO 5 DO { s := r; r := s + i; r := r + s }; result := r;",
        "i := 0; WHILE i < 500 DO i := i + 3; result := i;",
        "s := 2147483000; FOR i := 1 TO 100 DO s := s + i; result := s;",
        "s := '7'; FOR i := 1 TO 30 DO s := s + i; result := s;",
        "s := 0; t := 100; FOR i := 1 TO t DO { s := s + i; t := t - 1 }; result := s + '|' + t;",
        "s := 0; FOR i := 1 TO 20 DO FOR r := 1 TO i DO s := s + r; result := s;",
        "s := 0; t := 0; i := 0; WHILE i < 99 DO { i := i + 1; s := s - i; t := t + s }; result := s + '|' + t;",
        "s := 0; FOR i := 1 TO 60 DO { s := s + i; IF s > 500 THEN BREAK }; result := s + '|' + i;",
        "s := 0; FOR i := 30 DOWNTO 1 DO s := s - i; result := s + '|' + i;",
        "i := 0; s := 0; WHILE i < 200 DO { i := i + 1; s := s + i * 3 - i DIV 2 + i MOD 7 }; result := s;",
        "r := 'abc'; s := 0; FOR i := 1 TO 40 DO { s := s + LENGTH(r) * i; r := r + i }; result := s + '|' + "
        "LENGTH(r);",
        "r := ''; FOR i := 1 TO 30 DO { t := '' + i MOD 4; IF t = '0' THEN r := r + 'z' ELSE IF t <> '2' THEN "
        "r := r + t; IF r = s THEN r := r + '!'; s := r }; result := r;",
        "r := 'b'; s := 0; FOR i := 1 TO 20 DO { t := 'a' + i; IF t < r THEN s := s + 1; IF t >= 'a1' THEN s := s "
        "+ 10; r := t }; result := s;",
        "s := 0; t := 'x'; FOR i := 1 TO 25 DO { IF i MOD 2 = 0 THEN t := t + 'y'; IF LENGTH(t) > 5 THEN s := s + "
        "i }; result := s + t;",
        // Bodies with a pushed product or LENGTH, which a loop runs round after round.
        "i := 0; s := 0; WHILE i < 300 DO { i := i + 1; s := s + i * 3 }; result := s;",
        "i := 0; s := 0; t := 'abcdef'; WHILE i < 300 DO { i := i + 1; s := s + LENGTH(t) }; result := s;",
        "s := 0; r := 'xy'; FOR i := 1 TO 250 DO { s := s - LENGTH(r); t := t - i * 7 }; result := s + '|' + t;",
        "s := 5; FOR i := 1 TO 100 DO { s := s + i * -65537; t := i + 1 }; result := s + '|' + t;",
        "s := 0; t := 9; FOR i := 1 TO 120 DO { s := t + LENGTH(i); t := s - t * 2 }; result := s + '|' + t;",
        "s := 0; t := 1; WHILE s < 5000 DO { s := s + t * 2; t := t + 1 }; result := s + '|' + t;",
        "s := 0; FOR i := 1 TO 50 DO { s := s + i * 2; IF i = 40 THEN s := 'x' + s }; result := s;",
        "s := 0; t := 'ab'; FOR i := 1 TO 50 DO { s := s + LENGTH(t); IF i = 30 THEN t := t + 'cd' }; result := s;",
        "s := 0; FOR i := 1 TO 80 DO { s := s + i * 3; r := r + LENGTH(s) }; result := s + '|' + r;",
        // Bodies with an IF over loads, operations and stores.
        "i := 0; s := 0; WHILE i < 300 DO { i := i + 1; IF i MOD 3 = 0 THEN s := s + i ELSE s := s - 1 }; "
        "result := s;",
        "s := 0; t := 0; FOR i := 1 TO 200 DO { IF i MOD -7 <> 2 THEN s := s + i; t := t - 1 }; result := s + '|' + t;",
        "s := 0; t := 90; FOR i := 1 TO 150 DO { IF i > t THEN { s := s + i; t := t + 2 } ELSE s := s - t }; "
        "result := s + '|' + t;",
        "s := 0; r := 0; FOR i := 1 TO 120 DO { IF i MOD 0 >= 60 THEN s := s + 1 ELSE r := r + i; t := s + r }; "
        "result := s + '|' + r + '|' + t;",
        "s := 0; FOR i := 1 TO 100 DO { IF i < 50 THEN s := s + i * 2 ELSE s := s - 1 }; result := s;",
        "s := 0; FOR i := 1 TO 100 DO { IF i MOD 2 = 0 THEN IF i MOD 3 = 0 THEN s := s + i ELSE s := s - 1 }; "
        "result := s;",
        "s := 0; t := 0; FOR i := 1 TO 90 DO { s := s + i * 3; IF s MOD 4 = 1 THEN t := t + s }; result := s + '|' + t;",
        "s := 0; FOR i := 1 TO 60 DO { IF i = 45 THEN s := 'x' ELSE s := s + i }; result := s;",
        "s := 2147483000; t := 0; FOR i := 1 TO 100 DO { s := s + i; IF s < 0 THEN t := t + 1 }; result := s + '|' + t;",
        // Loops that read an element of an array first, and test it.
        "s := 0; FOR i := 1 TO 80 DO { t := w[i MOD 5]; IF t >= '12:00' THEN s := s + 1; IF t <> r THEN s := s + 2 }; "
        "result := s + t;",
        "s := 0; r := '18:45'; FOR i := 0 TO 7 DO { t := w[i]; IF t < r THEN s := s + 1 ELSE s := s - 1; IF t = t THEN "
        "s := s + 10 }; result := s + t;",
        "s := 0; FOR i := 1 TO 60 DO { t := w[i MOD 7]; IF t > '' THEN s := s + i }; result := s + t;",
        "s := 0; FOR i := 1 TO 60 DO { t := w[i MOD -3 + 2]; IF t < 'b' THEN s := s + i; s := s + 1 }; result := s + t;",
        "s := 0; FOR i := 1 TO 40 DO { t := w[i MOD 4]; IF t = 'x' THEN s := s + 1; w[i MOD 4] := s }; result := s;",
        "s := 0; FOR i := 1 TO 40 DO { s := w[i MOD 4]; IF s = '05:12' THEN r := r + 1 }; result := s + '|' + r;",
        "s := 0; FOR i := 1 TO 30 DO { t := w[i]; IF t <> '' THEN s := s + 1 }; result := s + '|' + t;",
        "s := 0; t := 99; FOR i := 1 TO 50 DO { r := w[i MOD 4]; IF r >= t THEN s := s + 1 }; result := s;",
        "s := 0; t := 0; FOR i := 1 TO 40 DO { t := w[i MOD 4]; IF s < 100 THEN s := s + 1; t := t + 1 }; "
        "result := s + t;",
        // FOREACH over the pieces of a text, cutting them with the text built-ins.
        "s := 0; r := ''; FOREACH t IN @SPLIT['<a href=\"', 'x<a href=\"/a\">ア</a>y<a href=\"bc\">い</a>'] DO { "
        "IF $% = 1 THEN NEXT; i := TEXTPOS('\">', t); r := r + SUBSTR(t, 1, i - 1) + '=' + SUBSTR(t, i + 2, "
        "TEXTPOS('</a>', t) - i - 2) + ';'; s := s + LENGTH(t) }; result := r + s;",
        "r := ''; FOREACH t IN @SPLIT[',', 'ア,,イ,ウエ,'] DO { r := r + $% + ':' + STRLEFT(t, 1) + TRIM(' ' + t) + "
        "LENGTH(t) + '/' }; result := r;",
        "r := ''; FOREACH t IN @SPLIT['|', 'a|bc|d'] DO { FOREACH s IN @SPLIT['', t] DO r := r + s + '.'; "
        "IF t = 'bc' THEN BREAK }; result := r + $%;",
        "r := ''; FOREACH t IN @SPLIT['ソ', 'ソア表ソイ'] DO r := r + '[' + t + TEXTPOS('\\', t) + ']'; result := r;",
        "s := 0; FOREACH t IN @LINES['a\r\nbb\r\n\r\nccc'] DO s := s * 10 + LENGTH(t); result := s;",
        // Runs that test a text slot against a constant, in order or for sameness, on
        // texts of every kind, an empty text and a number.
        "s := 0; t := 'x'; FOR i := 1 TO 200 DO { IF t <> '' THEN s := s + i * 2; s := s MOD 1000 }; result := s;",
        "s := 0; FOR r := 0 TO 7 DO { t := w[r]; FOR i := 1 TO 30 DO { IF t < '12:00' THEN s := s + i * 3; "
        "IF t >= 'ア' THEN s := s - i MOD 4; IF t = '' THEN s := s + 7 } }; result := s + '|' + t;",
        "s := 0; t := 'q'; FOR i := 1 TO 50 DO { IF t <> 'q' THEN s := s + i * 2 ELSE s := s - 1; IF i = 25 THEN t := 5 "
        "}; result := s + '|' + t;",
        "s := 0; t := '23:40'; FOR i := 1 TO 60 DO { IF t > '23:4' THEN s := s + i * i; IF s > 900 THEN BREAK }; "
        "result := s + '|' + i;",
        // A compare's truth used in an expression, stored, or with the compare's own flags left.
        "s := 0; FOR r := 0 TO 7 DO { t := w[r]; FOR i := 1 TO 20 DO IF (s >= 0) AND (t = 'ア') OR (t < '12') THEN "
        "s := s + i MOD 3 }; result := s;",
        "s := 0; FOR r := 0 TO 7 DO { t := w[r]; FOR i := 1 TO 9 DO s := s + i * 2 + (t >= '12:00') - (t <> 'ア') }; "
        "result := s;",
        // Text compares joined by OR and AND, on elements read into a variable.
        "s := 0; FOR i := 0 TO 40 DO { t := w[i MOD 9]; IF (t = '05:12') OR (t = 'ア') THEN s := s + 1; IF (t <> '') "
        "AND (t <> 7) AND (i > 3) THEN s := s + 10 }; result := s + '|' + t;",
        // CASE and IN on texts: plain labels matched with no search, beside patterns;
        // the capture list a search left is emptied by the next label either way.
        "s := 0; FOR i := 0 TO 8 DO { t := w[i]; CASE t OF 'ア': s := s + 1; '05:12', '': s := s + 10; '1*': s := "
        "s + 100; '7': s := s + 5; ELSE s := s + 1000 END }; result := s;",
        "s := 0; r := REGEXPR('(b)(c)', 'abcd'); t := $(0) + $(1); FOR i := 0 TO 6 DO IF w[i] IN ['23:40', 'い', "
        "'2*0'] THEN s := s + i; result := r + '|' + t + '|' + $(0) + '|' + s;",
        "s := 0; t := 'b'; FOR i := 1 TO 40 DO { CASE t OF 'a': s := s + 1; 'b', 'c': { s := s + 2; t := 'c' } ELSE "
        "s := s + 3 END; IF i = 20 THEN t := 'd' }; result := s + t;",
        // Loops that meet a text, then numbers on their next runs: tried again after a while.
        "FOR r := 1 TO 3 DO { IF r = 1 THEN s := 'x' ELSE s := 0; i := 0; WHILE i < 200 DO { i := i + 1; s := s + i }; "
        "t := t + s + ',' }; result := s + '|' + t;",
        "s := 0; FOR r := 1 TO 4 DO { IF r MOD 2 = 0 THEN t := 70 ELSE t := 'q'; FOR i := 1 TO 150 DO IF i > t THEN "
        "s := s + i }; result := s;",
    };
    for (const char* body : bodies) {
        for (unsigned every : kEveries) {
            std::string ways[2];
            for (bool general : {false, true}) {
                testsupport::FakeUI ui;
                ui.pumpEvery = every;
                TExecManager m;
                // w: texts, an empty element, a number, then nothing.
                m.Source = SJ(std::string("SCRIPT t;\r\nVAR w[9];\r\nFUNCTION F: STRING;\r\nVAR i, r, s, t;\r\n{\r\n"
                                          "w[0] := '05:12'; w[1] := '12:00'; w[2] := 'ア'; w[3] := '23:40'; w[4] := '';"
                                          " w[5] := 7; w[6] := 'い';\r\n") +
                              body + "\r\n}\r\n{ }.");
                TCompiler compiler;
                ASSERT_TRUE(m.Compile(compiler)) << body;
                m.GeneralStepOnly = general;
                m.PrepareRun();
                const std::string result = m.CallFunction("F", {});
                ways[general] = platform::SjisToUtf8(result) + " " + Snapshot(m) + " pumps=" + std::to_string(ui.pumps);
            }
            EXPECT_EQ(ways[0], ways[1]) << body << " pump every " << every;
        }
    }
}

// An IF's test of a slot against a slot or a constant, on texts, numbers and both,
// under each condition, alone and in a loop whose rounds run on numbers, with and
// without a pushed sum (which empties the slot after SPP: a test that reads it sees
// a text once, then the empty value), and as a WHILE's test after the steps that end
// its body; and a load stored through its register.
TEST(ExecFastPath, TextTestsAndCopiesMatchTheGeneralStep)
{
    const uint8_t cpp = Ofs(TRegister::CPP);
    const TCondCode conds[] = {TCondCode::EQ, TCondCode::NE, TCondCode::LT, TCondCode::LE, TCondCode::GT, TCondCode::GE};
    // The compared sides: texts ("ab", "", "12", SJ("ア")), an Int, a Bool, an Int with
    // a text, the slot after SPP (CPP[4]), constants.
    const std::pair<uint8_t, std::string> rights[] = {
        {Abs(), "4"}, {Abs(), "6"}, {Abs(), "7"}, {cpp, "1"}, {Abs(), "3"}, {Abs(), "8"}, {Abs(), "10"}, {cpp, "4"},
        {Str(), "ab"}, {Str(), ""}, {Str(), SJ("ア")}, {Str(), "12"},
    };
    const std::pair<uint8_t, int32_t> lefts[] = {{Abs(), 4}, {cpp, 1}, {Abs(), 3}, {cpp, 4}};
    const auto leftOver = [](TExecManager& m) {
        m.Slot(10) = Kind(TValueKind::Int, 12, "12");
        m.Slot(14) = StrValue(SJ("ア"));
        m.Slot(16) = IntValue(0);
        m.Slot(17) = StrValue(SJ("い"));
    };
    for (TCondCode cond : conds)
        for (const auto& [mode, right] : rights)
            for (const auto& [leftMode, left] : lefts)
                for (bool pushed : {false, true}) {
                    const Build build = [&](Asm& a) {
                        // The count in CPP[2].
                        a.op(TOpCode::LDD, RA, Imm(), 0);
                        a.op(TOpCode::STD, RA, cpp, 2);
                        a.line = 2;
                        const int test = a.here();
                        a.op(TOpCode::LDD, RA, cpp, 2);
                        a.op(TOpCode::CMP, RA, Imm(), 6);
                        const int exit = a.op(TOpCode::BCC, Sub(TCondCode::GT), 0, 0);
                        const int toBody = a.op(TOpCode::JMP, 0, 0, 0);
                        a.m.Code().At(toBody).Operand = a.here();
                        a.line = 3;
                        a.op(TOpCode::LDD, RA, leftMode, left);
                        a.op(TOpCode::CMP, RA, mode, mode == Str() ? a.str(right) : std::stoi(right));
                        a.op(TOpCode::LDZ, Sub(cond), RA);
                        a.op(TOpCode::TST, RA, Imm(), -1);
                        const int skip = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
                        a.op(TOpCode::LDD, RA, Abs(), 5);
                        a.op(TOpCode::ADD, RA, Imm(), 1);
                        a.op(TOpCode::STD, RA, Abs(), 5);
                        a.m.Code().At(skip).Operand = a.here();
                        if (pushed) {
                            a.line = 4;
                            a.op(TOpCode::LDD, RA, Abs(), 11);
                            a.op(TOpCode::PUSH, RA, 0, 0);
                            a.op(TOpCode::LDD, RA, Abs(), 9);
                            a.op(TOpCode::MUL, RA, Imm(), 3);
                            a.op(TOpCode::LDD, RB, RA, 0);
                            a.op(TOpCode::POP, RA, 0, 0);
                            a.op(TOpCode::ADD, RA, RB, 0);
                            a.op(TOpCode::STD, RA, Abs(), 11);
                        }
                        a.line = 5;
                        a.op(TOpCode::INC, cpp, 0, 2);
                        a.op(TOpCode::JMP, 0, 0, test);
                        a.m.Code().At(exit).Operand = a.here();
                        // The test once more, its truth stored either way.
                        a.line = 6;
                        a.op(TOpCode::LDD, RA, leftMode, left);
                        a.op(TOpCode::CMP, RA, mode, mode == Str() ? a.str(right) : std::stoi(right));
                        a.op(TOpCode::LDZ, Sub(cond), RA);
                        a.op(TOpCode::TST, RA, Imm(), -1);
                        const int toStore = a.op(TOpCode::BCC, Sub(TCondCode::EQ), 0, 0);
                        a.op(TOpCode::STD, RA, Abs(), 2);
                        a.m.Code().At(toStore).Operand = a.here();
                        a.op(TOpCode::STD, RA, Abs(), 6);
                        // A load stored through its register: into a global, and into
                        // a slot counted from the register the load changes.
                        a.line = 7;
                        a.op(TOpCode::LDD, RA, Ofs(TRegister::A), 4);
                        a.op(TOpCode::STD, RA, Abs(), 1);
                        a.op(TOpCode::LDD, RA, leftMode, left);
                        a.op(TOpCode::STD, RA, Ofs(TRegister::A), 1);
                    };
                    const std::string what = "IF slot " + std::to_string(leftMode) + ":" + std::to_string(left) + " " +
                                             std::to_string(static_cast<int>(cond)) + " mode " + std::to_string(mode) +
                                             " " + platform::SjisToUtf8(right) + (pushed ? " with a pushed sum" : "");
                    for (int seed = 0; seed < 4; ++seed) ExpectSameBothWays(build, seed, what, kEveries, leftOver);
                    if (pushed) continue;
                    // The same test as a WHILE's, reached from the steps at the end of its body.
                    const Build whileLoop = [&](Asm& a) {
                        a.op(TOpCode::LDD, RA, Imm(), 0);
                        a.op(TOpCode::STD, RA, cpp, 2);
                        a.line = 2;
                        const int test = a.here();
                        a.op(TOpCode::LDD, RA, leftMode, left);
                        a.op(TOpCode::CMP, RA, mode, mode == Str() ? a.str(right) : std::stoi(right));
                        a.op(TOpCode::LDZ, Sub(cond), RA);
                        a.op(TOpCode::TST, RA, Imm(), -1);
                        const int toBody = a.op(TOpCode::BCC, Sub(TCondCode::NE), 0, 0);
                        const int exit = a.op(TOpCode::JMP, 0, 0, 0);
                        a.m.Code().At(toBody).Operand = a.here();
                        a.line = 3;
                        a.op(TOpCode::LDD, RA, cpp, 2);
                        a.op(TOpCode::CMP, RA, Imm(), 6);
                        const int out = a.op(TOpCode::BCC, Sub(TCondCode::GT), 0, 0);
                        a.op(TOpCode::INC, cpp, 0, 2);
                        a.op(TOpCode::INC, Abs(), 0, 5);
                        a.op(TOpCode::JMP, 0, 0, test);
                        a.m.Code().At(exit).Operand = a.here();
                        a.m.Code().At(out).Operand = a.here();
                        a.op(TOpCode::LDD, RB, Imm(), 1);
                    };
                    for (int seed = 0; seed < 4; ++seed)
                        ExpectSameBothWays(whileLoop, seed, "WHILE " + what, kEveries, leftOver);
                }
}

// Text compares in compiled scripts, on both paths, give the locale's order itself:
// every pair of a set of texts (Shift-JIS whose order is not that of its bytes, two
// codes of one character, which the collator cannot tell apart, widths, cases, the
// empty text, a number, texts of one length that differ in their last byte) under
// each of the six tests, in loops that compare the same pair round after round,
// against constants, pairs taken in turn in cycles shorter and longer than the
// orders the machine keeps, and elements read and tested round after round.
TEST(ExecFastPath, TextComparesGiveTheLocaleOrderOnEveryPath)
{
    const std::vector<std::string> texts = {
        "", "05:12", "12:00", "23:40", "a", "A", "ab", "b", SJ("ア"), SJ("い"), SJ("あ"), SJ("ｱ"), SJ("ａ"),
        SJ("中央通"), SJ("中央"), "\x87\x54", "\xFA\x4A", "9", "100",
        // Of one length, told apart by their last bytes only.
        "abc", "abd", "05:13", SJ("中央通り"), SJ("中央通る"), "12:00-13:00", "12:00-13:05", SJ("中央通り一丁目駅前"),
        SJ("中央通り一丁目駅裏"),
    };
    const int n = static_cast<int>(texts.size()) + 1; // and the number 100 last
    auto text = [&](int i) { return i < n - 1 ? texts[static_cast<size_t>(i)] : std::string("100"); };
    auto order = [&](int i, int j) { return platform::CompareLocale(text(i), text(j)); };
    const std::string last = std::to_string(n - 1);
    std::string source = "SCRIPT t;\r\nVAR w[" + std::to_string(n) +
                         "];\r\nFUNCTION F: STRING;\r\nVAR i, j, k, a, b, s, r;\r\n{\r\n";
    for (int i = 0; i < n - 1; ++i) source += "w[" + std::to_string(i) + "] := '" + texts[static_cast<size_t>(i)] + "';\r\n";
    source += "w[" + last + "] := 100;\r\nr := '';\r\n";
    std::string want;
    // Every pair, the same pair three rounds on end.
    source += "FOR i := 0 TO " + last + " DO FOR j := 0 TO " + last +
              " DO {\r\n  a := w[i]; b := w[j]; s := 0;\r\n"
              "  FOR k := 1 TO 3 DO { IF a < b THEN s := s + 1; IF a <= b THEN s := s + 2; IF a > b THEN s := s + 4;"
              " IF a >= b THEN s := s + 8 };\r\n"
              "  FOR k := 1 TO 3 DO { IF a = b THEN s := s + 16; IF a <> b THEN s := s + 32 };\r\n"
              "  r := r + s + ',' };\r\nr := r + '|';\r\n";
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int c = order(i, j);
            const int mask = (c < 0) + 2 * (c <= 0) + 4 * (c > 0) + 8 * (c >= 0) + 16 * (c == 0) + 32 * (c != 0);
            want += std::to_string(3 * mask) + ",";
        }
    want += "|";
    // Against constants.
    for (int c : {2, 0, 8, 13, 15, 18, 20, 22}) {
        const std::string k = "'" + texts[static_cast<size_t>(c)] + "'";
        source += "FOR i := 0 TO " + last + " DO {\r\n  a := w[i]; s := 0;\r\n  FOR j := 1 TO 2 DO { IF a < " + k +
                  " THEN s := s + 1; IF a >= " + k + " THEN s := s + 2; IF a = " + k + " THEN s := s + 4; IF a <> " +
                  k + " THEN s := s + 8 };\r\n  r := r + s + ',' };\r\nr := r + '|';\r\n";
        for (int i = 0; i < n; ++i) {
            const int o = platform::CompareLocale(text(i), texts[static_cast<size_t>(c)]);
            want += std::to_string(2 * ((o < 0) + 2 * (o >= 0) + 4 * (o == 0) + 8 * (o != 0))) + ",";
        }
        want += "|";
    }
    // Pairs in turn: cycles of 3 to 13 pairs.
    for (int cycle : {3, 5, 9, 13}) {
        source += "s := 0; FOR k := 0 TO 79 DO { a := w[k MOD " + std::to_string(cycle) + "]; b := w[(k * 7 + 3) MOD " +
                  std::to_string(n) + "]; IF a < b THEN s := s + 1; IF a > b THEN s := s + 1000 };\r\nr := r + s + ';';\r\n";
        int sum = 0;
        for (int k = 0; k < 80; ++k) {
            const int o = order(k % cycle, (k * 7 + 3) % n);
            sum += (o < 0) + 1000 * (o > 0);
        }
        want += std::to_string(sum) + ";";
    }
    // An element read and tested in every round of a loop of its own.
    for (int cycle : {2, 6, 11}) {
        source += "s := 0; b := w[3]; FOR k := 0 TO 59 DO { a := w[k MOD " + std::to_string(cycle) +
                  "]; IF a < b THEN s := s + 1; IF a >= '" + texts[8] + "' THEN s := s + 1000 };\r\nr := r + s + ';';\r\n";
        int sum = 0;
        for (int k = 0; k < 60; ++k)
            sum += (order(k % cycle, 3) < 0) + 1000 * (platform::CompareLocale(text(k % cycle), texts[8]) >= 0);
        want += std::to_string(sum) + ";";
    }
    source += "result := r;\r\n}\r\n{ }.";
    for (unsigned every : {1u, 37u, 1000u})
        for (bool general : {false, true}) {
            testsupport::FakeUI ui;
            ui.pumpEvery = every;
            TExecManager m;
            m.Source = source;
            TCompiler compiler;
            ASSERT_TRUE(m.Compile(compiler));
            m.GeneralStepOnly = general;
            m.PrepareRun();
            EXPECT_EQ(m.CallFunction("F", {}), want) << (general ? "general" : "fast") << " pump every " << every;
        }
}

// The machine calls Pump after every n-th instruction on both paths, and a Stop
// from the pump ends the run at once.

TEST(ExecFastPath, ThePumpIsCalledAfterEveryNthInstructionAndStopsThere)
{
    const std::string source = SJ("SCRIPT t;\r\nFUNCTION F: STRING;\r\nVAR i, s;\r\n{\r\n"
                                  "i := 0; s := 0; WHILE i < 3000 DO { i := i + 1; s := s + i }; result := s;"
                                  "\r\n}\r\n{ }.");
    long instructions[2] = {};
    for (bool general : {false, true}) {
        SCOPED_TRACE(general);
        long every1 = 0;
        {
            testsupport::FakeUI ui;
            TExecManager m;
            m.Source = source;
            TCompiler compiler;
            ASSERT_TRUE(m.Compile(compiler));
            m.GeneralStepOnly = general;
            m.PrepareRun();
            EXPECT_EQ(m.CallFunction("F", {}), "4501500");
            every1 = ui.pumps;
        }
        instructions[general] = every1;
        testsupport::FakeUI ui;
        ui.pumpEvery = 100;
        TExecManager m;
        m.Source = source;
        TCompiler compiler;
        ASSERT_TRUE(m.Compile(compiler));
        m.GeneralStepOnly = general;
        m.PrepareRun();
        EXPECT_EQ(m.CallFunction("F", {}), "4501500");
        // After the first instruction, then after every hundredth.
        EXPECT_EQ(ui.pumps, (every1 + 99) / 100);
        // A Stop from the fifth pump ends the run right after that instruction.
        long stoppedAt = 0;
        ui.pumps = 0;
        ui.onPump = [&] {
            if (ui.pumps == 5) {
                m.RunState = TRunState::rsStopped;
                stoppedAt = ui.pumps;
            }
        };
        m.PrepareRun();
        (void)m.CallFunction("F", {});
        EXPECT_EQ(m.RunState, TRunState::rsStopped);
        EXPECT_EQ(stoppedAt, 5);
        EXPECT_EQ(ui.pumps, 5);
    }
    EXPECT_EQ(instructions[0], instructions[1]);
}

} // namespace

namespace {

// An owner whose data request clears the machine's code under the running script,
// or leaves only the fixed start.
class ResettingOwner : public TExecOwner {
public:
    explicit ResettingOwner(bool keepStart)
    {
        OnDataCtrl = [this, keepStart](int, const TValue&) {
            machine->Reset();
            if (keepStart) {
                machine->Emit(TOpCode::BRK, 0, 0, 0, 0);
                machine->EmitOp(TOpCode::NOP);
                machine->EmitOp(TOpCode::HALT);
            }
            return 0;
        };
    }
    std::string HostFolder(THostFolder) const override { return {}; }
    int32_t HostVersion() const override { return 0; }
    TExecManager* machine = nullptr;
};

} // namespace

// Code cleared or cut short by the host in the middle of a run ends the run, on both
// paths, without running past the code.
TEST(ExecFastPath, CodeClearedUnderTheRunEndsIt)
{
    for (bool keepStart : {false, true})
        for (bool general : {false, true}) {
            testsupport::FakeUI ui;
            ui.pumpEvery = 1000;
            ResettingOwner owner(keepStart);
            Asm a(12, &owner);
            owner.machine = &a.m;
            for (int k = 0; k < 10; ++k) a.op(TOpCode::LDD, RA, Imm(), k);
            a.op(TOpCode::DCTL, 0, Imm(), 0);
            for (int k = 0; k < 10; ++k) a.op(TOpCode::LDD, RB, Imm(), k);
            Ready(a, general);
            a.m.Execute();
            EXPECT_EQ(a.m.RunState, TRunState::rsEnded) << keepStart << general;
            EXPECT_EQ(a.m.B.I, 0) << keepStart << general;
        }
}

// Code changed from the pump in the middle of a run (an operand patched ahead of the
// PC, more code added behind it) is run as it is now, the same both ways.
TEST(ExecFastPath, CodeChangedFromThePumpIsRunAsItIsNow)
{
    for (bool grow : {false, true})
        for (unsigned every : {1u, 7u}) {
            std::string ways[2];
            for (bool general : {false, true}) {
                testsupport::FakeUI ui;
                ui.pumpEvery = every;
                Asm a;
                const int top = a.here();
                a.op(TOpCode::LDD, RA, Abs(), 3);
                const int step = a.op(TOpCode::ADD, RA, Imm(), 1);
                a.op(TOpCode::STD, RA, Abs(), 3);
                a.op(TOpCode::CMP, RA, Imm(), 200);
                a.op(TOpCode::BCC, Sub(TCondCode::LT), 0, top);
                Ready(a, general, 0);
                ui.onPump = [&] {
                    if (ui.pumps != 3) return;
                    a.m.Code().At(step).Operand = 5;
                    if (grow)
                        for (int k = 0; k < 2000; ++k) a.m.EmitOp(TOpCode::NOP);
                };
                a.m.Execute();
                ways[general] = Snapshot(a.m) + " pumps=" + std::to_string(ui.pumps);
            }
            EXPECT_EQ(ways[0], ways[1]) << "grow " << grow << " pump every " << every;
        }
}
