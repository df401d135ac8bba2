// Benchmark: scanning a generated 10,000-line Shift-JIS site script into tokens,
// side by side with `luac5.4 -p` (a whole parse, process start included) on a Lua
// file of the same shape; prints the ratio.
#include "script/SParser.h"

#include "LuacPeer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace luacpeer;

void BM_Scan_ours(benchmark::State& state)
{
    const std::string& src = ScriptText();
    long tokens = 0;
    for (auto _ : state) {
        TParser p;
        p.BeginScan(src, nullptr, nullptr);
        tokens = 0;
        for (p.NextToken(); p.Token != TToken::Eof || !p.TokenText.empty(); p.NextToken()) ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_Scan_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scan_luac(benchmark::State& state) { Luac(state, "bench.lua", LuaText()); }
BENCHMARK(BM_Scan_luac)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process start alone: luac5.4 -p on an empty file.
void BM_Scan_luacEmpty(benchmark::State& state) { Luac(state, "empty.lua", "\n"); }
BENCHMARK(BM_Scan_luacEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return luacpeer::RunAndCompare(argc, argv, "BM_Scan_ours", "BM_Scan_luac", "BM_Scan_luacEmpty", "ours: scan");
}
