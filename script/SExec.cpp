// SExec: the machine: operand access, the run loop and the non-library instructions.
#include "script/SExec.h"

#include "common/HTMLParse.h"
#include "common/HTTP3.h"
#include "common/StrLibs.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Thrown by the matcher's hook when the run was stopped during a search.
struct TStopSearch {};

std::string Decimal(int64_t n) { return std::to_string(n); }

bool IsIntLike(TValueKind k) { return k == TValueKind::Int || k == TValueKind::Bool || k == TValueKind::Pointer; }

int32_t Wrap(int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))); }

bool FitsInt32(int64_t n) { return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max(); }

// Removes every occurrence of sub from text, letters compared without case; an
// empty sub removes nothing. Matches start on character boundaries only.
std::string RemoveAllNoCase(std::string_view text, std::string_view sub)
{
    if (sub.empty()) return std::string(text);
    const std::string ut = platform::UpperCase(text), us = platform::UpperCase(sub);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (ut.compare(i, us.size(), us) == 0 && i + us.size() <= ut.size()) {
            i += us.size();
            continue;
        }
        const size_t n = platform::MbCharLen(text, i);
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

// Installs the machine's hook on a matcher for the length of a run.
class THookGuard {
public:
    THookGuard(TRegMatcher& m, TRegMatcher::Hook hook) : m_(m) { m_.SetHook(std::move(hook)); }
    ~THookGuard() { m_.SetHook({}); }
    THookGuard(const THookGuard&) = delete;
    THookGuard& operator=(const THookGuard&) = delete;

private:
    TRegMatcher& m_;
};

} // namespace

TExecManager::TExecManager(TExecOwner* owner)
    : owner_(owner), nodes_(std::make_unique<TArrayNodes>()), symbols_(std::make_unique<TSymManager>()),
      http_(std::make_unique<TIEHTTP>()), html_(std::make_unique<THTMLParse>())
{
    html_->ResetTagActions();
    Reset();
}

TExecManager::~TExecManager() = default;

void TExecManager::Fail(std::string_view utf8Reason, int64_t number) const
{
    throw EExecError(platform::SJ(utf8Reason) + Decimal(number));
}

// ---- Life cycle.

void TExecManager::Reset()
{
    RunState = TRunState::rsRun;
    Halted = 0;
    code_.Clear();
    LineNo = 0;
    Entry = 0;
    GlobalSize = 0;
    ResizeStack(kStackInitial);
    symbols_->Clear();
    ClearBreakPoints();
}

void TExecManager::PrepareRun()
{
    if (GlobalSize < 0 || GlobalSize > kStackMaxSlots) Fail("大域変数の数が範囲外です: ", GlobalSize);
    while (static_cast<int64_t>(slots_) - 1 < GlobalSize) ResizeStack(slots_ + kStackPrepareStep);
    PC = Entry;
    SPP = BPP = CPP = GlobalSize;
    FPP = IX = 0;
    lnk_ = nullptr;
    CCR = SMR = 0;
    LineNo = code_.CompileLine;
    for (int i = 0; i < GlobalSize; ++i) stack_[static_cast<size_t>(i)] = EmptyValue;
    nodes_->Clear();
    html_->ResetTagActions();
}

void TExecManager::ResetStackRegs() { SPP = BPP = CPP = GlobalSize; }

int32_t TExecManager::CurrentLine() const
{
    return PC >= 0 && PC < code_.Count() ? code_.At(PC).Line : 0;
}

std::string TExecManager::HostFolder(THostFolder which) const { return owner_ ? owner_->HostFolder(which) : std::string(); }
int32_t TExecManager::HostVersion() const { return owner_ ? owner_->HostVersion() : 0; }

std::string TExecManager::ScriptFileName() const
{
    size_t cut = 0;
    for (size_t i = 0; i < Path.size(); i += platform::MbCharLen(Path, i))
        if (Path[i] == '\\' || Path[i] == '/' || Path[i] == ':') cut = i + 1;
    return Path.substr(cut);
}

bool TExecManager::Compile(TCompiler& compiler, std::span<const std::string> templateVars,
                           std::vector<TSyntaxError>* includeErrors)
{
    Reset();
    TCompileUnit unit;
    unit.Source = Source;
    unit.Code = &code_;
    unit.Symbols = symbols_.get();
    unit.RunState = static_cast<int>(RunState);
    unit.LibFolder = HostFolder(THostFolder::Libs);
    bool compiled = false;
    try {
        compiled = compiler.Compile(unit, templateVars);
    } catch (const ESyntaxError&) {
        nodes_->Clear();
        if (includeErrors) *includeErrors = std::move(unit.IncludeErrors);
        throw;
    }
    if (includeErrors) *includeErrors = std::move(unit.IncludeErrors);
    if (!compiled) return false;
    Entry = unit.EntryAddress;
    GlobalSize = unit.GlobalSize;
    code_.CompileLine = unit.CompileLine;
    return true;
}

// ---- Breakpoints.

bool TExecManager::ToggleBreakLine(int32_t line)
{
    if (line < 0) return false;
    if (!breakLines_.erase(line)) breakLines_.insert(line);
    slow_ = BreakPointCount() != 0;
    return breakLines_.count(line) != 0;
}

bool TExecManager::ToggleBreakAddr(int32_t address)
{
    if (address < 0) return false;
    if (!breakAddrs_.erase(address)) breakAddrs_.insert(address);
    slow_ = BreakPointCount() != 0;
    return breakAddrs_.count(address) != 0;
}

bool TExecManager::IsCodeLine(int32_t line) const
{
    for (int i = 0; i < code_.Count(); ++i)
        if (code_.At(i).Line == line) return true;
    return false;
}

void TExecManager::ClearBreakPoints()
{
    breakLines_.clear();
    breakAddrs_.clear();
    slow_ = false;
}

// ---- Stack.

void TExecManager::SlotFail(int64_t k) const { Fail("スタックの範囲外を指しています: ", k); }

void TExecManager::TextTooLong(size_t bytes) const
{
    throw EExecError(platform::SJ("テキストが長すぎます: ") + std::to_string(bytes) + platform::SJ(" バイト (行 ") +
                     Decimal(LineNo) + ")");
}

std::string TExecManager::SlotText(int64_t k) const
{
    if (k < 0 || k >= static_cast<int64_t>(slots_)) return {};
    TValue v = stack_[static_cast<size_t>(k)];
    ConvertValue(TValueKind::Str, v);
    return v.S.str();
}

void TExecManager::EnsureStack(int64_t n)
{
    const int64_t need = static_cast<int64_t>(SPP) + n + 1;
    if (need <= static_cast<int64_t>(slots_)) return;
    if (need + kStackSpare > kStackMaxSlots) Fail("スタックが足りません: ", need);
    ResizeStack(static_cast<size_t>(need - 1 + kStackSpare));
}

int TExecManager::Push(const TValue& value)
{
    if (SPP < 0) Fail("スタックの範囲外を指しています: ", SPP);
    if (static_cast<int64_t>(SPP) + 2 >= static_cast<int64_t>(slots_)) {
        if (static_cast<int64_t>(SPP) + 52 > kStackMaxSlots) Fail("スタックが足りません: ", SPP);
        ResizeStack(static_cast<size_t>(SPP) + 52);
    }
    const int k = SPP;
    stack_[static_cast<size_t>(k)] = value;
    ++SPP;
    stack_[static_cast<size_t>(SPP)] = EmptyValue;
    return k;
}

TValue TExecManager::Pop()
{
    if (SPP <= GlobalSize) return EmptyValue;
    TValue& slot = Slot(static_cast<int64_t>(SPP) - 1);
    --SPP;
    TValue v = std::move(slot);
    slot = EmptyValue;
    return v;
}

// ---- Registers.

PArrayNode TExecManager::Link() const
{
    return nodes_->IndexOf(lnk_) >= 0 ? lnk_ : nullptr;
}

int32_t TExecManager::RegNumber(TRegister reg) const
{
    switch (reg) {
    case TRegister::A: return A.I;
    case TRegister::B: return B.I;
    case TRegister::C: return C.I;
    case TRegister::IX: return IX;
    case TRegister::IY: return IY;
    case TRegister::SPP: return SPP;
    case TRegister::CPP: return CPP;
    case TRegister::BPP: return BPP;
    case TRegister::FPP: return FPP;
    default: return GetReg(reg).I;
    }
}

void TExecManager::SetRegNumber(TRegister reg, int32_t number)
{
    switch (reg) {
    case TRegister::A: A.I = number; return;
    case TRegister::B: B.I = number; return;
    case TRegister::C: C.I = number; return;
    case TRegister::IX: IX = number; return;
    case TRegister::IY: IY = number; return;
    case TRegister::SPP: SPP = number; return;
    case TRegister::CPP: CPP = number; return;
    case TRegister::BPP: BPP = number; return;
    case TRegister::FPP: FPP = number; return;
    default: PutReg(reg, IntValue(number));
    }
}

TValue TExecManager::GetReg(TRegister reg) const
{
    switch (reg) {
    case TRegister::A: return A;
    case TRegister::B: return B;
    case TRegister::C: return C;
    case TRegister::IX: return IntValue(IX);
    case TRegister::IY: return IntValue(IY);
    case TRegister::SPP: return IntValue(SPP);
    case TRegister::CPP: return IntValue(CPP);
    case TRegister::BPP: return IntValue(BPP);
    case TRegister::FPP: return IntValue(FPP);
    case TRegister::LNK: {
        // The link reads as its place in the store counted from 1, 0 for none.
        TValue v;
        v.I = nodes_->IndexOf(lnk_) + 1;
        return v;
    }
    case TRegister::URL: return StrValue(URL);
    case TRegister::REF: return StrValue(REF);
    case TRegister::AGN: return StrValue(AGN);
    default: return EmptyValue;
    }
}

void TExecManager::PutReg(TRegister reg, const TValue& value)
{
    switch (reg) {
    case TRegister::A: A = value; return;
    case TRegister::B: B = value; return;
    case TRegister::C: C = value; return;
    case TRegister::IX: IX = value.I; return;
    case TRegister::IY: IY = value.I; return;
    case TRegister::SPP: SPP = value.I; return;
    case TRegister::CPP: CPP = value.I; return;
    case TRegister::BPP: BPP = value.I; return;
    case TRegister::FPP: FPP = value.I; return;
    case TRegister::LNK: lnk_ = value.I > 0 ? nodes_->Get(value.I - 1) : nullptr; return;
    case TRegister::URL: URL = value.S.str(); return;
    case TRegister::REF: REF = value.S.str(); return;
    case TRegister::AGN:
        AGN = value.S.str();
        http_->UserAgent = AGN;
        return;
    case TRegister::SMR: SMR = static_cast<uint16_t>(value.I); return;
    default: return;
    }
}

void TExecManager::PutRegFlags(TRegister reg, const TValue& value)
{
    SetZ(value);
    PutReg(reg, value);
}

bool TExecManager::EvalCondition(uint8_t code) const
{
    // Only FRP and FRZ look at the link, which costs a walk of the store.
    const bool linkTest = code == static_cast<uint8_t>(TCondCode::FRP) || code == static_cast<uint8_t>(TCondCode::FRZ);
    return CondHolds(code, CCR, linkTest && Link() != nullptr);
}

// ---- Operands.

int32_t TExecManager::CheckedSlot(int64_t k) const
{
    // A sum beyond 32 bits names no slot; it must not wrap round into the stack.
    if (!FitsInt32(k) || k < 0) Fail("スタックの範囲外を指しています: ", k);
    return static_cast<int32_t>(k);
}

int32_t TExecManager::EffectiveAddress(uint8_t modeByte, TRegister index, int32_t operand, uint8_t incMode)
{
    const TRegister r = RegOf(modeByte);
    switch (ModeOf(modeByte)) {
    case TAddrMode::Abs: return operand;
    case TAddrMode::Reg: {
        if (incMode) SetRegNumber(r, StepRegister(RegNumber(r), incMode).next);
        return -1;
    }
    case TAddrMode::RegOfs: {
        const TStep s = StepRegister(RegNumber(r), incMode);
        if (incMode) SetRegNumber(r, s.next);
        return CheckedSlot(static_cast<int64_t>(s.used) + operand);
    }
    case TAddrMode::RegIdx:
    case TAddrMode::RegIdxOfs: {
        const TStep s = StepRegister(RegNumber(index), incMode);
        if (incMode) SetRegNumber(index, s.next);
        int64_t k = static_cast<int64_t>(RegNumber(r)) + s.used;
        if (ModeOf(modeByte) == TAddrMode::RegIdxOfs) k += operand;
        return CheckedSlot(k);
    }
    default: return -1;
    }
}

TValue TExecManager::FetchOperand(uint8_t modeByte, TRegister index, int32_t operand, uint8_t incMode)
{
    const TRegister r = RegOf(modeByte);
    switch (ModeOf(modeByte)) {
    case TAddrMode::Abs: return Slot(operand);
    case TAddrMode::Imm: return IntValue(operand);
    case TAddrMode::Str: return StrValue(symbols_->GetString(operand));
    case TAddrMode::XStr: return StrValue(ExpandVars(symbols_->GetString(operand)));
    case TAddrMode::Reg: {
        if (!incMode) return GetReg(r);
        const TValue old = GetReg(r);
        const TStep s = StepRegister(old.I, incMode);
        SetRegNumber(r, s.next);
        return (incMode & kIncAfter) ? old : GetReg(r);
    }
    default: return Slot(EffectiveAddress(modeByte, index, operand, incMode));
    }
}

void TExecManager::StoreOperand(uint8_t modeByte, TRegister index, const TValue& value, int32_t operand,
                                uint8_t incMode)
{
    const int32_t k = EffectiveAddress(modeByte, index, operand, incMode);
    const TAddrMode m = ModeOf(modeByte);
    if (m == TAddrMode::Abs || m >= TAddrMode::RegOfs) Slot(k) = value;
    else PutReg(RegOf(modeByte), value);
}

// ---- %name% expansion.

