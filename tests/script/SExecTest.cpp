// The machine on hand-assembled code: operands, frames, calls, run states,
// breakpoints, stopping through the pump, and the bounds that end a run.
#include "ExecAsm.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>

using namespace execasm;
using platform::SJ;

namespace {

TValue StrV(std::string s)
{
    TValue v;
    MakeStrValue(v, TRefText(std::move(s)));
    return v;
}

// ---- Operand modes.

TEST(ExecOperands, ModesAndIncrements)
{
    Asm a;
    // Slots and registers are filled by hand after PrepareRun, and FetchOperand is called
    // directly, so no instruction runs in this test.
    a.m.PrepareRun();
    auto& m = a.m;
    m.Slot(4) = StrV("four");
    m.Slot(7) = StrV("seven");
    m.Slot(9) = StrV("nine");
    m.CPP = 5;
    m.A = IntValue(2);
    const int pool = a.str("pool");

    EXPECT_EQ(m.FetchOperand(Abs(), TRegister::A, 4, 0).S, "four");
    EXPECT_EQ(m.FetchOperand(Imm(), TRegister::A, -3, 0).I, -3);
    EXPECT_EQ(m.FetchOperand(Str(), TRegister::A, pool, 0).S, "pool");
    // An index outside the string pool gives an empty text, not an error, unlike a slot outside
    // the stack.
    EXPECT_EQ(m.FetchOperand(Str(), TRegister::A, 999, 0).S, "");
    // With CPP = 5 and A = 2, offset mode reads 5 + 2 = slot 7, index mode 5 + A = 7, and both
    // together 5 + 2 + 2 = slot 9.
    EXPECT_EQ(m.FetchOperand(Ofs(TRegister::CPP), TRegister::A, 2, 0).S, "seven");
    EXPECT_EQ(m.FetchOperand(Idx(TRegister::CPP), TRegister::A, 0, 0).S, "seven");
    EXPECT_EQ(m.FetchOperand(IdxOfs(TRegister::CPP), TRegister::A, 2, 0).S, "nine");

    // Mode 4: post-increment yields the old value, pre-decrement the changed one.
    m.IY = 10;
    EXPECT_EQ(m.FetchOperand(Reg(TRegister::IY), TRegister::A, 0, 5).I, 10);
    EXPECT_EQ(m.IY, 11);
    EXPECT_EQ(m.FetchOperand(Reg(TRegister::IY), TRegister::A, 0, 2).I, 10);
    EXPECT_EQ(m.IY, 10);
}

TEST(ExecOperands, IncrementTable)
{
    struct Row {
        uint8_t mode;
        uint8_t inc;
        int32_t n;
        int32_t wantSlot; // -1: none
        int32_t wantCpp;  // CPP afterwards (register of modes 4 and 5)
        int32_t wantIx;   // IX afterwards (index of modes 6 and 7)
    };
    // CPP = 6 and IX = 2 before each row.
    const Row rows[] = {
        {Abs(), 1, 3, 3, 6, 2},                  // mode 0 ignores the increment
        {Reg(TRegister::CPP), 1, 0, -1, 7, 2},   // mode 4 steps its register
        {Ofs(TRegister::CPP), 1, 1, 8, 7, 2},    // pre-inc: 7 + 1
        {Ofs(TRegister::CPP), 5, 1, 7, 7, 2},    // post-inc: 6 + 1
        {Ofs(TRegister::CPP), 2, 0, 5, 5, 2},    // pre-dec
        {Ofs(TRegister::CPP), 6, 0, 6, 5, 2},    // post-dec
        {Idx(TRegister::CPP), 1, 0, 9, 6, 3},    // X pre-inc: 6 + 3
        {Idx(TRegister::CPP), 5, 0, 8, 6, 3},    // X post-inc: 6 + 2
        {IdxOfs(TRegister::CPP), 2, 4, 11, 6, 1},// 6 + 1 + 4
        {IdxOfs(TRegister::CPP), 6, 4, 12, 6, 1},// 6 + 2 + 4
        {Imm(), 1, 5, -1, 6, 2},
    };
    for (const Row& r : rows) {
        // A fresh machine for each row, because forming an address changes CPP or IX as a side
        // effect.
        Asm a;
        a.m.PrepareRun();
        a.m.CPP = 6;
        a.m.IX = 2;
        // Only the address is worked out, no slot is read. Modes without a slot answer -1, yet a
        // register operand still steps its register.
        EXPECT_EQ(a.m.EffectiveAddress(r.mode, TRegister::IX, r.n, r.inc), r.wantSlot)
            << int(r.mode) << "/" << int(r.inc);
        EXPECT_EQ(a.m.CPP, r.wantCpp) << int(r.mode) << "/" << int(r.inc);
        EXPECT_EQ(a.m.IX, r.wantIx) << int(r.mode) << "/" << int(r.inc);
    }
}

TEST(ExecOperands, PopTopPreDecrementTakesTheTopAndPops)
{
    Asm a;
    // The globals take slots 0 to 11, so 41 lands in slot 12, 42 in slot 13, and SPP becomes 14.
    a.op(TOpCode::PUSH, Imm(), 0, 41);
    a.op(TOpCode::PUSH, Imm(), 0, 42);
    a.op(TOpCode::LDD, RA, Ofs(TRegister::SPP), -1, kPreDec); // LDD does not use the increment
    // SPP drops to 13 first and slot 13 is read, so the same 42 that LDD saw at SPP - 1 is added
    // again. The 41 stays on the stack.
    a.op(TOpCode::ADD, RA, PopTop, 0, kPreDec);
    a.run();
    EXPECT_EQ(a.m.A.I, 42 + 42);
    EXPECT_EQ(a.m.SPP, 13); // one popped by ADD
}

TEST(ExecOperands, RegisterTable)
{
    Asm a;
    a.m.PrepareRun();
    auto& m = a.m;
    m.PutReg(TRegister::SMR, IntValue(0x12345));
    // SMR keeps the low 16 bits: 0x12345 becomes 0x2345. It can be written, but reading it through
    // GetReg gives an empty value, as CCR does.
    EXPECT_EQ(m.SMR, 0x2345);
    EXPECT_EQ(m.GetReg(TRegister::SMR).VType, TValueKind::Empty);
    EXPECT_EQ(m.GetReg(TRegister::CCR).VType, TValueKind::Empty);
    m.PutReg(TRegister::AGN, StrV("Agent/1"));
    EXPECT_EQ(m.GetReg(TRegister::AGN).S, "Agent/1");
    // An index register holds a number only, so a text stored there reads back with the kind Int.
    m.PutReg(TRegister::IX, StrV("x"));
    EXPECT_EQ(m.GetReg(TRegister::IX).VType, TValueKind::Int);
    // LNK reads as an empty value; a number that names no node gives none.
    m.PutReg(TRegister::LNK, IntValue(77));
    // A number that does not belong to a node must come out as null and never as a pointer made
    // from 77.
    EXPECT_EQ(m.Link(), nullptr);
}

// ---- Instructions.

TEST(ExecInstr, TwoOperandTable)
{
    struct Row {
        TOpCode op;
        TValue d, s;
        std::string wantText; // "" and wantKind Int: compare number
        int32_t wantNum;
        TValueKind wantKind;
        uint16_t wantCcr;
    };
    // ADD with a text on either side can join: 1 and "2" give "12". SUB on texts takes out each
    // occurrence whatever its case, so "aBcb" less "b" is "ac". Numbers wrap: 65536 * 65536 is
    // 2^32, which leaves 0. A zero divisor leaves the destination alone. In these rows a negative
    // result sets N for SUB but not for ADD, DIV or MOD.
    const Row rows[] = {
        {TOpCode::ADD, IntValue(1), StrV("2"), "12", 0, TValueKind::Str, 0},
        {TOpCode::ADD, IntValue(INT_MAX), IntValue(1), "", INT_MIN, TValueKind::Int, 0},
        {TOpCode::SUB, StrV("aBcb"), StrV("b"), "ac", 0, TValueKind::Str, 0},
        {TOpCode::SUB, StrV("abc"), StrV(""), "abc", 0, TValueKind::Str, 0},
        {TOpCode::SUB, IntValue(1), IntValue(2), "", -1, TValueKind::Int, kFlagN},
        {TOpCode::DIV, IntValue(7), IntValue(0), "", 7, TValueKind::Int, 0},
        {TOpCode::MOD, IntValue(0), IntValue(0), "", 0, TValueKind::Int, kFlagZ},
        {TOpCode::DIV, IntValue(INT_MIN), IntValue(-1), "", INT_MIN, TValueKind::Int, 0},
        {TOpCode::MOD, IntValue(INT_MIN), IntValue(-1), "", 0, TValueKind::Int, kFlagZ},
        {TOpCode::DIV, IntValue(-7), IntValue(2), "", -3, TValueKind::Int, 0},
        {TOpCode::MOD, IntValue(-7), IntValue(2), "", -1, TValueKind::Int, 0},
        {TOpCode::MUL, IntValue(65536), IntValue(65536), "", 0, TValueKind::Int, kFlagZ},
        {TOpCode::MAX, IntValue(3), IntValue(5), "", 5, TValueKind::Int, 0},
        {TOpCode::MIN, IntValue(3), IntValue(5), "", 3, TValueKind::Int, 0},
        {TOpCode::XOR, IntValue(6), IntValue(3), "", 5, TValueKind::Int, 0},
        {TOpCode::MUL, StrV("ab"), IntValue(3), "ab", 0, TValueKind::Str, 0},
    };
    for (const Row& r : rows) {
        Asm a;
        a.m.PrepareRun();
        a.m.A = r.d;
        // The source goes through slot 10, so the same instruction form serves for numbers and
        // texts.
        a.m.Slot(10) = r.s;
        a.op(r.op, RA, Abs(), 10);
        a.finish();
        a.m.Execute();
        EXPECT_EQ(a.m.A.VType, r.wantKind) << OpCodeName(r.op);
        // Only the half that matches the expected kind is compared; the other half of the value is
        // left open.
        if (r.wantKind == TValueKind::Str) EXPECT_EQ(a.m.A.S, r.wantText) << OpCodeName(r.op);
        else EXPECT_EQ(a.m.A.I, r.wantNum) << OpCodeName(r.op);
        EXPECT_EQ(a.m.CCR, r.wantCcr) << OpCodeName(r.op);
    }
}

// Texts compare by the ordered comparison: both bits, so LT and GT order them.
TEST(ExecInstr, TextComparisonOrders)
{
    struct Row {
        const char *d, *s;
        TCondCode cond;
        bool holds;
    };
    const Row rows[] = {
        {"a", "b", TCondCode::LT, true}, {"a", "b", TCondCode::GT, false}, {"b", "a", TCondCode::GT, true},
        {"a", "b", TCondCode::LE, true}, {"b", "a", TCondCode::GE, true},  {"a", "a", TCondCode::EQ, true},
        {"a", "a", TCondCode::LT, false}, {"a", "b", TCondCode::NE, true}, {"a", "b", TCondCode::EQ, false},
    };
    for (const Row& r : rows) {
        Asm a;
        a.loadA(r.d);
        a.op(TOpCode::CMP, RA, Str(), a.str(r.s));
        // LDZ takes the condition in the place of its first mode byte and stores -1 if it holds, 0
        // if not.
        a.op(TOpCode::LDZ, static_cast<uint8_t>(r.cond), Reg(TRegister::B));
        a.run();
        EXPECT_EQ(a.m.B.I, r.holds ? -1 : 0) << r.d << " " << CondCodeName(uint8_t(r.cond)) << " " << r.s;
        EXPECT_EQ(a.m.A.S, r.d); // CMP stores nothing
    }
}

TEST(ExecInstr, TstOfEmptyTextAndZero)
{
    for (const TValue& v : {StrV(""), IntValue(0)}) {
        Asm a;
        a.m.PrepareRun();
        a.m.Slot(10) = v;
        a.op(TOpCode::LDD, RA, Abs(), 10);
        a.op(TOpCode::TST, RA, Abs(), 10);
        // TST is the last instruction emitted by the test, so the flags compared below are its
        // own, and Z must stand there alone.
        a.finish();
        a.m.Execute();
        EXPECT_EQ(a.m.CCR, kFlagZ);
    }
}

TEST(ExecInstr, OneOperandAndShifts)
{
    Asm a;
    a.op(TOpCode::LDD, RA, Str(), a.str("41"));
    a.op(TOpCode::INC, RA);          // Str 41 -> Int 42 (text kept)
    a.op(TOpCode::STD, RA, Abs(), 10);
    a.op(TOpCode::LDD, RB, Imm(), INT_MIN);
    // The negation of INT_MIN does not fit into 32 bits, and in C++ it would be undefined, so the
    // machine has to treat it apart.
    a.op(TOpCode::ABS, RB);          // the smallest number stays itself
    a.op(TOpCode::LDD, RC, Imm(), 1);
    // 33 modulo 32 is 1, so 1 becomes 2; the INC through the negative slot further down makes it
    // the 3 expected of C.
    a.op(TOpCode::SHL, RC, Imm(), 33); // modulo 32
    a.op(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::IY), Imm(), -1);
    // The shift fills with zeros: -1 moved right by 28 leaves the four low bits, 15. A shift that
    // kept the sign would give -1.
    a.op(TOpCode::SHR, MakeMode(TAddrMode::Reg, TRegister::IY), Imm(), 28);
    a.op(TOpCode::NOT, Abs(), 0, 11); // slot 11: empty -> Int -1
    a.op(TOpCode::LDD, RA, Imm(), 5);
    a.op(TOpCode::STD, RA, Abs(), 13);
    a.op(TOpCode::INC, Abs(), 0, 13);
    a.op(TOpCode::INC, Abs(), 0, 13);
    a.op(TOpCode::DEC, Abs(), 0, 13);
    a.op(TOpCode::INC, MakeMode(TAddrMode::Abs, TRegister::C), 0, -1); // a negative slot names the register
    a.op(TOpCode::CLRS, Abs(), 0, 12);
    a.run();
    EXPECT_EQ(a.m.Slot(10).I, 42);
    // The value carries a number and a text side by side. INC changed the number to 42, and STD
    // copied both halves.
    EXPECT_EQ(a.m.Slot(10).S, "41");
    EXPECT_EQ(a.m.B.I, INT_MIN);
    EXPECT_EQ(a.m.C.I, 3);
    EXPECT_EQ(a.m.IY, 15);
    EXPECT_EQ(a.m.Slot(13).I, 6);
    EXPECT_EQ(a.m.Slot(11).I, -1);
    EXPECT_EQ(a.m.Slot(12).VType, TValueKind::Str);
    // CLRS is the last instruction emitted here, and the empty text it leaves counts as zero for
    // the flags.
    EXPECT_EQ(a.m.CCR, kFlagZ);
}

