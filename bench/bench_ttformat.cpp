// Timetable text: reading intermediate texts of N tables of 300 departures each and
// writing every table in the viewer format (the time per table from 10 to 8,000 tables),
// reading station tables of 114 departures as a batch conversion gets them, and reading
// and writing one table of 6,250 and of 100,000 departures (the time per departure).
// Equal figures per table or per departure mean linear growth. The goal, the large
// table read at most 1.5x the time a departure of the small one, is timed in pairs on
// one processor: the large table once, then the small one 16 times (as many
// departures), the median of the pairs' ratios.
#include "timetable/TimeTable.h"

#include "bench/PairedRuns.h"
#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::SJ;

constexpr int kDeparturesPerTable = 300; // 20 hours of 15
constexpr int kHours = 20;

// One intermediate text of n tables: marks before most minutes, a few unknown ones,
// arrival lines and a legend of train types and destinations.
std::string MakeText(int tables)
{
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

// The raw mark prefixes of the big table: none, each type, each destination, each
// type before each destination.
std::vector<std::string> BigTablePrefixes()
{
    const char* types[] = {"快", "特", "急", "通", "準", "区", "直"};
    const char* dests[] = {"八", "高", "東", "立", "青", "河", "武", "府", "国", "三"};
    std::vector<std::string> prefixes{""};
    for (const char* t : types) prefixes.push_back(SJ(t));
    for (const char* d : dests) prefixes.push_back(SJ(d));
    for (const char* t : types)
        for (const char* d : dests) prefixes.push_back(SJ(t) + SJ(d));
    return prefixes;
}

// One table of n departures, the first half under one day text and the rest under
// another: every minute of every service hour once for each prefix in turn, a row per
// prefix and hour, so the rows come out of order. Up to 112,320 departures are distinct.
std::string MakeBigTable(int departures)
{
    const std::vector<std::string> prefixes = BigTablePrefixes();
    std::string text = SJ("サイト,ベンチ時刻\r\n");
    int k = 0, row = 0;
    for (const char* days : {"平日", "土休日"}) {
        text += SJ("時刻,中央線,新宿駅,八王子方面,") + SJ(days) + "\r\n";
        const int end = k == 0 ? departures / 2 : departures;
        for (; k < end; ++row) {
            const std::string& prefix = prefixes[static_cast<size_t>(row / 24) % prefixes.size()];
            text += std::to_string((4 + row % 24) % 24);
            for (int m = 0; m < 60 && k < end; ++m, ++k) {
                char minute[8];
                std::snprintf(minute, sizeof minute, "%02d", m);
                text += "," + prefix + minute;
            }
            text += "\r\n";
        }
    }
    text += SJ("到着,普通,x,中野:5,三鷹:14,立川:30\r\n到着,快速,x,中野:4,三鷹:10,立川:25\r\n");
    text += SJ("凡例,#快－快速,#特－特急,#急－急行,#通－通勤快速,#準－準急,#区－区間快速,#直－直通,"
               "{八}－八王子行,{高}－高尾行,{東}－東京行,{立}－立川行,{青}－青梅行,{河}－河口湖行,"
               "{武}－武蔵小金井行,{府}－府中行,{国}－国分寺行,{三}－三鷹行\r\n");
    return text;
}

// One intermediate text of n station tables as a batch conversion reads them, one a
// page: 114 departures (19 hours of 6) whose marks the legend all knows, an arrival line
// and a legend.
constexpr int kStationDepartures = 19 * 6;
std::string MakeStationText(int tables)
{
    const std::string marks[] = {"", SJ("快"), SJ("特"), SJ("八"), SJ("快八"), SJ("◇")};
    std::string text = SJ("サイト,ベンチ時刻\r\n");
    for (int t = 0; t < tables; ++t) {
        text += SJ("時刻,中央線,駅") + std::to_string(t) + SJ(",八王子方面,平日\r\n");
        text += SJ("件名,中央線 ") + std::to_string(t) + "\r\n";
        for (int h = 0; h < 19; ++h) {
            text += std::to_string((5 + h) % 24);
            for (int m = 0; m < 6; ++m) {
                char minute[8];
                std::snprintf(minute, sizeof minute, "%02d", m * 10 + h % 7);
                text += "," + marks[(h + m) % 6] + minute;
            }
            text += "\r\n";
        }
        text += SJ("到着,普通,x,中野:5,三鷹:14,立川:30\r\n");
        text += SJ("凡例,#快－快速,#特－特急,{八}－八王子行,◇－始発\r\n");
    }
    return text;
}

const std::string& Cached(std::map<int, std::string>& texts, int n, std::string (*make)(int))
{
    auto [it, fresh] = texts.try_emplace(n);
    if (fresh) it->second = make(n);
    return it->second;
}

const std::string& Text(int tables)
{
    static std::map<int, std::string> texts;
    return Cached(texts, tables, MakeText);
}

const std::string& StationText(int tables)
{
    static std::map<int, std::string> texts;
    return Cached(texts, tables, MakeStationText);
}

const std::string& BigText(int departures)
{
    static std::map<int, std::string> texts;
    return Cached(texts, departures, MakeBigTable);
}

// One untimed round first: the heap then holds pages for the tables, and the timed
// rounds measure the work rather than the first touch of fresh memory.
void WarmUp(const std::string& text)
{
    TTimeTable set;
    set.ParseText(text);
    for (int i = 0; i < set.Count(); ++i) benchmark::DoNotOptimize(set.GetOutputText(i));
}

// Whether reading the text gives the tables and departures it was made with.
bool ReadsAsMade(benchmark::State& state, const std::string& text, int tables, int departures)
{
    TTimeTable set;
    set.ParseText(text);
    int total = 0;
    for (int i = 0; i < set.Count(); ++i) total += set.GetItem(i).Times.Count();
    if (set.Count() == tables && total == departures) return true;
    state.SkipWithError(("read " + std::to_string(set.Count()) + " tables of " + std::to_string(total) +
                         " departures")
                            .c_str());
    return false;
}

// Items per second, the fit of the growth over n, and the time per item as a counter
// (kInvert turns the rate into seconds per item).
void Report(benchmark::State& state, int items, const char* perItem)
{
    state.SetItemsProcessed(state.iterations() * items);
    state.SetComplexityN(items);
    state.counters[perItem] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseAndWrite(benchmark::State& state)
{
    const int tables = static_cast<int>(state.range(0));
    const std::string& text = Text(tables);
    if (!ReadsAsMade(state, text, tables, tables * kDeparturesPerTable)) return;
    WarmUp(text);
    for (auto _ : state) {
        TTimeTable set;
        set.ParseText(text);
        size_t bytes = 0;
        for (int i = 0; i < set.Count(); ++i) bytes += set.GetOutputText(i).size();
        benchmark::DoNotOptimize(bytes);
    }
    Report(state, tables, "per_table");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndWrite)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The timed loop of the reading rows: the text read into a set of its own.
void TimeReading(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        TTimeTable set;
        set.ParseText(text);
        benchmark::DoNotOptimize(set.Count());
    }
}

// A row reading a text of many tables, each with departuresEach departures: the text
// checked, read once untimed, then timed, the time reported per table.
void TimeTablesRow(benchmark::State& state, const std::string& text, int departuresEach)
{
    const int tables = static_cast<int>(state.range(0));
    if (!ReadsAsMade(state, text, tables, tables * departuresEach)) return;
    WarmUp(text);
    TimeReading(state, text);
    Report(state, tables, "per_table");
}

void BM_ParseOnly(benchmark::State& state)
{
    TimeTablesRow(state, Text(static_cast<int>(state.range(0))), kDeparturesPerTable);
}
BENCHMARK(BM_ParseOnly)->Arg(10)->Arg(100)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Reading station tables of the batch conversion's shape.
void BM_ReadStationTables(benchmark::State& state)
{
    TimeTablesRow(state, StationText(static_cast<int>(state.range(0))), kStationDepartures);
}
BENCHMARK(BM_ReadStationTables)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Reading one table of many departures.
void BM_ReadOneTable(benchmark::State& state)
{
    const int departures = static_cast<int>(state.range(0));
    const std::string& text = BigText(departures);
    if (!ReadsAsMade(state, text, 1, departures)) return;
    TimeReading(state, text);
    Report(state, departures, "per_departure");
}
BENCHMARK(BM_ReadOneTable)->Arg(6250)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Writing the same table in the viewer format, read once beforehand.
void BM_WriteOneTable(benchmark::State& state)
{
    const int departures = static_cast<int>(state.range(0));
    const std::string& text = BigText(departures);
    if (!ReadsAsMade(state, text, 1, departures)) return;
    TTimeTable set;
    set.ParseText(text);
    for (auto _ : state) benchmark::DoNotOptimize(set.GetOutputText(0));
    Report(state, departures, "per_departure");
}
BENCHMARK(BM_WriteOneTable)->Arg(6250)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The steady-clock seconds of reading text times times.
double ReadSeconds(const std::string& text, int times)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        TTimeTable set;
        set.ParseText(text);
        benchmark::DoNotOptimize(set.Count());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    constexpr int kSmall = 6250, kLarge = 100000;
    const std::string &small = BigText(kSmall), &large = BigText(kLarge);
    ReadSeconds(large, 1);
    const peer::TPaired p = peer::RunPaired(
        15, [&] { return ReadSeconds(large, 1); }, [&] { return ReadSeconds(small, kLarge / kSmall); });
    std::printf("\none table read, in pairs: %.1f ns a departure at 100,000, %.1f ns at 6,250: %.2fx (at most 1.5: %s)\n",
                p.ours * 1e9 / kLarge, p.peer * 1e9 / kLarge, p.ratio, p.ok && p.ratio <= 1.5 ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