std::string TExecManager::ExpandVars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (platform::IsMbLead(c)) {
            const size_t n = platform::MbCharLen(text, i);
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) break; // a final backslash adds nothing
            const char next = text[i + 1];
            if (next == '\r' && i + 2 < text.size() && text[i + 2] == '\n') i += 3;
            else {
                if (next == 'n') out += "\r\n";
                else if (next == 't') out += '\t';
                else out += next;
                i += 2;
            }
            continue;
        }
        if (c == '%') {
            size_t j = i + 1;
            while (j < text.size() && text[j] != '%') j += platform::MbCharLen(text, j);
            if (j >= text.size()) {
                out.append(text.substr(i));
                break;
            }
            const std::string name = platform::UpperCase(text.substr(i + 1, j - i - 1));
            i = j + 1;
            if (name.empty()) continue;
            symbols_->ScopeAt(PC, true);
            const TSymRec* sym = symbols_->Find(name);
            if (!sym) continue;
            switch (sym->Kind) {
            case TSymKind::Const: out += symbols_->ValueText(*sym); break;
            case TSymKind::Var:
            case TSymKind::Sys: out += SlotText(sym->Address); break;
            case TSymKind::Stack:
            case TSymKind::Result: out += SlotText(static_cast<int64_t>(CPP) + sym->Address); break;
            case TSymKind::Args: out += SlotText(static_cast<int64_t>(BPP) + sym->Address); break;
            default: break;
            }
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

namespace {
// The value registers, by their register numbers.
constexpr TValue TExecManager::* kValueRegs[] = {&TExecManager::A, &TExecManager::B, &TExecManager::C};
} // namespace

inline TValue* TExecManager::ValueReg(uint8_t modeByte)
{
    if (ModeOf(modeByte) != TAddrMode::Reg) return nullptr;
    const unsigned r = static_cast<unsigned>(RegOf(modeByte));
    return r < std::size(kValueRegs) ? &(this->*kValueRegs[r]) : nullptr;
}

inline bool TExecManager::Step(const TCodeRec& rec, int32_t address)
{
    const uint8_t b1 = rec.Opr1, b2 = rec.Opr2, b3 = rec.IncMode;
    const int32_t n = rec.Operand;
    const TRegister r1 = RegOf(b1);
    switch (rec.OpCode) {
    case TOpCode::HALT:
        PC = address;
        RunState = TRunState::rsEnded;
        Halted = 1;
        return true;
    case TOpCode::BRK:
        LineNo = n;
        return RunState == TRunState::rsStep;
    case TOpCode::NOP:
    case TOpCode::USR: return false;
    case TOpCode::LDD:
        PutRegFlags(r1, FetchOperand(b2, TRegister::A, n, 0));
        return false;
    case TOpCode::LDX: {
        TValue v;
        if (ModeOf(b2) == TAddrMode::Abs) v = SystemValue(n);
        else if (ModeOf(b2) == TAddrMode::Imm && n == 0) {
            const auto& caps = matcher_.Captures();
            v = StrValue(A.I >= 0 && static_cast<size_t>(A.I) < caps.size() ? caps[static_cast<size_t>(A.I)]
                                                                               : std::string());
        }
        PutRegFlags(r1, v);
        return false;
    }
    case TOpCode::LDC: {
        const int32_t k = EffectiveAddress(b2, TRegister::A, n, b3);
        if (k < 0) return false;
        const TConstData d = symbols_->GetConstData(k);
        PutRegFlags(r1, d.Type == TSymType::Str ? StrValue(symbols_->GetString(d.Value)) : IntValue(d.Value));
        return false;
    }
    case TOpCode::LDZ: PutReg(RegOf(b2), IntValue(EvalCondition(b1) ? -1 : 0)); return false;
    case TOpCode::LEA: PutRegFlags(r1, IntValue(EffectiveAddress(b2, TRegister::A, n, b3))); return false;
    case TOpCode::STD: {
        const TValue v = FetchOperand(b1, TRegister::A, 0, 0);
        StoreOperand(b2, TRegister::A, v, n, b3);
        return false;
    }
    case TOpCode::SAVE: {
        Push(FetchOperand(b1, TRegister::A, 0, 0));
        PutReg(r1, IntValue(SPP));
        const int32_t k = FetchOperand(b2, TRegister::A, n, 0).I;
        EnsureStack(k);
        const int64_t next = static_cast<int64_t>(SPP) + k;
        if (next < 0) Fail("スタックの範囲外を指しています: ", next);
        SPP = static_cast<int32_t>(next);
        return false;
    }
    case TOpCode::REST:
        SPP = FetchOperand(b1, TRegister::A, 0, 0).I;
        PutReg(r1, Pop());
        return false;
    case TOpCode::PUSH: {
        const TAddrMode m = ModeOf(b1);
        if (HasAddressFlag(b1) && m != TAddrMode::Imm && m != TAddrMode::Str && m != TAddrMode::XStr)
            Push(IntValue(EffectiveAddress(b1, TRegister::A, n, 0)));
        else Push(FetchOperand(b1, TRegister::A, n, 0));
        return false;
    }
    case TOpCode::POP: {
        const TValue v = Pop();
        StoreOperand(b1, TRegister::A, v, n, 0);
        return false;
    }
    case TOpCode::CALL: Push(IntValue(PC)); PC = n; return false;
    case TOpCode::RET: PC = Pop().I; return false;
    case TOpCode::JMP: PC = n; return false;
    case TOpCode::BCC:
        if (EvalCondition(b1)) PC = n;
        return false;
    case TOpCode::SETF: CCR = static_cast<uint16_t>(FetchOperand(b1, TRegister::A, 0, 0).I); return false;
    case TOpCode::CLRF: CCR = 0; return false;
    case TOpCode::CLRS:
    case TOpCode::CLR:
    case TOpCode::INC:
    case TOpCode::DEC:
    case TOpCode::NEG:
    case TOpCode::ABS:
    case TOpCode::NOT: ExecOneOperand(rec); return false;
    case TOpCode::ADD:
    case TOpCode::SUB:
    case TOpCode::MUL:
    case TOpCode::DIV:
    case TOpCode::MOD:
    case TOpCode::MAX:
    case TOpCode::MIN:
    case TOpCode::AND:
    case TOpCode::OR:
    case TOpCode::XOR:
    case TOpCode::CMP:
    case TOpCode::TST:
        ExecTwoOperand(rec);
        return false;
    case TOpCode::SHL:
    case TOpCode::SHR: {
        TValue d = FetchOperand(b1, TRegister::A, 0, 0);
        const TValue s = FetchOperand(b2, TRegister::A, n, b3);
        const unsigned by = static_cast<unsigned>(s.I) & 31u;
        const auto u = static_cast<uint32_t>(d.I);
        d.I = static_cast<int32_t>(rec.OpCode == TOpCode::SHL ? u << by : u >> by);
        SetZ(d);
        PutReg(r1, d);
        return false;
    }
    case TOpCode::SWAP: {
        const TValue u = FetchOperand(b1, TRegister::A, 0, 0);
        const TValue w = FetchOperand(b2, TRegister::A, n, b3);
        StoreOperand(b2, TRegister::A, u, n, 0);
        PutReg(r1, w);
        return false;
    }
    case TOpCode::LDF: LoadFile(rec); return false;
    case TOpCode::STF: StoreFile(rec); return false;
    case TOpCode::ISF:
        A.I = A.S.empty() ? 0 : (platform::FileExists(FilePath(A.S.view(), TFileUse::Read)) ? -1 : 0);
        A.VType = TValueKind::Int;
        return false;
    case TOpCode::BLT: ExecBuiltin(b1); SetZ(A); return false;
    case TOpCode::XBLT: ExecXBuiltin(b1, b2, n, b3); SetZ(A); return false;
    case TOpCode::LIST: ExecList(b1, b2, b3, n); SetZ(A); return false;
    case TOpCode::HTTP: ExecHttp(b1, b2, n, b3); SetZ(A); return false;
    case TOpCode::WIN: ExecWin(b1, b2, n, b3); SetZ(A); return false;
    case TOpCode::FSTR: if (ExecFStr(b1, b2, b3, n)) SetZ(A); return false;
    case TOpCode::DGET: ExecDGet(rec); return false;
    case TOpCode::DSET: {
        TValue v = FetchOperand(b2, TRegister::A, n, b3);
        if (v.VType == TValueKind::Str) {
            // A text that is no number still reaches the host, with number 0.
            try {
                v.I = StrToValueInt(v.S.view());
            } catch (const platform::EConvertError&) {
                v.I = 0;
            }
            v.VType = TValueKind::Int;
        } else {
            ConvertValue(TValueKind::Str, v);
        }
        if (owner_ && owner_->OnPutData) owner_->OnPutData(b1, v);
        return false;
    }
    case TOpCode::DCTL: {
        int32_t answer = -1;
        if (owner_ && owner_->OnDataCtrl) {
            const TValue v = b1 == 2 ? EmptyValue : FetchOperand(b2, TRegister::A, n, b3);
            answer = owner_->OnDataCtrl(b1, v);
        }
        A = IntValue(answer);
        return false;
    }
    default: return false; // an unknown opcode is a NOP
    }
}

// ---- The run loop.

bool TExecManager::StopRequested() const
{
    return RunState == TRunState::rsEnded || RunState == TRunState::rsStopped;
}

inline void TExecManager::PumpPoint(platform::UIServices& ui)
{
    const bool due = pumpAsked_ || ui.PumpDue();
    pumpAsked_ = false;
    if (due) ui.Pump();
}

[[gnu::always_inline]] inline void TExecManager::PumpTick(platform::UIServices& ui)
{
    if (--pumpLeft_ == 0) [[unlikely]] {
        pumpLeft_ = pumpEvery_;
        PumpPoint(ui);
    }
}

bool TExecManager::PassPumpPoints(platform::UIServices& ui, uint64_t& left, uint64_t most)
{
    while (left <= most) {
        if (pumpAsked_) return false;
        if (ui.PumpDue()) {
            pumpAsked_ = true;
            return false;
        }
        left += pumpEvery_;
    }
    return true;
}

// Where the run goes after an instruction: false when the loop must return (a
// breakpoint, a step done, a stop or an end). Only an instruction that may jump can
// have moved the PC elsewhere than the next instruction.
template <bool MayJump>
inline bool TExecManager::AfterStep(int32_t address, int count, platform::UIServices& ui)
{
    // States that end the loop once the instruction is done.
    constexpr unsigned kEndStates = 1u << static_cast<unsigned>(TRunState::rsTrace) |
                                    1u << static_cast<unsigned>(TRunState::rsEnded) |
                                    1u << static_cast<unsigned>(TRunState::rsStopped);
    if constexpr (MayJump) {
        if (PC != address + 1 && (PC < 0 || PC >= count)) Fail("コードの範囲外のアドレスです: ", PC);
    }
    // Breakpoints and stepping look at where the run goes next.
    if (RunState != TRunState::rsRun || !breakAddrs_.empty() || !breakLines_.empty()) [[unlikely]] {
        if (!breakAddrs_.empty() && IsBreakAddr(PC)) {
            RunState = TRunState::rsBreak;
            return false;
        }
        const int32_t nextLine = std::as_const(code_).At(PC).Line;
        if (nextLine != LineNo) {
            if (RunState == TRunState::rsStep) return false;
            if (!breakLines_.empty() && IsBreakLine(nextLine)) {
                RunState = TRunState::rsBreak;
                return false;
            }
        }
    }
    PumpTick(ui);
    if (MayJump && PC == address) return false;
    return RunState == TRunState::rsRun || !(kEndStates >> static_cast<unsigned>(RunState) & 1u);
}

// ---- The decoded code.
//
// Each instruction gets a form, chosen by its opcode and operand modes, with its
// operands resolved: the value register, the register a slot counts from (a zero
// for a global), and the slot offset, immediate or jump target. Jump targets and
// global slots are checked here, once; a slot costs one unsigned compare when it
// runs. A form that meets a value it does not expect (a text where it adds numbers,
// a slot outside the stack) runs the instruction through the general step, which
// does exactly what it always does, errors included.
//
// The compiler's fixed shapes are fused into groups that run as one: a group looks
// at every slot and value its members touch first, and when one of them would not
// take its member's fast form it changes nothing and its members run one by one.
// A member may be a jump target: a jump there runs its single form.

namespace {

#define MORVA_ARITH(X) X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(MAX) X(MIN) X(AND) X(OR) X(XOR) X(CMP) X(TST)
// All but ADD and CMP, which decode a string constant operand too.
// The operations that end a pushed binary operation in one group.
#define MORVA_POP_OPS(X) X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(AND) X(OR) X(XOR) X(CMP) X(TST)
#define MORVA_ARITH_PLAIN(X) X(SUB) X(MUL) X(DIV) X(MOD) X(MAX) X(MIN) X(AND) X(OR) X(XOR) X(TST)

enum TForm : uint8_t {
    fGeneral,
    fLddImm, fLddSlot, fLddReg, // value register := operand; Z
    fLddStr,                    // value register := a decoded string constant; Z
    fLddNum,                    // number register (Base) := immediate; Z
    fStdSlot,                   // slot := value register
    fStepSlot,                  // an Int slot stepped by one (Cond 1: down); flags kept
    fBcc, fJmp,                 // a checked target other than itself
    fLdz,                       // value register := truth of a flag test
    fAddStr,                    // a text register += a decoded string constant
    fCmpStr,                    // a text register compared with a decoded string constant
    fPushReg, fPushImm, fPushSlot, fPushStr, // push a value register, immediate, slot, constant
    fPopReg, fPopSlot,          // value register or slot := pop
    fLength,                    // FSTR LENGTH of A
    fOneReg, fOneSlot,          // CLR, CLRS, NEG, ABS, NOT (INC, DEC) of Cond on a number
    fSwapReg,                   // two value registers exchanged
    fCall, fRet,                // a checked call target other than itself; a return
    fSave, fRest,               // a frame register (Base) saved with an immediate of locals; restored
    fPushNum, fPopNum,          // push a number register (Base); a number register (Num) := pop
    fLddNumReg, fLddNumVal, fLddNumSlot, // a number register := a number register, value register, slot; Z
    fNumImm, fNumReg, fNumVal,  // op (Cond) on a number register by an immediate, number register, Int value register
    fLea,                       // a value or number register := a slot's number; Z
    fTextOp,                    // FSTR of a sub-operation on the registers alone (no operand slot, no search hook)
    fPlainPattern,              // FSTR RCMP of a pattern that is plain text (Src): Z when A's text is it
    fListNext,                  // LIST EXPN: a loop's next element
    fBlink,                     // BFRP, BFRZ: a checked target other than itself (Cond 1: FRP)
    // op on a value register by an immediate, slot, value register, number register (Base).
#define MORVA_FORMS(op) f##op##Imm, f##op##Slot, f##op##Reg, f##op##Num,
    MORVA_ARITH(MORVA_FORMS)
#undef MORVA_FORMS
    fFormCount
};

// The groups, all on one value register R; a, b, c are slots or (b) an immediate.
#define MORVA_TESTS(X, P) X(P##ForImm) X(P##ForSlot) X(P##ForJmpImm) X(P##ForJmpSlot) X(P##WhileImm) X(P##WhileSlot)
enum TGroup : uint8_t {
    gNone,
    gLosAddImm, gLosAddSlot, gLosSubImm, gLosSubSlot, // LDD R,a; ADD|SUB R,b; STD R,c
#define MORVA_GROUP_NAME(name) g##name,
    // FOR test: LDD R,a; CMP R,b; Bcc (ForJmp: and the JMP after it).
    // WHILE test: LDD R,a; CMP R,b; LDZ cond,R; TST R,#; Bcc.
    MORVA_TESTS(MORVA_GROUP_NAME, )
    // A loop body's end: one or two slot steps and a JMP to a test group.
    MORVA_TESTS(MORVA_GROUP_NAME, Next1)
    MORVA_TESTS(MORVA_GROUP_NAME, Next2)
#undef MORVA_GROUP_NAME
    // An IF's test: CMP R,b; LDZ cond,R; TST R,#; Bcc, on numbers or texts.
    gCondImm, gCondSlot, gCondReg, gCondStr,
    gLoadPush, // LDD R,a; PUSH R
    gLddLen,   // LDD A,a; FSTR LENGTH
    // LDD R,a; op R,b on numbers.
#define MORVA_GROUP_NAME(name) gLdd##name##Imm, gLdd##name##Slot, gLdd##name##Reg,
    MORVA_POP_OPS(MORVA_GROUP_NAME)
#undef MORVA_GROUP_NAME
    // The end of a binary operation whose left side was pushed: LDD R2,R; POP R; op R,R2.
#define MORVA_GROUP_NAME(name) gPop##name,
    MORVA_POP_OPS(MORVA_GROUP_NAME)
#undef MORVA_GROUP_NAME
    // PUSH #n; LDD BPP,SPP; SUB BPP,#m; CALL f, and f's SAVE CPP,#k; after one to
    // five pushes before it (a register, immediate, constant or slot; or LDD R,a; op
    // R,b; PUSH R on numbers).
    gCall, gCall1, gCall2, gCall3, gCall4, gCall5,
    // REST CPP; RET, and the caller's SUB SPP,#m; POP BPP after its CALL and, when it
    // pushes or stores a register next, that; from LDD R,a before it, from STD R,c;
    // LDD R,a before it, or from STD R,c; JMP to LDD R,a; REST CPP; RET.
    gReturn, gReturnLoad, gReturnStore, gReturnJmp,
    // The same two from LDD R,a before the store: a value the routine returns as it is.
    gReturnLddStore, gReturnLddJmp,
    gLddCondStr, // LDD R,a; CMP R,'text'; LDZ cond,R; TST R,#; Bcc on a text
    gLddStd,     // LDD R,a; STD R,c: a value copied through R (a may count from a value register)
    gLddStdOver, // the same when the next instruction loads R afresh: R's copy is never seen
    gMovePop,    // LDD R2,R; POP R, as a call's last argument goes: R's value moves to R2
    // FSTR RCMP,'text'; Bcc, one to kPatternPairs times, each a pattern of plain text:
    // the labels of a CASE or an IN list tested on A.
    gPatterns,
    // CMP R,'text'; LDZ cond,R on Z alone; perhaps PUSH R; then a load that sets the
    // flags anew: the compare's order is never seen, the texts are only tested for
    // sameness (a truth in an AND or OR, or one pushed).
    gCmpLdzStr,
    gGroupCount
};
constexpr int kTestKinds = gWhileSlot - gForImm + 1;
constexpr int kPatternPairs = 16;
static_assert(gNext1ForImm == gForImm + kTestKinds && gNext2ForImm == gNext1ForImm + kTestKinds);
// The most instructions a group runs.
constexpr uint8_t GroupMost(uint8_t g)
{
    if (g == gLddCondStr) return 5;
    if (g == gLddStd || g == gLddStdOver || g == gMovePop) return 2;
    if ((g >= gCall && g <= gCall5) || g == gPatterns || g == gCmpLdzStr) return 0; // by its members, set when decoded
    if (g >= gReturn && g <= gReturnJmp) return static_cast<uint8_t>(g - gReturn + 5); // with the caller's push or store
    if (g == gReturnLddStore || g == gReturnLddJmp) return static_cast<uint8_t>(g - gReturnLddStore + 8);
    if (g >= gLosAddImm && g <= gLosSubSlot) return 3;
    if (g >= gPopADD) return 3;
    if (g >= gLoadPush) return 2; // and the loads with an operation
    if (g >= gCondImm) return 4;
    const int steps = g >= gNext2ForImm ? 3 : g >= gNext1ForImm ? 2 : 0; // with the JMP
    switch ((g - gForImm) % kTestKinds + gForImm) {
    case gForImm:
    case gForSlot: return static_cast<uint8_t>(steps + 3);
    case gForJmpImm:
    case gForJmpSlot: return static_cast<uint8_t>(steps + 4);
    default: return static_cast<uint8_t>(steps + 5);
    }
}
static_assert(GroupMost(gLosSubSlot) == 3 && GroupMost(gForJmpImm) == 4 && GroupMost(gNext1ForSlot) == 5 &&
              GroupMost(gNext2WhileSlot) == 8 && GroupMost(gCondStr) == 4 && GroupMost(gLddLen) == 2 &&
              GroupMost(gPopTST) == 3 && GroupMost(gReturnJmp) == 8 && GroupMost(gReturnLddJmp) == 9);
constexpr bool IsLosGroup(uint8_t g) { return g >= gLosAddImm && g <= gLosSubSlot; }
constexpr bool IsNextGroup(uint8_t g) { return g >= gNext1ForImm && g < gCondImm; }
// A call group's Frame: the routine's frame is made with the call; the first push is PUSH BPP.
constexpr uint8_t kMakesFrame = 1, kSavesBpp = 2;


// What a global slot counts from.
constexpr int32_t kNoBase = 0;

// Int, Bool and Pointer, the kinds the integer form of the arithmetic takes.
constexpr unsigned kIntLikeKinds = 1u << static_cast<unsigned>(TValueKind::Int) |
                                   1u << static_cast<unsigned>(TValueKind::Bool) |
                                   1u << static_cast<unsigned>(TValueKind::Pointer);
// By kind byte: a byte beyond the kinds is none of them.
constexpr std::array<bool, 256> kIntLikeByKind = [] {
    std::array<bool, 256> t{};
    for (unsigned k = 0; k < 32; ++k) t[k] = kIntLikeKinds >> k & 1u;
    return t;
}();
[[gnu::always_inline]] inline bool IntLike(const TValue& v) { return kIntLikeByKind[static_cast<uint8_t>(v.VType)]; }

// The FSTR sub-operations that work on the registers (and an operand slot) alone:
// no search hook that may call the pump, no jump, no change of the code.
constexpr bool RegisterTextOp(uint8_t sub)
{
    switch (static_cast<TFStrOp>(sub)) {
    case TFStrOp::STRP:
    case TFStrOp::RCPY:
    case TFStrOp::RCMP:
    case TFStrOp::RSTR:
    case TFStrOp::SCMP:
    case TFStrOp::WRPS:
    case TFStrOp::WDEL:
    case TFStrOp::FDEL:
    case TFStrOp::GREP: return false;
    default: return sub < kFStrOpCount;
    }
}

// A flag test decoded: bit Z | N << 1 of the mask says whether it holds then.
constexpr uint8_t CondMask(uint8_t code)
{
    uint8_t mask = 0;
    for (uint16_t flags = 0; flags < 4; ++flags)
        if (CondHolds(code, flags, false)) mask |= static_cast<uint8_t>(1u << flags);
    return mask;
}
[[gnu::always_inline]] inline bool FlagsHold(uint8_t mask, uint16_t ccr) { return mask >> (ccr & 3u) & 1u; }

// True when a flag test after a compare gives the same answer for both orders of
// unequal values (flags none and N; a compare never sets Z and N together): then a
// compare of texts need only say whether they are equal.
[[gnu::always_inline]] constexpr bool ZeroOnly(uint8_t mask) { return (mask & 1u) == (mask >> 2 & 1u); }
static_assert(ZeroOnly(CondMask(static_cast<uint8_t>(TCondCode::EQ))) &&
              ZeroOnly(CondMask(static_cast<uint8_t>(TCondCode::NE))) &&
              !ZeroOnly(CondMask(static_cast<uint8_t>(TCondCode::LT))) &&
              !ZeroOnly(CondMask(static_cast<uint8_t>(TCondCode::GE))));


// The flags of CMP x, y on integers.
[[gnu::always_inline]] inline uint16_t CompareFlags(int64_t x, int64_t y)
{
    return static_cast<uint16_t>((Wrap(x - y) == 0 ? kFlagZ : 0) | (x < y ? kFlagN : 0));
}

// The text form of ADD on a Str register: the source's text appended in place (an
// integer's as its decimal digits, as ConvertValue writes them); Z from the text.
[[gnu::always_inline]] inline void AppendNumber(TValue& d, int32_t n, uint16_t& ccr)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    d.S += std::string_view(digits, static_cast<size_t>(end - digits));
    ccr = d.S.empty() ? kFlagZ : 0;
}
// The most bytes an integer's digits take.
constexpr size_t kMaxDigits = 11;
// True when appending s to d stays within the text limit; past it the general step
// ends the run with its error.
[[gnu::always_inline]] inline bool FitsAppend(const TValue& d, const TValue& s)
{
    return d.S.size() + (IntLike(s) ? kMaxDigits : s.S.size()) <= kTextMaxBytes;
}
[[gnu::always_inline]] inline void AppendText(TValue& d, const TValue& s, uint16_t& ccr)
{
    if (IntLike(s)) return AppendNumber(d, s.I, ccr);
    d.S += s.S.view();
    ccr = d.S.empty() ? kFlagZ : 0;
}

// A one-operand instruction on a value that is no text (a text is read as a
// number by the general step); false for a text. Z from the result but for INC
// and DEC.
[[gnu::always_inline]] inline bool OneOperand(TValue& v, uint8_t code, uint16_t& ccr)
{
    const auto op = static_cast<TOpCode>(code);
    if (op == TOpCode::CLRS) {
        v = StrValue(std::string());
        ccr = kFlagZ;
        return true;
    }
    if (v.VType == TValueKind::Str) return false;
    v.VType = TValueKind::Int;
    const int64_t x = v.I;
    switch (op) {
    case TOpCode::CLR: v.I = 0; break;
    case TOpCode::INC: v.I = Wrap(x + 1); return true;
    case TOpCode::DEC: v.I = Wrap(x - 1); return true;
    case TOpCode::NEG: v.I = Wrap(-x); break;
    case TOpCode::ABS: v.I = x < 0 ? Wrap(-x) : v.I; break;
    default: v.I = ~v.I; break; // NOT
    }
    ccr = v.I == 0 ? kFlagZ : 0;
    return true;
}

// A value's kind, flag and number lie side by side after its text: with no text
// held they are set and copied as one word. A test of a field reads that field.
constexpr size_t kTailAt = offsetof(TValue, VType);
static_assert(offsetof(TValue, B) == kTailAt + 1 && offsetof(TValue, I) == kTailAt + 4 &&
              sizeof(TValue) == kTailAt + 8);
[[gnu::always_inline]] inline void SetTail(TValue& v, uint64_t w)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + kTailAt, &w, sizeof w);
}
// The tail as one word, for a copy of it whole.
[[gnu::always_inline]] inline uint64_t TailOf(const TValue& v)
{
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&v) + kTailAt, sizeof w);
    return w;
}
// The tail of Int n.
[[gnu::always_inline]] inline uint64_t IntTail(int32_t n)
{
    // Made in a register: a word read back after narrower stores would wait for them.
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<uint64_t>(static_cast<uint32_t>(n)) << 32 | static_cast<uint8_t>(TValueKind::Int);
    const struct {
        TValueKind VType;
        bool B;
        uint16_t Gap;
        int32_t I;
    } t{TValueKind::Int, false, 0, n};
    static_assert(sizeof t == sizeof(uint64_t));
    uint64_t w;
    std::memcpy(&w, &t, sizeof w);
    return w;
}
// Neither holds a buffer: both are looked at, with no branch between.
[[gnu::always_inline]] inline bool NoBuffers(const TValue& a, const TValue& b)
{
    return !(static_cast<unsigned>(a.S.HasBuffer()) | static_cast<unsigned>(b.S.HasBuffer()));
}

// to := EmptyValue, inlined into the loop.
[[gnu::always_inline]] inline void Clear(TValue& to)
{
    if (to.S.HasBuffer()) to.S.clear();
    SetTail(to, 0);
}

// v := Int -1 when truth holds, else Int 0; the two words are constants.
[[gnu::always_inline]] inline void SetTruth(TValue& v, bool truth)
{
    if (v.S.HasBuffer()) v.S.clear();
    SetTail(v, truth ? IntTail(-1) : IntTail(0));
}

// v := Int n, inlined into the loop.
[[gnu::always_inline]] inline void SetInt(TValue& v, int32_t n)
{
    if (v.S.HasBuffer()) v.S.clear();
    SetTail(v, IntTail(n));
}

// to := std::move(from), inlined into the loop.
[[gnu::always_inline]] inline void Move(TValue& to, TValue& from)
{
    if (NoBuffers(to, from)) [[likely]] {
        SetTail(to, TailOf(from));
    } else {
        to = std::move(from);
    }
}

// to := from; when neither holds a text buffer no reference count is touched.
[[gnu::always_inline]] inline void Copy(TValue& to, const TValue& from)
{
    if (NoBuffers(to, from)) [[likely]] {
        SetTail(to, TailOf(from));
    } else {
        to = from;
    }
}

// The same where a text is the likely value: the text is shared in place, its count held.
[[gnu::always_inline]] inline void CopyText(TValue& to, const TValue& from)
{
    if (!NoBuffers(to, from)) to.S = from.S;
    to.VType = from.VType;
    to.B = from.B;
    to.I = from.I;
}

} // namespace

namespace {

template <typename T>
[[gnu::always_inline]] inline T Word(const char* p)
{
    T w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// a == b, short texts word by word: two words that may overlap cover 1 to 16 bytes.
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        return Word<uint64_t>(p) == Word<uint64_t>(q) && Word<uint64_t>(p + n - 8) == Word<uint64_t>(q + n - 8);
    }
    if (n >= 4) return Word<uint32_t>(p) == Word<uint32_t>(q) && Word<uint32_t>(p + n - 4) == Word<uint32_t>(q + n - 4);
    if (n >= 2) return Word<uint16_t>(p) == Word<uint16_t>(q) && p[n - 1] == q[n - 1];
    return n == 0 || *p == *q;
}

// True when the kept pair is a, b.
[[gnu::always_inline]] inline bool SamePair(const std::string& x, const std::string& y, std::string_view a,
                                            std::string_view b)
{
    return SameBytes(x, a) && SameBytes(y, b);
}

} // namespace

// The locale's order of two texts. The same bytes are the same text, whose order is
// 0. A loop compares the same few texts again and again: the last pairs and their
// orders are kept (an entry never filled holds two empty texts, which are equal),
// looked up from the one after the one found last, so that pairs taken in turn are
// found first.
int TExecManager::CompareText(std::string_view a, std::string_view b)
{
    if (SameBytes(a, b)) return 0;
    if (a.size() + b.size() > kOrderKeptBytes) return platform::CompareLocale(a, b);
    constexpr unsigned kept = std::tuple_size_v<decltype(orders_)>;
    static_assert((kept & (kept - 1)) == 0);
    const unsigned filled = std::min(nextOrder_, kept);
    for (unsigned k = 1; k <= filled; ++k) {
        const unsigned at = (lastOrder_ + k) % filled;
        const TOrder& o = orders_[at];
        if (SamePair(o.A, o.B, a, b)) {
            orders_[lastOrder_].Next = at;
            lastOrder_ = at;
            return o.Order;
        }
    }
    const unsigned at = nextOrder_++ & (kept - 1);
    if (nextOrder_ == 2 * kept) nextOrder_ = kept; // all filled: the count stays past them
    TOrder& o = orders_[at];
    o.Order = platform::CompareLocale(a, b);
    o.A.assign(a);
    o.B.assign(b);
    orders_[lastOrder_].Next = at;
    lastOrder_ = at;
    return o.Order;
}

// The flags of CMP on two texts: the locale's order, as the general step compares.
inline uint16_t TExecManager::CompareTextFlags(std::string_view a, std::string_view b)
{
    if (SameBytes(a, b)) return kFlagZ;
    // The pair compared last, then the one that followed it last time (pairs taken in turn).
    const TOrder& last = orders_[lastOrder_];
    int c;
    if (SamePair(last.A, last.B, a, b)) {
        c = last.Order;
    } else if (const TOrder& next = orders_[last.Next]; SamePair(next.A, next.B, a, b)) {
        lastOrder_ = last.Next;
        c = next.Order;
    } else {
        c = CompareText(a, b);
    }
    return static_cast<uint16_t>((c == 0 ? kFlagZ : 0) | (c < 0 ? kFlagN : 0));
}

template <TOpCode Op>
inline void TExecManager::ArithInt(int32_t& d, int64_t y)
{
    const int64_t x = d;
    int32_t r = d;
    uint16_t nflag = 0;
    if constexpr (Op == TOpCode::ADD) r = Wrap(x + y);
    else if constexpr (Op == TOpCode::SUB || Op == TOpCode::CMP) {
        if (x < y) nflag = kFlagN;
        r = Wrap(x - y);
    } else if constexpr (Op == TOpCode::MUL) r = Wrap(x * y);
    else if constexpr (Op == TOpCode::DIV) {
        if (y != 0) r = Wrap(x / y);
    } else if constexpr (Op == TOpCode::MOD) {
        if (y != 0) r = Wrap(x % y);
    } else if constexpr (Op == TOpCode::AND) r = static_cast<int32_t>(x & y);
    else if constexpr (Op == TOpCode::OR) r = static_cast<int32_t>(x | y);
    else if constexpr (Op == TOpCode::XOR) r = static_cast<int32_t>(x ^ y);
    CCR = static_cast<uint16_t>((r == 0 ? kFlagZ : 0) | nflag);
    if constexpr (Op != TOpCode::CMP && Op != TOpCode::TST) d = r;
}

inline void TExecManager::NumArith(uint8_t code, int32_t& d, int64_t y)
{
    switch (static_cast<TOpCode>(code)) {
#define MORVA_NUM_CASE(name)                                                                               \
    case TOpCode::name: ArithInt<TOpCode::name>(d, y); return;
        MORVA_POP_OPS(MORVA_NUM_CASE)
#undef MORVA_NUM_CASE
    case TOpCode::MAX:
    case TOpCode::MIN: {
        const bool wins = static_cast<TOpCode>(code) == TOpCode::MAX ? d < y : d > y;
        if (wins) d = static_cast<int32_t>(y);
        CCR = d == 0 ? kFlagZ : 0;
        return;
    }
    default: return;
    }
}

template <TOpCode Op>
inline void TExecManager::MaxMin(TValue& d, const TValue* s, int32_t y)
{
    const bool wins = Op == TOpCode::MAX ? d.I < y : d.I > y;
    if (wins) {
        if (s) {
            Copy(d, *s);
        } else {
            SetInt(d, y);
        }
    }
    CCR = d.I == 0 ? kFlagZ : 0;
}

bool TExecManager::DecodeConst(TFastOp& op, TAddrMode mode, int32_t index)
{
    if (index < 0 || index >= symbols_->StringCount()) return false;
    const std::string& text = symbols_->GetString(index);
    if (mode == TAddrMode::XStr && text.find('%') != std::string::npos) return false;
    op.K = static_cast<int32_t>(consts_.size());
    consts_.push_back(StrValue(mode == TAddrMode::XStr ? ExpandVars(text) : text));
    return true;
}

const int32_t* TExecManager::BaseRegister(TRegister reg) const
{
    switch (reg) {
    case TRegister::A: return &A.I;
    case TRegister::B: return &B.I;
    case TRegister::C: return &C.I;
    case TRegister::IX: return &IX;
    case TRegister::IY: return &IY;
    case TRegister::SPP: return &SPP;
    case TRegister::CPP: return &CPP;
    case TRegister::BPP: return &BPP;
    case TRegister::FPP: return &FPP;
    default: return nullptr;
    }
}

int32_t* TExecManager::NumberRegister(uint8_t modeByte)
{
    if (ModeOf(modeByte) != TAddrMode::Reg) return nullptr;
    switch (RegOf(modeByte)) {
    case TRegister::IX: return &IX;
    case TRegister::IY: return &IY;
    case TRegister::SPP: return &SPP;
    case TRegister::CPP: return &CPP;
    case TRegister::BPP: return &BPP;
    case TRegister::FPP: return &FPP;
    default: return nullptr;
    }
}

inline int32_t TExecManager::DecodedGlobals() const
{
    return static_cast<int32_t>(std::clamp<int64_t>(GlobalSize, 0, static_cast<int64_t>(slots_)));
}

