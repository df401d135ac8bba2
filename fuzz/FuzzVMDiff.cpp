// Fuzz target: the machine's fast paths against its general step. The same code runs
// twice, once with the fast dispatch and once with every instruction sent through the
// general step, and everything a script or the debugger can see must come out the
// same: each register, flag and slot, the PC, line and run state at every stop, the
// result and error text of every run, where each pump found the machine, and every
// message, dialog, status text and host event. A difference aborts with both sides.
//
// Input: byte 0 picks the kind (bit 0: 0 instructions, 1 script text), the pump
// interval (bits 1-3) and the start values (bits 4-7); byte 1 the way the run is
// driven (bits 0-2: a plain run, a breakpoint, steps, traces, a stop from the pump)
// and which pump points are due (bits 3-4), byte 2 its parameter; the rest is the code:
// - instructions: 4 bytes each (kind, first operand, second operand, operand), decoded
//   into valid-enough instructions or into the compiler's shapes (loops, calls,
//   frames, fused groups) with random registers, slots and constants, over a small
//   initialised stack;
// - script text: compiled; the main program runs, then each FUNCTION and PROCEDURE.
// Code that would touch the outside world (files, commands, the network, the
// clipboard, sleeps) or read the clock is not run.
#include "script/ExecSnapshot.h"

#include "common/HTTP3.h"
#include "platform/ProcessStarter.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kGlobals = 12;          // global slots of instruction input
constexpr long kMostInstructions = 6000; // per run, counted in pumps
constexpr size_t kMostText = 1 << 18; // a register text past this stops the run
constexpr size_t kSnapshotKept = 1 << 16; // longer snapshots are kept as a digest

struct NoStarter final : platform::ProcessStarter {
    bool Start(const std::vector<std::string>&, const std::string&) override { return false; }
    bool Available(const std::string&) override { return false; }
};