TEST(ExecInstr, LdcLeaSwapAndCaptures)
{
    Asm a;
    const int d = a.m.Symbols().AllocConstData(2);
    a.m.Symbols().SetConstData(d, TSymType::Int, 77);
    // A text constant holds its index in the string pool, not the text itself; LDC turns it into
    // the text.
    a.m.Symbols().SetConstData(d + 1, TSymType::Str, a.str("txt"));
    // IX gets a valid constant index, so the empty A below comes from the register mode itself and
    // not from a bad number.
    a.op(TOpCode::LDD, RIX, Imm(), d + 1);
    a.op(TOpCode::LDC, RA, Reg(TRegister::IX));   // no slot: nothing
    a.op(TOpCode::LDC, RB, Abs(), d + 1);
    a.op(TOpCode::LDC, RC, Abs(), d);
    // LEA stores the address, not what lies there: SPP is still 12, and 12 + 3 gives 15. The PUSH
    // after it moves SPP on, so the order matters.
    a.op(TOpCode::LEA, MakeMode(TAddrMode::Reg, TRegister::IY), Ofs(TRegister::SPP), 3);
    a.op(TOpCode::PUSH, Imm(), 0, 5);
    a.op(TOpCode::SWAP, RC, Abs(), 12); // slot 12 = the pushed 5
    a.run();
    EXPECT_EQ(a.m.A.VType, TValueKind::Empty);
    EXPECT_EQ(a.m.B.S, "txt");
    EXPECT_EQ(a.m.C.I, 5);
    EXPECT_EQ(a.m.Slot(12).I, 77);
    EXPECT_EQ(a.m.IY, 15);
}

