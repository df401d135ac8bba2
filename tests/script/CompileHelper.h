// Compiles script texts for the compiler tests and renders instructions as text.
//
// Notation: [n] global slot, #n immediate, 'text' string constant, "text"
// expanded string constant, &R register, &R[n] slot R+n, -&R[n] the same
// popped (pre-decrement), @ before an operand its address flag. Library
// instructions show their sub-operation number and, when not all zero, their
// operand: "FSTR 11", "LIST 10, [9]".
#pragma once

#include "script/Compiler.h"

#include "platform/Text.h"
#include "support/FakeUI.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace compiletest {

inline std::string OperandText(const TSymManager& syms, uint8_t mode, int32_t n, uint8_t inc)
{
    std::string out = HasAddressFlag(mode) ? "@" : "";
    const std::string reg(RegisterName(RegOf(mode)));
    switch (ModeOf(mode)) {
    case TAddrMode::Abs: return out + "[" + std::to_string(n) + "]";
    case TAddrMode::Imm: return out + "#" + std::to_string(n);
    case TAddrMode::Str: return out + "'" + platform::SjisToUtf8(syms.GetString(n)) + "'";
    case TAddrMode::XStr: return out + "\"" + platform::SjisToUtf8(syms.GetString(n)) + "\"";
    case TAddrMode::Reg: return out + "&" + reg;
    case TAddrMode::RegOfs:
        return out + (inc == static_cast<uint8_t>(TIncMode::PreDec) ? "-" : "") + "&" + reg + "[" +
               std::to_string(n) + "]";
    default: return out + "?";
    }
}

inline std::string InstrText(const TSymManager& syms, const TCodeRec& c)
{
    std::string name(OpCodeName(c.OpCode));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    auto b1 = std::to_string(c.Opr1);
    switch (c.OpCode) {
    case TOpCode::NOP:
    case TOpCode::HALT:
    case TOpCode::RET:
    case TOpCode::CLRF:
    case TOpCode::USR: return name;
    case TOpCode::JMP:
    case TOpCode::CALL: return name + " " + std::to_string(c.Operand);
    case TOpCode::BCC: return name + " " + std::string(CondCodeName(c.Opr1)) + ", " + std::to_string(c.Operand);
    case TOpCode::LDZ:
        return name + " " + std::string(CondCodeName(c.Opr1)) + ", " + OperandText(syms, c.Opr2, c.Operand, c.IncMode);
    case TOpCode::BLT:
    case TOpCode::XBLT:
    case TOpCode::FSTR:
    case TOpCode::LIST:
    case TOpCode::HTTP:
    case TOpCode::WIN:
    case TOpCode::DCTL:
    case TOpCode::DGET:
    case TOpCode::DSET:
        if (c.Opr2 == 0 && c.Operand == 0 && c.IncMode == 0)
            return name + " " + b1;
        return name + " " + b1 + ", " + OperandText(syms, c.Opr2, c.Operand, c.IncMode);
    case TOpCode::BRK:
    case TOpCode::PUSH:
    case TOpCode::POP:
    case TOpCode::REST:
    case TOpCode::CLR:
    case TOpCode::CLRS:
    case TOpCode::INC:
    case TOpCode::DEC:
    case TOpCode::NEG:
    case TOpCode::ABS:
    case TOpCode::NOT:
    case TOpCode::LDF:
    case TOpCode::ISF: return name + " " + OperandText(syms, c.Opr1, c.Operand, c.IncMode);
    default:
        return name + " " + OperandText(syms, c.Opr1, 0, 0) + ", " + OperandText(syms, c.Opr2, c.Operand, c.IncMode);
    }
}

struct Compiled {
    std::string source; // Shift-JIS; unit.Source views it
    TCodeBuffer code;
    TSymManager syms;
    TCompileUnit unit;
    bool ok = false;
    bool raised = false;
    std::optional<TSyntaxError> error; // the error that stopped the compile
    std::vector<std::string> shown;    // what the UI was asked to show (nothing, ever)

    std::vector<std::string> Listing(int from = 0, int to = -1) const
    {
        std::vector<std::string> out;
        const int end = to < 0 ? code.Count() : to;
        for (int i = from; i < end; ++i)
            out.push_back(InstrText(syms, code.At(i)));
        return out;
    }
    // The program body: from the entry address up to the final HALT.
    std::vector<std::string> Body() const { return Listing(unit.EntryAddress, code.Count() - 1); }
    // The stopping error's message in UTF-8 ('' without one), and its line.
    std::string Message() const { return error ? platform::SjisToUtf8(error->Text) : std::string(); }
    int ErrorLine() const { return error ? error->Line : -1; }
    // The errors inside INCLUDE files, messages in UTF-8.
    std::vector<std::string> IncludeMessages() const
    {
        std::vector<std::string> out;
        for (const TSyntaxError& e : unit.IncludeErrors)
            out.push_back(platform::SjisToUtf8(e.Text));
        return out;
    }
};

// Compiles a Shift-JIS source; the text lives in the result.
inline std::unique_ptr<Compiled> CompileSjis(std::string sjis, std::string libFolder = {}, int runState = 0,
                                             std::vector<std::string> templates = {})
{
    auto r = std::make_unique<Compiled>();
    r->source = std::move(sjis);
    r->unit.Source = r->source;
    r->unit.Code = &r->code;
    r->unit.Symbols = &r->syms;
    r->unit.RunState = runState;
    r->unit.LibFolder = std::move(libFolder);
    testsupport::FakeUI ui;
    TCompiler compiler;
    try {
        r->ok = compiler.Compile(r->unit, templates);
    } catch (const ESyntaxError& e) {
        r->raised = true;
        r->error = e;
    }
    r->shown = ui.shown;
    return r;
}

// Source written in UTF-8.
inline std::unique_ptr<Compiled> CompileText(const std::string& utf8, std::string libFolder = {}, int runState = 0,
                                             std::vector<std::string> templates = {})
{
    return CompileSjis(platform::SJ(utf8), std::move(libFolder), runState, std::move(templates));
}

// "SCRIPT t; <decls> { <body> }." with the body's code.
inline std::unique_ptr<Compiled> CompileBody(const std::string& body, const std::string& decls = {})
{
    return CompileText("SCRIPT t;\r\n" + decls + "\r\n{ " + body + " }.");
}

} // namespace compiletest
