// StateViews: register, stack and variable dumps, code labels and the disassembler.
#include "script/StateViews.h"

#include "common/HTTP3.h"
#include "platform/Text.h"
#include "script/ExecFStr.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Every line of every view ends with this, the last one included, so views can be joined without a
// separator.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUnknown = "????";
constexpr std::string_view kUnknownBuiltin = "*????";
constexpr std::string_view kNoSymbol = "\x81\xA1\x81\xA1\x81\xA1 "; // three black squares and a blank
constexpr std::string_view kEntryMark = "\x81\x9F";                 // a black diamond
// DumpVariables indexes this with the numeric symbol kind, so the letters must stay in the order
// of TSymKind, and a kind above 12 would need its own letter here.
constexpr std::string_view kKindLetters = "CVSL@RTPFR&%#";           // by symbol kind 0 to 12

// With this set an absolute operand is shown by number only, as OperandStr makes no symbol lookup.
constexpr TSymKindSet kNoKinds = 0;
// These sets name the symbol kinds an absolute operand may be resolved to. OperandStr drops the
// Stack and Args bits again, so in practice Var, Sys and Const decide.
constexpr TSymKindSet kVarSysKinds = KindBit(TSymKind::Var) | KindBit(TSymKind::Sys) | KindBit(TSymKind::Stack) |
                                     KindBit(TSymKind::Args);
constexpr TSymKindSet kVarKinds = KindBit(TSymKind::Var) | KindBit(TSymKind::Stack) | KindBit(TSymKind::Args);
constexpr TSymKindSet kConstVarSysKinds = kVarSysKinds | KindBit(TSymKind::Const);

// The arguments go through C varargs: pass numbers whose type matches the format, never a
// std::string. Text is appended outside, as anything longer than the buffer is cut.
template <class... Args>
std::string Format(const char* format, Args... args)
{
    std::array<char, 128> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), format, args...);
    // snprintf returns the length it wanted, not the length it wrote: a wanted 200 gives the 127
    // bytes before the terminator, and a negative result gives an empty text.
    return std::string(buf.data(), n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), buf.size() - 1));
}

std::string_view OrUnknown(std::string_view name) { return name.empty() ? kUnknown : name; }

// The match is exact and case-sensitive. ViewSecrets uses it to collect values and DumpVariables
// to hide them, so a name added here takes effect in both.
bool IsPasswordName(std::string_view name)
{
    return name == "PASS" || name == "PPASS" || name == "%PASS%" || name == "%PPASS%";
}

// Masking comes before shortening. The other way round, a password cut by the length limit would
// no longer match, and its first bytes would be shown.
std::string Preview(std::string_view text, int n, const std::vector<std::string>& secrets)
{
    return PrintablePreview(MaskSecrets(text, secrets), n);
}

// The first n bytes without splitting a double-byte character, CR LF as a pilcrow,
// trimmed.
std::string Summary(std::string_view text, int n)
{
    size_t end = 0;
    while (end < text.size()) {
        const size_t len = platform::MbCharLen(text, end);
        // A double-byte character that would cross the limit is left out whole: with n = 6 and
        // five single bytes in front, the result ends after 5 bytes.
        if (end + len > static_cast<size_t>(n)) break;
        end += len;
    }
    std::string out;
    for (size_t i = 0; i < end;) {
        // The pilcrow takes two bytes like the CR LF it replaces, so the result never grows beyond
        // n. A CR whose LF fell behind the cut is not replaced.
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') {
            out += "\x81\xF7";
            i += 2;
            continue;
        }
        const size_t len = platform::MbCharLen(text, i);
        out.append(text, i, len);
        i += len;
    }
    return exectext::TrimControls(out);
}

// Lets the views read a slot number taken from registers or symbols without a range check of their
// own; a number outside the stack reads as the shared empty value.
const TValue& SlotOrEmpty(TExecManager& exec, int64_t k)
{
    return k >= 0 && k < exec.StackSize() ? exec.Slot(k) : EmptyValue;
}

