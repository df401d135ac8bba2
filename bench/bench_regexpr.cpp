// Benchmark: RegSearch of a two-star pattern over a 500 KB timetable page.
#include "common/RegExpr.h"

#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kPageBytes = 500u * 1024;

// A page of timetable rows; the row marked "last" stands only at its end.
const std::string& Page()
{
    static const std::string page = [] {
        const std::string row = platform::SJ("<tr><td class=\"h\">12</td><td>05 表 18 ソ 31 ポ 44 ー 57 ヂ</td></tr>\r\n");
        std::string p = platform::SJ("<html><head><title>時刻表</title></head><body><table>\r\n");
        while (p.size() + row.size() < kPageBytes) p += row;
        p += platform::SJ("<tr id=\"last\"><td class=\"h\">23</td><td>59 終</td></tr></table></body></html>\r\n");
        return p;
    }();
    return page;
}

// One search that scans the whole page before its match.
void BM_RegSearchWholePage(benchmark::State& state)
{
    const std::string& page = Page();
    const std::string pattern = "<tr id=\"last\">*<td>*</td>";
    for (auto _ : state) {
        size_t start = 0, end = 0;
        const bool found = RegSearch(page, pattern, start, end);
        benchmark::DoNotOptimize(found);
        if (!found) state.SkipWithError("no match");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_RegSearchWholePage)->Unit(benchmark::kMicrosecond);

// Every row in turn, each search starting behind the last match, as a script walks a page.
void BM_RegSearchEveryRow(benchmark::State& state)
{
    const std::string& page = Page();
    const std::string pattern = "<td class=\"h\">*</td><td>*</td>";
    int64_t rows = 0;
    for (auto _ : state) {
        std::string_view rest = page;
        size_t start = 0, end = 0;
        while (RegSearch(rest, pattern, start, end)) {
            ++rows;
            rest.remove_prefix(end);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RegSearchEveryRow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