uint64_t Digest(std::string_view s, uint64_t h = 1469598103934665603ull)
{
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// What runs: nothing that reaches files, commands, the network, the clipboard,
// sleeps or the clock.
bool Runnable(const TCodeRec& c)
{
    switch (c.OpCode) {
    case TOpCode::LDF:
    case TOpCode::STF:
    case TOpCode::ISF: return false;
    case TOpCode::LDX:
        return ModeOf(c.Opr2) != TAddrMode::Abs ||
               (c.Operand != static_cast<int32_t>(TSysValue::CLK) && c.Operand != static_cast<int32_t>(TSysValue::TCK));
    case TOpCode::HTTP:
        switch (static_cast<THttpOp>(c.Opr1)) {
        case THttpOp::MSG1:
        case THttpOp::MSG2:
        case THttpOp::INFO:
        case THttpOp::LGIN: return true;
        default: return false;
        }
    case TOpCode::BLT:
        return c.Opr1 != BuiltinNumber(TBuiltinId::OpenFile) && c.Opr1 != BuiltinNumber(TBuiltinId::DateFormat);
    case TOpCode::LIST: return c.Opr1 != static_cast<uint8_t>(TListOp::FLST);
    case TOpCode::XBLT:
        switch (static_cast<TXBltOp>(c.Opr1)) {
        case TXBltOp::SLEP:
        case TXBltOp::CLIP:
        case TXBltOp::MKDR:
        case TXBltOp::DELF:
        case TXBltOp::RENF:
        case TXBltOp::EXEC: return false;
        default: return true;
        }
    default: return true;
    }
}

// The UI services of one run: every message and dialog noted (dialogs cancelled),
// every pump noted with where it found the machine; past the bound the run stops.
class Recorder final : public platform::UIServices {
public:
    Recorder() : previous_(platform::SetUI(this)) {}
    ~Recorder() override { platform::SetUI(previous_); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void ShowMessage(const std::string& text) override { events += " message:" + text; }
    platform::DlgResult MessageDlg(const std::string& text, platform::DlgType, unsigned, const std::string&) override
    {
        events += " dialog:" + text;
        return platform::DlgResult::Cancel;
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string&) override
    {
        events += " input:" + caption + "|" + prompt;
        return false;
    }
    bool OpenDialog(const std::string& title, const std::string&, const std::string&, bool,
                    std::vector<std::string>&) override
    {
        events += " open:" + title;
        return false;
    }
    bool SaveDialog(const std::string& title, const std::string&, const std::string&, const std::string&,
                    std::string&) override
    {
        events += " save:" + title;
        return false;
    }
    bool FolderDialog(const std::string& caption, std::string&) override
    {
        events += " folder:" + caption;
        return false;
    }
    bool ConfirmCommand(const std::string& script, const std::vector<std::string>&) override
    {
        events += " confirm:" + script;
        return false;
    }
    std::string ClipboardText() override { return "clip"; }
    void SetClipboardText(const std::string&) override {}
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void Pump() override
    {
        ++pumps;
        ++total;
        if (m) {
            std::string at = std::to_string(m->PC) + ":" + std::to_string(m->LineNo) + " #" + std::to_string(asked) + " ";
            execasm::AppendFull(at, m->A);
            at += " " + std::to_string(m->CCR) + " " + std::to_string(m->SPP) + " " + std::to_string(m->CPP) + " " +
                  std::to_string(m->BPP) + " " + std::to_string(int(m->RunState)) + ";";
            if (total <= 64) pumpedAt += at;
            pumpDigest = Digest(at, pumpDigest);
            if (onPump) onPump();
            if (pumps >= limit || m->A.S.size() > kMostText || m->B.S.size() > kMostText ||
                m->C.S.size() > kMostText)
                m->RunState = TRunState::rsStopped;
        }
    }
    void PumpNow() override { Pump(); }
    unsigned PumpEvery() const override { return every; }
    // Every due-th pump point the machine asks about in a run is due.
    bool PumpDue() override { return ++asked % due == 0; }

    TExecManager* m = nullptr;
    unsigned every = 1, due = 1;
    long limit = 1, pumps = 0, total = 0, asked = 0;
    std::function<void()> onPump;
    std::string events, pumpedAt;
    uint64_t pumpDigest = 0;

private:
    platform::UIServices* previous_;
};

// The host: answers data requests with fixed values and notes every event.
class Owner final : public TExecOwner {
public:
    explicit Owner(std::string& events)
    {
        OnGetData = [&events](int field, TValue& v) {
            events += " get " + std::to_string(field);
            if (field % 3 == 1) v = IntValue(field * 7);
            else if (field % 3 == 2) v = StrValue("host" + std::to_string(field));
        };
        OnPutData = [&events](int field, const TValue& v) {
            events += " put " + std::to_string(field) + "=" + execasm::Full(v);
        };
        OnDataCtrl = [&events](int request, const TValue& v) {
            events += " ctl " + std::to_string(request) + "=" + execasm::Full(v);
            return request * 3 - 4;
        };
        OnWindowCtrl = [&events](int32_t command) { events += " window " + std::to_string(command); };
    }
    std::string HostFolder(THostFolder) const override { return fuzzsupport::EmptyFolder(); }
    int32_t HostVersion() const override { return 500; }
};

// ---- Instruction input.

// The second operand's modes, the registers, immediates and constants drawn from.
constexpr TAddrMode kModes[8] = {TAddrMode::Abs, TAddrMode::Imm, TAddrMode::Str, TAddrMode::XStr,
                                 TAddrMode::Reg, TAddrMode::RegOfs, TAddrMode::RegIdx, TAddrMode::RegIdxOfs};
constexpr TRegister kRegs[16] = {TRegister::A,   TRegister::B,   TRegister::A,   TRegister::C,
                                 TRegister::IX,  TRegister::IY,  TRegister::SPP, TRegister::CPP,
                                 TRegister::BPP, TRegister::FPP, TRegister::LNK, TRegister::URL,
                                 TRegister::REF, TRegister::SMR, TRegister::CCR, TRegister::B};
constexpr int32_t kImms[32] = {0, 1, 2, 3, 4, 5, 7, 9, 10, 12, 16, 31, 32, 100, 255, 65536,
                               -1, -2, -3, -7, -12, -100, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                               0x7FFF, 0x10000, 40, 6, 8, 11};
constexpr const char* kPool[12] = {"ab", "AB", "12", "", "x", "0x1f", "<%x%>\\t", "a,b,c", "-5", "b", "0xq", "ab12"};
constexpr uint8_t kIncs[8] = {0, 0, 0, 0, 1, 2, 5, 6};

// One way of running the input, set up the same for both sides.
struct Plan {
    bool script = false;
    unsigned every = 1, due = 1;
    int seed = 0;
    uint8_t drive = 0, param = 0;
};

// Start values of the registers and slots of instruction input.
TValue Kind(TValueKind kind, int32_t n, const char* text = "")
{
    TValue v;
    v.VType = kind;
    v.I = n;
    v.B = kind == TValueKind::Bool && n != 0;
    if (*text) v.S = TRefText(std::string(text));
    return v;
}

void Seed(TExecManager& m, int seed)
{
    const TValue values[8] = {IntValue(5),      StrValue("ab"), IntValue(0), StrValue(""), Kind(TValueKind::Bool, -1),
                              StrValue("12"), Kind(TValueKind::Int, 3, "x"), Kind(TValueKind::Pointer, 12)};
    m.A = values[seed % 8];
    m.B = values[(seed / 2 + 3) % 8];
    m.C = values[(seed / 4 + 5) % 8];
    const uint16_t flags[4] = {0, kFlagZ, kFlagN, kFlagZ | kFlagN};
    m.CCR = flags[seed % 4];
    m.IX = seed % 3;
    m.IY = 2;
    m.BPP = 12;
    m.CPP = 13;
    m.SPP = 16;
    for (int i = 0; i < 16; ++i) m.Slot(i) = values[(i * 3 + seed) % 8];
    m.Slot(9) = IntValue(INT32_MAX);
    m.Slot(12) = IntValue(4);
    m.Slot(13) = IntValue(-1);
    m.Slot(14) = StrValue("q");
}

// Emits the instructions the input's bytes name; jump targets are patched to code
// addresses once the code's size is known.
class Builder {
public:
    Builder(TExecManager& m, std::string_view in) : m_(m), in_(in) {}

    void Build()
    {
        m_.GlobalSize = kGlobals;
        m_.CompileLine() = 0;
        m_.Emit(TOpCode::BRK, 0, 0, 0, 0);
        m_.EmitOp(TOpCode::NOP);
        m_.EmitOp(TOpCode::HALT);
        m_.Entry = m_.InstructionCount();
        for (const char* s : kPool) m_.Symbols().AddString(s);
        while (pos_ + 4 <= in_.size() && m_.InstructionCount() < 2000) {
            const uint8_t kind = Byte(), a = Byte(), b = Byte(), c = Byte();
            line_ += kind & 1;
            if (kind >= 0xC0) Shape(kind & 0x3F, a, b, c);
            else Single(kind, a, b, c);
        }
        Emit(TOpCode::HALT, 0, 0, 0, 0);
        // Jump targets: an address inside the code, rarely one just past it.
        const int count = m_.InstructionCount();
        for (const auto& [at, pick] : jumps_) {
            TCodeRec& rec = m_.Code().At(at);
            rec.Operand = pick == 255 ? count : pick == 254 ? -1 : static_cast<int32_t>(pick % count);
        }
        for (const auto& [at, to] : exact_) m_.Code().At(at).Operand = to;
    }

private:
    uint8_t Byte() { return pos_ < in_.size() ? static_cast<uint8_t>(in_[pos_++]) : 0; }
    int Emit(TOpCode op, uint8_t b1, uint8_t b2, uint8_t inc, int32_t n)
    {
        m_.CompileLine() = line_;
        return m_.Emit(op, b1, b2, inc, n);
    }
    int Here() const { return m_.InstructionCount(); }
    // A jump whose target the byte picks among the addresses.
    void Jump(TOpCode op, uint8_t cond, uint8_t pick) { jumps_.push_back({Emit(op, cond, 0, 0, 0), pick}); }
    // A jump to an address known later.
    int Forward(TOpCode op, uint8_t cond) { return Emit(op, cond, 0, 0, 0); }
    void Land(int at) { exact_.push_back({at, Here()}); }

    // An operand from a mode byte and the operand byte, the increment from its top bits.
    struct Opnd {
        uint8_t mode;
        int32_t n;
        uint8_t inc;
    };
    static Opnd Operand(uint8_t b, uint8_t c)
    {
        const TAddrMode mode = kModes[b >> 4 & 7];
        const TRegister reg = kRegs[b & 15];
        int32_t n = 0;
        switch (mode) {
        case TAddrMode::Abs: n = c & 31; break;
        case TAddrMode::Imm: n = kImms[c & 31]; break;
        case TAddrMode::Str:
        case TAddrMode::XStr: n = c & 15; break;
        default: n = (c & 15) - 6; break;
        }
        const bool address = (b & 0x80) && (c & 0x20);
        return {MakeMode(mode, reg, address), n, kIncs[c >> 5 & 7]};
    }
    // A first operand: mostly a value register.
    static uint8_t First(uint8_t a)
    {
        if (a < 0xA0) return MakeMode(TAddrMode::Reg, kRegs[a & 15]);
        if (a < 0xC0) return MakeMode(TAddrMode::Reg, static_cast<TRegister>(a & 3));
        return MakeMode(kModes[a >> 3 & 7], kRegs[a & 7]);
    }
    static uint8_t ValueReg(uint8_t a) { return MakeMode(TAddrMode::Reg, static_cast<TRegister>(a % 3)); }
    static uint8_t Global(uint8_t c) { return static_cast<uint8_t>(c % 20); }

    void Single(uint8_t kind, uint8_t a, uint8_t b, uint8_t c)
    {
        static constexpr TOpCode kOps[] = {
            TOpCode::LDD,  TOpCode::LDD, TOpCode::LDD, TOpCode::STD, TOpCode::STD, TOpCode::ADD, TOpCode::ADD,
            TOpCode::ADD,  TOpCode::SUB, TOpCode::SUB, TOpCode::MUL, TOpCode::DIV, TOpCode::MOD, TOpCode::MAX,
            TOpCode::MIN,  TOpCode::AND, TOpCode::OR,  TOpCode::XOR, TOpCode::SHL, TOpCode::SHR, TOpCode::CMP,
            TOpCode::CMP,  TOpCode::CMP, TOpCode::TST, TOpCode::SWAP, TOpCode::LEA, TOpCode::LDC, TOpCode::LDZ,
            TOpCode::LDX,  TOpCode::PUSH, TOpCode::PUSH, TOpCode::POP, TOpCode::POP, TOpCode::SAVE, TOpCode::REST,
            TOpCode::CALL, TOpCode::RET, TOpCode::JMP, TOpCode::BCC, TOpCode::BCC, TOpCode::SETF, TOpCode::CLRF,
            TOpCode::CLRS, TOpCode::CLR, TOpCode::INC, TOpCode::INC, TOpCode::DEC, TOpCode::NEG, TOpCode::ABS,
            TOpCode::NOT,  TOpCode::NOP, TOpCode::HALT, TOpCode::BRK, TOpCode::USR, TOpCode::FSTR, TOpCode::FSTR,
            TOpCode::LIST, TOpCode::XBLT, TOpCode::BLT, TOpCode::WIN, TOpCode::DCTL, TOpCode::DGET, TOpCode::DSET,
            TOpCode::HTTP,
        };
        constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];
        if (kind % 97 == 96) {
            // An opcode past the table runs as NOP.
            Emit(static_cast<TOpCode>(54 + c % 8), a, b, 0, c);
            return;
        }
        const TOpCode op = kOps[kind % kOpCount];
        const Opnd o = Operand(b, c);
        switch (op) {
        case TOpCode::CALL:
        case TOpCode::JMP: Jump(op, 0, c); return;
        case TOpCode::BCC: Jump(op, a % 9, c); return;
        case TOpCode::LDZ: Emit(op, a % 9, First(b), 0, 0); return;
        case TOpCode::LDX: {
            // Not the clock's values: the two sides would read different times.
            int32_t n = c % 15;
            if (n == static_cast<int32_t>(TSysValue::CLK) || n == static_cast<int32_t>(TSysValue::TCK))
                n = static_cast<int32_t>(TSysValue::SCR);
            Emit(op, First(a), b & 1 ? MakeMode(TAddrMode::Imm) : 0, 0, n);
            return;
        }
        case TOpCode::RET:
        case TOpCode::CLRF:
        case TOpCode::NOP:
        case TOpCode::HALT:
        case TOpCode::USR: Emit(op, 0, 0, 0, 0); return;
        case TOpCode::BRK: Emit(op, 0, 0, 0, c % 8); return;
        case TOpCode::PUSH:
        case TOpCode::POP:
        case TOpCode::SETF:
            // One operand in the first byte.
            Emit(op, o.mode, 0, op == TOpCode::POP && (a & 1) ? 0 : o.inc, o.n);
            return;
        case TOpCode::CLRS:
        case TOpCode::CLR:
        case TOpCode::INC:
        case TOpCode::DEC:
        case TOpCode::NEG:
        case TOpCode::ABS:
        case TOpCode::NOT: Emit(op, o.mode, MakeMode(TAddrMode::Reg, kRegs[a & 15]), o.inc, o.n); return;
        case TOpCode::SAVE:
        case TOpCode::REST: {
            static constexpr TRegister kFrames[4] = {TRegister::CPP, TRegister::FPP, TRegister::BPP, TRegister::IX};
            const uint8_t r = a & 0x10 ? First(a) : MakeMode(TAddrMode::Reg, kFrames[a & 3]);
            Emit(op, r, b & 0x80 ? o.mode : MakeMode(TAddrMode::Imm), 0, b & 0x80 ? o.n : c % 8);
            return;
        }
        case TOpCode::FSTR: Emit(op, a % kFStrOpCount, o.mode, o.inc, o.n); return;
        case TOpCode::LIST: Emit(op, a % (kListOpCount - 1), o.mode, o.inc, o.n); return;
        case TOpCode::XBLT: {
            static constexpr uint8_t kSafe[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23};
            Emit(op, kSafe[a % sizeof kSafe], o.mode, o.inc, o.n);
            return;
        }
        case TOpCode::BLT: {
            const auto table = BuiltinTable();
            uint8_t id = BuiltinNumber(table[a % table.size()].Id);
            if (id == BuiltinNumber(TBuiltinId::OpenFile) || id == BuiltinNumber(TBuiltinId::DateFormat))
                id = BuiltinNumber(TBuiltinId::FmtStr);
            Emit(op, id, 0, 0, 0);
            return;
        }
        case TOpCode::WIN: Emit(op, a % kWinOpCount, o.mode, o.inc, c & 0x40 ? 1 : o.n); return;
        case TOpCode::HTTP: {
            static constexpr THttpOp kSafe[4] = {THttpOp::MSG1, THttpOp::MSG2, THttpOp::INFO, THttpOp::LGIN};
            Emit(op, static_cast<uint8_t>(kSafe[a & 3]), o.mode, o.inc, o.n);
            return;
        }
        case TOpCode::DCTL:
        case TOpCode::DGET:
        case TOpCode::DSET: Emit(op, a % 8, o.mode, o.inc, o.n); return;
        default: {
            // A register added to itself would double a text at every step.
            const uint8_t first = First(a);
            const bool self = op == TOpCode::ADD && o.mode == first && !o.inc;
            Emit(op, first, self ? MakeMode(TAddrMode::Imm) : o.mode, o.inc, o.n);
            return;
        }
        }
    }

    // The shapes the compiler emits, with the bytes' registers, slots and constants.
    void Shape(uint8_t shape, uint8_t a, uint8_t b, uint8_t c)
    {
        const uint8_t r = ValueReg(a), r2 = ValueReg(static_cast<uint8_t>(a + 1 + (a >> 2 & 1)));
        const Opnd o = Operand(static_cast<uint8_t>(b & 0x7F), static_cast<uint8_t>(c & 0x1F));
        const uint8_t g = Global(c), g2 = Global(static_cast<uint8_t>(b));
        static constexpr TOpCode kBinary[10] = {TOpCode::ADD, TOpCode::SUB, TOpCode::MUL, TOpCode::DIV, TOpCode::MOD,
                                                TOpCode::AND, TOpCode::OR,  TOpCode::XOR, TOpCode::CMP, TOpCode::TST};
        const uint8_t condCode = b % 6;
        switch (shape % 15) {
        case 0: // load, add or subtract, store
            Emit(TOpCode::LDD, r, 0, 0, g);
            Emit(a & 8 ? TOpCode::SUB : TOpCode::ADD, r, o.mode, 0, o.n);
            Emit(TOpCode::STD, r, 0, 0, g2);
            return;
        case 1: // load, operate
            Emit(TOpCode::LDD, r, 0, 0, g);
            Emit(kBinary[b % 10], r, o.mode, 0, o.n);
            return;
        case 2: // the end of a pushed binary operation
            Emit(TOpCode::PUSH, r, 0, 0, 0);
            Emit(TOpCode::LDD, r, 0, 0, g);
            Emit(TOpCode::LDD, r2, r, 0, 0);
            Emit(TOpCode::POP, r, 0, 0, 0);
            Emit(kBinary[c % 10], r, r2, 0, 0);
            return;
        case 3: // load and push
            Emit(TOpCode::LDD, r, 0, 0, g);
            Emit(TOpCode::PUSH, r, 0, 0, 0);
            return;
        case 4: // LENGTH of a loaded value
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg), 0, 0, g);
            Emit(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::LENG), 0, 0, 0);
            return;
        case 5: { // an IF's test over the next instruction
            Emit(TOpCode::CMP, r, o.mode, 0, o.n);
            Emit(TOpCode::LDZ, condCode, r, 0, 0);
            Emit(TOpCode::TST, r, MakeMode(TAddrMode::Imm), 0, -1);
            const int skip = Forward(TOpCode::BCC, static_cast<uint8_t>(TCondCode::EQ));
            Emit(TOpCode::LDD, r, 0, 0, g2);
            Land(skip);
            return;
        }
        case 6: // a call with k arguments to a picked address
        case 7: {
            const int k = c % 4;
            Emit(TOpCode::PUSH, MakeMode(TAddrMode::Reg, TRegister::BPP), 0, 0, 0);
            for (int i = 0; i < k; ++i) Emit(TOpCode::PUSH, i % 2 ? r : MakeMode(TAddrMode::Abs), 0, 0, g + i);
            Emit(TOpCode::PUSH, MakeMode(TAddrMode::Imm), 0, 0, k);
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::BPP), MakeMode(TAddrMode::Reg, TRegister::SPP), 0, 0);
            Emit(TOpCode::SUB, MakeMode(TAddrMode::Reg, TRegister::BPP), MakeMode(TAddrMode::Imm), 0, k + 1);
            Jump(TOpCode::CALL, 0, b);
            Emit(TOpCode::SUB, MakeMode(TAddrMode::Reg, TRegister::SPP), MakeMode(TAddrMode::Imm), 0, k + 1);
            Emit(TOpCode::POP, MakeMode(TAddrMode::Reg, TRegister::BPP), 0, 0, 0);
            return;
        }
        case 8: // a routine's start: its frame, an argument into its result
            Emit(TOpCode::SAVE, MakeMode(TAddrMode::Reg, TRegister::CPP), MakeMode(TAddrMode::Imm), 0, 1 + c % 3);
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::RegOfs, TRegister::BPP), 0, b % 3);
            Emit(TOpCode::STD, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::RegOfs, TRegister::CPP), 0, 0);
            return;
        case 9: // a function's end
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::RegOfs, TRegister::CPP), 0, 0);
            Emit(TOpCode::REST, MakeMode(TAddrMode::Reg, TRegister::CPP), 0, 0, 0);
            Emit(TOpCode::RET, 0, 0, 0, 0);
            return;
        case 10: // a whole routine, jumped over, and a call of it
        {
            const int over = Forward(TOpCode::JMP, 0);
            const int start = Here();
            Emit(TOpCode::SAVE, MakeMode(TAddrMode::Reg, TRegister::CPP), MakeMode(TAddrMode::Imm), 0, 1);
            const int done = Forward(TOpCode::BCC, b & 1 ? static_cast<uint8_t>(TCondCode::EQ) : condCode);
            Emit(TOpCode::LDD, r, MakeMode(TAddrMode::RegOfs, TRegister::BPP), 0, 0);
            Emit(kBinary[c % 10], r, o.mode, 0, o.n);
            Emit(TOpCode::STD, r, MakeMode(TAddrMode::RegOfs, TRegister::CPP), 0, 0);
            Land(done);
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::RegOfs, TRegister::CPP), 0, 0);
            Emit(TOpCode::REST, MakeMode(TAddrMode::Reg, TRegister::CPP), 0, 0, 0);
            Emit(TOpCode::RET, 0, 0, 0, 0);
            Land(over);
            Emit(TOpCode::PUSH, MakeMode(TAddrMode::Reg, TRegister::BPP), 0, 0, 0);
            Emit(TOpCode::PUSH, MakeMode(TAddrMode::Abs), 0, 0, g);
            Emit(TOpCode::PUSH, MakeMode(TAddrMode::Imm), 0, 0, 1);
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::BPP), MakeMode(TAddrMode::Reg, TRegister::SPP), 0, 0);
            Emit(TOpCode::SUB, MakeMode(TAddrMode::Reg, TRegister::BPP), MakeMode(TAddrMode::Imm), 0, 2);
            exact_.push_back({Emit(TOpCode::CALL, 0, 0, 0, 0), start});
            Emit(TOpCode::SUB, MakeMode(TAddrMode::Reg, TRegister::SPP), MakeMode(TAddrMode::Imm), 0, 2);
            Emit(TOpCode::POP, MakeMode(TAddrMode::Reg, TRegister::BPP), 0, 0, 0);
            return;
        }
        case 11: // a FOR loop over a global with a body of the bytes that follow
        case 12: // a WHILE loop
        {
            const bool isFor = shape % 15 == 11;
            const uint8_t i = static_cast<uint8_t>(10 + c % 10);
            Emit(TOpCode::LDD, r, MakeMode(TAddrMode::Imm), 0, kImms[b & 7]);
            Emit(TOpCode::STD, r, 0, 0, i);
            const int top = Here();
            Emit(TOpCode::LDD, r, 0, 0, i);
            Emit(TOpCode::CMP, r, MakeMode(TAddrMode::Imm), 0, kImms[(b >> 3) & 15]);
            int exit = 0;
            if (isFor) {
                exit = Forward(TOpCode::BCC, static_cast<uint8_t>(c & 0x20 ? TCondCode::GT : TCondCode::LT));
                if (a & 0x10) {
                    const int into = Emit(TOpCode::JMP, 0, 0, 0, 0);
                    exact_.push_back({into, into + 1});
                }
            } else {
                Emit(TOpCode::LDZ, condCode, r, 0, 0);
                Emit(TOpCode::TST, r, MakeMode(TAddrMode::Imm), 0, -1);
                exit = Forward(TOpCode::BCC, static_cast<uint8_t>(TCondCode::EQ));
            }
            // The body: up to four more inputs' instructions.
            for (int k = 0; k < 1 + (a >> 5) && pos_ + 4 <= in_.size(); ++k) {
                const uint8_t kind = Byte(), x = Byte(), y = Byte(), z = Byte();
                // No loop or routine inside: the body stays a few instructions.
                const int inner = (kind & 0x3F) % 15;
                if (kind >= 0xC0 && inner != 10 && inner != 11 && inner != 12) Shape(kind & 0x3F, x, y, z);
                else Single(kind < 0xC0 ? kind : static_cast<uint8_t>(kind & 0x3F), x, y, z);
            }
            Emit(c & 0x40 ? TOpCode::DEC : TOpCode::INC, 0, 0, 0, i);
            if (a & 0x08) Emit(TOpCode::INC, 0, 0, 0, Global(a));
            exact_.push_back({Emit(TOpCode::JMP, 0, 0, 0, 0), top});
            Land(exit);
            return;
        }
        case 13: { // the labels of a CASE or an IN list, tested on a loaded value
            Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg), 0, 0, g);
            if (c & 0x80) {
                // Or a text compare's truth as AND and OR take it: perhaps pushed, then a load.
                Emit(TOpCode::CMP, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::Str), 0,
                     static_cast<int32_t>(b % std::size(kPool)));
                Emit(TOpCode::LDZ, condCode, MakeMode(TAddrMode::Reg), 0, 0);
                if (a & 1) Emit(TOpCode::PUSH, MakeMode(TAddrMode::Reg), 0, 0, 0);
                Emit(TOpCode::LDD, a & 2 ? r2 : r, a & 4 ? MakeMode(TAddrMode::Reg) : 0, 0, g2);
                return;
            }
            const int pairs = 1 + c % 4;
            int out[4];
            for (int k = 0; k < pairs; ++k) {
                Emit(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::RCMP), MakeMode(TAddrMode::Str), 0,
                     static_cast<int32_t>((b + 5 * k) % std::size(kPool)));
                out[k] = Forward(TOpCode::BCC, static_cast<uint8_t>(a >> k & 1 ? TCondCode::EQ : TCondCode::NE));
            }
            Emit(TOpCode::LDZ, condCode, r, 0, 0);
            for (int k = 0; k < pairs; ++k) Land(out[k]);
            return;
        }
        default: // a text built piece by piece
            Emit(TOpCode::LDD, r, 0, 0, g);
            Emit(TOpCode::ADD, r, MakeMode(c & 1 ? TAddrMode::Str : TAddrMode::XStr), 0, b & 15);
            Emit(TOpCode::ADD, r, MakeMode(TAddrMode::Imm), 0, kImms[c & 31]);
            Emit(TOpCode::STD, r, 0, 0, g2);
            return;
        }
    }

    TExecManager& m_;
    std::string_view in_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    std::vector<std::pair<int, uint8_t>> jumps_;
    std::vector<std::pair<int, int>> exact_;
};

