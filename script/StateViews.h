// StateViews: the debugger's texts of an executor's state: the register dump, the
// stack dump, code labels, the disassembly and listing of the code, and the dump of
// the watched variables. Every line ends in CR LF; hexadecimal digits are upper case.
//
// Passwords never show: the values of the template variables PASS and PPASS and
// the client's login passwords are replaced by kPasswordMask wherever they appear.
#pragma once

#include "common/StrLibs.h"
#include "script/SExec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kCodeLabelWidth = 12;    // bytes of a code label
constexpr int kDumpValuePreview = 64;  // characters of a register's text
constexpr int kDumpSlotPreview = 128;  // characters of a stack slot's or variable's text
constexpr int kOperandPreview = 32;    // characters of a string constant in an operand

// The texts to mask in the views of an executor: the non-empty values of its PASS
// and PPASS template variables and of its client's login passwords.
std::vector<std::string> ViewSecrets(TExecManager& exec);
// Text with every occurrence of a secret replaced by the mask.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

// One value line of the register dump: "S> text" or "I> number", CR LF.
std::string ValueToDumpStr(const TValue& value, const std::vector<std::string>& secrets = {});

// Ten lines: PC and its instruction, a rule, FPP/LNK/SMR, IX/IY/CCR, @URL, @REF,
// @AGN, A, B and C. Leaves the scope of the instruction at PC current.
std::string DumpRegisters(TExecManager& exec);
// A header of SPP, CPP and BPP, then the slots from SPP down to the first slot
// above the globals.
std::string DumpStack(TExecManager& exec);
// The routine (or script) holding the address: "◆name" at its entry, else
// "name:offset"; exactly 12 bytes. The current scope is not changed.
std::string CodeLabel(TExecManager& exec, int32_t address);
// One instruction as text; '' outside the code. The scope holding the address
// becomes the symbol table's current scope.
std::string Disassemble(TExecManager& exec, int32_t address);
// Every instruction, one line each, so line number and address coincide; with
// hexDump the instruction's bytes stand between label and text.
std::string CodeListing(TExecManager& exec, bool hexDump);
// "name,kind:letter,value" for each watched variable visible at the PC.
std::string DumpVariables(TExecManager& exec);

// Operand texts of the disassembly.
std::string RegOperandStr(TRegister reg, uint8_t incMode);
std::string OperandStr(TExecManager& exec, uint8_t modeByte, TRegister index, uint8_t incMode, TSymKindSet kinds,
                       int32_t operand, const std::vector<std::string>& secrets = {});
