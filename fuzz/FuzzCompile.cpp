// Fuzz target: the scanner and compiler over any script text. A syntax error is an
// answer; anything else thrown, or a crash, is a finding.
#include "script/Compiler.h"
#include "script/SymMgr.h"

#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence silence;
    const std::string source(reinterpret_cast<const char*>(data), size);
    TCodeBuffer code;
    TSymManager syms;
    TCompileUnit unit;
    unit.Source = source;
    unit.Code = &code;
    unit.Symbols = &syms;
    unit.LibFolder = fuzzsupport::EmptyFolder();
    TCompiler compiler;
    try {
        compiler.Compile(unit, {});
    } catch (const ESyntaxError&) {
    }
    return 0;
}