TEST(ExecInstr, HostCallFrameOfTwoArguments)
{
    Asm a;
    const int proc = a.here();
    a.line = 20;
    // SAVE opens the frame with room for one local at CPP + 0, which the code below writes and
    // reads back. REST must close it before RET, or RET would not find the return address on top.
    a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), 1);
    // The count lies two slots further down than the one just under CPP. BPP points at the first
    // argument, so BPP + 1 is the second.
    a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), -3);   // the argument count
    a.op(TOpCode::STD, RA, Abs(), 10);
    a.op(TOpCode::LDD, RA, Ofs(TRegister::BPP), 1);    // the second argument
    a.op(TOpCode::STD, RA, Ofs(TRegister::CPP), 0);
    a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), 0);
    a.op(TOpCode::REST, Reg(TRegister::CPP));
    a.op(TOpCode::RET);
    a.finish();
    // The symbol needs the size of the code, so it can only be added once the last instruction is
    // in place.
    a.m.Symbols().AddSymbol("proc1", TSymKind::Func, TSymType::Str, a.here() - proc, proc);
    a.m.PrepareRun();
    // Names are found whatever their case: added as proc1, called as PROC1. The result is the text
    // left in A.
    const std::string r = a.m.CallFunction("PROC1", {StrV("x"), StrV("second")});
    EXPECT_EQ(r, "second");
    EXPECT_EQ(a.m.Slot(10).I, 2);
    EXPECT_EQ(a.m.RunState, TRunState::rsEnded);
    EXPECT_EQ(a.m.Halted, 1);
    // After a host call the arguments, the count and the frame are all off the stack; a leftover
    // slot would add up over repeated calls.
    EXPECT_EQ(a.m.SPP, a.m.GlobalSize);

    EXPECT_EQ(a.m.CallFunction("nosuch", {}), "");
    a.m.Symbols().AddSymbol("K", TSymKind::Const, TSymType::Int, 0, 5);
    // A symbol that is found but is no procedure or function is treated like an unknown name, so 5
    // is never taken for a code address.
    EXPECT_EQ(a.m.CallFunction("K", {}), "");
}