// ---- Script input.

// The names after "FUNCTION " and "PROCEDURE " in the text, at most a few.
std::vector<std::string> DeclaredRoutines(std::string_view source)
{
    std::vector<std::string> names;
    for (const std::string_view word : {std::string_view("FUNCTION "), std::string_view("PROCEDURE ")})
        for (size_t p = 0; p + word.size() < source.size() && names.size() < 6; ++p) {
            if (source.compare(p, word.size(), word) != 0) continue;
            size_t q = p + word.size();
            while (q < source.size() && (std::isalnum(static_cast<unsigned char>(source[q])) || source[q] == '_')) ++q;
            if (q > p + word.size()) names.emplace_back(source.substr(p + word.size(), q - p - word.size()));
            p = q;
        }
    return names;
}

// ---- One side.

// Everything one side left: the state at each stop and the events in order.
struct Transcript {
    std::vector<std::string> stops;
    std::string events;
    bool ran = false;
};

class Side {
public:
    Side(const Plan& plan, std::string_view code, bool general) : plan_(plan), owner_(ui_.events)
    {
        m_.SetOwner(&owner_);
        m_.Starter = &starter_;
        m_.GeneralStepOnly = general;
        ui_.every = plan.every;
        ui_.due = plan.due;
        ui_.limit = kMostInstructions / (plan.every * plan.due) + 1;
        m_.HTTP().OnStatus = [this](const std::string& caption, const std::string& text) {
            ui_.events += " status " + caption + "|" + text;
        };
        m_.HTTP().OnInfo = [this](int panel, const std::string& text) {
            ui_.events += " info " + std::to_string(panel) + "|" + text;
        };
        if (plan.script) {
            m_.Source.assign(code);
            TCompiler compiler;
            try {
                if (!m_.Compile(compiler)) return;
            } catch (const ESyntaxError&) {
                return;
            }
        } else {
            Builder(m_, code).Build();
        }
        for (int i = 0; i < m_.Code().Count(); ++i)
            if (!Runnable(m_.Code().At(i))) return;
        ui_.m = &m_;
        t_.ran = true;
        if (plan.script) {
            Drive([this] { m_.Execute(); });
            for (const std::string& name : DeclaredRoutines(m_.Source))
                Drive([this, &name] {
                    result_ = m_.CallFunction(name, {StrValue("http://127.0.0.1/tt/1.html"), StrValue("1")});
                });
        } else {
            Drive([this] { m_.Execute(); });
        }
        t_.events = ui_.events + " pumps=" + std::to_string(ui_.total) + " digest=" + std::to_string(ui_.pumpDigest) +
                    " at " + ui_.pumpedAt;
    }
    const Transcript& Result() const { return t_; }

private:
    // The state now, the error of the last run and the host call's text.
    void Stop(const std::string& error)
    {
        std::string s = execasm::Snapshot(m_) + " error=" + error + " result=" + result_;
        if (s.size() > kSnapshotKept)
            s = s.substr(0, kSnapshotKept / 4) + "... " + std::to_string(s.size()) + " bytes, digest " +
                std::to_string(Digest(s));
        t_.stops.push_back(std::move(s));
        result_.clear();
    }
    // Runs start, then resumes as the plan drives the run, each run bounded.
    template <class Start>
    void Drive(Start start)
    {
        ui_.pumps = 0;
        const uint8_t p = plan_.param;
        m_.ClearBreakPoints();
        ui_.onPump = {};
        m_.PrepareRun();
        if (!plan_.script) Seed(m_, plan_.seed);
        const int count = m_.InstructionCount();
        TRunState resume = TRunState::rsRun;
        int resumes = 0;
        switch (plan_.drive % 8) {
        case 1: // a breakpoint at an address
            m_.ToggleBreakAddr(count > 0 ? p % count : 0);
            resumes = 12;
            break;
        case 2: // a breakpoint at a line
            m_.ToggleBreakLine(p % 24);
            resumes = 12;
            break;
        case 3: // steps by line from a pump on, as the debugger's pause and step
        case 4: // traces from a pump on
            resume = plan_.drive % 8 == 3 ? TRunState::rsStep : TRunState::rsTrace;
            ui_.onPump = [this, p, resume] {
                if (ui_.pumps == 1 + p % 8) m_.RunState = resume;
            };
            resumes = 60 + p;
            break;
        case 5: // a stop from the pump, then the run goes on
        case 6: // a skip from the pump
            ui_.onPump = [this, p] {
                if (ui_.pumps == 1 + p) m_.RunState = plan_.drive % 8 == 5 ? TRunState::rsStopped : TRunState::rsEnded;
            };
            resumes = 1;
            break;
        case 7: // a breakpoint set from the pump
            ui_.onPump = [this, p, count] {
                if (ui_.pumps == 1 + p % 64) m_.ToggleBreakAddr(count > 0 ? (p * 7) % count : 0);
            };
            resumes = 8;
            break;
        default: break;
        }
        std::string error;
        ui_.asked = 0;
        try {
            start();
        } catch (const platform::Exception& e) {
            error = e.what();
        }
        Stop(error);
        bool first = true;
        for (int i = 0; i < resumes && error.empty(); ++i) {
            if (m_.RunState == TRunState::rsEnded || ui_.pumps >= ui_.limit) break;
            if (m_.RunState == TRunState::rsStopped && !(plan_.drive % 8 == 5 && first)) break;
            first = false;
            m_.RunState = resume;
            ui_.asked = 0;
            try {
                m_.Execute();
            } catch (const platform::Exception& e) {
                error = e.what();
            }
            Stop(error);
        }
    }