std::string SlotLine(TExecManager& exec, int32_t i, const std::vector<std::string>& secrets)
{
    // A line has room for one mark: where pointers meet on a slot, BPP wins over CPP, and CPP over
    // FPP. Slot 7 under CPP with the number 42 reads "C>[ 7] I> 42".
    std::string mark = "  ";
    if (i == exec.BPP) mark = "B>";
    else if (i == exec.CPP) mark = "C>";
    else if (i == exec.FPP) mark = "F>";
    const TValue& v = SlotOrEmpty(exec, i);
    if (v.VType == TValueKind::Str) return mark + Format("[%2d] S> ", i) + Preview(v.S.view(), kDumpSlotPreview, secrets);
    return mark + Format("[%2d] I> %d", i, v.I);
}

// The instruction's text with its scope already current.
std::string DisassembleInScope(TExecManager& exec, int32_t address, const std::vector<std::string>& secrets)
{
    if (address < 0 || address >= exec.InstructionCount()) return {};
    const TCodeRec& c = exec.Code().At(address);
    const std::string m(OrUnknown(OpCodeName(c.OpCode)));
    const std::string m1 = m + " ";
    const auto operand2 = [&](TSymKindSet kinds) {
        return OperandStr(exec, c.Opr2, TRegister::A, c.IncMode, kinds, c.Operand, secrets);
    };
    const auto operand1 = [&](TSymKindSet kinds) {
        return OperandStr(exec, c.Opr1, TRegister::A, c.IncMode, kinds, c.Operand, secrets);
    };
    // In the two-operand forms IncMode and Operand belong to the second operand, so zeros are
    // passed here to keep them out of the first one's text.
    const auto firstReg = [&] { return OperandStr(exec, c.Opr1, TRegister::A, 0, kNoKinds, 0, secrets); };
    const auto subName = [&] { return std::string(OrUnknown(SubOpName(c.OpCode, c.Opr1))); };

    switch (c.OpCode) {
    case TOpCode::NOP:
    case TOpCode::HALT:
    case TOpCode::RET: return m;
    case TOpCode::CALL:
    case TOpCode::JMP: return m1 + CodeLabel(exec, c.Operand);
    // The condition is part of the mnemonic: its name is put right behind "B", and the op code's
    // own name is not used.
    case TOpCode::BCC: return "B" + std::string(OrUnknown(CondCodeName(c.Opr1))) + " " + CodeLabel(exec, c.Operand);
    case TOpCode::LDZ: return m1 + std::string(OrUnknown(CondCodeName(c.Opr1))) + "," + operand2(kNoKinds);
    case TOpCode::LDX:
        // Opr2 is compared as a whole byte here, not split into mode and register: 0 makes Operand
        // the number of a system value, 0x10 makes it an offset to A.
        if (c.Opr2 == 0) return m1 + firstReg() + "," + std::string(OrUnknown(SysValueName(c.Operand)));
        if (c.Opr2 == 0x10) return m1 + firstReg() + Format(",$(%d+&A)", c.Operand);
        return m1 + firstReg() + ",????";
    case TOpCode::BLT:
        // The table is searched by number, and the first row that matches gives the name.
        for (const TCmdTable& row : BuiltinTable())
            if (BuiltinNumber(row.Id) == c.Opr1) return m1 + std::string(row.Name);
        return m1 + std::string(kUnknownBuiltin);
    case TOpCode::XBLT:
    case TOpCode::WIN: return m1 + subName();
    case TOpCode::FSTR: return m1 + subName() + "," + operand2(kVarSysKinds);
    case TOpCode::HTTP: return m1 + subName() + "," + operand2(kConstVarSysKinds);
    case TOpCode::LIST: return m1 + subName() + ",PC(" + std::to_string(c.Operand) + ")";
    case TOpCode::DGET:
    case TOpCode::DSET: return m + Format(" #%d,", c.Opr1) + operand2(kVarKinds);
    case TOpCode::DCTL:
        // Only sub-operations 0 and 1 show an operand.
        if (c.Opr1 <= 1) return m1 + subName() + "," + operand2(kVarKinds);
        return m1 + subName();
    // The top bit of Opr1 adds the "#EA," mark; the same byte is then still decoded as the
    // operand's mode.
    case TOpCode::PUSH: return m1 + ((c.Opr1 & 0x80) ? "#EA," : "") + operand1(kVarSysKinds);
    case TOpCode::BRK:
    case TOpCode::REST:
    case TOpCode::POP:
    case TOpCode::CLRS:
    case TOpCode::CLR:
    case TOpCode::INC:
    case TOpCode::DEC:
    // These take a single operand, whose mode is in Opr1 and not in Opr2 as in the two-operand
    // forms.
    case TOpCode::TST: return m1 + operand1(kVarSysKinds);
    default: return m1 + firstReg() + "," + operand2(kVarSysKinds);
    }
}