TExecManager::TFastOp TExecManager::DecodeOne(const TCodeRec& rec, int32_t address, int count, int32_t globals)
{
    TFastOp op;
    const uint8_t b1 = rec.Opr1, b2 = rec.Opr2;
    const int32_t n = rec.Operand;
    TValue* reg = ValueReg(b1);
    // A slot operand: a global, or a register plus n. The step of the increment
    // byte is taken by the general step only; LDD reads its operand without it.
    auto slot = [&](uint8_t modeByte, bool stepIgnored) {
        switch (ModeOf(modeByte)) {
        case TAddrMode::Abs:
            if (n < 0 || n >= globals) return false;
            op.Base = &kNoBase;
            return true;
        case TAddrMode::RegOfs:
            if (rec.IncMode && !stepIgnored) return false;
            op.Base = BaseRegister(RegOf(modeByte));
            return op.Base != nullptr;
        default: return false;
        }
    };
    const TAddrMode mode = ModeOf(b2);
    // A value register source the instruction reads without stepping it.
    TValue* srcReg = rec.IncMode ? nullptr : ValueReg(b2);
    // The number register the instruction writes, and one it reads without stepping it.
    int32_t* num = NumberRegister(b1);
    int32_t* srcNum = rec.IncMode ? nullptr : NumberRegister(b2);
    // A two-operand instruction on a number register.
    auto numForm = [&] {
        if (!num) return fGeneral;
        op.Num = num;
        op.Cond = static_cast<uint8_t>(rec.OpCode);
        if (mode == TAddrMode::Imm) return fNumImm;
        if (srcNum) {
            op.Base = srcNum;
            return fNumReg;
        }
        if (srcReg) {
            op.Src = srcReg;
            return fNumVal;
        }
        return fGeneral;
    };
    auto form = [&](TForm imm, TForm slotForm, TForm regForm, TForm numSrcForm) {
        if (!reg) return numForm();
        if (mode == TAddrMode::Imm) return imm;
        if (srcReg) {
            op.Src = srcReg;
            return regForm;
        }
        if (srcNum) {
            op.Base = srcNum;
            return numSrcForm;
        }
        return slot(b2, false) ? slotForm : fGeneral;
    };
    const bool constant = mode == TAddrMode::Str || mode == TAddrMode::XStr;
    op.Reg = reg;
    op.K = n;
    const bool flagTest = b1 <= static_cast<uint8_t>(TCondCode::LE);
    switch (rec.OpCode) {
    case TOpCode::LDD:
        if (!reg) {
            // A number register loaded with an immediate, a register or a slot's number.
            if (!num) break;
            op.Num = num;
            if (mode == TAddrMode::Imm) op.Form = fLddNum;
            else if (NumberRegister(b2)) op.Form = fLddNumReg, op.Base = NumberRegister(b2);
            else if (ValueReg(b2)) op.Form = fLddNumVal, op.Src = ValueReg(b2);
            else if (slot(b2, true)) op.Form = fLddNumSlot;
            break;
        }
        if (mode == TAddrMode::Reg && ValueReg(b2)) {
            op.Form = fLddReg;
            op.Cond = static_cast<uint8_t>(RegOf(b2));
        } else if (mode == TAddrMode::Imm) {
            op.Form = fLddImm;
        } else if (constant) {
            if (DecodeConst(op, mode, n)) op.Form = fLddStr;
        } else if (slot(b2, true)) {
            op.Form = fLddSlot;
        }
        break;
    case TOpCode::STD:
        if (reg && slot(b2, false)) op.Form = fStdSlot;
        break;
    case TOpCode::INC:
    case TOpCode::DEC:
        if (!rec.IncMode && reg) {
            op.Form = fOneReg;
            op.Cond = static_cast<uint8_t>(rec.OpCode);
        } else if (!rec.IncMode && slot(b1, false)) {
            op.Form = fStepSlot;
            op.Cond = rec.OpCode == TOpCode::DEC ? 1 : 0;
        }
        break;
    case TOpCode::BCC:
    case TOpCode::JMP:
        if (n >= 0 && n < count && n != address && (rec.OpCode == TOpCode::JMP || flagTest)) {
            op.Form = rec.OpCode == TOpCode::JMP ? fJmp : fBcc;
            op.Cond = CondMask(b1);
        } else if (n >= 0 && n < count && n != address &&
                   (b1 == static_cast<uint8_t>(TCondCode::FRP) || b1 == static_cast<uint8_t>(TCondCode::FRZ))) {
            op.Form = fBlink;
            op.Cond = b1 == static_cast<uint8_t>(TCondCode::FRP) ? 1 : 0;
        }
        break;
    case TOpCode::LDZ:
        if (flagTest && static_cast<unsigned>(RegOf(b2)) < std::size(kValueRegs)) {
            op.Form = fLdz;
            op.Cond = CondMask(b1);
            op.Reg = &(this->*kValueRegs[static_cast<unsigned>(RegOf(b2))]);
        }
        break;
    case TOpCode::PUSH: {
        // The address flag pushes a slot number: the general step's.
        const TAddrMode m = ModeOf(b1);
        if (m == TAddrMode::Imm) op.Form = fPushImm;
        else if (m == TAddrMode::Str || m == TAddrMode::XStr) op.Form = DecodeConst(op, m, n) ? fPushStr : fGeneral;
        else if (HasAddressFlag(b1)) break;
        else if (reg) op.Form = fPushReg;
        else if (num) op.Form = fPushNum, op.Base = num;
        else if (slot(b1, true)) op.Form = fPushSlot;
        break;
    }
    case TOpCode::POP:
        if (reg) op.Form = fPopReg;
        else if (num) op.Form = fPopNum, op.Num = num;
        else if (slot(b1, true)) op.Form = fPopSlot;
        break;
    case TOpCode::CALL:
        if (n >= 0 && n < count && n != address) op.Form = fCall;
        break;
    case TOpCode::RET: op.Form = fRet; break;
    case TOpCode::SAVE:
    case TOpCode::REST: {
        // A number register other than SPP: the general step takes the others.
        const TRegister r = RegOf(b1);
        if (ModeOf(b1) != TAddrMode::Reg || reg || r == TRegister::SPP || !BaseRegister(r)) break;
        if (rec.OpCode == TOpCode::SAVE && mode != TAddrMode::Imm) break;
        op.Form = rec.OpCode == TOpCode::SAVE ? fSave : fRest;
        op.Base = BaseRegister(r);
        break;
    }
    case TOpCode::LEA:
        // A slot's number: a global's, or a register plus n.
        if ((reg || num) && slot(b2, false)) {
            op.Form = fLea;
            op.Num = num;
        }
        break;
    case TOpCode::SWAP:
        if (reg && srcReg) {
            op.Form = fSwapReg;
            op.Src = srcReg;
        }
        break;
    case TOpCode::CLR:
    case TOpCode::CLRS:
    case TOpCode::NEG:
    case TOpCode::ABS:
    case TOpCode::NOT:
        if (rec.IncMode) break;
        op.Cond = static_cast<uint8_t>(rec.OpCode);
        if (reg) op.Form = fOneReg;
        else if (slot(b1, false)) op.Form = fOneSlot;
        break;
    case TOpCode::FSTR:
        if (b1 == static_cast<uint8_t>(TFStrOp::LENG)) op.Form = fLength;
        else if (RegisterTextOp(b1)) op.Form = fTextOp;
        else if (b1 == static_cast<uint8_t>(TFStrOp::RCMP) && n >= 0 && n < symbols_->StringCount()) {
            if (const auto literal = TRegMatcher::Literal(symbols_->GetString(n))) {
                op.K = static_cast<int32_t>(consts_.size());
                consts_.push_back(StrValue(std::string(*literal)));
                op.Form = fPlainPattern;
            }
        }
        break;
    case TOpCode::LIST:
        if (b1 == static_cast<uint8_t>(TListOp::EXPN)) op.Form = fListNext;
        break;
#define MORVA_DECODE(name)                                                                                 \
    case TOpCode::name: op.Form = form(f##name##Imm, f##name##Slot, f##name##Reg, f##name##Num); break;
    case TOpCode::ADD:
    case TOpCode::CMP:
        if (reg && constant) {
            if (DecodeConst(op, mode, n)) op.Form = rec.OpCode == TOpCode::ADD ? fAddStr : fCmpStr;
        } else {
            op.Form = rec.OpCode == TOpCode::ADD ? form(fADDImm, fADDSlot, fADDReg, fADDNum)
                                                 : form(fCMPImm, fCMPSlot, fCMPReg, fCMPNum);
        }
        break;
        MORVA_ARITH_PLAIN(MORVA_DECODE)
#undef MORVA_DECODE
    default: break;
    }
    if (op.Form == fGeneral) op = TFastOp{};
    op.Line = rec.Line;
    return op;
}

// True when the members fast_[i] on can form a group: all work on one value register
// (jumps and slot steps on none), and no slot counts from a value register, which a
// member may change.
bool TExecManager::GroupFits(int i, int members) const
{
    const TFastOp& first = fast_[static_cast<size_t>(i)];
    for (int k = 0; k < members; ++k) {
        const TFastOp& m = fast_[static_cast<size_t>(i + k)];
        if (m.Base == &A.I || m.Base == &B.I || m.Base == &C.I) return false;
        const uint8_t f = m.Form;
        if (f != fBcc && f != fJmp && f != fStepSlot && m.Reg != first.Reg) return false;
    }
    return true;
}

// The group that starts at fast_[i], gNone when none does. No member is the code's
// final instruction, all work on one value register, and no slot counts from a
// value register (which a member may change).
uint8_t TExecManager::GroupAt(int i, int count) const
{
    auto at = [&](int k) { return i + k < count - 1 ? fast_[static_cast<size_t>(i + k)].Form : uint8_t{fGeneral}; };
    auto op = [&](int k) -> const TFastOp& { return fast_[static_cast<size_t>(i + k)]; };
    auto fits = [&](int members) { return GroupFits(i, members); };
    const uint8_t f0 = at(0), f1 = at(1);
    if (const uint8_t g = FrameGroupAt(i, count); g != gNone) return g;
    if (f0 == fPlainPattern && f1 == fBcc) return gPatterns;
    if (f0 == fCmpStr && f1 == fLdz && op(1).Reg == op(0).Reg && ZeroOnly(op(1).Cond) && op(0).Src &&
        op(0).Src->VType == TValueKind::Str) {
        const int x = at(2) == fPushReg && op(2).Reg == op(0).Reg ? 3 : 2;
        const uint8_t load = at(x);
        const TFastOp& m = op(x);
        const bool still = m.Base != &SPP && m.Base != &A.I && m.Base != &B.I && m.Base != &C.I;
        if ((load == fLddSlot && still) || load == fLddImm || (load == fLddReg && m.Cond < std::size(kValueRegs)))
            return gCmpLdzStr;
    }
    if (f1 == fLdz && at(2) == fTSTImm && at(3) == fBcc && fits(4)) {
        switch (f0) {
        case fCMPImm: return gCondImm;
        case fCMPSlot: return gCondSlot;
        case fCMPReg: return gCondReg;
        case fCmpStr: return gCondStr;
        default: break;
        }
    }
    if (f0 == fStepSlot) {
        const int steps = f1 == fStepSlot ? 2 : 1;
        if (at(steps) != fJmp || !fits(steps)) return gNone;
        const uint8_t test = fast_[static_cast<size_t>(op(steps).K)].Fused;
        if (test < gForImm || test > gWhileSlot) return gNone;
        return static_cast<uint8_t>(test + (steps == 1 ? gNext1ForImm : gNext2ForImm) - gForImm);
    }
    if (f0 == fLddReg && f1 == fPopReg && op(0).Reg != op(1).Reg &&
        &(this->*kValueRegs[op(0).Cond]) == op(1).Reg && op(2).Reg == op(1).Reg && op(2).Src == op(0).Reg) {
        switch (at(2)) {
#define MORVA_POP_GROUP(name)                                                                              \
    case f##name##Reg: return gPop##name;
            MORVA_POP_OPS(MORVA_POP_GROUP)
#undef MORVA_POP_GROUP
        default: break;
        }
    }
    if (f0 == fLddReg && f1 == fPopReg && op(0).Reg != op(1).Reg && &(this->*kValueRegs[op(0).Cond]) == op(1).Reg)
        return gMovePop;
    if (f0 != fLddSlot) return gNone;
    if (const uint8_t g = LddGroupAt(i, count); g != gNone) return g;
    if (!fits(2)) return gNone;
    switch (f1) {
#define MORVA_LDD_OP_GROUP(name)                                                                           \
    case f##name##Imm: return gLdd##name##Imm;                                                             \
    case f##name##Slot: return gLdd##name##Slot;                                                           \
    case f##name##Reg: return gLdd##name##Reg;
        MORVA_POP_OPS(MORVA_LDD_OP_GROUP)
#undef MORVA_LDD_OP_GROUP
    default: return gNone;
    }
}

// The call and return groups that start at fast_[i].
uint8_t TExecManager::FrameGroupAt(int i, int count) const
{
    auto form = [&](int k) { return k < count - 1 ? fast_[static_cast<size_t>(k)].Form : uint8_t{fGeneral}; };
    auto op = [&](int k) -> const TFastOp& { return fast_[static_cast<size_t>(k)]; };
    // A slot that neither the pushes nor a load move: none counted from SPP or a value register.
    auto still = [&](int k) {
        const int32_t* b = op(k).Base;
        return b != &SPP && b != &A.I && b != &B.I && b != &C.I;
    };
    auto argument = [&](int k) {
        const uint8_t f = form(k);
        return f == fPushReg || f == fPushImm || f == fPushStr || f == fPushNum || (f == fPushSlot && still(k));
    };
    auto callAt = [&](int k) {
        return form(k) == fPushImm && form(k + 1) == fLddNumReg && form(k + 2) == fNumImm && form(k + 3) == fCall &&
               op(k + 1).Num == &BPP && op(k + 1).Base == &SPP && op(k + 2).Num == &BPP &&
               op(k + 2).Cond == static_cast<uint8_t>(TOpCode::SUB) && op(k + 3).K < count - 1;
    };
    // LDD R,a; op R,b; PUSH R: an argument worked out on numbers, none of its slots moved.
    auto worked = [&](int k) {
        const uint8_t f = form(k), g = form(k + 1);
        const bool load = f == fLddImm || (f == fLddSlot && still(k));
        const bool number = (g >= fADDImm && g < fMAXImm) || (g >= fANDImm && g < fCMPImm);
        const int kind = (g - fADDImm) % 4; // Imm, Slot, Reg, Num
        return load && number && (kind == 0 || (kind == 1 && still(k + 1))) && op(k + 1).Reg == op(k).Reg &&
               form(k + 2) == fPushReg && op(k + 2).Reg == op(k).Reg;
    };
    for (int p = 0, k = i; p <= gCall5 - gCall; ++p) {
        if (callAt(k)) return static_cast<uint8_t>(gCall + p);
        if (argument(k)) ++k;
        else if (worked(k)) k += 3;
        else break;
    }
    auto returnAt = [&](int k) { return form(k) == fRest && op(k).Base == &CPP && form(k + 1) == fRet; };
    auto loadAt = [&](int k) { return form(k) == fLddSlot && still(k) && returnAt(k + 1); };
    if (returnAt(i)) return gReturn;
    if (loadAt(i)) return gReturnLoad;
    // LDD R,a; STD R,c: a slot's value stored as the result.
    const bool lead = form(i) == fLddSlot && still(i) && form(i + 1) == fStdSlot && op(i + 1).Reg == op(i).Reg;
    const int at = lead ? i + 1 : i;
    if (form(at) != fStdSlot || !still(at)) return gNone;
    if (loadAt(at + 1)) return lead ? gReturnLddStore : gReturnStore;
    if (form(at + 1) == fJmp && loadAt(op(at + 1).K)) return lead ? gReturnLddJmp : gReturnJmp;
    return gNone;
}

// The groups of the fixed shapes that start with LDD R,slot at fast_[i].
uint8_t TExecManager::LddGroupAt(int i, int count) const
{
    auto at = [&](int k) { return i + k < count - 1 ? fast_[static_cast<size_t>(i + k)].Form : uint8_t{fGeneral}; };
    auto op = [&](int k) -> const TFastOp& { return fast_[static_cast<size_t>(i + k)]; };
    auto fits = [&](int members) { return GroupFits(i, members); };
    const uint8_t f1 = at(1);
    if (f1 == fLength) return op(0).Reg == &A && op(0).Base != &A.I && op(0).Base != &B.I && op(0).Base != &C.I ? gLddLen : gNone;
    switch (f1) {
    case fPushReg: return fits(2) ? gLoadPush : gNone;
    case fADDImm:
    case fADDSlot:
    case fSUBImm:
    case fSUBSlot: {
        if (at(2) != fStdSlot || !fits(3)) return gNone;
        const bool sub = f1 == fSUBImm || f1 == fSUBSlot, imm = f1 == fADDImm || f1 == fSUBImm;
        return sub ? (imm ? gLosSubImm : gLosSubSlot) : (imm ? gLosAddImm : gLosAddSlot);
    }
    case fCMPImm:
    case fCMPSlot: {
        const bool imm = f1 == fCMPImm;
        if (at(2) == fBcc) {
            if (at(3) == fJmp && fits(4)) return imm ? gForJmpImm : gForJmpSlot;
            return fits(3) ? (imm ? gForImm : gForSlot) : gNone;
        }
        if (at(2) == fLdz && at(3) == fTSTImm && at(4) == fBcc && fits(5)) return imm ? gWhileImm : gWhileSlot;
        return gNone;
    }
    case fCmpStr: return at(2) == fLdz && at(3) == fTSTImm && at(4) == fBcc && fits(5) ? gLddCondStr : gNone;
    case fStdSlot: {
        // The load's slot is found before R changes; the store's must not count from R.
        auto fromValue = [&](const int32_t* base) { return base == &A.I || base == &B.I || base == &C.I; };
        if (op(1).Reg != op(0).Reg || fromValue(op(1).Base)) return gNone;
        // A store that starts a return's group is left to it.
        if (FrameGroupAt(i + 1, count) != gNone) return gNone;
        // A load of R that reads neither R nor a slot counted from it, and never goes to
        // the general step (a slot is looked at when the group runs).
        const uint8_t next = at(2);
        const bool over = (next == fLddImm || next == fLddStr || (next == fLddSlot && !fromValue(op(2).Base))) &&
                          op(2).Reg == op(0).Reg;
        return over ? gLddStdOver : gLddStd;
    }
    default: return gNone;
    }
}

// ---- Runs.

namespace {

// The micro-operations of a run on its values v: D := the operation on X and Y (or
// the immediate K); a load reads the slot v[X] + K; a branch leaves by exit D
// when its flags hold under Mask.
enum : uint8_t {
    rEnd, rBr0, rBrZ, rBrCmp, rBrCmpK, rLoad, rLea, rLdz0, rLdzZ, rLdzCmp, rLdzCmpK, rNeg, rAbs, rNot, rInc, rDec,
    rADD, rADDK, rSUB, rSUBK, rMUL, rMULK, rDIV, rDIVK, rMOD, rMODK, rMAX, rMAXK, rMIN, rMINK,
    rAND, rANDK, rOR, rORK, rXOR, rXORK, rCodeCount
};
// The two-operand instructions by their place in MORVA_ARITH.
constexpr TOpCode kArithOps[] = {TOpCode::ADD, TOpCode::SUB, TOpCode::MUL, TOpCode::DIV, TOpCode::MOD, TOpCode::MAX,
                                 TOpCode::MIN, TOpCode::AND, TOpCode::OR,  TOpCode::XOR, TOpCode::CMP, TOpCode::TST};
static_assert(fTSTNum - fADDImm + 1 == 4 * std::size(kArithOps));
// The micro-operation of an arithmetic instruction (not CMP or TST), on a value or an immediate.
constexpr uint8_t RunArith(TOpCode op, bool imm)
{
    uint8_t code = rADD;
    switch (op) {
    case TOpCode::SUB: code = rSUB; break;
    case TOpCode::MUL: code = rMUL; break;
    case TOpCode::DIV: code = rDIV; break;
    case TOpCode::MOD: code = rMOD; break;
    case TOpCode::MAX: code = rMAX; break;
    case TOpCode::MIN: code = rMIN; break;
    case TOpCode::AND: code = rAND; break;
    case TOpCode::OR: code = rOR; break;
    case TOpCode::XOR: code = rXOR; break;
    default: break;
    }
    return static_cast<uint8_t>(code + (imm ? 1 : 0));
}

// The operations on numbers, as the integer forms of the instructions do them.
[[gnu::always_inline]] inline int32_t RunEval(uint8_t code, int32_t x, int32_t b)
{
    const auto u = [](int32_t n) { return static_cast<uint32_t>(n); };
    const auto s = [](uint32_t n) { return static_cast<int32_t>(n); };
    switch (code & ~1u) {
    case rADD: return s(u(x) + u(b));
    case rSUB: return s(u(x) - u(b));
    case rMUL: return s(u(x) * u(b));
    case rDIV: return b != 0 ? Wrap(static_cast<int64_t>(x) / b) : x;
    case rMOD: return b != 0 ? Wrap(static_cast<int64_t>(x) % b) : x;
    case rMAX: return x < b ? b : x;
    case rMIN: return x > b ? b : x;
    case rAND: return x & b;
    case rOR: return x | b;
    case rXOR: return x ^ b;
    default: break;
    }
    switch (code) {
    case rNeg: return s(0u - u(x));
    case rAbs: return x < 0 ? s(0u - u(x)) : x;
    case rNot: return ~x;
    case rInc: return s(u(x) + 1u);
    case rDec: return s(u(x) - 1u);
    default: return x;
    }
}

// The flags of a compare of two numbers as a bit number of a flag test's mask:
// greater 0, equal Z (1), less N (2).
[[gnu::always_inline]] inline unsigned Order(int32_t x, int32_t y) { return x < y ? 2u : x == y ? 1u : 0u; }
static_assert(kFlagZ == 1 && kFlagN == 2);

// The groups a run does not start at: they fuse with what comes after them (a
// loop's test and end, a call, a return) or compare texts.
constexpr bool IsFrameGroup(uint8_t g) { return g >= gCall && g <= gReturnLddJmp; }
constexpr bool KeepsGroup(uint8_t g)
{
    return (g >= gForImm && g <= gWhileSlot) || IsNextGroup(g) || g == gCondSlot || g == gCondReg ||
           g == gCondStr || IsFrameGroup(g);
}
// Their instructions.
constexpr int GroupMembers(uint8_t g)
{
    if (g >= gCall && g <= gCall5) return 0; // by its members: TFastOp::Args + 4
    if (g == gReturnLoad) return 3;
    if (g == gReturnStore) return 4;
    if (g == gReturn || g == gReturnJmp) return 2;
    if (g == gReturnLddStore) return 5;
    if (g == gReturnLddJmp) return 3;
    if (g >= gCondImm && g <= gCondStr) return 4;
    if (g >= gNext2ForImm && g < gCondImm) return 3;
    if (g >= gNext1ForImm && g < gCondImm) return 2;
    switch (g) {
    case gForImm:
    case gForSlot: return 3;
    case gForJmpImm:
    case gForJmpSlot: return 4;
    default: return 5;
    }
}

} // namespace

int TExecManager::BuildRun(int i, int count, TRun& r, TRunParts& parts, int& span) const
{
    r = TRun{};
    parts = TRunParts{};
    r.Key = parts.Key;
    r.Num = parts.Num;
    r.Const = parts.Const;
    r.Apart = parts.Apart;
    r.Op = parts.Op;
    r.Exit = parts.Exit;
    span = 0;
    // What one way through the run has done so far.
    struct TPath {
        int reg[3] = {-1, -1, -1}; // the value each of A, B and C holds now; -1: as it came in
        bool written[3] = {};
        int cur[kRunKeys] = {};    // the value each slot holds now; -1: as it came in
        bool storedHere[kRunKeys] = {};
        int stack[kRunDepth] = {};
        int depth = 0, top = 0, n = 0, last = 0, p = 0, segments = 1;
        int segFrom[kRunSegments] = {}, segTo[kRunSegments] = {};
        TRunFlags flags;
    };
    // A branch's other way, still to be made: the branch and the way as it was there.
    struct TFork {
        int op = 0, to = 0;
        TPath path;
        int from = 0; // the way it branches off
    };
    std::vector<TFork> forks;
    TPath P;
    P.p = P.last = P.segFrom[0] = P.segTo[0] = i;
    bool isConst[kRunValues] = {};
    int32_t constOf[kRunValues] = {};
    int values = 0, length = 0;
    auto value = [&] { return values++; };
    auto constant = [&](int32_t c) {
        for (int q = 0; q < r.Consts; ++q)
            if (r.Const[q].N == c) return static_cast<int>(r.Const[q].Value);
        const int v = value();
        isConst[v] = true;
        constOf[v] = c;
        r.Const[r.Consts++] = TRunConst{static_cast<uint8_t>(v), c};
        return v;
    };
    auto regIndex = [&](const void* p) { return p == &A ? 0 : p == &B ? 1 : p == &C ? 2 : -1; };
    auto dynIndex = [&](const int32_t* base) { return base == &A.I ? 0 : base == &B.I ? 1 : base == &C.I ? 2 : -1; };
    auto fixed = [&](const int32_t* base) { return base && base != &SPP && dynIndex(base) < 0; };
    // A register's value as the run found it is one value for every way.
    int regIn[3] = {-1, -1, -1};
    auto regVal = [&](int k) {
        if (P.reg[k] < 0) {
            if (regIn[k] < 0) {
                regIn[k] = value();
                r.RegIn[r.RegIns++] = TRunPair{static_cast<uint8_t>(k), static_cast<uint8_t>(regIn[k])};
                r.RegState[k] = static_cast<int8_t>(regIn[k]);
            }
            P.reg[k] = regIn[k];
        }
        return P.reg[k];
    };
    auto setReg = [&](int k, int v) {
        P.reg[k] = v;
        P.written[k] = true;
    };
    // The ways made so far: each op's, and where each way branched off its parent.
    int pathOf[kRunOps] = {}, pathParent[kRunExits + 1] = {}, pathFork[kRunExits + 1] = {};
    int path = 0, paths = 1;
    auto emit = [&](uint8_t code, int d, int x, int y, int32_t k, uint8_t mask = 0) {
        pathOf[r.Ops] = path;
        r.Op[r.Ops++] = TRunOp{code, static_cast<uint8_t>(d), static_cast<uint8_t>(x), static_cast<uint8_t>(y), mask, k};
    };
    // An operation on values; on constants it is worked out now.
    int defOp[kRunValues]; // the op that works a value out; -1: none
    std::fill(std::begin(defOp), std::end(defOp), -1);
    auto make = [&](uint8_t code, int x, int y, int32_t k) {
        const bool imm = code >= rADD ? (code & 1u) != 0 : true;
        if (isConst[x] && (imm || isConst[y])) return constant(RunEval(code, constOf[x], imm ? k : constOf[y]));
        // NOT of a NOT and NEG of a NEG give the value back.
        if ((code == rNot || code == rNeg) && defOp[x] >= 0 && r.Op[defOp[x]].Code == code)
            return static_cast<int>(r.Op[defOp[x]].X);
        const int d = value();
        defOp[d] = r.Ops;
        emit(code, d, x, y, k);
        return d;
    };
    auto pair = [&](int a, int b) {
        for (int q = 0; q < r.Aparts; ++q)
            if ((r.Apart[q].A == a && r.Apart[q].B == b) || (r.Apart[q].A == b && r.Apart[q].B == a)) return;
        // Two slots counted from one register by different offsets are two slots.
        if (r.Key[a].Base == r.Key[b].Base && r.Key[a].K != r.Key[b].K) return;
        r.Apart[r.Aparts++] = TRunPair{static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    };
    // A slot's key of a kind: 0 the slot itself, 2 its length, 3 and 4 its compare with text.
    auto kindOf = [](const TRunKey& key) { return key.Check < 2 ? 0 : key.Check; };
    auto findKey = [&](const int32_t* base, int32_t k, int kind, const TValue* text = nullptr) {
        for (int q = 0; q < r.Keys; ++q)
            if (r.Key[q].Base == base && r.Key[q].K == k && kindOf(r.Key[q]) == kind && r.Key[q].Text == text)
                return q;
        return -1;
    };
    // LDD R,a at p, then CMP R,'text'; LDZ cond,R and perhaps TST R,#: the members
    // after the load, 0 when they are not there.
    auto comparesText = [&](int p) {
        if (p + 3 >= count) return 0;
        const TFastOp* m = &fast_[static_cast<size_t>(p)];
        if (m[1].Form != fCmpStr || m[2].Form != fLdz || m[1].Reg != m->Reg || m[2].Reg != m->Reg || !m[1].Src ||
            m[1].Src->VType != TValueKind::Str)
            return 0;
        return p + 4 < count && m[3].Form == fTSTImm && m[3].Reg == m->Reg ? 3 : 2;
    };
    int readValue[kRunKeys] = {}; // a slot's value as the run found it, one for every way
    // A slot the run names: apart from every slot it stores to, and, once stored
    // to, from every other slot it names.
    auto keyOf = [&](const int32_t* base, int32_t k, int kind, const TValue* text = nullptr) {
        if (const int q = findKey(base, k, kind, text); q >= 0) return q;
        const int q = r.Keys++;
        r.Key[q] = TRunKey{base, k, static_cast<uint8_t>(kind), 0, text};
        readValue[q] = -1;
        if (kind) r.Key[q].Value = static_cast<uint8_t>(value());
        for (TFork& fk : forks) fk.path.cur[q] = -1;
        P.cur[q] = -1;
        for (int o = 0; o < q; ++o)
            if (r.Stored >> o & 1u) pair(o, q);
        return q;
    };
    auto read = [&](const int32_t* base, int32_t k) {
        const int q = keyOf(base, k, 0);
        if (P.cur[q] < 0) {
            if (readValue[q] < 0) {
                r.Key[q].Check = 1;
                r.Key[q].Value = static_cast<uint8_t>(readValue[q] = value());
            }
            P.cur[q] = readValue[q];
        }
        return P.cur[q];
    };
    auto store = [&](const int32_t* base, int32_t k, int v) {
        const int q = keyOf(base, k, 0);
        if (!(r.Stored >> q & 1u)) {
            r.Stored = static_cast<uint16_t>(r.Stored | 1u << q);
            for (int o = 0; o < r.Keys; ++o)
                if (o != q) pair(o, q);
        }
        P.cur[q] = v;
        P.storedHere[q] = true;
    };
    auto num = [&](const int32_t* p) {
        if (p == &kNoBase) return constant(0);
        for (int q = 0; q < r.Nums; ++q)
            if (r.Num[q].P == p) return static_cast<int>(r.Num[q].Value);
        if (r.Nums == kRunNums) return -1;
        r.Num[r.Nums] = TRunNum{p, static_cast<uint8_t>(value())};
        return static_cast<int>(r.Num[r.Nums++].Value);
    };
    int endOp[kRunExits] = {}; // each exit's op
    // The way out to next after ran members: its op.
    auto exitAt = [&](int next, int ran) {
        TRunExit& x = r.Exit[r.Exits];
        x = TRunExit{};
        x.Next = static_cast<uint32_t>(next);
        x.Last = static_cast<uint32_t>(P.last);
        x.Count = static_cast<uint8_t>(ran);
        for (int q = 0; q < r.Keys; ++q)
            if (P.storedHere[q]) x.Store[x.Stores++] = TRunPair{static_cast<uint8_t>(q), static_cast<uint8_t>(P.cur[q])};
        x.Depth = static_cast<uint8_t>(P.depth);
        x.Top = static_cast<uint8_t>(P.top);
        for (int k = 0; k < 3; ++k) x.Reg[k] = static_cast<int8_t>(P.written[k] ? P.reg[k] : -1);
        x.Flags = P.flags;
        for (int k = 0; k < P.depth; ++k) x.Stack[k] = static_cast<uint8_t>(P.stack[k]);
        x.Loop = next == i && P.depth == 0;
        length = std::max(length, ran);
        endOp[r.Exits] = r.Ops;
        emit(rEnd, 0, 0, 0, r.Exits++);
    };
    auto zeroOf = [](int v) { return TRunFlags{1, static_cast<uint8_t>(v), 0, 0}; };
    auto compare = [](int x, int y, bool imm, int32_t k) {
        return imm ? TRunFlags{3, static_cast<uint8_t>(x), 0, k}
                   : TRunFlags{2, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0};
    };
    // The flags when they are known now: 0 to 3; -1 when they depend on the run.
    auto known = [&](const TRunFlags& fl) -> int {
        switch (fl.Kind) {
        case 1: return isConst[fl.X] ? (constOf[fl.X] == 0 ? kFlagZ : 0) : -1;
        case 2: return isConst[fl.X] && isConst[fl.Y] ? CompareFlags(constOf[fl.X], constOf[fl.Y]) : -1;
        case 3: return isConst[fl.X] ? CompareFlags(constOf[fl.X], fl.K) : -1;
        default: return -1;
        }
    };
    auto visited = [&](int p) {
        for (int q = 0; q < P.segments; ++q)
            if (p >= P.segFrom[q] && p < P.segTo[q]) return true;
        return false;
    };
    // Goes on at t after a jump (ran: the members with it): in a new segment when
    // t is not on the way yet, else out to t. False when the way has ended.
    auto jumpTo = [&](int t, int ran) {
        P.segTo[P.segments - 1] = std::max(P.segTo[P.segments - 1], P.p);
        if (t != i && !visited(t) && t < count - 1 && P.segments < kRunSegments) {
            P.segFrom[P.segments] = P.segTo[P.segments] = t;
            ++P.segments;
            P.p = t;
            return true;
        }
        exitAt(t, ran);
        return false;
    };
    bool first = true, going = true;
    for (;;) {
        while (going) {
            const int p = P.p;
            // Room for the largest member and a way out for each way still open.
            const int open = static_cast<int>(forks.size()) + 1;
            if (p >= count - 1 || (p != P.segFrom[P.segments - 1] && visited(p)) || P.n >= kRunLength ||
                values + 4 > kRunValues || r.Ops + 3 + open > kRunOps || r.Keys + 1 > kRunKeys ||
                r.Exits + open + 1 > kRunExits || r.Aparts + 2 * (r.Keys + 1) > kRunApart ||
                r.Consts + 2 > kRunConsts)
                break;
            const TFastOp& m = fast_[static_cast<size_t>(p)];
            // A call's or a return's group runs as it is.
            if (P.n > 0 && IsFrameGroup(m.Fused)) break;
            const int R = regIndex(m.Reg);
            const uint8_t f = m.Form;
            int ran = 1;
            if (f >= fADDImm && f <= fTSTNum) {
                const TOpCode code = kArithOps[(f - fADDImm) / 4];
                const int kind = (f - fADDImm) % 4; // Imm, Slot, Reg, Num
                if (R < 0) break;
                int y = -1;
                if (kind == 1) {
                    const int dyn = dynIndex(m.Base);
                    if (dyn >= 0) {
                        const int x = regVal(dyn);
                        y = value();
                        emit(rLoad, y, x, 0, m.K);
                    } else if (fixed(m.Base)) {
                        y = read(m.Base, m.K);
                    } else {
                        break;
                    }
                } else if (kind == 2) {
                    const int s = regIndex(m.Src);
                    if (s < 0) break;
                    y = regVal(s);
                } else if (kind == 3) {
                    if (m.Base == &SPP || (y = num(m.Base)) < 0) break;
                }
                const bool imm = kind == 0;
                const int d = regVal(R);
                if (code == TOpCode::CMP) {
                    P.flags = compare(d, y, imm, m.K);
                } else if (code == TOpCode::TST) {
                    P.flags = zeroOf(d);
                } else {
                    const int v = make(RunArith(code, imm), d, imm ? 0 : y, m.K);
                    setReg(R, v);
                    P.flags = code == TOpCode::SUB ? compare(d, y, imm, m.K) : zeroOf(v);
                }
            } else {
                bool member = true;
                switch (f) {
                case fLddImm: {
                    if (R < 0) {
                        member = false;
                        break;
                    }
                    const int v = constant(m.K);
                    setReg(R, v);
                    P.flags = zeroOf(v);
                    break;
                }
                case fLddSlot: {
                    const int dyn = dynIndex(m.Base);
                    if (R < 0 || (dyn < 0 && !fixed(m.Base))) {
                        member = false;
                        break;
                    }
                    int v = -1;
                    if (dyn >= 0) {
                        const int x = regVal(dyn);
                        v = value();
                        emit(rLoad, v, x, 0, m.K);
                    } else if (R == 0 && p + 1 < count - 1 && fast_[static_cast<size_t>(p) + 1].Form == fLength) {
                        // A text's length: the text itself never reaches A.
                        const int q = findKey(m.Base, m.K, 0);
                        if (q >= 0 && P.cur[q] >= 0) v = constant(4);
                        else v = r.Key[keyOf(m.Base, m.K, 2)].Value;
                        ran = 2;
                    } else if (const int after = comparesText(p)) {
                        // CMP R,'text'; LDZ cond,R: the text never reaches R, which ends as
                        // the truth of the compare, the flags as the compare left them or,
                        // after TST R,#, as its test. The compare is made when the run
                        // starts, on a slot it does not store: its order, -1, 0 or 1, as
                        // CMP leaves it in R; for a truth tested at once, whether the
                        // texts are the same will do. A slot this way has read or
                        // stored holds a plain Int by now: the run ends before it.
                        if (const int q = findKey(m.Base, m.K, 0); q >= 0 && P.cur[q] >= 0) {
                            member = false;
                            break;
                        }
                        const TFastOp& cmp = fast_[static_cast<size_t>(p) + 1];
                        const uint8_t cond = fast_[static_cast<size_t>(p) + 2].Cond;
                        const bool tested = after == 3;
                        const int order = r.Key[keyOf(m.Base, m.K, tested && ZeroOnly(cond) ? 4 : 3, cmp.Src)].Value;
                        v = value();
                        emit(rLdzCmpK, v, order, 0, 0, cond);
                        setReg(R, v);
                        P.flags = tested ? zeroOf(v) : compare(order, 0, true, 0);
                        ran = after + 1;
                        break;
                    } else {
                        v = read(m.Base, m.K);
                    }
                    setReg(R, v);
                    P.flags = zeroOf(v);
                    break;
                }
                case fLddReg: {
                    if (R < 0 || m.Cond > 2) {
                        member = false;
                        break;
                    }
                    const int v = regVal(m.Cond);
                    setReg(R, v);
                    P.flags = zeroOf(v);
                    break;
                }
                case fStdSlot:
                    if (R < 0 || !fixed(m.Base)) member = false;
                    else store(m.Base, m.K, regVal(R));
                    break;
                case fStepSlot:
                    if (!fixed(m.Base)) member = false;
                    else store(m.Base, m.K, make(m.Cond ? rDec : rInc, read(m.Base, m.K), 0, 0));
                    break;
                case fLdz: {
                    if (R < 0) {
                        member = false;
                        break;
                    }
                    int v = -1;
                    if (const int k = known(P.flags); k >= 0) {
                        v = constant(FlagsHold(m.Cond, static_cast<uint16_t>(k)) ? -1 : 0);
                    } else {
                        v = value();
                        emit(static_cast<uint8_t>(rLdz0 + P.flags.Kind), v, P.flags.X, P.flags.Y, P.flags.K, m.Cond);
                    }
                    setReg(R, v);
                    break;
                }
                case fPushReg:
                case fPushImm:
                case fPushSlot:
                case fPushNum: {
                    int v = -1;
                    if (P.depth == kRunDepth) member = false;
                    else if (f == fPushReg) member = R >= 0 && (v = regVal(R)) >= 0;
                    else if (f == fPushImm) v = constant(m.K);
                    else if (f == fPushSlot) member = fixed(m.Base) && (v = read(m.Base, m.K)) >= 0;
                    else member = m.Base != &SPP && (v = num(m.Base)) >= 0;
                    if (!member) break;
                    P.stack[P.depth++] = v;
                    P.top = std::max(P.top, P.depth);
                    break;
                }
                case fPopReg:
                    if (R < 0 || P.depth == 0) {
                        member = false;
                        break;
                    }
                    setReg(R, P.stack[--P.depth]);
                    r.Pops = true;
                    break;
                case fPopSlot:
                    if (P.depth == 0 || !fixed(m.Base)) {
                        member = false;
                        break;
                    }
                    store(m.Base, m.K, P.stack[--P.depth]);
                    r.Pops = true;
                    break;
                case fOneReg:
                case fOneSlot: {
                    const auto code = static_cast<TOpCode>(m.Cond);
                    if (code == TOpCode::CLRS || (f == fOneReg ? R < 0 : !fixed(m.Base))) {
                        member = false;
                        break;
                    }
                    // The value is read even by CLR: a flag or a text it held would stay.
                    const int x = f == fOneReg ? regVal(R) : read(m.Base, m.K);
                    int v = -1;
                    switch (code) {
                    case TOpCode::CLR: v = constant(0); break;
                    case TOpCode::INC: v = make(rInc, x, 0, 0); break;
                    case TOpCode::DEC: v = make(rDec, x, 0, 0); break;
                    case TOpCode::NEG: v = make(rNeg, x, 0, 0); break;
                    case TOpCode::ABS: v = make(rAbs, x, 0, 0); break;
                    default: v = make(rNot, x, 0, 0); break;
                    }
                    if (code != TOpCode::INC && code != TOpCode::DEC) P.flags = zeroOf(v);
                    if (f == fOneReg) setReg(R, v);
                    else store(m.Base, m.K, v);
                    break;
                }
                case fLea: {
                    int x = -1;
                    if (m.Num || R < 0 || !fixed(m.Base) || (x = num(m.Base)) < 0) {
                        member = false;
                        break;
                    }
                    const int v = value();
                    emit(rLea, v, x, 0, m.K);
                    setReg(R, v);
                    P.flags = zeroOf(v);
                    break;
                }
                case fSwapReg: {
                    const int s = regIndex(m.Src);
                    if (R < 0 || s < 0) {
                        member = false;
                        break;
                    }
                    const int a = regVal(R), b = regVal(s);
                    setReg(R, b);
                    setReg(s, a);
                    break;
                }
                case fLength: {
                    regVal(0); // a plain Int: four bytes
                    const int v = constant(4);
                    setReg(0, v);
                    P.flags = zeroOf(v);
                    break;
                }
                case fBcc: {
                    P.last = p;
                    ++P.n;
                    P.p = p + 1;
                    if (const int k = known(P.flags); k >= 0) {
                        // Known now: taken, it is a jump; not taken, nothing.
                        if (FlagsHold(m.Cond, static_cast<uint16_t>(k))) going = jumpTo(m.K, P.n);
                        continue;
                    }
                    // The other way is made later, from the way as it is here.
                    const uint8_t code = static_cast<uint8_t>(rBr0 + P.flags.Kind);
                    forks.push_back(TFork{r.Ops, m.K, P, path});
                    emit(code, 0, P.flags.X, P.flags.Y, P.flags.K, m.Cond);
                    continue;
                }
                case fJmp:
                    P.last = p;
                    ++P.n;
                    P.p = p + 1;
                    going = jumpTo(m.K, P.n);
                    continue;
                default: member = false; break;
                }
                if (!member) break;
            }
            P.last = p + ran - 1;
            P.n += ran;
            P.p = p + ran;
        }
        if (going) exitAt(P.p, P.n);
        if (first) {
            span = std::max(P.segTo[0], P.segments == 1 ? P.p : P.segTo[0]) - i;
            first = false;
        }
        // The next way: a branch taken.
        going = false;
        while (!going && !forks.empty()) {
            TFork fk = std::move(forks.back());
            forks.pop_back();
            P = fk.path;
            r.Op[static_cast<size_t>(fk.op)].D = static_cast<uint8_t>(r.Ops);
            pathParent[paths] = fk.from;
            pathFork[paths] = fk.op;
            path = paths++;
            going = jumpTo(fk.to, P.n);
        }
        if (!going) break;
    }
    if (length < 2 || values > kRunValues) return 0;
    // The values that hold written registers and slots between rounds.
    for (int k = 0; k < 3; ++k)
        if (r.RegState[k] < 0) r.RegState[k] = static_cast<int8_t>(value());
    for (int q = 0; q < r.Keys; ++q)
        if (r.Key[q].Check == 0) r.Key[q].Value = static_cast<uint8_t>(value());
    if (values > kRunValues) return 0;
    for (int e = 0; e < r.Exits; ++e) {
        TRunExit& x = r.Exit[e];
        for (int s = 0; s < x.Stores; ++s) {
            const TRunPair& st = x.Store[s];
            x.KeysStored = static_cast<uint16_t>(x.KeysStored | 1u << st.A);
            if (st.B != r.Key[st.A].Value) x.Copy[x.Copies++] = TRunPair{r.Key[st.A].Value, st.B};
        }
        for (int k = 0; k < 3; ++k)
            if (x.Reg[k] >= 0) {
                x.RegsWritten = static_cast<uint8_t>(x.RegsWritten | 1u << k);
                if (x.Reg[k] != r.RegState[k])
                    x.Copy[x.Copies++] = TRunPair{static_cast<uint8_t>(r.RegState[k]), static_cast<uint8_t>(x.Reg[k])};
            }
    }
    auto readsY = [](uint8_t c) { return c == rBrCmp || c == rLdzCmp || (c >= rADD && (c & 1u) == (rADD & 1u)); };
    // Ops whose values nothing reads are left out.
    for (bool again = true; again;) {
        again = false;
        bool used[kRunValues] = {};
        for (int k = 0; k < r.Ops; ++k) {
            const TRunOp& m = r.Op[k];
            if (m.Code == rEnd) continue;
            used[m.X] = true;
            if (readsY(m.Code)) used[m.Y] = true;
        }
        for (int e = 0; e < r.Exits; ++e) {
            const TRunExit& E = r.Exit[e];
            for (int q = 0; q < E.Stores; ++q) used[E.Store[q].B] = true;
            for (int k = 0; k < 3; ++k)
                if (E.Reg[k] >= 0) used[E.Reg[k]] = true;
            for (int k = 0; k < E.Depth; ++k) used[E.Stack[k]] = true;
            if (E.Flags.Kind) used[E.Flags.X] = true;
            if (E.Flags.Kind == 2) used[E.Flags.Y] = true;
            for (int q = 0; q < E.Copies; ++q) used[E.Copy[q].B] = true;
        }
        int to[kRunOps + 1];
        int kept = 0;
        for (int k = 0; k < r.Ops; ++k) {
            to[k] = kept;
            const TRunOp& m = r.Op[k];
            const bool dead = m.Code >= rLdz0 && !used[m.D];
            if (dead) {
                again = true;
                continue;
            }
            pathOf[kept] = pathOf[k];
            r.Op[kept++] = m;
        }
        to[r.Ops] = kept;
        for (int k = 0; k < kept; ++k)
            if (r.Op[k].Code >= rBr0 && r.Op[k].Code <= rBrCmpK) r.Op[k].D = static_cast<uint8_t>(to[r.Op[k].D]);
        for (int e = 0; e < r.Exits; ++e) endOp[e] = to[endOp[e]];
        for (int p = 1; p < paths; ++p) pathFork[p] = to[pathFork[p]];
        r.Ops = static_cast<uint8_t>(kept);
    }
    // A value a round leaves for the next is worked out into the value that holds
    // it between rounds at once, when nothing after its operation reads what that
    // held, every way out after it writes it too, and nothing after it can fail.
    // Whether op x may run after op o in a round: later on o's way, or on a way that
    // branches off it after o.
    auto after = [&](int o, int x) {
        for (int p = pathOf[x];;) {
            if (p == pathOf[o]) return x > o;
            if (p == 0) return false;
            x = pathFork[p];
            p = pathParent[p];
        }
    };
    auto produces = [](uint8_t c) { return c == rLoad || c == rLea || c >= rLdz0; };
    for (int l = 0; l < r.Exits; ++l) {
        TRunExit& L = r.Exit[l];
        if (!L.Loop) continue;
        for (int c = 0; c < L.Copies;) {
            const uint8_t S = L.Copy[c].A, t = L.Copy[c].B;
            int o = -1;
            for (int k = 0; k < r.Ops; ++k)
                if (produces(r.Op[k].Code) && r.Op[k].D == t) o = k;
            // The key or register S holds.
            int key = -1, regk = -1;
            for (int q = 0; q < r.Keys; ++q)
                if (r.Key[q].Value == S && r.Key[q].Check < 2) key = q;
            for (int k = 0; k < 3; ++k)
                if (r.RegState[k] == S) regk = k;
            // t must be a round's own value, not what holds a slot or register.
            bool ok = o >= 0 && (key >= 0) != (regk >= 0);
            for (int q = 0; q < r.Keys; ++q)
                if (r.Key[q].Value == t) ok = false;
            for (int k = 0; k < 3; ++k)
                if (r.RegState[k] == t) ok = false;
            for (int k = o + 1; ok && k < r.Ops; ++k) {
                const TRunOp& m = r.Op[k];
                if (!after(o, k)) continue;
                if (m.Code == rLoad || m.Code == rLea || (m.Code != rEnd && (m.X == S || (readsY(m.Code) && m.Y == S))))
                    ok = false;
            }
            for (int e = 0; ok && e < r.Exits; ++e) {
                if (!after(o, endOp[e])) continue;
                const TRunExit& E = r.Exit[e];
                if (key >= 0 ? !(E.KeysStored >> key & 1u) : !(E.RegsWritten >> regk & 1u)) ok = false;
                for (int q = 0; q < E.Stores; ++q)
                    if (E.Store[q].B == S) ok = false;
                for (int k = 0; k < 3; ++k)
                    if (E.Reg[k] == S) ok = false;
                for (int k = 0; k < E.Depth; ++k)
                    if (E.Stack[k] == S) ok = false;
                if (E.Flags.Kind && (E.Flags.X == S || (E.Flags.Kind == 2 && E.Flags.Y == S))) ok = false;
                for (int q = 0; q < E.Copies; ++q)
                    if (E.Copy[q].B == S) ok = false;
            }
            if (!ok) {
                ++c;
                continue;
            }
            // t is S from now on.
            r.Op[o].D = S;
            for (int k = o + 1; k < r.Ops; ++k) {
                TRunOp& m = r.Op[k];
                if (m.Code == rEnd || !after(o, k)) continue;
                if (m.X == t) m.X = S;
                if (readsY(m.Code) && m.Y == t) m.Y = S;
            }
            for (int e = 0; e < r.Exits; ++e) {
                TRunExit& E = r.Exit[e];
                for (int q = 0; q < E.Stores; ++q)
                    if (E.Store[q].B == t) E.Store[q].B = S;
                for (int k = 0; k < 3; ++k)
                    if (E.Reg[k] == t) E.Reg[k] = static_cast<int8_t>(S);
                for (int k = 0; k < E.Depth; ++k)
                    if (E.Stack[k] == t) E.Stack[k] = S;
                if (E.Flags.X == t) E.Flags.X = S;
                if (E.Flags.Y == t) E.Flags.Y = S;
                int kept = 0;
                for (int q = 0; q < E.Copies; ++q) {
                    TRunPair cp = E.Copy[q];
                    if (cp.B == t) cp.B = S;
                    if (cp.A != cp.B) E.Copy[kept++] = cp;
                }
                E.Copies = static_cast<uint8_t>(kept);
            }
            c = 0;
        }
    }
    // A copy into a value that nothing reads and that every way out writes anyway
    // is not needed, unless a round can fail and the one before it is written out.
    bool fails = false;
    for (int k = 0; k < r.Ops; ++k) fails = fails || r.Op[k].Code == rLoad || r.Op[k].Code == rLea;
    auto readByAny = [&](uint8_t S) {
        for (int k = 0; k < r.Ops; ++k) {
            const TRunOp& m = r.Op[k];
            if (m.Code != rEnd && (m.X == S || (readsY(m.Code) && m.Y == S))) return true;
        }
        for (int e = 0; e < r.Exits; ++e) {
            const TRunExit& E = r.Exit[e];
            for (int q = 0; q < E.Stores; ++q)
                if (E.Store[q].B == S) return true;
            for (int k = 0; k < 3; ++k)
                if (E.Reg[k] == S) return true;
            for (int k = 0; k < E.Depth; ++k)
                if (E.Stack[k] == S) return true;
            if (E.Flags.Kind && (E.Flags.X == S || (E.Flags.Kind == 2 && E.Flags.Y == S))) return true;
            for (int q = 0; q < E.Copies; ++q)
                if (E.Copy[q].B == S) return true;
        }
        return false;
    };
    for (int k = 0; k < 3 && !fails; ++k) {
        bool always = true;
        for (int e = 0; e < r.Exits; ++e) always = always && r.Exit[e].Reg[k] >= 0;
        const auto S = static_cast<uint8_t>(r.RegState[k]);
        if (!always || regIn[k] >= 0 || readByAny(S)) continue;
        for (int e = 0; e < r.Exits; ++e) {
            TRunExit& E = r.Exit[e];
            int kept = 0;
            for (int q = 0; q < E.Copies; ++q)
                if (E.Copy[q].A != S) E.Copy[kept++] = E.Copy[q];
            E.Copies = static_cast<uint8_t>(kept);
        }
    }
    for (int e = 0; e < r.Exits; ++e) {
        // No copy overwrites what a later one reads.
        TRunExit& x = r.Exit[e];
        // A copy that overwrites what another reads goes after it, where it can.
        for (int pass = 0; pass < x.Copies; ++pass)
            for (int a = 0; a + 1 < x.Copies; ++a)
                for (int b = a + 1; b < x.Copies; ++b)
                    if (x.Copy[a].A == x.Copy[b].B) std::swap(x.Copy[a], x.Copy[b]);
        x.InOrder = true;
        for (int a = 0; a < x.Copies; ++a)
            for (int b = a + 1; b < x.Copies; ++b)
                if (x.Copy[a].A == x.Copy[b].B) x.InOrder = false;
        x.Written = x.KeysStored | static_cast<uint32_t>(x.RegsWritten) << 16;
        // An exit without flags of its own shows the flags a round began with.
        if (x.Flags.Kind == 0) r.EntryFlags = true;
    }
    for (int k = 0; k < r.Ops; ++k) {
        const uint8_t c = r.Op[k].Code;
        if (c == rBr0 || c == rLdz0 || c == rLoad || c == rLea) r.EntryFlags = true;
    }
    for (int e = 0; e < r.Exits; ++e) r.Exit[e].Work = r.Exit[e].Copies != 0 || (r.EntryFlags && r.Exit[e].Flags.Kind);
    r.Length = static_cast<uint8_t>(length);
    for (int e = 0; e < r.Exits; ++e) r.Top = std::max(r.Top, r.Exit[e].Top);
    return length;
}

// A run on its numbers: what it reads is looked at, then its values worked out,
// then the state of the way it leaves by written. No place (nothing changed) when
// something it reads is no plain Int, a slot is outside the stack or two of its
// slots are one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
// Each handler of the run loop and of a run's ops has its own copy of the
// dispatch: GCC must not merge the copies.
#if defined(__GNUC__) && !defined(__clang__)
#define MORVA_THREADED [[gnu::optimize("no-crossjumping", "no-gcse")]]
#else
#define MORVA_THREADED
#endif
MORVA_THREADED TExecManager::TExit TExecManager::RunGroup(TRun& r, unsigned left, platform::UIServices& ui)
{
    int32_t v[kRunValues];
    TValue* at[kRunKeys];
    TValue* const stack = stack_.data();
    const uint64_t size = slots_;
    auto plain = [](const TValue& x) { return x.VType == TValueKind::Int && !x.B && !x.S.HasBuffer(); };
    const int64_t spp = SPP;
    const bool pushes = r.Top != 0;
    if (pushes && (spp < 0 || spp + r.Top + 1 >= static_cast<int64_t>(size) || (r.Pops && spp < GlobalSize)))
        return {};
    for (int k = 0; k < r.Keys; ++k) {
        const TRunKey& key = r.Key[k];
        const int64_t n = static_cast<int64_t>(*key.Base) + key.K;
        if (static_cast<uint64_t>(n) >= size) return {};
        // The pushes go to SPP and the slots above it, which no slot of the run may be.
        if (pushes && static_cast<uint64_t>(n - spp) <= r.Top) return {};
        TValue& s = stack[n];
        at[k] = &s;
        if (key.Check == 1) {
            if (!plain(s)) return {};
            v[key.Value] = s.I;
        } else if (key.Check == 2) {
            v[key.Value] = s.VType == TValueKind::Str ? static_cast<int32_t>(s.S.size()) : 4;
        } else if (key.Check >= 3) {
            // The order CMP leaves in R: -1, 0 or 1; for sameness 0 or 1.
            if (s.VType != TValueKind::Str) return {};
            const std::string_view a = s.S.view(), b = key.Text->S.view();
            if (key.Check == 4) v[key.Value] = SameBytes(a, b) ? 0 : 1;
            else if (const uint16_t f = CompareTextFlags(a, b); f & kFlagZ) v[key.Value] = 0;
            else v[key.Value] = f & kFlagN ? -1 : 1;
        }
    }
    for (int k = 0; k < r.RegIns; ++k) {
        const TValue& x = this->*kValueRegs[r.RegIn[k].A];
        if (!plain(x)) return {};
        v[r.RegIn[k].B] = x.I;
    }
    for (int k = 0; k < r.Aparts; ++k)
        if (at[r.Apart[k].A] == at[r.Apart[k].B]) return {};
    for (int k = 0; k < r.Nums; ++k) v[r.Num[k].Value] = *r.Num[k].P;
    for (int k = 0; k < r.Consts; ++k) v[r.Const[k].Value] = r.Const[k].N;
    uint16_t ccr = CCR;
    auto flagsOf = [&](const TRunFlags& f) -> uint16_t {
        switch (f.Kind) {
        case 1: return v[f.X] == 0 ? kFlagZ : 0;
        case 2: return CompareFlags(v[f.X], v[f.Y]);
        case 3: return CompareFlags(v[f.X], f.K);
        default: return ccr;
        }
    };
    uint64_t used = 0, passed = 0;
    unsigned topDone = 0;
    uint32_t dirty = 0; // what whole rounds wrote: keys, and registers from bit 16
    const TRunExit* done = nullptr; // the way the last whole round went back to the start
    const TRunExit* e = nullptr;
    static const void* const codes[rCodeCount] = {
        &&end, &&br0, &&brZ, &&brCmp, &&brCmpK, &&load, &&lea, &&ldz0, &&ldzZ, &&ldzCmp, &&ldzCmpK,
        &&neg, &&abs, &&bitNot, &&inc, &&dec,
#define MORVA_RUN_LABELS(name) &&op##name, &&op##name##K,
        MORVA_RUN_LABELS(ADD) MORVA_RUN_LABELS(SUB) MORVA_RUN_LABELS(MUL) MORVA_RUN_LABELS(DIV)
        MORVA_RUN_LABELS(MOD) MORVA_RUN_LABELS(MAX) MORVA_RUN_LABELS(MIN) MORVA_RUN_LABELS(AND)
        MORVA_RUN_LABELS(OR) MORVA_RUN_LABELS(XOR)
#undef MORVA_RUN_LABELS
    };
    if (!r.Labelled) {
        for (int k = 0; k < r.Ops; ++k) r.Op[k].Label = codes[r.Op[k].Code];
        r.Labelled = true;
    }
    const TRunOp* m = r.Op;
    // Another round starts while the members run stay below this: the pump's count
    // cannot run out inside it. Past it, the pump points the round may reach are
    // asked about; each that is not due moves it on.
    uint64_t rounds = left - r.Length;
    auto passOn = [&] {
        uint64_t room = rounds + r.Length - used;
        const uint64_t before = room;
        const bool on = PassPumpPoints(ui, room, r.Length);
        rounds += room - before;
        passed += room - before;
        return on;
    };
#define MORVA_RUN_NEXT()                                                                                   \
    do {                                                                                                   \
        ++m;                                                                                               \
        goto* m->Label;                                                                                    \
    } while (0)
#define MORVA_RUN_LEAVE_IF(cond)                                                                           \
    do {                                                                                                   \
        if (cond) {                                                                                        \
            m = r.Op + m->D;                                                                               \
            goto* m->Label;                                                                                \
        }                                                                                                  \
        MORVA_RUN_NEXT();                                                                                  \
    } while (0)
    goto* m->Label;
end:
    e = &r.Exit[m->K];
    goto leave;
br0:
    MORVA_RUN_LEAVE_IF(FlagsHold(m->Mask, ccr));
brZ:
    MORVA_RUN_LEAVE_IF(m->Mask >> (v[m->X] == 0 ? 1 : 0) & 1u);
brCmp:
    MORVA_RUN_LEAVE_IF(m->Mask >> Order(v[m->X], v[m->Y]) & 1u);
brCmpK:
    MORVA_RUN_LEAVE_IF(m->Mask >> Order(v[m->X], m->K) & 1u);
load: {
    // An element: a slot that the run's stores and pushes do not write.
    const int64_t n = static_cast<int64_t>(v[m->X]) + m->K;
    if (static_cast<uint64_t>(n) >= size) goto bail;
    const TValue& s = stack[n];
    if (!plain(s) || (pushes && static_cast<uint64_t>(n - spp) <= r.Top)) goto bail;
    for (unsigned keys = r.Stored; keys; keys &= keys - 1)
        if (at[std::countr_zero(keys)] == &s) goto bail;
    v[m->D] = s.I;
    MORVA_RUN_NEXT();
}
lea: {
    const int64_t n = static_cast<int64_t>(v[m->X]) + m->K;
    if (n < 0 || n > std::numeric_limits<int32_t>::max()) goto bail;
    v[m->D] = static_cast<int32_t>(n);
    MORVA_RUN_NEXT();
}
ldz0:
    v[m->D] = FlagsHold(m->Mask, ccr) ? -1 : 0;
    MORVA_RUN_NEXT();
ldzZ:
    v[m->D] = FlagsHold(m->Mask, v[m->X] == 0 ? kFlagZ : 0) ? -1 : 0;
    MORVA_RUN_NEXT();
ldzCmp:
    v[m->D] = FlagsHold(m->Mask, CompareFlags(v[m->X], v[m->Y])) ? -1 : 0;
    MORVA_RUN_NEXT();
ldzCmpK:
    v[m->D] = FlagsHold(m->Mask, CompareFlags(v[m->X], m->K)) ? -1 : 0;
    MORVA_RUN_NEXT();
#define MORVA_RUN_ONE(label, code)                                                                         \
    label:                                                                                                 \
    v[m->D] = RunEval(code, v[m->X], 0);                                                                   \
    MORVA_RUN_NEXT();
    MORVA_RUN_ONE(neg, rNeg)
    MORVA_RUN_ONE(abs, rAbs)
    MORVA_RUN_ONE(bitNot, rNot)
    MORVA_RUN_ONE(inc, rInc)
    MORVA_RUN_ONE(dec, rDec)
#undef MORVA_RUN_ONE
#define MORVA_RUN_TWO(name)                                                                                \
    op##name:                                                                                              \
    v[m->D] = RunEval(r##name, v[m->X], v[m->Y]);                                                          \
    MORVA_RUN_NEXT();                                                                                      \
    op##name##K:                                                                                           \
    v[m->D] = RunEval(r##name, v[m->X], m->K);                                                             \
    MORVA_RUN_NEXT();
    MORVA_RUN_TWO(ADD)
    MORVA_RUN_TWO(SUB)
    MORVA_RUN_TWO(MUL)
    MORVA_RUN_TWO(DIV)
    MORVA_RUN_TWO(MOD)
    MORVA_RUN_TWO(MAX)
    MORVA_RUN_TWO(MIN)
    MORVA_RUN_TWO(AND)
    MORVA_RUN_TWO(OR)
    MORVA_RUN_TWO(XOR)
#undef MORVA_RUN_TWO
#undef MORVA_RUN_LEAVE_IF
#undef MORVA_RUN_NEXT
leave:
    used += e->Count;
    if (e->Loop && (used < rounds || passOn())) {
        // Another round: its start reads what this one left.
        if (e->Work) {
            if (r.EntryFlags && e->Flags.Kind) ccr = flagsOf(e->Flags);
            if (e->InOrder) {
                for (const TRunPair *c = e->Copy, *end = c + e->Copies; c != end; ++c) v[c->A] = v[c->B];
            } else {
                int32_t moved[kRunCopies];
                for (int k = 0; k < e->Copies; ++k) moved[k] = v[e->Copy[k].B];
                for (int k = 0; k < e->Copies; ++k) v[e->Copy[k].A] = moved[k];
            }
        }
        if (e != done) {
            dirty |= e->Written;
            topDone = std::max<unsigned>(topDone, e->Top);
            done = e;
        }
        m = r.Op;
        goto* m->Label;
    }
    {
        // What the rounds before left that this one did not write, then its own.
        for (unsigned keys = dirty & 0xFFFFu & ~e->KeysStored; keys; keys &= keys - 1) {
            const int q = std::countr_zero(keys);
            SetInt(*at[q], v[r.Key[q].Value]);
        }
        for (int k = 0; k < e->Stores; ++k) SetInt(*at[e->Store[k].A], v[e->Store[k].B]);
        const unsigned high = std::max<unsigned>(topDone, e->Top);
        if (high) {
            TValue* t = stack + spp;
            for (int k = 0; k < e->Depth; ++k) SetInt(t[k], v[e->Stack[k]]);
            for (unsigned k = e->Depth; k <= high; ++k) Clear(t[k]);
            SPP = static_cast<int32_t>(spp + e->Depth);
        }
        for (int k = 0; k < 3; ++k) {
            if (e->Reg[k] >= 0) SetInt(this->*kValueRegs[k], v[e->Reg[k]]);
            else if (dirty >> (16 + k) & 1u) SetInt(this->*kValueRegs[k], v[r.RegState[k]]);
        }
        CCR = e->Flags.Kind ? flagsOf(e->Flags) : ccr;
        const TFastOp* fast = fast_.data();
        return {fast + e->Next, fast + e->Last, static_cast<uint32_t>(used - passed)};
    }
bail:
    if (!done) return {};
    {
        // The state the last whole round left.
        for (unsigned keys = dirty & 0xFFFFu; keys; keys &= keys - 1) {
            const int q = std::countr_zero(keys);
            SetInt(*at[q], v[r.Key[q].Value]);
        }
        for (unsigned k = 0; topDone && k <= topDone; ++k) Clear(stack[spp + k]);
        for (int k = 0; k < 3; ++k)
            if (dirty >> (16 + k) & 1u) SetInt(this->*kValueRegs[k], v[r.RegState[k]]);
        CCR = ccr;
        const TFastOp* fast = fast_.data();
        return {fast + done->Next, fast + done->Last, static_cast<uint32_t>(used - passed)};
    }
}
#pragma GCC diagnostic pop

void TExecManager::PlainPatternTest(const TFastOp& op)
{
    CCR = matcher_.MatchLiteral(A.S.view(), op.Src->S.view()) ? kFlagZ : 0;
}

// The pattern tests and their branches one after the other, up to the branch taken;
// none while a search runs, where a match throws. Each test would empty the
// capture list: it is emptied once.
inline TExecManager::TExit TExecManager::PatternGroup(const TFastOp* op)
{
    if (matcher_.Searching()) return {};
    matcher_.ClearCaptures();
    const std::string_view text = A.S.view();
    const uint32_t pairs = op->Args;
    for (uint32_t k = 0; k < pairs; ++k, op += 2) {
        const uint16_t ccr = TRegMatcher::IsLiteralMatch(text, op->Src->S.view()) ? kFlagZ : 0;
        const TFastOp& branch = op[1];
        if (FlagsHold(branch.Cond, ccr) || k + 1 == pairs) {
            CCR = ccr;
            return {FlagsHold(branch.Cond, ccr) ? branch.Target : &branch + 1, &branch, 2 * k + 2};
        }
    }
    return {};
}

void TExecManager::Decode()
{
    const int count = code_.Count();
    const int32_t globals = DecodedGlobals();
    fast_.assign(static_cast<size_t>(count), TFastOp{});
    consts_.clear();
    for (int i = 0; i < count; ++i) {
        const TCodeRec& rec = std::as_const(code_).At(i);
        TFastOp& op = fast_[static_cast<size_t>(i)];
        if (GeneralStepOnly) op.Line = rec.Line;
        else op = DecodeOne(rec, i, count, globals);
    }
    // The constants are all made: the forms that read one point at it.
    for (TFastOp& op : fast_)
        if (op.Form == fLddStr || op.Form == fAddStr || op.Form == fCmpStr || op.Form == fPushStr ||
            op.Form == fPlainPattern)
            op.Src = &consts_[static_cast<size_t>(op.K)];
    // The tests first: the end of a loop's body fuses with the test it jumps to.
    if (!GeneralStepOnly)
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < count; ++i) {
                TFastOp& op = fast_[static_cast<size_t>(i)];
                const bool steps = op.Form == fStepSlot;
                if (steps == (pass == 1)) op.Fused = GroupAt(i, count);
            }
    // Where a return goes on: the caller's drop of the arguments and pop of BPP, and
    // the push or store of a register after it that runs with them.
    if (!GeneralStepOnly)
        for (int i = 0; i + 2 < count; ++i) {
            TFastOp& drop = fast_[static_cast<size_t>(i)];
            const TFastOp& pop = fast_[static_cast<size_t>(i) + 1];
            if (drop.Form != fNumImm || drop.Num != &SPP || drop.Cond != static_cast<uint8_t>(TOpCode::SUB) ||
                pop.Form != fPopNum || pop.Num != &BPP)
                continue;
            const TFastOp& next = fast_[static_cast<size_t>(i) + 2];
            const bool single = i + 3 < count && next.Fused == gNone;
            drop.Resume = single && next.Form == fPushReg ? 2 : single && next.Form == fStdSlot ? 3 : 1;
        }
    // A call group's routine that makes its frame at once.
    for (int i = 0; i < count; ++i) {
        TFastOp& op = fast_[static_cast<size_t>(i)];
        if (op.Fused < gCall || op.Fused > gCall5) continue;
        int args = 0;
        for (int p = 0; p < op.Fused - gCall; ++p) args += (&op)[args].Form == fPushReg || (&op)[args].Form == fPushImm ||
                                                               (&op)[args].Form == fPushStr || (&op)[args].Form == fPushNum ||
                                                               (&op)[args].Form == fPushSlot ? 1 : 3;
        const TFastOp& entry = fast_[static_cast<size_t>((&op)[args + 3].K)];
        const int items = op.Fused - gCall;
        op.Args = static_cast<uint8_t>(args);
        const bool frame = entry.Form == fSave && entry.Base == &CPP && entry.K >= 0;
        op.Frame = static_cast<uint8_t>((frame ? kMakesFrame : 0) |
                                        (items > 0 && op.Form == fPushNum && op.Base == &BPP ? kSavesBpp : 0));
        op.Back = i + args + 4;
        // As the pushes, the count, the return address, the saved CPP and the locals need them.
        op.Need = items + 4 + (frame ? 1 + entry.K : 0);
    }
    // The members of the other groups that take them: a line of pattern tests, as many
    // pairs as follow one another; a loop's end, 1 where its test loads the slot its
    // first step steps (a FOR's variable); a compare's truth and the load after it,
    // with or without a push between, or, where the load starts the end of a binary
    // operation (LDD R2,R; POP R; op R,R2), 2: the compare alone, handing over to that
    // group, whose load comes first.
    for (int i = 0; i < count; ++i) {
        TFastOp& op = fast_[static_cast<size_t>(i)];
        if (op.Fused == gPatterns) {
            int pairs = 1;
            while (pairs < kPatternPairs && i + 2 * pairs + 1 < count - 1 && (&op)[2 * pairs].Form == fPlainPattern &&
                   (&op)[2 * pairs + 1].Form == fBcc)
                ++pairs;
            op.Args = static_cast<uint8_t>(pairs);
        } else if (IsNextGroup(op.Fused)) {
            const int steps = op.Fused >= gNext2ForImm ? 2 : 1;
            const TFastOp& test = fast_[static_cast<size_t>((&op)[steps].K)];
            op.Args = test.Base == op.Base && test.K == op.K ? 1 : 0;
        } else if (op.Fused == gCmpLdzStr) {
            const TFastOp& next = (&op)[2];
            op.Args = next.Form == fPushReg && next.Reg == op.Reg          ? 4
                      : next.Fused >= gPopADD && next.Fused <= gPopTST ? 2
                                                                       : 3;
        }
    }
    // The loops' shapes, found once: a loop whose slots hold no plain Ints when it
    // runs only looks at them before its members run one by one.
    loopShapes_.clear();
    if (!GeneralStepOnly)
        for (int i = 0; i < count; ++i) {
            TFastOp& op = fast_[static_cast<size_t>(i)];
            TLoopShape shape;
            if ((IsLosGroup(op.Fused) || op.Fused == gLoadPush || op.Fused == gLddMODImm || op.Fused == gWhileImm ||
                 op.Fused == gWhileSlot || op.Fused == gLddCondStr || LoopElemSize(static_cast<size_t>(i), op) != 0) &&
                LoopShapeAt(i, shape)) {
                op.Loop = static_cast<uint8_t>(shape.Count);
                op.Shape = static_cast<uint32_t>(loopShapes_.size());
                loopShapes_.push_back(shape);
            }
            if (op.Fused) op.Most = op.Fused >= gCall && op.Fused <= gCall5 ? static_cast<uint8_t>(op.Args + 5)
                                    : op.Fused == gPatterns                 ? static_cast<uint8_t>(2 * op.Args)
                                    : op.Fused == gCmpLdzStr                ? op.Args
                                                                            : GroupMost(op.Fused);
        }
    // The runs, after the groups they leave alone.
    runs_.clear();
    runKeys_.clear();
    runNums_.clear();
    runConsts_.clear();
    runAparts_.clear();
    runOps_.clear();
    runExits_.clear();
    if (!GeneralStepOnly) {
        std::vector<uint8_t> target(static_cast<size_t>(count) + 1, 0);
        for (int k = 0; k < count; ++k) {
            const TCodeRec& rec = std::as_const(code_).At(k);
            const bool jumps = rec.OpCode == TOpCode::JMP || rec.OpCode == TOpCode::BCC || rec.OpCode == TOpCode::CALL;
            if (jumps && rec.Operand >= 0 && rec.Operand < count) target[static_cast<size_t>(rec.Operand)] = 1;
            if (rec.OpCode == TOpCode::CALL) target[static_cast<size_t>(k) + 1] = 1; // where its RET goes
        }
        // A run starts where the one before it ended and at every jump target; one
        // that meets a jump target goes on through it (a jump there runs the run
        // that starts there).
        TRun run;
        auto parts = std::make_unique<TRunParts>();
        for (int k = 0, from = 0; k < count; ++k) {
            if (k < from && !target[static_cast<size_t>(k)]) continue;
            TFastOp& op = fast_[static_cast<size_t>(k)];
            if (KeepsGroup(op.Fused)) {
                from = std::max(from, k + (op.Fused >= gCall && op.Fused <= gCall5 ? op.Args + 4 : GroupMembers(op.Fused)));
                continue;
            }
            int span = 0;
            const int n = BuildRun(k, count, run, *parts, span);
            if (n < 2) continue;
            bool loops = false;
            for (int x = 0; x < run.Exits; ++x) loops = loops || run.Exit[x].Loop;
            if (!loops && n < kRunAlone) continue;
            runKeys_.insert(runKeys_.end(), run.Key, run.Key + run.Keys);
            runNums_.insert(runNums_.end(), run.Num, run.Num + run.Nums);
            runConsts_.insert(runConsts_.end(), run.Const, run.Const + run.Consts);
            runAparts_.insert(runAparts_.end(), run.Apart, run.Apart + run.Aparts);
            runOps_.insert(runOps_.end(), run.Op, run.Op + run.Ops);
            runExits_.insert(runExits_.end(), run.Exit, run.Exit + run.Exits);
            runs_.push_back(run);
            op.Run = static_cast<uint32_t>(runs_.size());
            op.Most = std::max<uint8_t>(op.Most, static_cast<uint8_t>(n));
            from = std::max(from, k + span);
        }
        // The parts' lists are whole now: each run is pointed at its own.
        size_t key = 0, num = 0, constant = 0, apart = 0, member = 0, exit = 0;
        for (TRun& r : runs_) {
            r.Key = runKeys_.data() + key;
            r.Num = runNums_.data() + num;
            r.Const = runConsts_.data() + constant;
            r.Apart = runAparts_.data() + apart;
            r.Op = runOps_.data() + member;
            r.Exit = runExits_.data() + exit;
            key += r.Keys;
            num += r.Nums;
            constant += r.Consts;
            apart += r.Aparts;
            member += r.Ops;
            exit += r.Exits;
        }
    }
    fastLabelled_ = false;
    fastGeneration_ = code_.Generation();
    fastGlobals_ = globals;
    fastGeneral_ = GeneralStepOnly;
}

inline bool TExecManager::DecodedIsCurrent() const
{
    return fastGeneration_ == code_.Generation() && fastGlobals_ == DecodedGlobals() && fastGeneral_ == GeneralStepOnly;
}

// ---- The fused groups. Each gives where the run goes on, the last member run and
// how many ran; no place (and nothing changed) when a member would not take its
// fast form.

inline TValue* TExecManager::SlotOf(const TFastOp& m)
{
    const int64_t k = static_cast<int64_t>(*m.Base) + m.K;
    if (static_cast<uint64_t>(k) >= slots_) return nullptr;
    TValue* slot = stack_.data() + k;
    // A slot inside the stack is never null: the callers' tests of it fold away.
    if (!slot) __builtin_unreachable();
    return slot;
}

// LDD R,a; ADD|SUB R,b; STD R,c on integers.
template <TOpCode Op, bool Imm>
inline TExecManager::TExit TExecManager::LosGroup(const TFastOp* op)
{
    TValue* a = SlotOf(op[0]);
    TValue* c = SlotOf(op[2]);
    const TValue* b = Imm ? nullptr : SlotOf(op[1]);
    TValue& r = *op->Reg;
    if (!a || !c || (!Imm && !b)) return {};
    if (r.S.HasBuffer() || a->S.HasBuffer() || c->S.HasBuffer() || !IntLike(*a) || (!Imm && !IntLike(*b))) return {};
    const TValueKind kind = a->VType;
    const bool flag = a->B;
    const int64_t x = a->I, y = Imm ? op[1].K : b->I;
    int32_t v;
    uint16_t n = 0;
    if constexpr (Op == TOpCode::ADD) {
        v = Wrap(x + y);
    } else {
        v = Wrap(x - y);
        if (x < y) n = kFlagN;
    }
    r.VType = kind;
    r.B = flag;
    r.I = v;
    CCR = static_cast<uint16_t>((v == 0 ? kFlagZ : 0) | n);
    c->VType = kind;
    c->B = flag;
    c->I = v;
    return {op + 3, op + 2, 3};
}

// The slots of a test group at t, when its load and compare take their fast forms.
template <bool Imm>
inline bool TExecManager::TestReady(const TFastOp* t, TTestSlots& s)
{
    s.A = SlotOf(t[0]);
    s.B = Imm ? nullptr : SlotOf(t[1]);
    if (!s.A || (!Imm && !s.B)) return false;
    return !s.A->S.HasBuffer() && IntLike(*s.A) && (Imm || IntLike(*s.B));
}

// The test group at t, after before members of its group ran.
template <bool Imm, bool Jmp, bool While>
inline TExecManager::TExit TExecManager::TestRun(const TFastOp* t, const TTestSlots& s, uint32_t before)
{
    TValue& r = *t->Reg;
    // R may hold a text (a loop over texts): it is dropped, as the load replaces it.
    if (r.S.HasBuffer()) [[unlikely]] r.S.clear();
    const int64_t x = s.A->I, y = Imm ? t[1].K : s.B->I;
    const uint16_t cmp = CompareFlags(x, y);
    if constexpr (While) {
        // LDZ leaves R an Int truth; TST sets Z when it is false.
        const bool truth = FlagsHold(t[2].Cond, cmp);
        r.VType = TValueKind::Int;
        r.B = false;
        r.I = truth ? -1 : 0;
        CCR = truth ? 0 : kFlagZ;
        const TFastOp* branch = t + 4;
        return {FlagsHold(branch->Cond, CCR) ? branch->Target : branch + 1, branch, before + 5};
    } else {
        r.VType = s.A->VType;
        r.B = s.A->B;
        r.I = s.A->I;
        CCR = cmp;
        const TFastOp* branch = t + 2;
        if (FlagsHold(branch->Cond, cmp)) return {branch->Target, branch, before + 3};
        if constexpr (Jmp) return {branch[1].Target, branch + 1, before + 4};
        return {branch + 1, branch, before + 3};
    }
}

// The test on two texts: R becomes the truth, as LDZ leaves it, so the loaded text
// is never copied into R; a test of Z alone needs only the bytes.
inline TExecManager::TExit TExecManager::TextTestRun(const TFastOp* t, const TValue& a, const TValue& b,
                                                     uint32_t before)
{
    const uint8_t cond = t[2].Cond;
    const std::string_view x = a.S.view(), y = b.S.view();
    const uint16_t cmp = ZeroOnly(cond) ? (SameBytes(x, y) ? kFlagZ : 0) : CompareTextFlags(x, y);
    const bool truth = FlagsHold(cond, cmp);
    SetTruth(*t->Reg, truth);
    CCR = truth ? 0 : kFlagZ;
    const TFastOp* branch = t + 4;
    return {FlagsHold(branch->Cond, CCR) ? branch->Target : branch + 1, branch, before + 5};
}

// LDD R,a; CMP R,'text'; LDZ cond,R; TST R,#; Bcc on a Str slot.
inline TExecManager::TExit TExecManager::LddCondStrGroup(const TFastOp* op)
{
    const TValue* a = SlotOf(op[0]);
    if (!a || a->VType != TValueKind::Str) return {};
    return TextTestRun(op, *a, *op[1].Src, 0);
}

// True when the slots a test group found are two texts.
[[gnu::always_inline]] inline bool BothTexts(const TValue* a, const TValue* b)
{
    return a && b && a->VType == TValueKind::Str && b->VType == TValueKind::Str;
}

template <bool Imm, bool Jmp, bool While>
inline TExecManager::TExit TExecManager::TestGroup(const TFastOp* op)
{
    TTestSlots s;
    if (TestReady<Imm>(op, s)) [[likely]] return TestRun<Imm, Jmp, While>(op, s, 0);
    if constexpr (While && !Imm)
        if (BothTexts(s.A, s.B)) return TextTestRun(op, *s.A, *s.B, 0);
    return {};
}

// One or two Int slots stepped, then the JMP to a test group and the test. The
// steps change numbers only, so the test's slots can be looked at before them.
template <int Steps, bool Imm, bool Jmp, bool While>
inline TExecManager::TExit TExecManager::NextGroup(const TFastOp* op)
{
    TValue* x = SlotOf(op[0]);
    TValue* y = Steps == 2 ? SlotOf(op[1]) : nullptr;
    if (!x || x->VType != TValueKind::Int) return {};
    if (Steps == 2 && (!y || y->VType != TValueKind::Int)) return {};
    const TFastOp* t = op[Steps].Target;
    TTestSlots s;
    bool ints;
    if (op->Args) {
        // The test loads the slot the first step steps, an Int already.
        s.A = x;
        s.B = Imm ? nullptr : SlotOf(t[1]);
        ints = (Imm || s.B) && !x->S.HasBuffer() && (Imm || IntLike(*s.B));
    } else {
        ints = TestReady<Imm>(t, s);
    }
    if (!ints && !(While && !Imm && BothTexts(s.A, s.B))) return {};
    x->I = Wrap(static_cast<int64_t>(x->I) + (op[0].Cond ? -1 : 1));
    if constexpr (Steps == 2) y->I = Wrap(static_cast<int64_t>(y->I) + (op[1].Cond ? -1 : 1));
    if constexpr (While && !Imm)
        if (!ints) return TextTestRun(t, *s.A, *s.B, Steps + 1);
    return TestRun<Imm, Jmp, While>(t, s, Steps + 1);
}

// CMP R,b; LDZ cond,R; TST R,#; Bcc: R becomes the truth and the flags its test,
// so the compare's own flags are seen only by LDZ: when it looks at Z alone, two
// texts are only tested for equality.
template <uint8_t Form>
inline TExecManager::TExit TExecManager::CondGroup(const TFastOp* op)
{
    const TValue& d = *op->Reg;
    const TValue* s = op->Src;
    if constexpr (Form == fCMPSlot) s = SlotOf(op[0]);
    const uint8_t cond = op[1].Cond;
    uint16_t cmp = 0;
    if constexpr (Form == fCMPImm) {
        if (!IntLike(d)) return {};
        cmp = CompareFlags(d.I, op->K);
    } else {
        if (!s) return {};
        if (IntLike(d) && IntLike(*s)) cmp = CompareFlags(d.I, s->I);
        else if (d.VType != TValueKind::Str || s->VType != TValueKind::Str) return {};
        else if (ZeroOnly(cond)) cmp = SameBytes(d.S.view(), s->S.view()) ? kFlagZ : 0;
        else cmp = CompareTextFlags(d.S.view(), s->S.view());
    }
    const bool truth = FlagsHold(cond, cmp);
    TValue& r = *op[1].Reg;
    SetTruth(r, truth);
    CCR = truth ? 0 : kFlagZ;
    const TFastOp* branch = op + 3;
    return {FlagsHold(branch->Cond, CCR) ? branch->Target : branch + 1, branch, 4};
}

// The number the integer form of ADD, SUB, MUL, DIV, MOD, AND, OR or XOR leaves.
[[gnu::always_inline]] inline int32_t ArithNumber(TOpCode code, int64_t x, int64_t y)
{
    switch (code) {
    case TOpCode::ADD: return Wrap(x + y);
    case TOpCode::SUB: return Wrap(x - y);
    case TOpCode::MUL: return Wrap(x * y);
    case TOpCode::DIV: return y != 0 ? Wrap(x / y) : static_cast<int32_t>(x);
    case TOpCode::MOD: return y != 0 ? Wrap(x % y) : static_cast<int32_t>(x);
    case TOpCode::AND: return static_cast<int32_t>(x & y);
    case TOpCode::OR: return static_cast<int32_t>(x | y);
    case TOpCode::XOR: return static_cast<int32_t>(x ^ y);
    default: return static_cast<int32_t>(x);
    }
}

// A call's frame set-up: the pushes before it, the count pushed, BPP on the first
// argument, the return address pushed, and, when the routine starts with SAVE
// CPP,#k, its frame made. Each push empties the slot above it, as PUSH does: a
// pushed slot that a push before emptied is pushed empty. A push may be of a
// register worked out just before it (LDD R,a; op R,b on numbers): R is left as
// those leave it, their flags replaced by the call's.
template <int Pushes>
inline bool TExecManager::CallGroup(const TFastOp*& at, const TFastOp*& last, unsigned& left)
{
    const TFastOp* op = at;
    const int64_t spp = SPP;
    if (spp < 0 || spp + op->Need > static_cast<int64_t>(slots_)) return false;
    TValue* s = stack_.data() + spp;
    // What each push pushes: a value, or a number when none; a worked-out register's
    // load and number.
    constexpr int kN = Pushes > 0 ? Pushes : 1;
    const TValue* from[kN];
    int32_t number[kN];
    const TFastOp* worked[kN];
    const TFastOp* m = op;
#pragma GCC unroll 8
    for (int k = 0; k < Pushes; ++k) {
        const uint8_t f = m->Form;
        number[k] = 0;
        worked[k] = nullptr;
        if (k == 0 && (op->Frame & kSavesBpp)) {
            from[k] = nullptr;
            number[k] = BPP;
        } else if (f == fPushSlot) {
            if (!(from[k] = SlotOf(*m))) return false;
        } else if (f == fPushReg) {
            from[k] = m->Reg;
        } else if (f == fPushStr) {
            from[k] = m->Src;
        } else if (f == fPushImm || f == fPushNum) {
            from[k] = nullptr;
            number[k] = f == fPushImm ? m->K : m->Base == &SPP ? static_cast<int32_t>(spp + k) : *m->Base;
        } else {
            // LDD R,a; op R,b; PUSH R: a and b plain numbers outside the slots the pushes write.
            const TValue* a = f == fLddSlot ? SlotOf(*m) : nullptr;
            const TFastOp& o = m[1];
            const bool slot = static_cast<unsigned>(o.Form - fADDImm) % 4 == 1;
            const TValue* b = slot ? SlotOf(o) : nullptr;
            auto apart = [&](const TValue* x) { return static_cast<uint64_t>(x - s) > static_cast<uint64_t>(Pushes) + 1; };
            if (f == fLddSlot && (!a || !IntLike(*a) || !apart(a))) return false;
            if (slot && (!b || !IntLike(*b) || !apart(b))) return false;
            from[k] = a;
            const int64_t x = a ? a->I : m->K, y = slot ? b->I : o.K;
            // The sums and differences of a step, the most common, without the table.
            const unsigned code = static_cast<unsigned>(o.Form - fADDImm) >> 2;
            number[k] = code == 1 ? Wrap(x - y) : code == 0 ? Wrap(x + y) : ArithNumber(kArithOps[code], x, y);
            worked[k] = m;
            m += 3;
            continue;
        }
        ++m;
    }
#pragma GCC unroll 8
    for (int k = 0; k < Pushes; ++k) {
        if (const TFastOp* w = worked[k]) {
            TValue& r = *w->Reg;
            const TValue* a = from[k];
            if (a && !(static_cast<unsigned>(r.S.HasBuffer()) | static_cast<unsigned>(a->S.HasBuffer()) |
                       static_cast<unsigned>(s[k].S.HasBuffer()))) [[likely]] {
                r.VType = s[k].VType = a->VType;
                r.B = s[k].B = a->B;
                r.I = s[k].I = number[k];
            } else {
                if (a) {
                    Copy(r, *a);
                    r.I = number[k];
                } else {
                    SetInt(r, number[k]);
                }
                Copy(s[k], r);
            }
        } else if (const TValue* x = from[k]) {
            if (x != s + k) Copy(s[k], *x);
            else if (k > 0) Clear(s[k]);
        } else {
            SetInt(s[k], number[k]);
        }
    }
    const TFastOp* call = m;
    s += Pushes;
    SetInt(s[0], call[0].K);
    BPP = static_cast<int32_t>(spp + Pushes + 1);
    ArithInt<TOpCode::SUB>(BPP, call[2].K);
    SetInt(s[1], op->Back);
    const TFastOp* entry = call[3].Target;
    const uint32_t members = op->Args;
    if (!(op->Frame & kMakesFrame)) {
        Clear(s[2]);
        SPP = static_cast<int32_t>(spp + Pushes + 2);
        at = entry;
        last = call + 3;
        left -= members + 4;
        return true;
    }
    SetInt(s[2], CPP);
    Clear(s[3]);
    const auto frame = static_cast<int32_t>(spp + Pushes + 3);
    CPP = frame;
    SPP = frame + entry->K;
    at = entry + 1;
    last = entry;
    left -= members + 5;
    return true;
}

// A routine's end: the result stored and loaded, its frame and the return address
// popped, and at the caller the arguments dropped, its BPP popped and the register
// it pushes or stores next, that push or store.
template <uint8_t Group>
inline bool TExecManager::ReturnGroup(const TFastOp*& at, const TFastOp*& last, unsigned& left)
{
    // From LDD R,a before the store, the store at op.
    constexpr bool lead = Group == gReturnLddStore || Group == gReturnLddJmp;
    const TFastOp* op = lead ? at + 1 : at;
    constexpr bool store = Group != gReturn && Group != gReturnLoad;
    constexpr bool jumps = Group == gReturnJmp || Group == gReturnLddJmp;
    const TFastOp* load = Group == gReturnLoad ? op : jumps ? op[1].Target : store ? op + 1 : nullptr;
    const TValue* source = nullptr;
    if (lead && !(source = SlotOf(*at))) return false;
    const int64_t saved = static_cast<int64_t>(CPP) - 1, back = saved - 1;
    if (saved <= GlobalSize || static_cast<uint64_t>(saved) >= slots_) return false;
    TValue* stored = nullptr;
    const TValue* loaded = nullptr;
    if constexpr (store) {
        // A store over the return address or the saved CPP (back, back + 1): the members one by one.
        const int64_t k = static_cast<int64_t>(*op->Base) + op->K;
        if (static_cast<uint64_t>(k) >= slots_ || static_cast<uint64_t>(k - back) <= 1) return false;
        stored = stack_.data() + k;
    }
    if (load && !(loaded = SlotOf(*load))) return false;
    // The return address as the word CALL stored it in: a narrower read of it would wait.
    uint64_t tail;
    std::memcpy(&tail, reinterpret_cast<const unsigned char*>(stack_.data() + back) + kTailAt, sizeof tail);
    const auto to = static_cast<int32_t>(tail >> 32);
    if (to < 0) return false;
    const TFastOp* drop = fast_.data() + to;
    if (drop >= std::to_address(fast_.end())) return false;
    const uint8_t resume = drop->Resume;
    if (!resume) return false;
    const int32_t after = Wrap(back - drop->K);
    if (after > GlobalSize && static_cast<uint64_t>(after) - 1 >= slots_) return false;
    // The lead load's flags are those of the drop after it.
    if constexpr (lead) Copy(*at->Reg, *source);
    if constexpr (store) Copy(*stored, *op->Reg);
    // The load's flags are those of the drop after it; a load of the register just
    // stored from the same slot leaves it as it is.
    if (load && (!store || loaded != stored || load->Reg != op->Reg)) Copy(*load->Reg, *loaded);
    TValue& frame = stack_[static_cast<size_t>(saved)];
    CPP = frame.I;
    Clear(frame);
    Clear(stack_[static_cast<size_t>(back)]);
    // SUB SPP,#m: the stack pointer and flags of its result.
    SPP = after;
    CCR = static_cast<uint16_t>((after == 0 ? kFlagZ : 0) | (back < drop->K ? kFlagN : 0));
    if (after <= GlobalSize) {
        BPP = 0;
    } else {
        TValue& b = stack_[static_cast<size_t>(SPP) - 1];
        --SPP;
        BPP = b.I;
        Clear(b);
    }
    constexpr uint32_t members = (Group == gReturn ? 4 : Group == gReturnLoad ? 5 : jumps ? 7 : 6) + (lead ? 1 : 0);
    const TFastOp* next = drop + 2;
    // The caller's push or store of a register, unless it would not take its fast form.
    if (resume == 2) {
        const int32_t spp = SPP;
        if (spp >= 0 && static_cast<int64_t>(spp) + 2 < static_cast<int64_t>(slots_)) {
            TValue* t = stack_.data() + spp;
            Copy(t[0], *next->Reg);
            Clear(t[1]);
            SPP = spp + 1;
            at = next + 1;
            last = next;
            left -= members + 1;
            return true;
        }
    } else if (resume == 3) {
        if (TValue* d = SlotOf(*next)) {
            Copy(*d, *next->Reg);
            at = next + 1;
            last = next;
            left -= members + 1;
            return true;
        }
    }
    at = next;
    last = drop + 1;
    left -= members;
    return true;
}

// ---- Loops: a body of a few items (groups of load, operate, store, sums with a
// pushed product or LENGTH, IFs over loads, operations and stores), then the end of
// the body (slot steps and a JMP to the test) whose test goes on to the body's first
// instruction, all on one value register. While every slot they
// touch holds an Int with no text and no boolean flag, every instruction of a round
// leaves an Int there, so the round runs again and again on the numbers alone, as
// long as the count before the next pump allows; A and the flags are those of the
// round's last test.

// The size of the loop body's item at fast_[at] on register head.Reg: 3 for a load,
// operate, store; 8 for a load of a slot pushed, a load of a slot times an
// immediate or its LENGTH, the pop and ADD or SUB of the two, and a store
// (x := a + b * k, x := a - LENGTH(t)); 0 for anything else. No slot of a pushed
// item counts from a value register or the stack pointer, which it moves.
int TExecManager::LoopItemSize(size_t at, const TFastOp& head) const
{
    const size_t size = fast_.size();
    if (at >= size) return 0;
    const TFastOp& m = fast_[at];
    if (IsLosGroup(m.Fused)) return m.Reg == head.Reg ? 3 : 0;
    if (m.Fused != gLoadPush || m.Reg != head.Reg || at + 8 >= size) return 0;
    const TFastOp* p = &fast_[at];
    const bool operand = (p[2].Fused == gLddMULImm || p[2].Fused == gLddLen) && p[2].Reg == head.Reg;
    if (!operand || (p[4].Fused != gPopADD && p[4].Fused != gPopSUB) || p[5].Reg != head.Reg) return 0;
    if (p[7].Form != fStdSlot || p[7].Reg != head.Reg) return 0;
    for (int k : {0, 2, 7})
        if (p[k].Base == &A.I || p[k].Base == &B.I || p[k].Base == &C.I || p[k].Base == &SPP) return 0;
    return 8;
}

// The size of an IF's test on head.Reg at fast_[at]: 6 for LDD R,a; MOD R,#k; CMP
// R,b; LDZ; TST; Bcc, 5 for LDD R,a; CMP R,b|'text'; LDZ; TST; Bcc; 0 for anything else.
int TExecManager::LoopIfSize(size_t at, const TFastOp& head) const
{
    if (at + 6 >= fast_.size() || fast_[at].Reg != head.Reg) return 0;
    const uint8_t g = fast_[at].Fused;
    if (g == gWhileImm || g == gWhileSlot || g == gLddCondStr) return 5;
    const TFastOp& cond = fast_[at + 2];
    if (g == gLddMODImm && (cond.Fused == gCondImm || cond.Fused == gCondSlot) && cond.Reg == head.Reg) return 6;
    return 0;
}

// The size of an element read into a slot at fast_[at]: 4 for LDD R,a; MOD R,#k;
// LDD R,R[n]; STD R,c, 3 for LDD R,a; LDD R,R[n]; STD R,c; 0 for anything else.
int TExecManager::LoopElemSize(size_t at, const TFastOp& head) const
{
    if (at + 5 >= fast_.size() || fast_[at].Reg != head.Reg || fast_[at].Form != fLddSlot) return 0;
    const bool mod = fast_[at].Fused == gLddMODImm;
    const TFastOp& load = fast_[at + (mod ? 2 : 1)];
    if (load.Fused != gLddStd && load.Fused != gLddStdOver) return 0;
    if (load.Reg != head.Reg || load.Base != &head.Reg->I) return 0;
    const int32_t* from = fast_[at].Base;
    if (from == &A.I || from == &B.I || from == &C.I) return 0;
    return mod ? 4 : 3;
}

// The loop whose body starts at fast_[i]: its items in order (an IF's test, then
// its THEN's and its ELSE's loads, operations and stores), and where its body ends.
bool TExecManager::LoopShapeAt(int i, TLoopShape& shape) const
{
    const size_t size = fast_.size();
    const TFastOp& head = fast_[static_cast<size_t>(i)];
    shape.Count = 0;
    shape.HasIf = false;
    shape.Idle = 0;
    auto add = [&](size_t at, uint8_t kind, int n) {
        if (shape.Count == kLoopItems) return false;
        shape.Items[shape.Count++] = TLoopItem{static_cast<uint32_t>(at), kind, static_cast<uint8_t>(n), 0};
        return true;
    };
    // Loads, operations and stores from at up to before end; how many.
    auto branch = [&](size_t& at, size_t end) {
        int n = 0;
        while (at + 3 <= end && IsLosGroup(fast_[at].Fused) && fast_[at].Reg == head.Reg) {
            if (!add(at, kItemLos, 3)) return -1;
            at += 3;
            ++n;
        }
        return n;
    };
    size_t at = static_cast<size_t>(i);
    if (const int n = LoopElemSize(at, head); n != 0) {
        add(at, kItemElem, n);
        at += static_cast<size_t>(n);
        shape.HasIf = true; // its rounds count their items one by one
    }
    for (;;) {
        if (const int n = LoopItemSize(at, head); n != 0) {
            if (!add(at, n == 3 ? kItemLos : kItemPushed, n)) return false;
            at += static_cast<size_t>(n);
            continue;
        }
        const int n = LoopIfSize(at, head);
        if (n == 0) break;
        const size_t bcc = at + static_cast<size_t>(n) - 1;
        const auto target = static_cast<size_t>(fast_[bcc].K);
        if (target <= bcc + 1 || target >= size) return false;
        const int test = shape.Count;
        if (!add(at, kItemIf, n)) return false;
        size_t p = bcc + 1;
        const int thens = branch(p, target);
        if (thens <= 0) return false;
        shape.Items[test].Skip = static_cast<uint8_t>(thens);
        if (p == target) {
            at = target;
        } else {
            // THEN ... JMP past the ELSE; ELSE ...
            if (p + 1 != target || fast_[p].Form != fJmp) return false;
            const auto join = static_cast<size_t>(fast_[p].K);
            if (join <= target || join >= size) return false;
            TLoopItem& lastThen = shape.Items[shape.Count - 1];
            size_t q = target;
            const int elses = branch(q, join);
            if (elses <= 0 || q != join) return false;
            lastThen.Size = 4; // and the JMP
            lastThen.Skip = static_cast<uint8_t>(elses);
            at = join;
        }
        shape.HasIf = true;
    }
    if (shape.Count == 0 || at >= size || !IsNextGroup(fast_[at].Fused)) return false;
    shape.End = static_cast<uint32_t>(at);
    const int steps = fast_[at].Fused >= gNext2ForImm ? 2 : 1;
    const auto t = static_cast<size_t>(fast_[at + static_cast<size_t>(steps)].K);
    const TFastOp& test = fast_[t];
    if (test.Reg != head.Reg) return false;
    size_t goesOn = t + 3;                                                        // FOR: not taken
    if (test.Fused == gForJmpImm || test.Fused == gForJmpSlot) goesOn = static_cast<size_t>(fast_[t + 3].K);
    if (test.Fused == gWhileImm || test.Fused == gWhileSlot) goesOn = static_cast<size_t>(fast_[t + 4].K); // taken
    return goesOn == static_cast<size_t>(i);
}

TExecManager::TExit TExecManager::LoopGroup(const TFastOp* op, unsigned countLeft, platform::UIServices& ui)
{
    // A slot that holds a plain Int; none for any other.
    auto intValue = [this](const TFastOp& m) -> TValue* {
        TValue* v = SlotOf(m);
        return v && v->VType == TValueKind::Int && !v->B && !v->S.HasBuffer() ? v : nullptr;
    };
    auto intSlot = [&](const TFastOp& m) -> int32_t* {
        TValue* v = intValue(m);
        return v ? &v->I : nullptr;
    };
    // C := A + B * Mul, or A - B * Mul: Mul is 1 but for a product.
    struct TLos {
        const int32_t* A;
        const int32_t* B;
        int32_t* C;
        uint32_t Mul;    // an IF's: the divisor of its remainder, 0: none
        uint32_t Negate; // 0, or ~0 for SUB
        uint8_t Size;    // its instructions
        uint8_t Skip;    // the items after it that a round skips (an IF's: when taken)
        uint8_t Taken;   // an IF's: 0x10, and bit f when its branch is taken under the flags f
    };
    const TLoopShape& shape = loopShapes_[op->Shape];
    TLos los[kLoopItems];
    int32_t imm[kLoopItems];
    // An IF on two texts: the loop writes Int slots alone (but for an element's), so
    // its compare is the same every round. It is made once, as two numbers that
    // compare alike.
    int32_t textSide[kLoopItems];
    const TValue* texts[kLoopItems * 2];
    int textCount = 0;
    // An element read first in a round, into elemTo: the slot counted from a's number
    // (its remainder by elemMod when that is not 0) plus elemBase. An IF on the text it
    // reads compares every round the texts of dyn, under the test dynTruth.
    TValue* elemTo = nullptr;
    const int32_t* elemFrom = nullptr;
    int64_t elemMod = 0, elemBase = 0;
    bool elemHasMod = false;
    const TValue* dyn[kLoopItems][2] = {};
    uint8_t dynTruth[kLoopItems] = {};
    // The register a pushed item leaves its right side in, per item; none for the others.
    TValue* right[kLoopItems] = {};
    uint32_t rightValue[kLoopItems] = {};
    const int groups = shape.Count;
    TValue& r = *op->Reg;
    if (r.S.HasBuffer()) return {};
    // What a pushed item pushes into and clears: the slots at SPP and after it,
    // which no slot of the loop may be.
    TValue* pushed = nullptr;
    unsigned most = 0; // the most instructions of a round's items
    for (int k = 0; k < groups; ++k) {
        const TLoopItem& item = shape.Items[k];
        const TFastOp* m = fast_.data() + item.At;
        TLos& l = los[k];
        l.Mul = 1;
        l.Size = item.Size;
        l.Skip = item.Skip;
        l.Taken = 0;
        most += item.Size;
        if (item.Kind == kItemElem) {
            elemHasMod = item.Size == 4;
            const TFastOp& load = m[elemHasMod ? 2 : 1];
            elemFrom = intSlot(m[0]);
            elemMod = elemHasMod ? m[1].K : 0;
            elemBase = load.K;
            elemTo = SlotOf(m[elemHasMod ? 3 : 2]);
            l.A = l.B = nullptr;
            l.C = nullptr;
            if (!elemFrom || !elemTo) return {};
            continue;
        }
        if (item.Kind == kItemIf) {
            // The test's slot, maybe the remainder of it, compared: the branch is taken
            // under the compare flags of Taken.
            const bool mod = item.Size == 6;
            const TFastOp* cmp = m + (mod ? 2 : 1);
            const uint8_t truth = cmp[1].Cond, taken = cmp[3].Cond;
            for (uint16_t f = 0; f < 4; ++f)
                if (FlagsHold(taken, FlagsHold(truth, f) ? 0 : kFlagZ)) l.Taken |= static_cast<uint8_t>(1u << f);
            l.Taken |= 0x10; // an IF
            l.C = nullptr;
            if (m->Fused == gWhileSlot || m->Fused == gLddCondStr) {
                const TValue* ta = SlotOf(m[0]);
                const TValue* tb = m->Fused == gLddCondStr ? cmp->Src : SlotOf(*cmp);
                if (elemTo && (ta == elemTo || tb == elemTo)) {
                    // The element's text against itself or a text the loop does not write.
                    const TValue* other = ta == elemTo ? tb : ta;
                    if (!other || (other != elemTo && other->VType != TValueKind::Str)) return {};
                    dyn[k][0] = ta;
                    dyn[k][1] = tb;
                    dynTruth[k] = truth;
                    l.Taken |= 0x20;
                    l.A = l.B = nullptr;
                    if (other != elemTo) texts[textCount++] = other;
                    continue;
                }
                if (BothTexts(ta, tb)) {
                    const std::string_view x = ta->S.view(), y = tb->S.view();
                    const uint16_t f = ZeroOnly(truth) ? (SameBytes(x, y) ? kFlagZ : 0) : CompareTextFlags(x, y);
                    textSide[k] = f & (kFlagZ | kFlagN) ? 0 : 1;
                    imm[k] = f & kFlagN ? 1 : 0;
                    l.A = &textSide[k];
                    l.B = &imm[k];
                    l.Mul = 0;
                    texts[textCount++] = ta;
                    texts[textCount++] = tb;
                    continue;
                }
                if (m->Fused == gLddCondStr) return {};
            }
            l.A = intSlot(m[0]);
            l.Mul = mod ? static_cast<uint32_t>(m[1].K) : 0;
            imm[k] = cmp->K;
            const bool slot = mod ? cmp->Fused == gCondSlot : m->Fused == gWhileSlot;
            l.B = slot ? intSlot(*cmp) : &imm[k];
            if (!l.A || !l.B) return {};
            continue;
        }
        if (item.Kind == kItemLos) {
            const uint8_t form = m[1].Form;
            imm[k] = m[1].K;
            l.A = intSlot(m[0]);
            l.B = form == fADDImm || form == fSUBImm ? &imm[k] : intSlot(m[1]);
            l.C = intSlot(m[2]);
            l.Negate = form == fSUBImm || form == fSUBSlot ? ~0u : 0u;
            if (!l.A || !l.B || !l.C) return {};
            continue;
        }
        // LDD R,a; PUSH R; LDD R,b; MUL R,#k | FSTR LENGTH; LDD R2,R; POP R; ADD|SUB R,R2; STD R,c.
        if (!pushed) {
            if (SPP < 0 || SPP < GlobalSize || static_cast<int64_t>(SPP) + 2 >= static_cast<int64_t>(slots_))
                return {};
            pushed = stack_.data() + SPP;
        }
        if (m[2].Fused == gLddLen) {
            const TValue* t = SlotOf(m[2]);
            if (!t || t == pushed || t == pushed + 1) return {};
            imm[k] = t->VType == TValueKind::Str ? static_cast<int32_t>(t->S.size()) : 4;
            l.B = &imm[k];
        } else {
            TValue* b = intValue(m[2]);
            if (!b) return {};
            l.B = &b->I;
            l.Mul = static_cast<uint32_t>(m[3].K);
        }
        TValue* a = intValue(m[0]);
        TValue* c = intValue(m[7]);
        if (!a || !c) return {};
        l.A = &a->I;
        l.C = &c->I;
        l.Negate = m[6].Form == fSUBReg ? ~0u : 0u;
        right[k] = m[4].Reg;
        if (right[k]->S.HasBuffer()) return {};
    }
    const TFastOp* end = fast_.data() + shape.End;
    const int steps = end[1].Form == fStepSlot ? 2 : 1;
    int32_t* x = intSlot(end[0]);
    int32_t* y = steps == 2 ? intSlot(end[1]) : x;
    const uint32_t dx = end[0].Cond ? ~0u : 1u, dy = steps == 2 ? (end[1].Cond ? ~0u : 1u) : 0u;
    const TFastOp* t = end[steps].Target;
    const int32_t limit = t[1].K;
    const int32_t* a = intSlot(t[0]);
    const int32_t* b = t[1].Form == fCMPImm ? &limit : intSlot(t[1]);
    if (!x || !y || !a || !b) return {};
    if (elemTo) {
        // The element's slot is written every round: no number of the loop may be it.
        const int32_t* to = &elemTo->I;
        if (pushed || elemFrom == to || x == to || y == to || a == to || b == to) return {};
        for (int k = 0; k < groups; ++k)
            if (los[k].A == to || los[k].B == to || los[k].C == to) return {};
    }
    if (pushed) {
        auto isPushed = [pushed](const int32_t* v) { return v == &pushed[0].I || v == &pushed[1].I; };
        if (isPushed(x) || isPushed(y) || isPushed(a) || isPushed(b)) return {};
        for (int k = 0; k < groups; ++k)
            if (isPushed(los[k].A) || isPushed(los[k].B) || (los[k].C && isPushed(los[k].C))) return {};
        for (int k = 0; k < textCount; ++k)
            if (texts[k] == pushed || texts[k] == pushed + 1) return {};
    }
    // The instructions of a round that goes on and of the last one, and the last run
    // of each.
    const uint8_t test = t->Fused;
    const bool loopWhile = test == gWhileImm || test == gWhileSlot;
    const bool forJmp = test == gForJmpImm || test == gForJmpSlot;
    const auto body = static_cast<unsigned>(shape.HasIf ? most : end - op) + static_cast<unsigned>(steps + 1);
    const unsigned onRound = body + (loopWhile ? 5 : forJmp ? 4 : 3), lastRound = body + (loopWhile ? 5 : 3);
    const TFastOp* onLast = t + (loopWhile ? 4 : forJmp ? 3 : 2);
    const TFastOp* outLast = t + (loopWhile ? 4 : 2);
    const TFastOp* out = loopWhile ? t + 5 : t[2].Target;
    // The test's compare flags under which the loop goes on.
    const uint8_t compare = t[2].Cond;
    uint8_t goOn = 0;
    for (uint16_t f = 0; f < 4; ++f) {
        const bool on = loopWhile ? FlagsHold(t[4].Cond, FlagsHold(compare, f) ? 0 : kFlagZ) : !FlagsHold(compare, f);
        if (on) goOn |= static_cast<uint8_t>(1u << f);
    }

    // The instructions run, the count left before the pump point and what the
    // points passed over added to it.
    uint64_t count = 0, left = countLeft, passed = 0;
    auto passOn = [&] {
        uint64_t room = left - count;
        const uint64_t before = room;
        const bool on = PassPumpPoints(ui, room, onRound);
        left += room - before;
        passed += room - before;
        return on;
    };
    int32_t u = 0;
    uint16_t cmp = 0;
    bool goesOn = true;
    // With an IF a round runs fewer instructions than the most it may: each is counted.
    const unsigned fixed = static_cast<unsigned>(steps + 1);
    bool stopped = false;
    while (left - count > onRound || (count != 0 && passOn())) {
        if (shape.HasIf) {
            unsigned ran = fixed;
            int k = 0;
            if (elemTo) {
                // A round reads a text element, or stops before it starts.
                const int64_t v = *elemFrom;
                const int64_t at = (elemHasMod && elemMod != 0 ? Wrap(v % elemMod) : v) + elemBase;
                if (static_cast<uint64_t>(at) >= slots_ || stack_[static_cast<size_t>(at)].VType != TValueKind::Str) {
                    stopped = true;
                    break;
                }
                CopyText(*elemTo, stack_[static_cast<size_t>(at)]);
                ran += los[0].Size;
                k = 1;
            }
            while (k < groups) {
                const TLos& l = los[k];
                ran += l.Size;
                if (l.Taken) {
                    uint16_t f;
                    if (l.Taken & 0x20) [[unlikely]] {
                        const std::string_view p = dyn[k][0]->S.view(), q = dyn[k][1]->S.view();
                        f = ZeroOnly(dynTruth[k]) ? (SameBytes(p, q) ? kFlagZ : 0) : CompareTextFlags(p, q);
                    } else {
                        const int64_t v = *l.A;
                        const int32_t d = static_cast<int32_t>(l.Mul);
                        f = CompareFlags(d != 0 ? Wrap(v % d) : v, *l.B);
                    }
                    k += l.Taken >> f & 1u ? l.Skip + 1 : 1;
                    continue;
                }
                const uint32_t value = static_cast<uint32_t>(*l.B) * l.Mul;
                rightValue[k] = value;
                const uint32_t operand = (value ^ l.Negate) - l.Negate;
                *l.C = static_cast<int32_t>(static_cast<uint32_t>(*l.A) + operand);
                k += l.Skip + 1;
            }
            count = count + ran - body;
        } else {
            for (int k = 0; k < groups; ++k) {
                const TLos& l = los[k];
                const uint32_t value = static_cast<uint32_t>(*l.B) * l.Mul;
                rightValue[k] = value;
                const uint32_t operand = (value ^ l.Negate) - l.Negate;
                *l.C = static_cast<int32_t>(static_cast<uint32_t>(*l.A) + operand);
            }
        }
        *x = static_cast<int32_t>(static_cast<uint32_t>(*x) + dx);
        *y = static_cast<int32_t>(static_cast<uint32_t>(*y) + dy);
        u = *a;
        cmp = CompareFlags(u, *b);
        if (!(goOn >> cmp & 1u)) {
            goesOn = false;
            count += lastRound;
            break;
        }
        count += onRound;
    }
    // No room for a round before the count runs out: the loop fits, and is tried again.
    if (count == 0) return stopped ? TExit{} : TExit{nullptr, nullptr, 1};
    // A pushed item's right side stays in its register; what it pushed is popped and cleared.
    for (int k = 0; k < groups; ++k)
        if (right[k]) {
            TValue& v = *right[k];
            v.VType = TValueKind::Int;
            v.B = false;
            v.I = static_cast<int32_t>(rightValue[k]);
        }
    if (pushed) {
        Clear(pushed[0]);
        Clear(pushed[1]);
    }
    // A and the flags as the last test left them: the loaded number and the compare
    // (FOR), or the truth and the test of it (WHILE).
    const bool truth = FlagsHold(compare, cmp);
    r.VType = TValueKind::Int;
    r.B = false;
    r.I = loopWhile ? (truth ? -1 : 0) : u;
    CCR = loopWhile ? (truth ? 0 : kFlagZ) : cmp;
    const auto down = static_cast<uint32_t>(count - passed);
    return goesOn ? TExit{op, onLast, down} : TExit{out, outLast, down};
}

// Fills in the handlers of the decoded code, once after each decode.
void TExecManager::Label(const TLabels& labels)
{
    if (fastLabelled_) return;
    for (TFastOp& f : fast_) {
        f.Single = labels.Forms[f.Form];
        f.Fallback = f.Fused ? labels.Groups[f.Fused] : f.Single;
        f.Label = f.Loop ? labels.Loop : f.Run ? labels.Run : f.Fallback;
        f.Target = f.Form == fBcc || f.Form == fJmp || f.Form == fCall || f.Form == fBlink ? fast_.data() + f.K : nullptr;
    }
    // The last instruction (the compiler's HALT) is reached, not run.
    if (!fast_.empty()) fast_.back().Label = fast_.back().Single = labels.End;
    fastLabelled_ = true;
}

// The loop is threaded: each form has its own copy of the dispatch, and the
// instructions it does not cover go through Step. GCC must not merge the copies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
MORVA_THREADED void TExecManager::Execute()
{
    auto hook = [this] {
        platform::UI().Pump();
        if (StopRequested()) throw TStopSearch{};
    };
    THookGuard own(matcher_, hook);
    THookGuard shared(RegDefaultMatcher(), hook);
    try {
        int count = code_.Count();
        if (PC < 0 || PC > count || (PC == count && count > 0)) Fail("コードの範囲外のアドレスです: ", PC);
        if (count == 0) {
            RunState = TRunState::rsEnded;
            return;
        }
        if (!DecodedIsCurrent()) Decode();
        platform::UIServices& ui = platform::UI();
        pumpEvery_ = std::max(1u, ui.PumpEvery());
        pumpLeft_ = 1;
        pumpAsked_ = false;
        const void* const forms[fFormCount] = {
            &&general,
            &&lddImm, &&lddSlot, &&lddReg, &&lddStr, &&lddNum, &&stdSlot, &&stepSlot,
            &&bcc, &&jmp, &&ldz, &&addStr, &&cmpStr,
            &&pushReg, &&pushImm, &&pushSlot, &&pushStr, &&popReg, &&popSlot, &&length,
            &&oneReg, &&oneSlot, &&swapReg, &&call, &&ret, &&save, &&rest,
            &&pushNum, &&popNum, &&lddNumReg, &&lddNumVal, &&lddNumSlot, &&numImm, &&numReg, &&numVal, &&lea,
            &&textOp, &&plainPattern, &&listNext, &&blink,
#define MORVA_LABELS(op) &&op##Imm, &&op##Slot, &&op##Reg, &&op##Num,
            MORVA_ARITH(MORVA_LABELS)
#undef MORVA_LABELS
        };
        const void* const groups[gGroupCount] = {
            nullptr,
            &&losAddImm, &&losAddSlot, &&losSubImm, &&losSubSlot,
#define MORVA_GROUP_LABEL(name) &&name,
            MORVA_TESTS(MORVA_GROUP_LABEL, )
            MORVA_TESTS(MORVA_GROUP_LABEL, next1)
            MORVA_TESTS(MORVA_GROUP_LABEL, next2)
#undef MORVA_GROUP_LABEL
            &&condImm, &&condSlot, &&condReg, &&condStr,
            &&loadPush, &&lddLen,
#define MORVA_LDD_OP_LABEL(name) &&ldd##name##Imm, &&ldd##name##Slot, &&ldd##name##Reg,
            MORVA_POP_OPS(MORVA_LDD_OP_LABEL)
#undef MORVA_LDD_OP_LABEL
#define MORVA_POP_LABEL(name) &&pop##name,
            MORVA_POP_OPS(MORVA_POP_LABEL)
#undef MORVA_POP_LABEL
            &&call0, &&call1, &&call2, &&call3, &&call4, &&call5,
            &&return0, &&returnLoad, &&returnStore, &&returnJmp, &&returnLddStore, &&returnLddJmp,
            &&lddCondStr, &&lddStd, &&lddStdOver, &&movePop, &&patterns, &&cmpLdzStr,
        };
        // The labels are handed over as data: clang loses a label whose address
        // only a lambda takes.
        const TLabels labels{forms, groups, &&loop, &&runGroup, &&atEnd};
        Label(labels);
        const TCodeRec* codes = code_.Entries().data();
        const TFastOp* fast = fast_.data();
        // After the code changed under the run (a reset from the host, a nested run
        // that decoded it again, a change from the pump): the code as it is now.
        auto changed = [&] { return fast != fast_.data() || !DecodedIsCurrent(); };
        auto refresh = [&] {
            if (!DecodedIsCurrent()) Decode();
            Label(labels);
            count = code_.Count();
            codes = code_.Entries().data();
            fast = fast_.data();
        };
        // The instruction to run, and the last one run since the general step
        // (none: LineNo is current). PC and LineNo are stored only when the loop
        // leaves the fast forms.
        const TFastOp* op = fast + PC;
        const TFastOp* prev = nullptr;
        // The halted flag is cleared at each fetch; only HALT, in the general step,
        // sets it, so the fast forms need not clear it again.
        if (PC + 1 < count) Halted = 0;
        // Breakpoints, stepping, tracing and a stop from outside: every instruction
        // goes through the checks. Only the general step and the pump change it.
        bool checked = RunState != TRunState::rsRun || slow_;
        // Instructions left before the loop must look: the pump's countdown, or 1
        // when every instruction is checked.
        unsigned left = checked ? 1 : pumpLeft_;
        // Where a group, loop or run goes on once the pump points it may reach are passed.
        const void* askBack = nullptr;

        // After a single form: on to target, or to the event when the count is down.
#define MORVA_GO(target)                                                                                   \
    do {                                                                                                   \
        prev = op;                                                                                         \
        op = (target);                                                                                     \
        if (--left == 0) [[unlikely]] goto event;                                                          \
        goto* op->Label;                                                                                   \
    } while (0)
#define MORVA_NEXT() MORVA_GO(op + 1)
        // A group runs only when the count cannot run out inside it.
#define MORVA_GROUP(...)                                                                                   \
    do {                                                                                                   \
        if (left <= op->Most) [[unlikely]] {                                                               \
            askBack = op->Fallback;                                                                        \
            goto passPoints;                                                                               \
        }                                                                                                  \
        const TExit e = __VA_ARGS__;                                                                       \
        if (!e.Next) [[unlikely]] goto* op->Single;                                                        \
        left -= e.Count;                                                                                   \
        prev = e.Last;                                                                                     \
        op = e.Next;                                                                                       \
        goto* op->Label;                                                                                   \
    } while (0)
        // A call's or a return's group moves op, prev and left on itself when it runs.
#define MORVA_FRAME_GROUP(...)                                                                             \
    do {                                                                                                   \
        if (left <= op->Most || !(__VA_ARGS__)) [[unlikely]] goto* op->Single;                            \
        goto* op->Label;                                                                                   \
    } while (0)
#define MORVA_SLOT(var)                                                                                    \
    const int64_t var##Index = static_cast<int64_t>(*op->Base) + op->K;                                    \
    if (static_cast<uint64_t>(var##Index) >= slots_) [[unlikely]] goto general;                     \
    TValue& var = stack_.data()[var##Index]
        // Before work that may throw: the PC and line the general step would show.
#define MORVA_STORE_PC()                                                                                   \
    do {                                                                                                   \
        PC = static_cast<int32_t>(op - fast) + 1;                                                          \
        LineNo = op->Line;                                                                                 \
    } while (0)

        goto* op->Label;

    general: {
        const auto address = static_cast<int32_t>(op - fast);
        PC = address + 1;
        LineNo = op->Line;
        Halted = 0;
        if (!checked) pumpLeft_ = left;
        if (Step(codes[address], address)) return;
        if (changed()) [[unlikely]] refresh();
        if (!AfterStep<true>(address, count, ui)) return;
        if (changed()) [[unlikely]] refresh();
    }
    resume:
        // On from PC, with LineNo current.
        if (PC + 1 >= count) [[unlikely]] {
            // The last instruction is reached (or the code grew shorter under the run).
            RunState = TRunState::rsEnded;
            return;
        }
        checked = RunState != TRunState::rsRun || slow_;
        left = checked ? 1 : pumpLeft_;
        prev = nullptr;
        op = fast + PC;
        goto* op->Label;
    event:
        // prev has run and op is next: the checks of a checked run, or the pump.
        PC = static_cast<int32_t>(op - fast);
        LineNo = prev->Line;
        if (checked) {
            if (!AfterStep<false>(static_cast<int32_t>(prev - fast), count, ui)) return;
        } else {
            pumpLeft_ = pumpEvery_;
            PumpPoint(ui);
            if (RunState == TRunState::rsTrace || StopRequested()) return;
        }
        if (changed()) [[unlikely]] {
            refresh();
            goto resume;
        }
        checked = RunState != TRunState::rsRun || slow_;
        left = checked ? 1 : pumpLeft_;
        goto* op->Label;
    passPoints: {
        // The count runs out within the group, loop or run at op: the pump points it
        // may reach are asked about first, and it runs when none of them is due.
        uint64_t room = left;
        const bool on = !checked && PassPumpPoints(ui, room, op->Most);
        left = static_cast<unsigned>(room);
        if (on) goto* askBack;
        goto* op->Single;
    }
    atEnd:
        PC = static_cast<int32_t>(op - fast);
        if (prev) LineNo = prev->Line;
        RunState = TRunState::rsEnded;
        return;

        // ---- The single forms.
    lddImm: {
        TValue& d = *op->Reg;
        SetInt(d, op->K);
        CCR = op->K == 0 ? kFlagZ : 0;
        MORVA_NEXT();
    }
    lddSlot: {
        MORVA_SLOT(s);
        Copy(*op->Reg, s);
        SetZ(*op->Reg);
        MORVA_NEXT();
    }
    lddReg:
        Copy(*op->Reg, this->*kValueRegs[op->Cond]);
        SetZ(*op->Reg);
        MORVA_NEXT();
    stdSlot: {
        MORVA_SLOT(d);
        Copy(d, *op->Reg);
        MORVA_NEXT();
    }
    stepSlot: {
        MORVA_SLOT(v);
        if (v.VType != TValueKind::Int) goto general;
        v.I = Wrap(static_cast<int64_t>(v.I) + (op->Cond ? -1 : 1));
        MORVA_NEXT();
    }
    bcc:
        if (FlagsHold(op->Cond, CCR)) MORVA_GO(op->Target);
        MORVA_NEXT();
    jmp:
        MORVA_GO(op->Target);
    ldz: {
        TValue& d = *op->Reg;
        SetInt(d, FlagsHold(op->Cond, CCR) ? -1 : 0);
        MORVA_NEXT();
    }
    lddStr:
        Copy(*op->Reg, *op->Src);
        SetZ(*op->Reg);
        MORVA_NEXT();
    lddNum:
        *op->Num = op->K;
        CCR = op->K == 0 ? kFlagZ : 0;
        MORVA_NEXT();
    lddNumReg: {
        const int32_t v = *op->Base;
        *op->Num = v;
        CCR = v == 0 ? kFlagZ : 0;
        MORVA_NEXT();
    }
    lddNumVal:
        SetZ(*op->Src);
        *op->Num = op->Src->I;
        MORVA_NEXT();
    lddNumSlot: {
        MORVA_SLOT(s);
        SetZ(s);
        *op->Num = s.I;
        MORVA_NEXT();
    }
    numImm:
        NumArith(op->Cond, *op->Num, op->K);
        MORVA_NEXT();
    numReg:
        NumArith(op->Cond, *op->Num, *op->Base);
        MORVA_NEXT();
    numVal:
        if (!IntLike(*op->Src)) goto general;
        NumArith(op->Cond, *op->Num, op->Src->I);
        MORVA_NEXT();
    lea: {
        // A sum outside 0 to the largest number names no slot: the general step fails.
        const int64_t k = static_cast<int64_t>(*op->Base) + op->K;
        if (k < 0 || k > std::numeric_limits<int32_t>::max()) goto general;
        if (op->Num) {
            *op->Num = static_cast<int32_t>(k);
        } else {
            TValue& d = *op->Reg;
            SetInt(d, static_cast<int32_t>(k));
        }
        CCR = k == 0 ? kFlagZ : 0;
        MORVA_NEXT();
    }
    addStr: {
        TValue& d = *op->Reg;
        if (d.VType != TValueKind::Str || !FitsAppend(d, *op->Src)) goto general;
        MORVA_STORE_PC();
        d.S += op->Src->S.view();
        CCR = d.S.empty() ? kFlagZ : 0;
        MORVA_NEXT();
    }
    cmpStr: {
        const TValue& d = *op->Reg;
        if (d.VType != TValueKind::Str) goto general;
        MORVA_STORE_PC();
        CCR = CompareTextFlags(d.S.view(), op->Src->S.view());
        MORVA_NEXT();
    }
        // PUSH: the value to the slot at SPP, the one above it emptied; the general
        // step grows the stack and meets a bad SPP.
#define MORVA_PUSH(...)                                                                                    \
    do {                                                                                                   \
        const int32_t spp = SPP;                                                                           \
        if (spp < 0 || static_cast<int64_t>(spp) + 2 >= static_cast<int64_t>(slots_)) goto general;       \
        TValue& top = stack_.data()[spp];                                                                  \
        __VA_ARGS__;                                                                                       \
        Clear((&top)[1]);                                                                                  \
        SPP = spp + 1;                                                                                     \
        MORVA_NEXT();                                                                                      \
    } while (0)
    pushReg:
        MORVA_PUSH(Copy(top, *op->Reg));
    pushStr:
        MORVA_PUSH(Copy(top, *op->Src));
    pushImm:
        MORVA_PUSH(SetInt(top, op->K));
    pushNum:
        MORVA_PUSH(SetInt(top, *op->Base));
    pushSlot: {
        MORVA_SLOT(s);
        MORVA_PUSH(if (&top != &s) Copy(top, s));
    }
#undef MORVA_PUSH
    popReg: {
        TValue& d = *op->Reg;
        if (SPP <= GlobalSize) {
            Clear(d);
            MORVA_NEXT();
        }
        const int64_t k = static_cast<int64_t>(SPP) - 1;
        if (static_cast<uint64_t>(k) >= slots_) goto general;
        TValue& top = stack_.data()[k];
        --SPP;
        Move(d, top);
        Clear(top);
        MORVA_NEXT();
    }
    popNum: {
        int32_t& d = *op->Num;
        if (SPP <= GlobalSize) {
            d = 0;
            MORVA_NEXT();
        }
        const int64_t k = static_cast<int64_t>(SPP) - 1;
        if (static_cast<uint64_t>(k) >= slots_) goto general;
        TValue& top = stack_.data()[k];
        --SPP;
        const int32_t v = top.I;
        Clear(top);
        d = v;
        MORVA_NEXT();
    }
    popSlot: {
        // Where the value goes is counted after the pop, as the general step does.
        const bool none = SPP <= GlobalSize;
        const int64_t from = static_cast<int64_t>(SPP) - 1;
        if (!none && static_cast<uint64_t>(from) >= slots_) goto general;
        const int64_t base = op->Base == &SPP && !none ? from : *op->Base;
        const int64_t k = base + op->K;
        if (static_cast<uint64_t>(k) >= slots_) goto general;
        TValue& to = stack_.data()[k];
        if (none) {
            Clear(to);
            MORVA_NEXT();
        }
        TValue& top = stack_.data()[from];
        --SPP;
        if (&to != &top) {
            Move(to, top);
            Clear(top);
        }
        MORVA_NEXT();
    }
    oneReg:
        if (!OneOperand(*op->Reg, op->Cond, CCR)) goto general;
        MORVA_NEXT();
    oneSlot: {
        MORVA_SLOT(v);
        if (!OneOperand(v, op->Cond, CCR)) goto general;
        MORVA_NEXT();
    }
    swapReg:
        std::swap(*op->Reg, *const_cast<TValue*>(op->Src));
        MORVA_NEXT();
        // CALL pushes the address after it; RET goes to the number it pops when
        // that is in the code and not the RET itself (the general step ends the
        // run or the loop there).
    call: {
        if (SPP < 0 || static_cast<int64_t>(SPP) + 2 >= static_cast<int64_t>(slots_)) goto general;
        TValue& top = stack_.data()[SPP];
        SetInt(top, static_cast<int32_t>(op - fast) + 1);
        ++SPP;
        Clear(stack_.data()[SPP]);
        MORVA_GO(op->Target);
    }
    ret: {
        const int64_t k = static_cast<int64_t>(SPP) - 1;
        if (SPP <= GlobalSize || static_cast<uint64_t>(k) >= slots_) goto general;
        TValue& top = stack_.data()[k];
        const int32_t to = top.I;
        if (to < 0 || to >= count || to == op - fast) goto general;
        --SPP;
        Clear(top);
        MORVA_GO(fast + to);
    }
        // SAVE r,#n: push r; r := SPP; SPP += n, within the stack as it is.
    save: {
        int32_t& r = *const_cast<int32_t*>(op->Base);
        const int64_t after = static_cast<int64_t>(SPP) + 1, next = after + op->K;
        if (SPP < 0 || after + 1 >= static_cast<int64_t>(slots_) || next < 0 ||
            next + 1 > static_cast<int64_t>(slots_))
            goto general;
        TValue& top = stack_.data()[SPP];
        SetInt(top, r);
        ++SPP;
        Clear(stack_.data()[SPP]);
        r = SPP;
        SPP = static_cast<int32_t>(next);
        MORVA_NEXT();
    }
        // REST r: SPP := r; r := the number popped (0 when there is none).
    rest: {
        int32_t& r = *const_cast<int32_t*>(op->Base);
        const int32_t to = r;
        if (to <= GlobalSize) {
            SPP = to;
            r = 0;
            MORVA_NEXT();
        }
        const int64_t k = static_cast<int64_t>(to) - 1;
        if (static_cast<uint64_t>(k) >= slots_) goto general;
        TValue& top = stack_.data()[k];
        SPP = static_cast<int32_t>(k);
        r = top.I;
        Clear(top);
        MORVA_NEXT();
    }
    length: {
        const int32_t n = A.VType == TValueKind::Str ? static_cast<int32_t>(A.S.size()) : 4;
        SetInt(A, n);
        CCR = n == 0 ? kFlagZ : 0;
        MORVA_NEXT();
    }
        // The library instructions the general step would run, without its checks
        // after them: they neither jump, nor change the code, nor call the pump.
    textOp: {
        MORVA_STORE_PC();
        const TCodeRec& rec = codes[op - fast];
        if (ExecFStr(rec.Opr1, rec.Opr2, rec.IncMode, rec.Operand)) SetZ(A);
        MORVA_NEXT();
    }
        // A pattern of plain text needs no search, so no hook can call the pump.
    plainPattern:
        MORVA_STORE_PC();
        PlainPatternTest(*op);
        MORVA_NEXT();
    listNext: {
        MORVA_STORE_PC();
        const TCodeRec& rec = codes[op - fast];
        ExecList(rec.Opr1, rec.Opr2, rec.IncMode, rec.Operand);
        SetZ(A);
        MORVA_NEXT();
    }
    blink:
        if ((Link() != nullptr) == (op->Cond != 0)) MORVA_GO(op->Target);
        MORVA_NEXT();
        // The integer form of a two-operand instruction on a value register, in
        // place (MAX and MIN take a plain Int source only, which they copy); on a
        // Str register ADD appends the source's text in place, CMP compares two
        // texts and TST tests for the empty text; any other kind goes to the
        // general step.
#define MORVA_IS(name, ...) (TOpCode::name == TOpCode::__VA_ARGS__)
#define MORVA_TEXT_OP(name, s)                                                                             \
    if (MORVA_IS(name, ADD) && d.VType == TValueKind::Str && &d != &s && FitsAppend(d, s)) {               \
        MORVA_STORE_PC();                                                                                  \
        AppendText(d, s, CCR);                                                                             \
    } else if (MORVA_IS(name, CMP) && d.VType == TValueKind::Str && s.VType == TValueKind::Str) {          \
        MORVA_STORE_PC();                                                                                  \
        CCR = CompareTextFlags(d.S.view(), s.S.view());                                                    \
    } else if (MORVA_IS(name, TST) && d.VType == TValueKind::Str) {                                        \
        CCR = d.S.empty() ? kFlagZ : 0;                                                                    \
    } else {                                                                                               \
        goto general;                                                                                      \
    }
#define MORVA_SOURCE_OP(name, s)                                                                           \
    TValue& d = *op->Reg;                                                                                  \
    if (IntLike(d) && IntLike(s)) [[likely]] {                                                             \
        if constexpr (MORVA_IS(name, MAX) || MORVA_IS(name, MIN)) {                                        \
            if (s.VType != TValueKind::Int) goto general;                                                  \
            MaxMin<TOpCode::name>(d, &s, s.I);                                                             \
        } else {                                                                                           \
            ArithInt<TOpCode::name>(d.I, s.I);                                                               \
        }                                                                                                  \
    } else {                                                                                               \
        MORVA_TEXT_OP(name, s)                                                                             \
    }                                                                                                      \
    MORVA_NEXT();
    // An Int source y: an immediate or a number register.
#define MORVA_NUMBER_OP(name, y)                                                                           \
    TValue& d = *op->Reg;                                                                                  \
    if (IntLike(d)) [[likely]] {                                                                           \
        if constexpr (MORVA_IS(name, MAX) || MORVA_IS(name, MIN)) MaxMin<TOpCode::name>(d, nullptr, y);    \
        else ArithInt<TOpCode::name>(d.I, y);                                                              \
    } else if (MORVA_IS(name, ADD) && d.VType == TValueKind::Str && d.S.size() + kMaxDigits <= kTextMaxBytes) { \
        MORVA_STORE_PC();                                                                                  \
        AppendNumber(d, y, CCR);                                                                           \
    } else if (MORVA_IS(name, TST) && d.VType == TValueKind::Str) {                                        \
        CCR = d.S.empty() ? kFlagZ : 0;                                                                    \
    } else {                                                                                               \
        goto general;                                                                                      \
    }                                                                                                      \
    MORVA_NEXT();
#define MORVA_ARITH_HANDLERS(name)                                                                         \
    name##Imm: {                                                                                           \
        MORVA_NUMBER_OP(name, op->K)                                                                       \
    }                                                                                                      \
    name##Num: {                                                                                           \
        const int32_t y = *op->Base;                                                                       \
        MORVA_NUMBER_OP(name, y)                                                                           \
    }                                                                                                      \
    name##Slot: {                                                                                          \
        MORVA_SLOT(s);                                                                                     \
        MORVA_SOURCE_OP(name, s)                                                                           \
    }                                                                                                      \
    name##Reg: {                                                                                           \
        const TValue& s = *op->Src;                                                                        \
        MORVA_SOURCE_OP(name, s)                                                                           \
    }
        MORVA_ARITH(MORVA_ARITH_HANDLERS)
#undef MORVA_ARITH_HANDLERS
#undef MORVA_NUMBER_OP
#undef MORVA_SOURCE_OP
#undef MORVA_TEXT_OP
#undef MORVA_IS

        // ---- The loops and groups.
    loop: {
        // A loop that could not run on its numbers is tried again only after a while.
        if (left <= op->Most) [[unlikely]] {
            askBack = &&loop;
            goto passPoints;
        }
        uint32_t& idle = loopShapes_[op->Shape].Idle;
        if (idle != 0) {
            --idle;
            if (op->Run) goto runGroup;
            goto* op->Fallback;
        }
        const TExit e = LoopGroup(op, left, ui);
        if (!e.Next) [[unlikely]] {
            if (e.Count == 0) idle = kLoopIdle;
            if (op->Run) goto runGroup;
            goto* op->Fallback;
        }
        left -= e.Count;
        prev = e.Last;
        op = e.Next;
        goto* op->Label;
    }
    runGroup: {
        if (left <= op->Most) [[unlikely]] {
            askBack = &&runGroup;
            goto passPoints;
        }
        TRun& run = runs_[op->Run - 1];
        if (run.Idle != 0) [[unlikely]] {
            --run.Idle;
            goto* op->Fallback;
        }
        const TExit e = RunGroup(run, left, ui);
        if (!e.Next) [[unlikely]] {
            run.Idle = kRunIdle;
            goto* op->Fallback;
        }
        left -= e.Count;
        prev = e.Last;
        op = e.Next;
        goto* op->Label;
    }
    losAddImm:
        MORVA_GROUP(LosGroup<TOpCode::ADD, true>(op));
    losAddSlot:
        MORVA_GROUP(LosGroup<TOpCode::ADD, false>(op));
    losSubImm:
        MORVA_GROUP(LosGroup<TOpCode::SUB, true>(op));
    losSubSlot:
        MORVA_GROUP(LosGroup<TOpCode::SUB, false>(op));
#define MORVA_TEST_HANDLERS(P, CALL)                                                                       \
    P##ForImm: MORVA_GROUP(CALL(true, false, false));                                                      \
    P##ForSlot: MORVA_GROUP(CALL(false, false, false));                                                    \
    P##ForJmpImm: MORVA_GROUP(CALL(true, true, false));                                                    \
    P##ForJmpSlot: MORVA_GROUP(CALL(false, true, false));                                                  \
    P##WhileImm: MORVA_GROUP(CALL(true, false, true));                                                     \
    P##WhileSlot: MORVA_GROUP(CALL(false, false, true));
#define MORVA_TEST_CALL(imm, jmp, loop) TestGroup<imm, jmp, loop>(op)
#define MORVA_NEXT1_CALL(imm, jmp, loop) NextGroup<1, imm, jmp, loop>(op)
#define MORVA_NEXT2_CALL(imm, jmp, loop) NextGroup<2, imm, jmp, loop>(op)
        MORVA_TEST_HANDLERS(, MORVA_TEST_CALL)
        MORVA_TEST_HANDLERS(next1, MORVA_NEXT1_CALL)
        MORVA_TEST_HANDLERS(next2, MORVA_NEXT2_CALL)
    condImm:
        MORVA_GROUP(CondGroup<fCMPImm>(op));
    condSlot:
        MORVA_GROUP(CondGroup<fCMPSlot>(op));
    condReg:
        MORVA_GROUP(CondGroup<fCMPReg>(op));
    condStr:
        MORVA_GROUP(CondGroup<fCmpStr>(op));
    call0:
        MORVA_FRAME_GROUP(CallGroup<0>(op, prev, left));
    call1:
        MORVA_FRAME_GROUP(CallGroup<1>(op, prev, left));
    call2:
        MORVA_FRAME_GROUP(CallGroup<2>(op, prev, left));
    call3:
        MORVA_FRAME_GROUP(CallGroup<3>(op, prev, left));
    call4:
        MORVA_FRAME_GROUP(CallGroup<4>(op, prev, left));
    call5:
        MORVA_FRAME_GROUP(CallGroup<5>(op, prev, left));
    return0:
        MORVA_FRAME_GROUP(ReturnGroup<gReturn>(op, prev, left));
    returnLoad:
        MORVA_FRAME_GROUP(ReturnGroup<gReturnLoad>(op, prev, left));
    returnStore:
        MORVA_FRAME_GROUP(ReturnGroup<gReturnStore>(op, prev, left));
    returnJmp:
        MORVA_FRAME_GROUP(ReturnGroup<gReturnJmp>(op, prev, left));
    returnLddStore:
        MORVA_FRAME_GROUP(ReturnGroup<gReturnLddStore>(op, prev, left));
    returnLddJmp:
        MORVA_FRAME_GROUP(ReturnGroup<gReturnLddJmp>(op, prev, left));
    lddCondStr:
        MORVA_GROUP(LddCondStrGroup(op));
    patterns:
        MORVA_GROUP(PatternGroup(op));
        // The pairs and triples below check what their members need first, then run
        // them one after the other as their single forms would; left is past them.
#define MORVA_PAST(n)                                                                                      \
    do {                                                                                                   \
        left -= (n);                                                                                       \
        prev = op + (n) - 1;                                                                               \
        op += (n);                                                                                         \
        goto* op->Label;                                                                                   \
    } while (0)
    loadPush: {
        const TValue* x = SlotOf(op[0]);
        if (left <= op->Most || !x || SPP < 0 || static_cast<int64_t>(SPP) + 2 >= static_cast<int64_t>(slots_))
            [[unlikely]] goto* op->Single;
        TValue& r = *op->Reg;
        const int32_t spp = SPP;
        TValue* top = stack_.data() + spp;
        Copy(r, *x);
        SetZ(r);
        Copy(top[0], r);
        Clear(top[1]);
        SPP = spp + 1;
        MORVA_PAST(2);
    }
    lddStd: {
        const TValue* x = SlotOf(op[0]);
        TValue* c = SlotOf(op[1]);
        if (left <= op->Most || !x || !c) [[unlikely]] goto* op->Single;
        TValue& r = *op->Reg;
        CopyText(r, *x);
        SetZ(r);
        CopyText(*c, r);
        MORVA_PAST(2);
    }
    lddStdOver: {
        // The load after the store replaces R and the flags at once: R is left as it is.
        const TValue* x = SlotOf(op[0]);
        TValue* c = SlotOf(op[1]);
        if (left <= op->Most || !x || !c || (op[2].Form == fLddSlot && !SlotOf(op[2]))) [[unlikely]]
            goto* op->Single;
        CopyText(*c, *x);
        MORVA_PAST(2);
    }
    movePop: {
        // R's copy in R2 is never seen in R: the value moves, and R takes the top.
        TValue& r2 = *op->Reg;
        TValue& r = *op[1].Reg;
        const bool none = SPP <= GlobalSize;
        const int64_t k = static_cast<int64_t>(SPP) - 1;
        if (left <= op->Most || (!none && static_cast<uint64_t>(k) >= slots_)) [[unlikely]] goto* op->Single;
        Move(r2, r);
        SetZ(r2);
        if (none) {
            Clear(r);
        } else {
            TValue& top = stack_.data()[k];
            --SPP;
            Move(r, top);
            Clear(top);
        }
        MORVA_PAST(2);
    }
    lddLen: {
        // A's copy of the slot is replaced by its length at once.
        const TValue* x = SlotOf(op[0]);
        if (left <= op->Most || !x) [[unlikely]] goto* op->Single;
        const int32_t n = x->VType == TValueKind::Str ? static_cast<int32_t>(x->S.size()) : 4;
        SetInt(A, n);
        CCR = n == 0 ? kFlagZ : 0;
        MORVA_PAST(2);
    }
        // LDD R,a; op R,b on numbers: the load's flags are those of the operation.
#define MORVA_LDD_OP(name, kind, ...)                                                                      \
    ldd##name##kind: {                                                                                     \
        const TValue* a = SlotOf(op[0]);                                                                   \
        if (left <= op->Most || !a || !IntLike(*a)) [[unlikely]] goto* op->Single;                         \
        __VA_ARGS__;                                                                                       \
        Copy(*op->Reg, *a);                                                                                \
        ArithInt<TOpCode::name>(op->Reg->I, y);                                                              \
        MORVA_PAST(2);                                                                                     \
    }
#define MORVA_LDD_OP_HANDLERS(name)                                                                        \
    MORVA_LDD_OP(name, Imm, const int64_t y = op[1].K)                                                     \
    MORVA_LDD_OP(name, Slot, const TValue* b = SlotOf(op[1]);                                              \
                 if (!b || !IntLike(*b)) [[unlikely]] goto* op->Single; const int64_t y = b->I)            \
    MORVA_LDD_OP(name, Reg, const TValue* b = op[1].Src == op->Reg ? a : op[1].Src;                       \
                 if (!IntLike(*b)) [[unlikely]] goto* op->Single; const int64_t y = b->I)
        MORVA_POP_OPS(MORVA_LDD_OP_HANDLERS)
#undef MORVA_LDD_OP_HANDLERS
#undef MORVA_LDD_OP
        // LDD R2,R; POP R; op R,R2 on numbers: R2's flags are those of the operation.
#define MORVA_POP_HANDLER(name)                                                                            \
    pop##name: {                                                                                           \
        TValue& r = *op[1].Reg;                                                                            \
        TValue& r2 = *op->Reg;                                                                             \
        const int64_t k = static_cast<int64_t>(SPP) - 1;                                                   \
        if (left <= op->Most || !IntLike(r) || SPP <= GlobalSize || static_cast<uint64_t>(k) >= slots_ || \
            !IntLike(stack_.data()[k])) [[unlikely]]                                                       \
            goto* op->Single;                                                                              \
        Copy(r2, r);                                                                                       \
        TValue& top = stack_.data()[k];                                                                    \
        --SPP;                                                                                             \
        Move(r, top);                                                                                      \
        Clear(top);                                                                                        \
        ArithInt<TOpCode::name>(r.I, r2.I);                                                                  \
        MORVA_PAST(3);                                                                                     \
    }
        MORVA_POP_OPS(MORVA_POP_HANDLER)
#undef MORVA_POP_HANDLER
    cmpLdzStr: {
        // The truth of CMP; LDZ from the bytes alone: the load at the end sets the flags.
        TValue& r = *op->Reg;
        const int n = op->Args;
        const TFastOp& load = op[n - 1];
        const TValue* from = load.Form == fLddSlot ? SlotOf(load) : nullptr;
        const int32_t spp = SPP;
        if (left <= op->Most || r.VType != TValueKind::Str || (load.Form == fLddSlot && !from) ||
            (n == 4 && (spp < 0 || static_cast<int64_t>(spp) + 2 >= static_cast<int64_t>(slots_))))
            [[unlikely]] goto* op->Single;
        SetTruth(r, FlagsHold(op[1].Cond, SameBytes(r.S.view(), op->Src->S.view()) ? kFlagZ : 0));
        if (n == 2) {
            // The group after it, or its load alone, sets the flags before the pump can look.
            left -= 2;
            prev = op + 1;
            op += 2;
            goto* op->Fallback;
        }
        if (n == 4) {
            TValue* top = stack_.data() + spp;
            Copy(top[0], r);
            Clear(top[1]);
            SPP = spp + 1;
        }
        TValue& d = *load.Reg;
        if (load.Form == fLddImm) {
            SetInt(d, load.K);
            CCR = load.K == 0 ? kFlagZ : 0;
        } else {
            Copy(d, from ? *from : this->*kValueRegs[load.Cond]);
            SetZ(d);
        }
        MORVA_PAST(n);
    }
#undef MORVA_PAST
#undef MORVA_NEXT2_CALL
#undef MORVA_NEXT1_CALL
#undef MORVA_TEST_CALL
#undef MORVA_TEST_HANDLERS
#undef MORVA_STORE_PC
#undef MORVA_SLOT
#undef MORVA_GROUP
#undef MORVA_NEXT
#undef MORVA_GO
    } catch (const TStopSearch&) {
        // Stopped while a search ran: the instruction is abandoned, the state stays.
    } catch (const ERegExprError& e) {
        throw ERegExprError(e.Message() + platform::SJ(" (行 ") + Decimal(LineNo) + ")");
    }
}
#pragma GCC diagnostic pop
#undef MORVA_TESTS
#undef MORVA_ARITH_PLAIN
#undef MORVA_POP_OPS
#undef MORVA_ARITH