TEST(ExecInstr, ScriptCallAndReturn)
{
    Asm a;
    a.op(TOpCode::PUSH, Imm(), 0, 3);
    // The target is not known yet, so CALL goes in without an operand and gets it below through
    // At(call).
    const int call = a.op(TOpCode::CALL);
    a.op(TOpCode::STD, RA, Abs(), 10);
    // HALT keeps the run from falling into the subroutine a second time after the return.
    a.op(TOpCode::HALT);
    const int sub = a.here();
    // The 3 is in slot 12 and the return address in slot 13, so SPP is 14 and SPP - 2 reads the
    // argument. 3 * 2 + 5 gives the 11 checked below.
    a.op(TOpCode::LDD, RA, Ofs(TRegister::SPP), -2); // the argument under the return address
    a.op(TOpCode::MUL, RA, Imm(), 2);
    a.op(TOpCode::ADD, RA, Imm(), 5);
    a.op(TOpCode::RET);
    a.m.Code().At(call).Operand = sub;
    a.run();
    EXPECT_EQ(a.m.Slot(10).I, 11);
    EXPECT_EQ(a.m.Halted, 1);
}

// ---- Run states and breakpoints.

TEST(ExecRun, JumpToItselfStopsWithTheStateUnchanged)
{
    Asm a;
    const int self = a.here();
    a.op(TOpCode::JMP, 0, 0, self);
    a.run();
    // Execute has to return here although nothing ended the run, otherwise the test would hang.
    // The state stays rsRun, so a caller cannot take the return alone as the end.
    EXPECT_EQ(a.m.RunState, TRunState::rsRun);
    EXPECT_EQ(a.m.PC, self);
}