std::string DisassembleWith(TExecManager& exec, int32_t address, const std::vector<std::string>& secrets)
{
    if (address < 0 || address >= exec.InstructionCount()) return {};
    // The scope stays current after the call, so a view that needs another scope must set it
    // again.
    exec.Symbols().ScopeAt(address, true);
    return DisassembleInScope(exec, address, secrets);
}

std::string LabelIn(const TSymRec* scope, int32_t address)
{
    std::string label;
    // At the entry the mark uses two of the 10 bytes, which leaves 8 for the name. Elsewhere the
    // label is up to 6 bytes of name and the hex distance: address 42 in a scope that starts at 16
    // ends in ":001A".
    if (address == scope->Address)
        label = Summary(std::string(kEntryMark) + scope->Name, 10);
    else
        label = Summary(scope->Name, 6) + ":" +
                Format("%4.4X", static_cast<unsigned>(int64_t{address} - scope->Address) & 0xFFFFFFFFu);
    // This pads a short label and also cuts a long one, so the listing's columns stay aligned.
    label.resize(kCodeLabelWidth, ' ');
    return label;
}

} // namespace

// Collects the texts to hide: string values of password-named system variables in the root scope
// and both HTTP passwords. The result holds them in clear and is meant for MaskSecrets only. It is
// a snapshot, so each view builds it anew.
std::vector<std::string> ViewSecrets(TExecManager& exec)
{
    std::vector<std::string> secrets;
    const auto add = [&](std::string text) {
        // Empty texts are dropped so that MaskSecrets never searches for an empty string.
        if (!text.empty()) secrets.push_back(std::move(text));
    };
    for (const TSymRec* s = exec.Symbols().Root()->Child; s; s = s->Next)
        if (s->Kind == TSymKind::Sys && IsPasswordName(s->Name)) {
            const TValue& v = SlotOrEmpty(exec, s->Address);
            add(v.VType == TValueKind::Str ? v.S.str() : std::string());
        }
    add(exec.HTTP().Password);
    add(exec.HTTP().ProxyPassword);
    return secrets;
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets)
{
    std::string out(text);
    for (const std::string& secret : secrets) {
        for (size_t at = exectext::FindPlain(out, secret); at != exectext::npos;
             at = exectext::FindPlain(out, secret, at + kPasswordMask.size()))
            out.replace(at, secret.size(), kPasswordMask);
    }
    return out;
}

std::string ValueToDumpStr(const TValue& value, const std::vector<std::string>& secrets)
{
    if (value.VType == TValueKind::Str)
        return "S> " + Preview(value.S.view(), kDumpValuePreview, secrets) + std::string(kCrLf);
    return Format("I> %d", value.I) + std::string(kCrLf);
}

std::string DumpRegisters(TExecManager& exec)
{
    const std::vector<std::string> secrets = ViewSecrets(exec);
    const std::string nl(kCrLf);
    // A PC outside the code gives an empty instruction text, and the line then shows just the
    // number.
    std::string out = Format("[%4d]: ", exec.PC) + DisassembleWith(exec, exec.PC, secrets) + nl;
    out += std::string(32, '-') + nl;
    out += Format("[FP: %4d] [LN: %4d] [SM: %4d]", exec.FPP, exec.GetReg(TRegister::LNK).I, int{exec.SMR}) + nl;
    out += Format("[IX: %4d][IY: %4d] CCR: %4X", exec.IX, exec.IY, unsigned{exec.CCR}) + nl;
    out += "URL: " + MaskSecrets(exec.URL, secrets) + nl;
    out += "REF: " + MaskSecrets(exec.REF, secrets) + nl;
    out += "AGN: " + MaskSecrets(exec.AGN, secrets) + nl;
    out += "A:" + ValueToDumpStr(exec.A, secrets);
    out += "B:" + ValueToDumpStr(exec.B, secrets);
    out += "C:" + ValueToDumpStr(exec.C, secrets);
    return out;
}