std::string TExecManager::CallFunction(std::string_view name, const std::vector<TValue>& arguments)
{
    RunState = TRunState::rsRun;
    const TSymRec* sym = symbols_->Find(platform::UpperCase(name));
    if (!sym || (sym->Kind != TSymKind::Proc && sym->Kind != TSymKind::Func)) return {};
    BPP = SPP;
    for (const TValue& v : arguments) Push(v);
    Push(IntValue(static_cast<int32_t>(arguments.size())));
    Push(EmptyValue);
    PC = sym->Address;
    Execute();
    ConvertValue(TValueKind::Str, A);
    std::string result = A.S.str();
    if (Halted) ResetStackRegs();
    KeepOwnCopies();
    return result;
}

void TExecManager::KeepOwnCopies()
{
    // Most slots hold no text: the look at the buffer is made here, inline.
    auto keep = [](TRefText& s) {
        if (s.HasBuffer()) [[unlikely]] s.KeepOwnCopy();
    };
    for (TValue* r : {&A, &B, &C}) keep(r->S);
    for (TValue& v : stack_) keep(v.S);
    for (int i = 0; i < nodes_->Count(); ++i)
        for (TArrayItem& item : nodes_->Get(i)->Items) keep(item.Value);
}

// ---- Instructions.

TValue TExecManager::SystemValue(int32_t n) const
{
    switch (static_cast<TSysValue>(n)) {
    case TSysValue::CLK: return IntValue(Wrap(platform::LocalUnixNow()));
    case TSysValue::DOC: return IntValue(http_->DocDate);
    case TSysValue::URL: return StrValue(URL);
    case TSysValue::APP: return StrValue(HostFolder(THostFolder::Base));
    case TSysValue::DAT: return StrValue(HostFolder(THostFolder::Data));
    case TSysValue::LIB: return StrValue(HostFolder(THostFolder::Libs));
    case TSysValue::CLP: return StrValue(platform::UI().ClipboardText());
    case TSysValue::TCK: return IntValue(Wrap(static_cast<int64_t>(platform::TickCount())));
    case TSysValue::FIL: return StrValue(ScriptFileName());
    case TSysValue::SCR: return StrValue(symbols_->GetScriptName());
    case TSysValue::APV: return StrValue(HostFolder(THostFolder::AppVersion));
    case TSysValue::VER: return IntValue(HostVersion());
    default: return EmptyValue;
    }
}