TEST(ExecRun, BreakAtLineStopsBeforeItsFirstInstruction)
{
    Asm a;
    a.line = 9;
    a.op(TOpCode::LDD, RA, Imm(), 1);
    a.line = 10;
    const int first = a.op(TOpCode::LDD, RA, Imm(), 2);
    a.op(TOpCode::LDD, RA, Imm(), 3);
    a.finish();
    // Toggling answers with the new state: true when the breakpoint is now set, false when it was
    // taken away.
    EXPECT_TRUE(a.m.ToggleBreakLine(10));
    a.m.PrepareRun();
    a.m.Execute();
    EXPECT_EQ(a.m.RunState, TRunState::rsBreak);
    EXPECT_EQ(a.m.PC, first);
    EXPECT_EQ(a.m.A.I, 1);
    // Resumed, it runs the instruction at the PC first and goes on to the end.
    a.m.RunState = TRunState::rsRun;
    a.m.Execute();
    EXPECT_EQ(a.m.RunState, TRunState::rsEnded);
    EXPECT_EQ(a.m.A.I, 3);
}

TEST(ExecRun, LineAndAddressBreakpointsAreKeptApart)
{
    Asm a;
    EXPECT_TRUE(a.m.ToggleBreakAddr(0));
    EXPECT_FALSE(a.m.IsBreakLine(0));
    EXPECT_TRUE(a.m.ToggleBreakLine(0));
    EXPECT_TRUE(a.m.IsBreakAddr(0));
    EXPECT_EQ(a.m.BreakPointCount(), 2);
    EXPECT_FALSE(a.m.ToggleBreakAddr(0));
    EXPECT_TRUE(a.m.IsBreakLine(0));
    // A negative line is refused and nothing is added, so the count stays at the one line
    // breakpoint left.
    EXPECT_FALSE(a.m.ToggleBreakLine(-1));
    EXPECT_EQ(a.m.BreakPointCount(), 1);

    // Only emitted code counts: the spare entries with line 0 don't.
    Asm b;
    b.line = 4;
    b.op(TOpCode::NOP);
    b.m.Code().At(0).Line = 2;
    b.m.Code().At(1).Line = 2;
    b.m.Code().At(2).Line = 2;
    EXPECT_TRUE(b.m.IsCodeLine(4));
    EXPECT_FALSE(b.m.IsCodeLine(0));
    EXPECT_FALSE(b.m.IsCodeLine(5));

    Asm c;
    c.line = 3;
    c.op(TOpCode::LDD, RA, Imm(), 1);
    const int second = c.op(TOpCode::LDD, RA, Imm(), 2);
    c.op(TOpCode::LDD, RA, Imm(), 3);
    c.finish();
    c.m.ToggleBreakAddr(second + 1);
    c.m.PrepareRun();
    c.m.Execute();
    EXPECT_EQ(c.m.RunState, TRunState::rsBreak);
    EXPECT_EQ(c.m.PC, second + 1);
    EXPECT_EQ(c.m.A.I, 2);
}