std::string DumpStack(TExecManager& exec)
{
    const std::vector<std::string> secrets = ViewSecrets(exec);
    std::string out = Format("[SP: %-4d][CP: %-4d][BP: %4d]", exec.SPP, exec.CPP, exec.BPP) + std::string(kCrLf);
    // A slot pointer beyond the stack shows one empty slot, not a line for each missing one.
    const int32_t top = std::min(exec.SPP, static_cast<int32_t>(exec.StackSize()));
    // Runs from the top down and stops at the globals: with SPP 12 and GlobalSize 10 it lists
    // slots 12, 11 and 10. Globals appear in DumpVariables instead.
    for (int32_t i = top; i >= exec.GlobalSize && i >= 0; --i) out += SlotLine(exec, i, secrets) + std::string(kCrLf);
    return out;
}

std::string CodeLabel(TExecManager& exec, int32_t address)
{
    // The false leaves the current scope alone. Labels of jump targets are made in the middle of a
    // disassembly, whose operand names depend on that scope.
    return LabelIn(exec.Symbols().ScopeAt(address, false), address);
}

std::string Disassemble(TExecManager& exec, int32_t address)
{
    // The secrets are collected again on each call; CodeListing collects them once for the whole
    // code.
    return DisassembleWith(exec, address, ViewSecrets(exec));
}

std::string CodeListing(TExecManager& exec, bool hexDump)
{
    const std::vector<std::string> secrets = ViewSecrets(exec);
    // One walk of the scopes for the whole code, not one per instruction.
    const std::vector<TSymRec*> scopes = exec.Symbols().ScopeTable(exec.InstructionCount());
    std::string out;
    for (int32_t a = 0; a < exec.InstructionCount(); ++a) {
        const TCodeRec& c = exec.Code().At(a);
        TSymRec* scope = scopes[static_cast<size_t>(a)];
        out += LabelIn(scope, a);
        if (hexDump)
            out += Format(" [%2.2X %2.2X%2.2X %2.2X %4X] ", unsigned(c.OpCode), unsigned{c.Opr1}, unsigned{c.Opr2},
                          unsigned{c.IncMode}, static_cast<unsigned>(c.Operand) & 0xFFFFu);
        else
            out += " ";
        // Must come before the disassembly, which looks names up in this scope. After the loop the
        // last instruction's scope stays current.
        exec.Symbols().SetCurrentScope(scope);
        out += DisassembleInScope(exec, a, secrets) + std::string(kCrLf);
    }
    return out;
}

std::string DumpVariables(TExecManager& exec)
{
    const std::vector<std::string> secrets = ViewSecrets(exec);
    std::string out;
    // Goes from the scope of the PC outwards, so an inner variable is listed before an outer one
    // of the same name; both appear.
    for (const TSymRec* scope = exec.Symbols().ScopeAt(exec.PC, false); scope; scope = scope->Parent)
        for (const TSymRec* s = scope->Child; s; s = s->Next) {
            if (!s->Mark) continue;
            int64_t slot = 0;
            switch (s->Kind) {
            case TSymKind::Var:
            case TSymKind::Sys: slot = s->Address; break;
            case TSymKind::Stack:
            // Locals and results are stored as offsets from CPP, arguments as offsets from BPP:
            // with CPP 40 an address of 3 means slot 43. The 64-bit sum cannot wrap before the
            // range check below.
            case TSymKind::Result: slot = int64_t{exec.CPP} + s->Address; break;
            case TSymKind::Args: slot = int64_t{exec.BPP} + s->Address; break;
            // Continues the loop over the symbols: kinds without a stack slot get no line.
            default: continue;
            }
            // Stays "-" with no text when the slot lies outside the stack; the variable is still
            // listed.
            std::string kind = "-", text;
            if (slot >= 0 && slot < exec.StackSize()) {
                const TValue& v = exec.Slot(slot);
                kind = std::string(ValueKindName(v.VType));
                // The name is tested before the type, so a password is hidden in any scope and
                // even when it holds a number, which ViewSecrets does not collect.
                if (IsPasswordName(s->Name))
                    text = "\"'" + std::string(kPasswordMask) + "'\"";
                else if (v.VType == TValueKind::Str)
                    text = "\"'" + Preview(v.S.view(), kDumpSlotPreview, secrets) + "'\"";
                else
                    text = std::to_string(v.I);
            }
            const char letter = kKindLetters[static_cast<size_t>(s->Kind)];
            out += s->Name + "," + kind + ":" + letter + "," + text + std::string(kCrLf);
        }
    return out;
}

