// A small assembler over TExecManager for tests: the fixed start (BRK, NOP, HALT),
// instructions by mnemonic with their line, and a run of the main code.
#pragma once

#include "script/SExec.h"

#include <string>
#include <string_view>

namespace execasm {

constexpr uint8_t Abs() { return MakeMode(TAddrMode::Abs); }
constexpr uint8_t Imm() { return MakeMode(TAddrMode::Imm); }
constexpr uint8_t Str() { return MakeMode(TAddrMode::Str); }
constexpr uint8_t XStr() { return MakeMode(TAddrMode::XStr); }
constexpr uint8_t Reg(TRegister r) { return MakeMode(TAddrMode::Reg, r); }
constexpr uint8_t Ofs(TRegister r) { return MakeMode(TAddrMode::RegOfs, r); }
constexpr uint8_t Idx(TRegister r) { return MakeMode(TAddrMode::RegIdx, r); }
constexpr uint8_t IdxOfs(TRegister r) { return MakeMode(TAddrMode::RegIdxOfs, r); }
constexpr uint8_t RA = MakeMode(TAddrMode::Reg, TRegister::A);
constexpr uint8_t RB = MakeMode(TAddrMode::Reg, TRegister::B);
constexpr uint8_t RC = MakeMode(TAddrMode::Reg, TRegister::C);
constexpr uint8_t RIX = MakeMode(TAddrMode::Reg, TRegister::IX);
constexpr uint8_t PopTop = MakeMode(TAddrMode::RegOfs, TRegister::SPP); // with PreDec
constexpr uint8_t kPreDec = static_cast<uint8_t>(TIncMode::PreDec);

inline uint8_t Sub(auto op) { return static_cast<uint8_t>(op); }

struct Asm {
    TExecManager m;
    int line = 1;

    explicit Asm(int globals = 12, TExecOwner* owner = nullptr) : m(owner)
    {
        m.GlobalSize = globals;
        m.CompileLine() = 0;
        m.Emit(TOpCode::BRK, 0, 0, 0, 0);
        m.EmitOp(TOpCode::NOP);
        m.EmitOp(TOpCode::HALT);
        m.Entry = m.InstructionCount();
    }
    // One instruction on the current line.
    int op(TOpCode code, uint8_t b1 = 0, uint8_t b2 = 0, int32_t n = 0, uint8_t inc = 0)
    {
        m.CompileLine() = line;
        return m.Emit(code, b1, b2, inc, n);
    }
    int str(std::string_view s) { return m.Symbols().AddString(s); }
    int here() const { return m.InstructionCount(); }
    // Ends the code with HALT, prepares and runs from the entry.
    void run()
    {
        finish();
        m.PrepareRun();
        m.Execute();
    }
    void finish()
    {
        if (m.InstructionCount() == 0 || m.Code().At(m.InstructionCount() - 1).OpCode != TOpCode::HALT)
            op(TOpCode::HALT);
    }
    // Loads A, B, C, IX with values for a library instruction.
    void loadA(std::string_view s) { op(TOpCode::LDD, RA, Str(), str(s)); }
    void loadB(std::string_view s) { op(TOpCode::LDD, RB, Str(), str(s)); }
    void loadC(std::string_view s) { op(TOpCode::LDD, RC, Str(), str(s)); }
    void loadAi(int32_t n) { op(TOpCode::LDD, RA, Imm(), n); }
    void loadBi(int32_t n) { op(TOpCode::LDD, RB, Imm(), n); }
    void loadCi(int32_t n) { op(TOpCode::LDD, RC, Imm(), n); }
    void loadIX(int32_t n) { op(TOpCode::LDD, RIX, Imm(), n); }
    void storeA(int slot) { op(TOpCode::STD, RA, Abs(), slot); }
    void setSlot(int slot, std::string_view s)
    {
        loadA(s);
        storeA(slot);
    }
    std::string text(int slot) { return m.Slot(slot).S.str(); }
};

} // namespace execasm