void TExecManager::ExecOneOperand(const TCodeRec& rec)
{
    const uint8_t b1 = rec.Opr1;
    const int32_t k = EffectiveAddress(b1, RegOf(rec.Opr2), rec.Operand, rec.IncMode);
    const bool inSlot = k >= 0 && (ModeOf(b1) == TAddrMode::Abs || ModeOf(b1) >= TAddrMode::RegOfs);
    TValue v;
    if (rec.OpCode == TOpCode::CLRS) {
        v = StrValue({});
        CCR = kFlagZ;
    } else {
        v = inSlot ? Slot(k) : GetReg(RegOf(b1));
        ConvertValue(TValueKind::Int, v);
        switch (rec.OpCode) {
        case TOpCode::CLR: v.I = 0; break;
        case TOpCode::INC: v.I = Wrap(static_cast<int64_t>(v.I) + 1); break;
        case TOpCode::DEC: v.I = Wrap(static_cast<int64_t>(v.I) - 1); break;
        case TOpCode::NEG: v.I = Wrap(-static_cast<int64_t>(v.I)); break;
        case TOpCode::ABS: v.I = v.I < 0 ? Wrap(-static_cast<int64_t>(v.I)) : v.I; break;
        case TOpCode::NOT: v.I = ~v.I; break;
        default: break;
        }
        if (rec.OpCode != TOpCode::INC && rec.OpCode != TOpCode::DEC) SetZ(v);
    }
    if (inSlot) Slot(k) = v;
    else PutReg(RegOf(b1), v);
}

