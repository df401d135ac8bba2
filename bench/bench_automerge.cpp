// Automatic merging during a conversion run of 50, 200 and 800 items, each item one
// intermediate text of two tables of its own station: the rules applied to the whole
// set after every item, beside the batch merger after every item, in one run. The two
// sets are checked equal before timing.
#include "app/AutoMerge.h"

#include "platform/Text.h"
#include "timetable/TimeTable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::SJ;

// Item i: the north and south tables of station i % 97 on one of three lines, so that
// later items add tables to stations met before.
const std::vector<std::string>& Items(int count)
{
    static std::map<int, std::vector<std::string>> made;
    auto [it, fresh] = made.try_emplace(count);
    if (!fresh) return it->second;
    for (int i = 0; i < count; ++i) {
        const std::string station = SJ("駅") + std::to_string(i % 97);
        const std::string line = SJ(i % 3 == 0 ? "本線" : i % 3 == 1 ? "支線" : "快速線");
        std::string text = SJ("サイト,鉄道\r\n");
        for (const char* direction : {"北町方面", "南町方面"}) {
            text += SJ("時刻,") + line + "," + station + SJ("駅,") + SJ(direction) + SJ(",平日\r\n");
            for (int h = 5; h < 24; ++h) text += std::to_string(h) + ",05," + SJ("快") + "25,45\r\n";
            text += SJ("凡例,#快－快速\r\n");
        }
        it->second.push_back(std::move(text));
    }
    return it->second;
}

TStringList Rules()
{
    TStringList rules;
    rules.Add(SJ("駅*,北町方面,南町方面"));
    rules.Add(SJ("駅1*,北町方面,本-南町方面"));
    rules.Add(SJ("*3,南町・北町方面,支-北町方面"));
    return rules;
}

std::vector<std::string> Headings(TTimeTable& set)
{
    std::vector<std::string> out;
    for (int i = 0; i < set.Count(); ++i) out.push_back(set.GetItemKey(i));
    return out;
}

void Convert(TTimeTable& set, const std::vector<std::string>& items, bool batch)
{
    const TStringList rules = Rules();
    mainwin::TAutoMergeBatch merger;
    for (const std::string& text : items) {
        set.AddSource(text);
        if (batch)
            merger.Run(set, rules, {true, false});
        else
            mainwin::AutoMergeTables(set, rules, {true, false});
    }
    set.Sort();
}

void Run(benchmark::State& state, bool batch)
{
    const std::vector<std::string>& items = Items(static_cast<int>(state.range(0)));
    TTimeTable whole, merged;
    Convert(whole, items, false);
    Convert(merged, items, true);
    if (Headings(whole) != Headings(merged)) {
        state.SkipWithError("the batch merger left another set");
        return;
    }
    for (auto _ : state) {
        TTimeTable set;
        Convert(set, items, batch);
        benchmark::DoNotOptimize(set.Count());
    }
    state.counters["per_item"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

// The batch of the conversion benchmark: item i one table of a station of its own, one
// rule that merges none. Only the merger is timed (after each item, and its sort at the
// end of the run).
void MergerOnly(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i)
        items.push_back(SJ("時刻,本線,駅") + std::to_string(i) + SJ("駅,北町方面,平日\r\n5,05,") + SJ("快") +
                        "15\r\n" + SJ("凡例,#快－快速\r\n"));
    TStringList rules;
    rules.Add(SJ("駅1,北町方面"));
    const auto convert = [&](TTimeTable& set, double& seconds) {
        mainwin::TAutoMergeBatch merger;
        for (const std::string& text : items) {
            set.AddSource(text);
            const auto start = std::chrono::steady_clock::now();
            merger.Run(set, rules, {true, false});
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto start = std::chrono::steady_clock::now();
        merger.Sort(set);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // No table of these merges: the set comes out as read and sorted.
    double unused = 0;
    TTimeTable read, merged;
    for (const std::string& text : items) read.AddSource(text);
    read.Sort();
    convert(merged, unused);
    if (Headings(read) != Headings(merged)) {
        state.SkipWithError("the batch merger left another set");
        return;
    }
    for (auto _ : state) {
        TTimeTable set;
        double seconds = 0;
        convert(set, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["per_item"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_MergeWholeSetAfterEachItem(benchmark::State& state) { Run(state, false); }
void BM_MergeNewTablesAfterEachItem(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_MergeWholeSetAfterEachItem)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeNewTablesAfterEachItem)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
// The merger alone over the batch of the conversion benchmark.
BENCHMARK(MergerOnly)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
