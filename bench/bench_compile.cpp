// Benchmark: compiling a generated 10,000-line Shift-JIS site script to code,
// side by side with `luac5.4 -p` (a whole parse to byte code, process start
// included) on a Lua file of the same shape; prints the ratio.
#include "script/Compiler.h"

#include "LuacPeer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace luacpeer;

void BM_Compile_ours(benchmark::State& state)
{
    const std::string& src = ScriptText();
    TCompiler compiler;
    int instructions = 0;
    for (auto _ : state) {
        TCodeBuffer code;
        TSymManager symbols;
        TCompileUnit unit;
        unit.Source = src;
        unit.Code = &code;
        unit.Symbols = &symbols;
        if (!compiler.Compile(unit)) {
            state.SkipWithError("the script did not compile");
            break;
        }
        instructions = code.Count();
        benchmark::DoNotOptimize(instructions);
    }
    state.counters["instructions"] = double(instructions);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_Compile_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compile_luac(benchmark::State& state) { Luac(state, "bench.lua", LuaText()); }
BENCHMARK(BM_Compile_luac)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process start alone: luac5.4 -p on an empty file.
void BM_Compile_luacEmpty(benchmark::State& state) { Luac(state, "empty.lua", "\n"); }
BENCHMARK(BM_Compile_luacEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return luacpeer::RunAndCompare(argc, argv, "BM_Compile_ours", "BM_Compile_luac", "BM_Compile_luacEmpty", "ours: compile");
}