TEST(ExecRun, StepStopsAtTheNextLineAndAtBrk)
{
    Asm a;
    a.line = 5;
    a.op(TOpCode::LDD, RA, Imm(), 1);
    a.op(TOpCode::LDD, RA, Imm(), 2);
    a.line = 6;
    const int six = a.op(TOpCode::LDD, RA, Imm(), 3);
    a.op(TOpCode::BRK, 0, 0, 7);
    const int after = a.op(TOpCode::LDD, RA, Imm(), 4);
    a.finish();
    a.m.PrepareRun();
    a.m.RunState = TRunState::rsStep;
    a.m.Execute();
    // Stepping ends with the state still rsStep, not rsBreak, so the next Execute goes on with
    // another step without setting it again.
    EXPECT_EQ(a.m.RunState, TRunState::rsStep);
    EXPECT_EQ(a.m.PC, six);
    EXPECT_EQ(a.m.A.I, 2);
    a.m.Execute();
    EXPECT_EQ(a.m.PC, after);
    EXPECT_EQ(a.m.LineNo, 7);

    a.m.RunState = TRunState::rsTrace;
    a.m.Execute();
    EXPECT_EQ(a.m.A.I, 4);
    EXPECT_EQ(a.m.RunState, TRunState::rsTrace);
}

TEST(ExecRun, StopFromThePumpEndsTheRunAtThatInstruction)
{
    testsupport::FakeUI ui;
    Asm a;
    const int loop = a.here();
    a.op(TOpCode::INC, RIX);
    a.op(TOpCode::JMP, 0, 0, loop);
    a.finish();
    a.m.PrepareRun();
    ui.onPump = [&] {
        // The pump runs once for each instruction. The 1001st is an INC, as are all odd ones, and
        // it still takes effect, which makes 501 increments.
        if (ui.pumps == 1001) a.m.RunState = TRunState::rsStopped;
    };
    a.m.Execute();
    EXPECT_EQ(a.m.RunState, TRunState::rsStopped);
    EXPECT_EQ(ui.pumps, 1001);
    EXPECT_EQ(a.m.IX, 501);
}

// ---- Bounds: a bad slot, address or count ends the run with an error.

TEST(ExecBounds, EveryBadSlotOrAddressIsAnError)
{
    struct Row {
        const char* what;
        std::function<void(Asm&)> build;
    };
    const Row rows[] = {
        {"write far beyond", [](Asm& a) { a.op(TOpCode::STD, RA, Abs(), 5'000'000); }},
        {"read below 0", [](Asm& a) { a.op(TOpCode::LDD, RA, Abs(), -1); }},
        {"frame below 0", [](Asm& a) { a.op(TOpCode::LDD, RA, Ofs(TRegister::CPP), -100); }},
        {"index beyond", [](Asm& a) {
             a.op(TOpCode::LDD, RA, Imm(), INT_MAX);
             a.op(TOpCode::LDD, RB, Idx(TRegister::CPP));
         }},
        {"wrapping offset", [](Asm& a) {
             a.op(TOpCode::LDD, RIX, Imm(), INT_MAX);
             // INT_MAX + INT_MAX wraps to -2 in 32 bits, and -2 plus CPP could name a real slot.
             // The sum has to be checked without wrapping for this row to fail as it should.
             a.op(TOpCode::CLR, IdxOfs(TRegister::CPP), static_cast<uint8_t>(TRegister::IX), INT_MAX);
         }},
        {"jump outside", [](Asm& a) { a.op(TOpCode::JMP, 0, 0, 9999); }},
        {"jump negative", [](Asm& a) { a.op(TOpCode::JMP, 0, 0, -4); }},
        {"return to garbage", [](Asm& a) {
             a.op(TOpCode::PUSH, Imm(), 0, 123456);
             a.op(TOpCode::RET);
         }},
        {"endless pushes", [](Asm& a) {
             // This loop has no end of its own; it is the limit on the stack that stops it.
             const int l = a.here();
             a.op(TOpCode::PUSH, Imm(), 0, 1);
             a.op(TOpCode::JMP, 0, 0, l);
         }},
        {"huge locals", [](Asm& a) { a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), INT_MAX); }},
        {"negative locals", [](Asm& a) { a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), -1000); }},
        {"stack pointer set wild", [](Asm& a) {
             // The error may come from the load into SPP or from the PUSH that uses it; the test
             // accepts either.
             a.op(TOpCode::LDD, Reg(TRegister::SPP), Imm(), -5);
             a.op(TOpCode::PUSH, Imm(), 0, 1);
         }},
        {"pop from wild pointer", [](Asm& a) {
             a.op(TOpCode::LDD, Reg(TRegister::SPP), Imm(), INT_MAX);
             a.op(TOpCode::POP, RA);
         }},
        {"built-in count wild", [](Asm& a) {
             // The built-in takes its argument count from the top of the stack, and far fewer than
             // 100000 values lie below it.
             a.op(TOpCode::PUSH, Imm(), 0, 100000);
             a.op(TOpCode::BLT, 57);
         }},
    };
    for (const Row& r : rows) {
        Asm a;
        r.build(a);
        a.finish();
        a.m.PrepareRun();
        // The exception has to be EExecError itself or derived from it; any other kind fails the
        // row. A machine that threw is not used again.
        EXPECT_THROW(a.m.Execute(), EExecError) << r.what;
    }
}

