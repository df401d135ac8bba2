// Benchmark: the script stage of the whole road: the sample site script's function
// that turns a timetable page into intermediate text, on pages of 256 KB, 1 MB and
// 2 MB (the sample page's tables repeated). Each result is checked before it is
// timed; prints the time a megabyte at each size and whether it stays linear.
#include "script/SExec.h"

#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kExamples = std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(std::string_view text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The sample page with its day tables repeated until the page has at least bytes.
std::string Page(size_t bytes)
{
    const std::string sample = ReadBytes(kExamples / "site" / "tt" / "chuodori_kogen.html");
    const size_t from = sample.find("<h2 class=\"youbi\">"), to = sample.find("</body>");
    if (from == std::string::npos || to == std::string::npos) return {};
    const std::string tables = sample.substr(from, to - from);
    std::string page = sample.substr(0, from);
    while (page.size() < bytes) page += tables;
    return page + sample.substr(to);
}

constexpr size_t kSizes[] = {256u << 10, 1u << 20, 2u << 20};

void Road(benchmark::State& state)
{
    const std::string page = Page(kSizes[state.range(0)]);
    TExecManager m;
    m.Source = ReadBytes(kExamples / "libs" / "minato.pss");
    TCompiler compiler;
    try {
        if (page.empty() || !m.Compile(compiler)) {
            state.SkipWithError("the sample script or page is missing");
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(platform::SjisToUtf8(e.what()).c_str());
        return;
    }
    const std::vector<TValue> args = {StrValue(page), StrValue(platform::SJ("みなと本線")),
                                      StrValue(platform::SJ("中央通")), StrValue(platform::SJ("高原方面")),
                                      StrValue(platform::SJ("凡例\r\n"))};
    auto run = [&] {
        m.PrepareRun();
        return m.CallFunction(platform::SJ("曜日別"), args);
    };
    // One header line a day table, and rows below it.
    const std::string first = run();
    const size_t tables = Count(page, "<h2 class=\"youbi\">");
    if (m.RunState != TRunState::rsEnded || Count(first, platform::SJ("時刻,")) != tables ||
        first.size() < tables * 100) {
        state.SkipWithError("the script gives a wrong text");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(run());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
    state.counters["page_bytes"] = double(page.size());
}
BENCHMARK(Road)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The fastest repetition of each size, by CPU time.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<int64_t, double> ms, bytes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const int64_t size = std::stoll(name.substr(name.find('/') + 1));
            const double t = r.GetAdjustedCPUTime();
            if (!ms.count(size) || t < ms[size]) ms[size] = t;
            if (auto it = r.counters.find("page_bytes"); it != r.counters.end()) bytes[size] = it->second.value;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nthe sample script's timetable function, CPU ms a megabyte of page:\n");
    double firstRate = 0, lastRate = 0;
    for (const auto& [size, t] : rep.ms) {
        const double mb = rep.bytes[size] / double(1u << 20);
        if (mb <= 0) continue;
        const double rate = t / mb;
        std::printf("  %8.0f KB: %8.2f ms, %7.2f ms/MB\n", rep.bytes[size] / 1024, t, rate);
        if (firstRate == 0) firstRate = rate;
        lastRate = rate;
    }
    if (firstRate > 0)
        std::printf("2 MB against 256 KB, a megabyte each: %.2fx (linear: at most 1.5, %s)\n", lastRate / firstRate,
                    lastRate / firstRate <= 1.5 ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