void TExecManager::ExecTwoOperand(const TCodeRec& rec)
{
    TValue d = FetchOperand(rec.Opr1, TRegister::A, 0, 0);
    TValue s = FetchOperand(rec.Opr2, TRegister::A, rec.Operand, rec.IncMode);
    uint16_t nflag = 0;
    const TOpCode op = rec.OpCode;
    if (IsIntLike(d.VType) && IsIntLike(s.VType)) {
        ConvertValue(TValueKind::Int, s);
        const int64_t x = d.I, y = s.I;
        switch (op) {
        case TOpCode::ADD: d.I = Wrap(x + y); break;
        case TOpCode::SUB:
        case TOpCode::CMP:
            if (x < y) nflag = kFlagN;
            d.I = Wrap(x - y);
            break;
        case TOpCode::MUL: d.I = Wrap(x * y); break;
        case TOpCode::DIV: if (y != 0) d.I = Wrap(x / y); break;
        case TOpCode::MOD: if (y != 0) d.I = Wrap(x % y); break;
        case TOpCode::MAX: if (x < y) d = s; break;
        case TOpCode::MIN: if (x > y) d = s; break;
        case TOpCode::AND: d.I = static_cast<int32_t>(x & y); break;
        case TOpCode::OR: d.I = static_cast<int32_t>(x | y); break;
        case TOpCode::XOR: d.I = static_cast<int32_t>(x ^ y); break;
        default: break;
        }
    } else {
        ConvertValue(TValueKind::Str, d);
        ConvertValue(TValueKind::Str, s);
        switch (op) {
        case TOpCode::ADD:
            // The register gives up its hold on the text first, so the sum grows in
            // place: a text built piece by piece is not copied at every piece.
            CheckTextSize(d.S.size() + s.S.size());
            if (TValue* reg = ValueReg(rec.Opr1)) reg->S.clear();
            d.S += s.S.view();
            break;
        case TOpCode::SUB: d.S = RemoveAllNoCase(d.S.view(), s.S.view()); break;
        case TOpCode::CMP: {
            const int c = CompareText(d.S.view(), s.S.view());
            if (c < 0) nflag = kFlagN;
            d = IntValue(c < 0 ? -1 : (c > 0 ? 1 : 0));
            break;
        }
        case TOpCode::TST: d = IntValue(static_cast<int32_t>(d.S.size())); break;
        default: break;
        }
    }
    SetZ(d);
    CCR |= nflag;
    if (op != TOpCode::CMP && op != TOpCode::TST) PutReg(RegOf(rec.Opr1), d);
}