TEST(ExecBounds, ExpandingANameOutsideTheStackGivesNothing)
{
    Asm a;
    a.m.Symbols().AddSymbol("far", TSymKind::Stack, TSymType::Int, 1, 1'000'000);
    a.m.PrepareRun();
    // Unlike an instruction with a bad slot, expansion does not throw: the name gives an empty
    // text and the text around it stays.
    EXPECT_EQ(a.m.ExpandVars("<%far%>"), "<>");
}

TEST(ExecBounds, EmptyCodeEndsAtOnce)
{
    TExecManager m;
    // There is not even a HALT here, so the end of the code has to end the run by itself.
    m.PrepareRun();
    m.Execute();
    EXPECT_EQ(m.RunState, TRunState::rsEnded);
}

// ---- %name% expansion.

TEST(ExecExpand, NamesEscapesAndDoubleByteText)
{
    Asm a;
    auto& sym = a.m.Symbols();
    sym.AddSymbol("G1", TSymKind::Var, TSymType::Int, 1, 0); // slot 0
    sym.AddSymbol("K", TSymKind::Const, TSymType::Int, 0, 42);
    const int proc = a.here();
    a.op(TOpCode::NOP);
    a.op(TOpCode::NOP);
    // P covers two entries from proc on, so proc + 1 below is its last instruction and still
    // inside it.
    sym.AddSymbol("P", TSymKind::Proc, TSymType::None, 2, proc);
    // Symbols are added under the current scope, so LOC and ARG become local to P. Going back to
    // the root afterwards keeps later symbols out of P.
    sym.SetCurrentScope(sym.Find("P"));
    sym.AddSymbol("LOC", TSymKind::Stack, TSymType::Int, 1, 1);
    sym.AddSymbol("ARG", TSymKind::Args, TSymType::Int, 1, 0);
    sym.SetCurrentScope(sym.Root());
    a.m.PrepareRun();
    a.m.Slot(0) = IntValue(7);
    // A stack symbol counts from CPP and an argument from BPP: LOC is slot 10 + 1 = 11 and ARG
    // slot 8 + 0 = 8.
    a.m.CPP = 10;
    a.m.BPP = 8;
    a.m.Slot(11) = StrV("local");
    a.m.Slot(8) = IntValue(-3);

    struct Row {
        std::string in, want;
    };
    // An unknown or empty name between two percent signs gives nothing, but a percent sign with no
    // partner stays. A backslash before a line end joins the lines, one at the very end is
    // dropped, and a lone lead byte at the end is kept without reading past it.
    const Row outside[] = {
        {"g=%g1% k=%K%", "g=7 k=42"},
        {"%loc%", ""},                 // not in scope at the root
        {"a%%b", "ab"},
        {"100\\%", "100%"},
        {"\\\\", "\\"},
        {"x\\ny\\tz", "x\r\ny\tz"},
        {"a\\\r\nb", "ab"},
        {"50% off", "50% off"},
        {"%nosuch%!", "!"},
        {SJ("表%k%ソ"), SJ("表42ソ")},   // trail bytes 0x5C are no escapes
        {"end\\", "end"},
        {"\x95", "\x95"},
    };
    a.m.PC = 0;
    for (const Row& r : outside) EXPECT_EQ(a.m.ExpandVars(r.in), r.want) << r.in;
    // Scope follows the PC and not the symbol table's current scope, so the same names that gave
    // nothing at 0 are now found.
    a.m.PC = proc + 1;
    EXPECT_EQ(a.m.ExpandVars("%loc%/%arg%/%G1%"), "local/-3/7");
}

// ---- Files and host data.

