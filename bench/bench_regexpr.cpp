// Pattern matcher: the hostile searches of a scraped timetable page (each should end,
// with its answer or its bound's error, in under 50 ms on a 200 KB page) and a
// scraping pass over rows, cells and links (goal: at least 100 MB/s).
#include "common/RegExpr.h"

#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using platform::SJ;

constexpr size_t kPageBytes = 200u * 1024;
constexpr double kGoalMs = 50;

// A timetable page as a site serves it: one row per hour, departures as links with
// marks, a legend and a footer; `bytes` long. It is the last page: no next link.
std::string MakePage(size_t bytes)
{
    std::string p = SJ("<html><head><title>時刻表 表参道駅 ソウル方面</title></head><body>\r\n"
                       "<h1>表参道駅 時刻表</h1><table class=\"tt\">\r\n");
    const std::string marks[] = {SJ("快"), SJ("各"), SJ("急"), SJ("ポ")};
    for (int i = 0; bytes > p.size() + 600; ++i) {
        const int hour = 5 + i % 19;
        p += "<tr><td class=\"h\">" + std::to_string(hour) + "</td><td class=\"m\">";
        for (int k = 0; k < 6; ++k) {
            const int minute = (k * 10 + i * 7) % 60;
            p += "<a href=\"/tt/" + std::to_string(1000 + i * 6 + k) + "?d=" + std::to_string(hour) + "\">"
                + marks[(i + k) % 4] + std::to_string(minute) + "</a> ";
        }
        p += "</td><td>" + std::to_string(i) + "</td></tr>\r\n";
    }
    p += SJ("</table><p>凡例: 快=快速 各=各駅停車 急=急行 ポ=ポート行</p>\r\n<a href=\"/\">戻る</a></body></html>\r\n");
    return p;
}

const std::string& Page()
{
    static const std::string page = MakePage(kPageBytes);
    return page;
}

std::string TwentyFourCells()
{
    std::string pattern = "<tr>";
    for (int i = 0; i < 24; ++i) pattern += "<td>(*)</td>";
    return pattern + "</tr>";
}

// One row that matches, 24 cells, about 300 bytes.
std::string OneRow()
{
    std::string row = "<tr>";
    for (int i = 0; i < 24; ++i) row += "<td>" + std::to_string(i % 10) + "</td>";
    return row + "</tr>";
}

std::string LettersWithoutC(size_t bytes)
{
    std::string s;
    for (size_t i = 0; i < bytes; ++i) s += "abx"[(i * 7 + i / 3) % 3];
    return s;
}

// One search; the label says how it ended: its match, no match, or its error.
void RunSearch(benchmark::State& state, const std::string& text, const std::string& pattern)
{
    TRegMatcher m;
    std::string outcome;
    size_t captures = 0;
    for (auto _ : state) {
        size_t start = 0, end = 0;
        try {
            const bool found = m.Search(text, pattern, start, end);
            outcome = found ? "match" : "no match";
        } catch (const ERegExprError& e) {
            outcome = "error: " + platform::SjisToUtf8(e.Message().substr(0, e.Message().find(':')));
        }
        captures = m.Captures().size();
    }
    state.SetLabel(outcome);
    state.counters["captures"] = double(captures);
    state.counters["goal_ms"] = kGoalMs;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Reg_WrongCaseEndTag(benchmark::State& s) { RunSearch(s, Page(), "<td*>(*)</TD>"); }
void BM_Reg_MissingNextLink(benchmark::State& s) { RunSearch(s, Page(), SJ("<td*(次へ)")); }
void BM_Reg_NumbersThenMissingNext(benchmark::State& s) { RunSearch(s, Page(), SJ("<td*>(\\d+)</td>*次のページ")); }
void BM_Reg_CellsThenMissingNext(benchmark::State& s)
{
    static const std::string pages[] = {MakePage(4 * 1024), MakePage(20 * 1024), Page()};
    RunSearch(s, pages[s.range(0)], SJ("<td*>*</td>*(次のページ)"));
}
void BM_Reg_LinksThenMissingNext(benchmark::State& s) { RunSearch(s, Page(), SJ("<a*>*</a>*(次へ)")); }
void BM_Reg_TwentyFourCells(benchmark::State& s) { RunSearch(s, OneRow(), TwentyFourCells()); }
void BM_Reg_ThreeStarGroups(benchmark::State& s) { RunSearch(s, LettersWithoutC(1000), "*(a|b)*(a|b)*(a|b)*c"); }

BENCHMARK(BM_Reg_WrongCaseEndTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reg_MissingNextLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reg_NumbersThenMissingNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reg_CellsThenMissingNext)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reg_LinksThenMissingNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reg_TwentyFourCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reg_ThreeStarGroups)->Unit(benchmark::kMillisecond);

// The scraping pass a site script makes: every row, the cells of each row, and every
// link with its text, each search starting behind the last match, on the matcher the
// scripts share.
void BM_Reg_ScrapingPass(benchmark::State& state)
{
    const std::string& page = Page();
    // a search that ran into a bound earlier leaves nothing behind that slows the next ones
    try {
        RegFind(page, SJ("<td*>(\\d+)</td>*次のページ"));
    } catch (const ERegExprError&) {
    }
    int64_t rows = 0, cells = 0, links = 0;
    for (auto _ : state) {
        size_t start = 0, end = 0;
        std::string_view rest = page;
        while (RegSearch(rest, "<tr>*</tr>", start, end)) {
            ++rows;
            std::string_view row = rest.substr(start, end - start);
            size_t cs = 0, ce = 0;
            while (RegSearch(row, "<td*>(*)</td>", cs, ce)) {
                ++cells;
                benchmark::DoNotOptimize(RegCaptures().data());
                row.remove_prefix(ce);
            }
            rest.remove_prefix(end);
        }
        rest = page;
        while (RegSearch(rest, "<a href=\"(*)\"*>(*)</a>", start, end)) {
            ++links;
            benchmark::DoNotOptimize(RegCaptures().data());
            rest.remove_prefix(end);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
    state.counters["links"] = benchmark::Counter(double(links), benchmark::Counter::kAvgIterations);
    state.counters["goal_MBps"] = 100;
}
BENCHMARK(BM_Reg_ScrapingPass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
