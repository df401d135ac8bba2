// Timetable text: reading intermediate texts of N tables of 300 departures each and
// writing every table in the viewer format; the time per table from 10 to 1,000 tables.
#include "timetable/TimeTable.h"

#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kDeparturesPerTable = 300; // 20 hours of 15
constexpr int kHours = 20;

// One intermediate text of n tables: marks before most minutes, a few unknown ones,
// arrival lines and a legend of train types and destinations.
std::string MakeText(int tables)
{
    using platform::SJ;
    const std::string marks[] = {"", SJ("快"), SJ("特"), SJ("八"), SJ("快八"), SJ("◇"), SJ("高")};
    std::string text = SJ("サイト,ベンチ時刻\r\n");
    for (int t = 0; t < tables; ++t) {
        text += SJ("時刻,中央線,新宿駅,") + "D" + std::to_string(t) + SJ("方面,") + (t % 2 ? SJ("土休日") : SJ("平日")) + "\r\n";
        text += SJ("件名,新宿 中央線 ") + std::to_string(t) + "\r\n" + SJ("メモ,ベンチ用の表") + "\r\n";
        for (int h = 0; h < kHours; ++h) {
            text += std::to_string((5 + h) % 24);
            for (int m = 0; m < kDeparturesPerTable / kHours; ++m) {
                char minute[8];
                std::snprintf(minute, sizeof minute, "%02d", m * 4);
                text += "," + marks[(h + m) % 7] + minute;
            }
            text += "\r\n";
        }
        text += SJ("到着,普通,x,中野:5,三鷹:14,立川:30\r\n到着,快速,x,中野:4,三鷹:10,立川:25\r\n");
        text += SJ("凡例,#快－快速,#特－特急,{八}－八王子行,◇－始発\r\n");
    }
    return text;
}

const std::string& Text(int tables)
{
    static std::map<int, std::string> texts;
    auto [it, fresh] = texts.try_emplace(tables);
    if (fresh) it->second = MakeText(tables);
    return it->second;
}

// One untimed round first: the heap then holds pages for the tables, and the timed
// rounds measure the work rather than the first touch of fresh memory.
void WarmUp(const std::string& text)
{
    TTimeTable set;
    set.ParseText(text);
    for (int i = 0; i < set.Count(); ++i) benchmark::DoNotOptimize(set.GetOutputText(i));
}

void BM_ParseAndWrite(benchmark::State& state)
{
    const int tables = static_cast<int>(state.range(0));
    const std::string& text = Text(tables);
    WarmUp(text);
    for (auto _ : state) {
        TTimeTable set;
        set.ParseText(text);
        size_t bytes = 0;
        for (int i = 0; i < set.Count(); ++i) bytes += set.GetOutputText(i).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * tables);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(tables);
    // Time per table; equal figures from 10 to 1,000 tables mean linear growth (see BigO).
    state.counters["per_table"] = benchmark::Counter(
        static_cast<double>(tables), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseAndWrite)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ParseOnly(benchmark::State& state)
{
    const int tables = static_cast<int>(state.range(0));
    const std::string& text = Text(tables);
    WarmUp(text);
    for (auto _ : state) {
        TTimeTable set;
        set.ParseText(text);
        benchmark::DoNotOptimize(set.Count());
    }
    state.SetItemsProcessed(state.iterations() * tables);
    state.SetComplexityN(tables);
    state.counters["per_table"] = benchmark::Counter(
        static_cast<double>(tables), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseOnly)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