void TExecManager::ExecDGet(const TCodeRec& rec)
{
    TValue v;
    if (owner_ && owner_->OnGetData) owner_->OnGetData(rec.Opr1, v);
    if (v.VType == TValueKind::Int) v.S.clear();
    else if (v.VType == TValueKind::Str) v.I = 0;
    else return;
    StoreOperand(rec.Opr2, TRegister::A, v, rec.Operand, rec.IncMode);
}

void TExecManager::LoadFile(const TCodeRec& rec)
{
    if (A.VType != TValueKind::Str) return;
    std::string text;
    if (const std::string path = FilePath(A.S.view(), TFileUse::Read); platform::FileExists(path)) {
        const auto bytes = platform::ReadWholeFile(path);
        if (!bytes) throw platform::EFileError(platform::SJ("ファイルが読めません: ") + path);
        const std::string& b = *bytes;
        size_t i = 0;
        while (i < b.size()) {
            size_t e = b.find('\n', i);
            if (e == std::string::npos) e = b.size();
            size_t lineEnd = e;
            if (lineEnd > i && b[lineEnd - 1] == '\r') --lineEnd;
            CheckTextSize(text.size() + (lineEnd - i) + 2);
            text.append(b, i, lineEnd - i);
            text += "\r\n";
            i = e + 1;
        }
    }
    TValue& slot0 = Slot(0);
    slot0 = StrValue(std::move(text));
    const TValue v = slot0;
    PutRegFlags(RegOf(rec.Opr1), v);
    A = v;
}

void TExecManager::StoreFile(const TCodeRec& rec)
{
    TValue v = FetchOperand(rec.Opr2, TRegister::A, rec.Operand, rec.IncMode);
    if (A.S.empty()) return;
    if (IsIntLike(v.VType)) ConvertValue(TValueKind::Str, v);
    const std::string path = FilePath(A.S.view(), TFileUse::Write);
    const bool ok = IX != 0 && platform::FileExists(path) ? platform::AppendToFile(path, v.S.view())
                                                          : platform::WriteFileAtomic(path, v.S.view());
    if (!ok) throw platform::EFileError(platform::SJ("ファイルに書けません: ") + path);
}

// ---- Arguments of BLT.

int TExecManager::BuiltinArgCount()
{
    const int32_t k = Slot(static_cast<int64_t>(SPP) - 1).I;
    if (k < 0 || static_cast<int64_t>(SPP) - 1 - k < 0) Fail("引数の数が範囲外です: ", k);
    return k;
}

TValue TExecManager::BuiltinArg(int i, int count)
{
    if (i < 0 || i >= count) return EmptyValue;
    return Slot(static_cast<int64_t>(SPP) - 1 - count + i);
}