std::string RegOperandStr(TRegister reg, uint8_t incMode)
{
    const std::string r(RegisterName(reg));
    // Only the low three bits choose the form: for a register named A, PostInc gives "&A+" and
    // PreDec "-&A". Other values give the bare name.
    switch (static_cast<TIncMode>(incMode & 7)) {
    case TIncMode::PreInc: return "+&" + r;
    case TIncMode::PreDec: return "-&" + r;
    case TIncMode::PostInc: return "&" + r + "+";
    case TIncMode::PostDec: return "&" + r + "-";
    default: return r;
    }
}

// The mode byte holds both the addressing mode and the register. The mode decides whether operand
// is an address, a plain number, a string number or an offset.
std::string OperandStr(TExecManager& exec, uint8_t modeByte, TRegister index, uint8_t incMode, TSymKindSet kinds,
                       int32_t operand, const std::vector<std::string>& secrets)
{
    TSymManager& syms = exec.Symbols();
    const TRegister r = RegOf(modeByte);
    const std::string rName(RegisterName(r));
    switch (ModeOf(modeByte)) {
    case TAddrMode::Abs: {
        // Stack and Args symbols hold offsets from a register, so an absolute address that happens
        // to equal one would get a wrong name.
        const TSymKindSet named = kinds & ~(KindBit(TSymKind::Stack) | KindBit(TSymKind::Args));
        if (const TSymRec* s = named ? syms.FindByAddress(operand, named) : nullptr) return "$@" + s->Name;
        return std::string(kNoSymbol) + std::to_string(operand);
    }
    case TAddrMode::Imm: return "#" + std::to_string(operand);
    case TAddrMode::Str:
        return "'" + Preview(syms.GetString(operand), kOperandPreview, secrets) + "'(" + std::to_string(operand) + ")";
    case TAddrMode::XStr:
        return "\"" + Preview(syms.GetString(operand), kOperandPreview, secrets) + "\"[" + std::to_string(operand) + "]";
    case TAddrMode::Reg: return "&" + rName;
    case TAddrMode::RegOfs: {
        std::string prefix;
        // The base register tells which symbols an offset can mean: CPP locals and results, BPP
        // arguments, the same pairing as in DumpVariables. Without a match only the plain register
        // form is shown.
        if (r == TRegister::CPP) {
            if (const TSymRec* s = syms.FindByAddress(operand, KindBit(TSymKind::Stack) | KindBit(TSymKind::Result)))
                prefix = "%$" + s->Name;
        } else if (r == TRegister::BPP) {
            if (const TSymRec* s = syms.FindByAddress(operand, KindBit(TSymKind::Args))) prefix = "($" + s->Name + ")";
        } else if (r == TRegister::FPP && operand == 0) {
            prefix = "$%";
        }
        const std::string plain = RegOperandStr(r, incMode) + "[" + std::to_string(operand) + "]";
        return prefix.empty() ? plain : prefix + " (" + plain + ")";
    }
    // Here the increment mode applies to the index register, while in the RegOfs form above it
    // applies to the base.
    case TAddrMode::RegIdx: return "&" + rName + "[" + RegOperandStr(index, incMode) + "]";
    case TAddrMode::RegIdxOfs:
        return "&" + rName + "[" + RegOperandStr(index, incMode) + "+" + std::to_string(operand) + "]";
    }
    // Reached only by a mode value that matches no case.
    return {};
}