TEST(ExecFiles, LoadStoreAndTest)
{
    testsupport::TempDir dir;
    // Line ends are mixed and the last line has none; loading makes each one CR LF and adds it to
    // the last line as well.
    dir.Write("in.txt", "one\ntwo\r\nthree");
    Asm a;
    a.m.PrepareRun();
    const std::string out = dir.Sjis("out.txt");
    a.loadA(dir.Sjis("in.txt"));
    a.op(TOpCode::LDF, RB);
    // LDF puts the text into A as well as into its operand, so the path is gone and has to be
    // loaded again for each file.
    a.op(TOpCode::STD, RA, Abs(), 10);
    a.loadA(dir.Sjis("none.txt"));
    a.op(TOpCode::LDF, RC);
    a.op(TOpCode::ISF);
    a.op(TOpCode::STD, RA, Abs(), 11);
    a.loadA(out);
    a.op(TOpCode::STF, 0, Imm(), 123);        // a number is written as its text
    // A nonzero IX makes STF append. The first STF ran with IX at 0 and started the file, which
    // gives "123" and then "+x".
    a.loadIX(1);
    a.op(TOpCode::STF, 0, Str(), a.str("+x"));
    a.op(TOpCode::ISF);
    a.run();
    EXPECT_EQ(a.text(10), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(a.m.B.S, "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(a.m.C.S, "");
    // A file that is missing gives an empty text of kind Str, not an empty value, and the run goes
    // on.
    EXPECT_EQ(a.m.C.VType, TValueKind::Str);
    EXPECT_EQ(a.m.Slot(11).I, 0);
    EXPECT_EQ(dir.Read("out.txt"), "123+x");
    EXPECT_EQ(a.m.A.I, -1);
    // ISF sets only the number of A, so the path is still there as text for the next file
    // instruction.
    EXPECT_EQ(a.m.A.S, out);

    Asm e;
    e.op(TOpCode::ISF);
    e.run();
    EXPECT_EQ(e.m.A.I, 0);
    EXPECT_EQ(e.m.A.VType, TValueKind::Int);
}

struct Host : TExecOwner {
    // The text carries the number of the folder asked for, so a test can tell which one the
    // machine requested.
    std::string HostFolder(THostFolder which) const override
    {
        return "folder" + std::to_string(static_cast<int>(which));
    }
    int32_t HostVersion() const override { return 0x500; }
};

TEST(ExecHost, DataEventsAndSystemValues)
{
    Host host;
    std::vector<std::pair<int, TValue>> put;
    host.OnPutData = [&](int f, const TValue& v) { put.emplace_back(f, v); };
    host.OnGetData = [](int f, TValue& v) {
        // Each answer fills the half of the value that does not belong to it. DGET must clear that
        // half, hence the empty text in slot 10 and the 0 in slot 11.
        if (f == 1) v = IntValue(5), v.S = "stale";
        if (f == 2) v = StrV("name"), v.I = 9;
    };
    // Request 2 answers with the kind of the value it was handed, which makes visible that the
    // operand 8 did not get through; request 1 doubles its number.
    host.OnDataCtrl = [](int req, const TValue& v) { return req == 2 ? static_cast<int32_t>(v.VType) : v.I * 2; };
    Asm a(12, &host);
    // The field decides the kind, not the operand: field 3 gets a number even from "abc", with the
    // text still attached, and field 5 gets 17 as text.
    a.op(TOpCode::DSET, 3, Str(), a.str("abc"));       // no number: 0, no failure
    a.op(TOpCode::DSET, 4, Str(), a.str("0xZZ"));
    a.op(TOpCode::DSET, 5, Imm(), 17);
    a.op(TOpCode::DGET, 1, Abs(), 10);
    a.op(TOpCode::DGET, 2, Abs(), 11);
    a.setSlot(11 - 0, "x"); // overwritten below by the field read
    a.op(TOpCode::DGET, 2, Abs(), 11);
    a.op(TOpCode::DGET, 9, Abs(), 10);                  // no answer: unchanged
    a.op(TOpCode::DCTL, 2, Imm(), 8);
    // The next DCTL overwrites A, so the first answer is saved in slot 9.
    a.op(TOpCode::STD, RA, Abs(), 9);
    a.op(TOpCode::DCTL, 1, Imm(), 8);
    a.op(TOpCode::LDX, RB, Abs(), static_cast<int>(TSysValue::DAT));
    a.op(TOpCode::LDX, RC, Abs(), static_cast<int>(TSysValue::VER));
    a.run();
    ASSERT_EQ(put.size(), 3u);
    EXPECT_EQ(put[0].second.VType, TValueKind::Int);
    EXPECT_EQ(put[0].second.I, 0);
    EXPECT_EQ(put[0].second.S, "abc");
    EXPECT_EQ(put[1].second.I, 0);
    EXPECT_EQ(put[2].second.VType, TValueKind::Str);
    EXPECT_EQ(put[2].second.S, "17");
    // Field 9 was read into this slot last and the host did not touch the value, so the 5 from
    // field 1 must remain.
    EXPECT_EQ(a.m.Slot(10).I, 5);
    EXPECT_EQ(a.m.Slot(10).S, "");
    EXPECT_EQ(a.m.Slot(11).S, "name");
    EXPECT_EQ(a.m.Slot(11).I, 0);
    EXPECT_EQ(a.m.Slot(9).I, 0); // request 2 gets the empty value
    EXPECT_EQ(a.m.A.I, 16);
    EXPECT_EQ(a.m.B.S, "folder3");
    EXPECT_EQ(a.m.C.I, 0x500);

    // Built without an owner, the machine answers a DCTL with -1 instead of calling an empty
    // handler.
    Asm none;
    none.op(TOpCode::DCTL, 1, Imm(), 8);
    none.run();
    EXPECT_EQ(none.m.A.I, -1);
}

} // namespace
