// Benchmark: the script stage of the whole road: the sample site script's function
// that turns a timetable page into intermediate text, on pages of 256 KB, 1 MB and
// 2 MB (the sample page's tables repeated). Each result is checked before it is
// timed; prints the time a megabyte at each size and whether it stays linear. Side
// by side, road_timetable.lua does the same work in lua5.4 (timed inside Lua with
// os.clock, so its start and the reading of the page are not counted, nor ours),
// twice in one process: the first run cold, the second warm (its heap grown, the
// first run's garbage collected). Its text is checked equal to ours, then the two
// are timed in pairs, a run of each in turn on one processor; the goal is the
// median of the pairs' ratios against the warm run, the cold one shown beside it.
#include "script/SExec.h"

#include "bench/PairedRuns.h"
#include "bench/PeerCommand.h"

#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSource = MORVA_SOURCE_DIR;
const std::filesystem::path kExamples = kSource / "examples";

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

// The arguments of the timetable function: the page, line, station, direction and
// the closing lines of each table.
const char* const kLine = "みなと本線";
const char* const kStation = "中央通";
const char* const kDirection = "高原方面";
const char* const kClosing = "凡例\r\n";

// Our text of each size, for the Lua row to be checked against.
std::map<int64_t, std::string> gOurs;

// The sample script compiled, with the arguments of its timetable function for one
// page; Run() calls it.
struct TRoad {
    std::string page;
    TExecManager m;
    std::vector<TValue> args;
    std::string error; // why it cannot run, or empty

    explicit TRoad(size_t bytes) : page(Page(bytes))
    {
        m.Source = ReadBytes(kExamples / "libs" / "minato.pss");
        TCompiler compiler;
        try {
            if (page.empty() || !m.Compile(compiler)) error = "the sample script or page is missing";
        } catch (const std::exception& e) {
            error = platform::SjisToUtf8(e.what());
        }
        args = {StrValue(page), StrValue(platform::SJ(kLine)), StrValue(platform::SJ(kStation)),
                StrValue(platform::SJ(kDirection)), StrValue(platform::SJ(kClosing))};
    }
    std::string Run()
    {
        m.PrepareRun();
        return m.CallFunction(platform::SJ("曜日別"), args);
    }
    // One header line a day table, and rows below it.
    bool Right(const std::string& text) const
    {
        const size_t tables = Count(page, "<h2 class=\"youbi\">");
        return m.RunState == TRunState::rsEnded && Count(text, platform::SJ("時刻,")) == tables &&
               text.size() >= tables * 100;
    }
};

void Road(benchmark::State& state)
{
    TRoad road(kSizes[state.range(0)]);
    if (!road.error.empty()) {
        state.SkipWithError(road.error.c_str());
        return;
    }
    const std::string first = road.Run();
    if (!road.Right(first)) {
        state.SkipWithError("the script gives a wrong text");
        return;
    }
    gOurs[state.range(0)] = first;
    for (auto _ : state) benchmark::DoNotOptimize(road.Run());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(road.page.size()));
    state.counters["page_bytes"] = double(road.page.size());
}
BENCHMARK(Road)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A text as one word of a shell command line: in single quotes (Shift-JIS has no
// quote as a second byte).
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the Lua peer on the page file, its text to out; the CPU seconds its cold and
// its warm run took, -1 when lua5.4 fails.
peer::TColdWarm LuaRoad(const std::string& pagePath, const std::string& out)
{
    const std::string cmd = "lua5.4 " + Quoted((kSource / "bench" / "road_timetable.lua").string()) + " " +
                            Quoted(pagePath) + " " + Quoted(out) + " " + Quoted(platform::SJ(kLine)) + " " +
                            Quoted(platform::SJ(kStation)) + " " + Quoted(platform::SJ(kDirection)) + " " +
                            Quoted(platform::SJ(kClosing));
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    peer::TColdWarm t;
    if (std::fscanf(pipe, "%lf %lf", &t.cold, &t.warm) != 2) t = {};
    if (::pclose(pipe) != 0) return {};
    return t;
}

// This thread's CPU seconds.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int kPairs = 21;

// Ours and lua5.4 in pairs on the page of size index, against Lua's warm and cold
// runs; nullopt with a reason printed when Lua is missing, fails or gives another
// text than ours.
std::optional<peer::TPairedColdWarm> PairedWithLua(int64_t index)
{
    TRoad road(kSizes[index]);
    const auto ours = gOurs.find(index);
    if (!road.error.empty() || ours == gOurs.end()) return std::nullopt;
    const auto& dir = peer::PeerFolder();
    const std::string pagePath = (dir / "page.html").string(), outPath = (dir / "out.txt").string();
    std::ofstream(pagePath, std::ios::binary) << road.page;
    if (LuaRoad(pagePath, outPath).cold < 0 || ReadBytes(outPath) != ours->second) {
        std::printf("  lua5.4 is not installed, failed or gave another text than ours\n");
        return std::nullopt;
    }
    road.Run(); // warm, as Lua's first run above was
    return peer::RunPairedColdWarm(
        kPairs,
        [&] {
            const double t0 = ThreadSeconds();
            benchmark::DoNotOptimize(road.Run());
            return ThreadSeconds() - t0;
        },
        [&] { return LuaRoad(pagePath, "/dev/null"); });
}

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
    std::printf("\nthe sample script's timetable function, CPU ms a megabyte of page (fastest repetition):\n");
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
    std::printf("\nside by side with lua5.4, %d pairs of one run each on one processor, CPU ms (medians); warm: "
                "Lua's second run in one process, cold: its first:\n",
                kPairs);
    if (rep.ms.empty()) std::printf("  (goal at most 1.0x warm Lua: not measured)\n");
    for (const auto& [size, t] : rep.ms) {
        const std::optional<peer::TPairedColdWarm> p = PairedWithLua(size);
        if (!p || !p->warm.ok) {
            std::printf("  %8.0f KB: lua5.4 failed (goal at most 1.0x warm Lua: not measured)\n", rep.bytes[size] / 1024);
            continue;
        }
        std::printf("  %8.0f KB: ours %8.2f ms, lua5.4 warm %8.2f ms, cold %8.2f ms: %5.2f warm, %5.2f cold (goal at "
                    "most 1.0x warm Lua: %s)\n",
                    rep.bytes[size] / 1024, p->warm.ours * 1e3, p->warm.peer * 1e3, p->cold.peer * 1e3, p->warm.ratio,
                    p->cold.ratio, p->warm.ratio <= 1.0 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