    Plan plan_;
    Recorder ui_;
    NoStarter starter_;
    Owner owner_;
    TExecManager m_;
    Transcript t_;
    std::string result_;
};

[[noreturn]] void Differ(const Transcript& fast, const Transcript& general)
{
    std::fprintf(stderr, "The fast paths and the general step differ.\n");
    const size_t n = std::max(fast.stops.size(), general.stops.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string f = i < fast.stops.size() ? fast.stops[i] : "(none)";
        const std::string g = i < general.stops.size() ? general.stops[i] : "(none)";
        if (f == g) continue;
        std::fprintf(stderr, "stop %zu, fast:\n%s\nstop %zu, general:\n%s\n", i, f.c_str(), i, g.c_str());
        break;
    }
    if (fast.events != general.events)
        std::fprintf(stderr, "events, fast:\n%s\nevents, general:\n%s\n", fast.events.c_str(), general.events.c_str());
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    // Instructions pump often: between two pumps a text can double only a few times.
    static constexpr unsigned kEveries[2][8] = {{1, 2, 3, 4, 5, 8, 11, 13}, {1, 2, 3, 5, 8, 13, 40, 1000}};
    Plan plan;
    plan.script = data[0] & 1;
    plan.every = kEveries[plan.script][data[0] >> 1 & 7];
    plan.seed = data[0] >> 4;
    plan.drive = data[1];
    plan.param = data[2];
    // Only some pump points due, where the points stay close.
    static constexpr unsigned kDues[4] = {1, 1, 2, 3};
    const unsigned due = kDues[data[1] >> 3 & 3];
    if (plan.every * due <= (plan.script ? 40u : 13u)) plan.due = due;
    const std::string_view code(reinterpret_cast<const char*>(data) + 3, size - 3);
    const Transcript fast = Side(plan, code, false).Result();
    const Transcript general = Side(plan, code, true).Result();
    if (fast.ran != general.ran || fast.stops != general.stops || fast.events != general.events)
        Differ(fast, general);
    return 0;
}
