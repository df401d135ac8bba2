// Batch conversions: 200 and 1,000 station items of the tests' conversion site, served
// by the loopback server, go through the site script, the reader, automatic merging
// and the render of the first tab, with the page cache off and on (on: the cache
// folder emptied before each batch, untimed, so every page is fetched and written, and
// the batch timed until every copy is in its file), and once with merging off to show
// its share. Beside them one curl process fetches the same pages (HTTP/1.0, a
// connection per page, its output checked first), less its process start (curl on an
// empty page): beside the cache off each body to /dev/null, beside the cache on each
// body to a file of its own in a folder emptied before each run, untimed (curl-files).
// Goals: ours at most 1.5x curl with the cache off and on, 1,000 items at most 5.5x the
// time of 200, the longest gap between two pumps of the message loop under 50 ms with
// the cache on, Stop ending the batch within 100 ms.
// This machine's speed changes within seconds (a thread that shares a processor core
// with a busy one runs at about 0.6 of its speed), so by default every row runs in
// seven repetitions, interleaved at random with the other rows' (Google Benchmark's
// random interleaving); each repetition, ours and curl's alike, first runs untimed for
// a quarter of a second. The tables show each row's median and fastest repetition.
// The goals against curl and of linearity are then timed in pairs of runs one right
// after the other, every second pair the other side first (ours and curl with its
// start, each side five batches of 200 or one of 1,000; 1,000 items and five batches of
// 200), each goal from the median of its pairs' ratios. Flags given on the command line
// override the defaults.
#include "app/MainCore.h"
#include "bench/CurlBatch.h"
#include "bench/PairedRuns.h"
#include "bench/PeerCommand.h"
#include "platform/Text.h"
#include "tests/app/FakeMainView.h"
#include "tests/support/ConvSite.h"
#include "tests/support/FakeUI.h"
#include "tests/support/NoSecrets.h"
#include "tests/support/ProgramFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSizes[] = {200, 1000};
constexpr int kStopAfter = 50; // requests into the batch before Stop
// Each repetition of a row first runs untimed for this long: after the other rows' runs
// its threads and pages are cold, and the first few tenths of a second run slow.
constexpr auto kWarmUp = std::chrono::milliseconds(250);

std::string StationTarget(int i) { return "/ctt/s" + std::to_string(i) + ".txt"; }

testsupport::Reply StationPage(const std::string& n)
{
    std::string text = "時刻,本線,駅" + n + "駅,北町方面,平日\n件名,駅" + n + "駅 本線 北町方面\n";
    for (int h = 5; h < 24; ++h) text += std::to_string(h) + ",05,快15,25,特35,45,55\n";
    text += "到着,普通,x,中町:5,北町:14\n凡例,#快－快速,#特－特急\n";
    return testsupport::ConvReply(text);
}

struct Batch : testsupport::ProgramFolder {
    int stations;
    testsupport::FakeUI& ui; // one for every batch: the UI services are the process's
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<mainwin::TMainCore> core;

    Batch(int n, testsupport::FakeUI& services) : ProgramFolder({"conv.pss"}), stations(n), ui(services)
    {
        // The line page lists the stations; each station page is one table.
        pages = [n](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
            if (r.target == "/conv/line.html") {
                std::string html = "<html>";
                for (int i = 0; i < n; ++i)
                    html += "<a href=\"" + StationTarget(i) + "\">駅" + std::to_string(i) + " 北町方面</a>\n";
                return testsupport::ConvReply(html + "</html>");
            }
            if (r.target == "/ctt/empty.txt") return testsupport::TextReply("");
            if (r.target.starts_with("/ctt/s")) return StationPage(r.target.substr(6, r.target.size() - 10));
            return std::nullopt;
        };
        // The batches check no fetched page nor request: neither is kept, so the process
        // does not grow with every batch run.
        view.keepFetched = false;
        server.KeepRequests(false);
        Data("AutoMerge.lst", "駅1,北町方面\r\n");
        Ini("ATUOMERGE=1\r\n");
        core = std::make_unique<mainwin::TMainCore>(view, settings, ExeName());
        core->FormCreate();
        TTreeNode* line = nullptr;
        std::vector<TTreeNode*> stack{&view.tree.Items()};
        while (!stack.empty() && !line) {
            TTreeNode* node = stack.back();
            stack.pop_back();
            if (node != &view.tree.Items() &&
                mainwin::TSiteBrowser::GetNodePath(node) == platform::SJ(testsupport::kConvLine))
                line = node;
            for (int i = 0; i < node->ChildCount(); ++i) stack.push_back(node->Child(i));
        }
        if (!line) return;
        core->Browser().SelectTreeNode(line);
        core->Browser().RefreshNode(false);
        view.selected.resize(view.Rows().size());
        std::iota(view.selected.begin(), view.selected.end(), 0);
    }
    ~Batch()
    {
        if (core && !core->Closed()) core->FormClose();
    }
    bool Ready() const { return static_cast<int>(view.Rows().size()) == stations; }
    // Where curl beside the cache on writes its pages.
    std::string CurlFolder() const { return dir.Path() + "curl-pages/"; }
    // The client's waiting copies written out, then the cache folder emptied.
    void EmptyCache() const
    {
        core->ScriptCall.Manager().GetExecMgr().HTTP().FlushCache();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path() + "data/cache", ec))
            std::filesystem::remove(e.path(), ec);
    }
    size_t CacheFiles() const
    {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(dir.Path() + "data/cache", ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }
};

// Made in main and gone before main returns: a window's core must not outlive the
// services it uses.
std::map<int, Batch*> theBatches;

enum class Mode { CacheOff, CacheOn, NoMerge };

void Ours(benchmark::State& state, int n, Mode mode)
{
    Batch& b = *theBatches.at(n);
    if (!b.Ready()) {
        state.SkipWithError("the line page gave no items");
        return;
    }
    const bool useCache = mode == Mode::CacheOn;
    if (mode == Mode::NoMerge) b.core->Execute(mainwin::TCmd::MergeAction);
    // Warmed up untimed, as curl is; with the cache on every page is fetched.
    const Clock::time_point warmUntil = Clock::now() + kWarmUp;
    do {
        if (useCache) b.EmptyCache();
        if (b.core->Conversion().ConvertSelected(mainwin::TConvSender::MakeTable, useCache) != mainwin::TRunEnd::Normal) {
            state.SkipWithError("the batch did not end normally");
            return;
        }
    } while (Clock::now() < warmUntil);
    b.EmptyCache();
    double longestGap = 0;
    for (auto _ : state) {
        if (useCache) {
            state.PauseTiming();
            b.EmptyCache();
            state.ResumeTiming();
        }
        Clock::time_point last = Clock::now();
        b.ui.onPump = [&] {
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        };
        const mainwin::TRunEnd end = b.core->Conversion().ConvertSelected(mainwin::TConvSender::MakeTable, useCache);
        if (useCache) b.core->ScriptCall.Manager().GetExecMgr().HTTP().FlushCache();
        b.ui.onPump = nullptr;
        if (end != mainwin::TRunEnd::Normal || b.core->Tables.Count() != n) {
            state.SkipWithError("the batch did not end normally");
            break;
        }
    }
    b.core->ScriptCall.Manager().GetExecMgr().HTTP().FlushCache();
    if (mode == Mode::NoMerge) b.core->Execute(mainwin::TCmd::MergeAction);
    if (useCache && b.CacheFiles() != static_cast<size_t>(n)) state.SkipWithError("not every page was cached");
    if (!useCache && b.CacheFiles() != 0) state.SkipWithError("the cache was written while off");
    state.counters["max_pump_gap_ms"] = longestGap;
}

// One batch of ours, its wall-clock seconds; -1 when it does not end normally with
// every table. With the cache on the cache is emptied first, untimed, so that every
// page is fetched and written, and the batch is timed until every copy is in its file.
double BatchSeconds(Batch& b, bool useCache)
{
    if (useCache) b.EmptyCache();
    const Clock::time_point t0 = Clock::now();
    const mainwin::TRunEnd end = b.core->Conversion().ConvertSelected(mainwin::TConvSender::MakeTable, useCache);
    if (useCache) b.core->ScriptCall.Manager().GetExecMgr().HTTP().FlushCache();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (useCache && b.CacheFiles() != static_cast<size_t>(b.stations)) return -1;
    return end == mainwin::TRunEnd::Normal && b.core->Tables.Count() == b.stations ? t : -1;
}

// The URLs of a batch's pages and their bodies one after another.
std::vector<std::string> StationUrls(const Batch& b, std::string* bodies = nullptr)
{
    std::vector<std::string> urls;
    for (int i = 0; i < b.stations; ++i) {
        urls.push_back(b.Url(StationTarget(i)));
        if (bodies) *bodies += StationPage(std::to_string(i)).body;
    }
    return urls;
}

// curl fetching the batch's pages in one process, with files each page to a file of
// its own; with start, curl on one empty page (its process start).
void Curl(benchmark::State& state, int n, bool start, bool files = false)
{
    Batch& b = *theBatches.at(n);
    std::string expected;
    const std::vector<std::string> urls = start ? std::vector<std::string>{b.Url("/ctt/empty.txt")} : StationUrls(b, &expected);
    peer::TimeCurlBatch(state, urls, expected, b.dir.Path() + "curl.out", kWarmUp, files ? b.CurlFolder() : "");
}

void Stop(benchmark::State& state)
{
    Batch& b = *theBatches.at(200);
    if (!b.Ready()) {
        state.SkipWithError("the line page gave no items");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const size_t before = b.server.RequestCount();
        Clock::time_point stoppedAt{};
        b.ui.onPump = [&] {
            if (stoppedAt != Clock::time_point{} || b.server.RequestCount() < before + kStopAfter) return;
            stoppedAt = Clock::now();
            b.core->Execute(mainwin::TCmd::StopBtn);
        };
        const mainwin::TRunEnd end = b.core->Conversion().ConvertSelected(mainwin::TConvSender::MakeTable, false);
        const Clock::time_point ended = Clock::now();
        b.ui.onPump = nullptr;
        if (end != mainwin::TRunEnd::Stopped) {
            state.SkipWithError("Stop did not end the batch");
            break;
        }
        worst = std::max(worst, std::chrono::duration<double, std::milli>(ended - stoppedAt).count());
    }
    state.counters["stop_to_end_ms"] = worst;
}

// Shows the aggregates of repeated rows (every repetition when there is one) and keeps,
// per row, each repetition's time per batch and the largest value of each counter.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> aggregates;
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate) {
                aggregates.push_back(r);
                continue;
            }
            if (r.error_occurred || r.iterations == 0) continue;
            const std::string& name = r.run_name.function_name;
            times[name].push_back(r.real_accumulated_time / double(r.iterations));
            for (const auto& [counter, c] : r.counters) {
                double& largest = counters[name + ":" + counter];
                largest = std::max(largest, c.value);
            }
        }
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }
    // The fastest of a row's repetitions, in seconds; 0 for a row that did not run.
    double Fastest(const std::string& name) const
    {
        const auto it = times.find(name);
        return it == times.end() || it->second.empty() ? 0 : *std::min_element(it->second.begin(), it->second.end());
    }
    // The median of a row's repetitions, in seconds; 0 for a row that did not run.
    double Median(const std::string& name) const
    {
        const auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> counters;
};

std::string Name(int n, const char* what) { return "Batch" + std::to_string(n) + "/" + what; }

constexpr int kPairs = 7;
constexpr const char* kModes[] = {"ours-cache-off", "ours-cache-on"};
// "cache-off" of "ours-cache-off".
const char* CacheLabel(const char* mode) { return mode + std::strlen("ours-"); }
// curl's row beside a mode of ours: with the cache on it writes every page to a file.
const char* CurlRow(const char* mode) { return std::string(mode) == "ours-cache-on" ? "curl-files" : "curl"; }
// The batches a side runs in one timed turn of a pair: a turn lasts about as long at
// either size, and a short batch alone is at the mercy of a moment's slow spell.
int BatchesPerTurn(int n) { return n >= 1000 ? 1 : 5; }

// The mean seconds of count runs one after another; -1 when one fails.
double MeanOf(int count, const std::function<double()>& run)
{
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double t = run();
        if (t < 0) return -1;
        sum += t;
    }
    return sum / count;
}

// The goals' comparisons, each in pairs of runs one right after the other, so that
// both sides of a pair meet the same machine, each side warmed up as the rows are and
// every second pair the other side first: ours against curl (less its start, timed in
// the same pair; beside the cache on curl writes every page to a file), and 1,000
// items against five batches of 200.
struct TPairedGoals {
    std::map<std::string, peer::TPaired> curl;   // by Name(n, mode)
    std::map<std::string, peer::TPaired> linear; // by mode
};

// A side's turn of count runs (their mean) right after untimed runs of its own for
// kWarmUp, as every repetition of the rows starts: a run after the other side's is
// slow for a while.
double Warmed(const std::function<double()>& run, int count = 1)
{
    const Clock::time_point warmUntil = Clock::now() + kWarmUp;
    do {
        if (run() < 0) return -1;
    } while (Clock::now() < warmUntil);
    return MeanOf(count, run);
}

TPairedGoals PairGoals(const Reporter& reporter)
{
    TPairedGoals goals;
    for (const char* mode : kModes) {
        const bool useCache = std::string(mode) == "ours-cache-on";
        for (int n : kSizes) {
            Batch& b = *theBatches.at(n);
            if (reporter.Fastest(Name(n, mode)) <= 0 || reporter.Fastest(Name(n, CurlRow(mode))) <= 0) continue;
            std::string expected;
            const std::vector<std::string> urls = StationUrls(b, &expected), start{b.Url("/ctt/empty.txt")};
            const std::string folder = useCache ? b.CurlFolder() : "";
            if (!peer::CurlBatchGives(urls, expected, b.dir.Path() + "curl.out", folder)) continue;
            const auto curl = [&] {
                const double all = peer::CurlBatchSeconds(urls, folder), alone = peer::CurlBatchSeconds(start);
                return all < 0 || alone < 0 ? -1 : peer::LessStart(all, alone);
            };
            const int turn = BatchesPerTurn(n);
            goals.curl[Name(n, mode)] = peer::RunPaired(
                kPairs, [&] { return Warmed([&] { return BatchSeconds(b, useCache); }, turn); },
                [&] { return Warmed(curl, turn); }, false, true);
        }
        if (reporter.Fastest(Name(200, mode)) <= 0 || reporter.Fastest(Name(1000, mode)) <= 0) continue;
        Batch &small = *theBatches.at(200), &large = *theBatches.at(1000);
        const auto fiveSmall = [&] { return MeanOf(5, [&] { return BatchSeconds(small, useCache); }); };
        goals.linear[mode] = peer::RunPaired(
            kPairs, [&] { return Warmed([&] { return BatchSeconds(large, useCache); }); },
            [&] { return Warmed(fiveSmall); }, false, true);
    }
    return goals;
}

} // namespace

int main(int argc, char** argv)
{
    for (int n : kSizes) {
        // A repetition lasts about as long at either size (5 batches of 200, one of
        // 1,000), so that both sizes meet the machine's slow spells alike.
        const int iterations = n >= 1000 ? 1 : 5;
        auto add = [&](const char* what, auto fn) {
            benchmark::RegisterBenchmark(Name(n, what).c_str(), fn)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(iterations);
        };
        add("ours-cache-off", [n](benchmark::State& s) { Ours(s, n, Mode::CacheOff); });
        add("ours-cache-on", [n](benchmark::State& s) { Ours(s, n, Mode::CacheOn); });
        add("ours-no-merge", [n](benchmark::State& s) { Ours(s, n, Mode::NoMerge); });
        add("curl", [n](benchmark::State& s) { Curl(s, n, false); });
        add("curl-files", [n](benchmark::State& s) { Curl(s, n, false, true); });
        add("curl-start", [n](benchmark::State& s) { Curl(s, n, true); });
    }
    benchmark::RegisterBenchmark("Batch200/stop", Stop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    // The defaults come first, so that the command line's own flags win.
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=7", interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    auto ui = std::make_unique<testsupport::FakeUI>();
    std::vector<std::unique_ptr<Batch>> batches;
    for (int n : kSizes) {
        batches.push_back(std::make_unique<Batch>(n, *ui));
        theBatches[n] = batches.back().get();
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const TPairedGoals paired = PairGoals(reporter);
    theBatches.clear();
    batches.clear();
    ui.reset();

    auto fastest = [&](int n, const char* what) { return reporter.Fastest(Name(n, what)); };
    auto median = [&](int n, const char* what) { return reporter.Median(Name(n, what)); };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto table = [&](const char* which, auto sec) {
        std::printf("\nStation items from 127.0.0.1, wall-clock ms a batch, %s; curl fetches the same pages "
                    "(HTTP/1.0) in one process, less its start (curl on one empty page)\n",
                    which);
        std::printf("%6s %10s %10s %10s %10s %10s %9s %9s %9s %14s\n", "items", "cache off", "cache on", "no merge",
                    "curl", "curl files", "off/curl", "on/files", "nm/curl", "pump gap on ms");
        for (int n : kSizes) {
            const double curl = peer::LessStart(sec(n, "curl"), sec(n, "curl-start"));
            const double files = peer::LessStart(sec(n, "curl-files"), sec(n, "curl-start"));
            std::printf("%6d %10.1f %10.1f %10.1f %10.1f %10.1f %9.2f %9.2f %9.2f %14.1f\n", n,
                        sec(n, "ours-cache-off") * 1e3, sec(n, "ours-cache-on") * 1e3, sec(n, "ours-no-merge") * 1e3,
                        curl * 1e3, files * 1e3, ratio(sec(n, "ours-cache-off"), curl),
                        ratio(sec(n, "ours-cache-on"), files), ratio(sec(n, "ours-no-merge"), curl),
                        reporter.counters[Name(n, "ours-cache-on") + ":max_pump_gap_ms"]);
        }
        std::printf("1,000 / 200 items: cache off %.2f, cache on %.2f, no merge %.2f\n",
                    ratio(sec(1000, "ours-cache-off"), sec(200, "ours-cache-off")),
                    ratio(sec(1000, "ours-cache-on"), sec(200, "ours-cache-on")),
                    ratio(sec(1000, "ours-no-merge"), sec(200, "ours-no-merge")));
    };
    table("the median repetition", median);
    table("the fastest repetition", fastest);
    std::printf("\nThe goals, in %d pairs of runs one right after the other, every second pair curl first (medians; "
                "ours against curl less its start, timed in the same pair, curl writing every page to a file beside "
                "the cache on; a turn of 200 items five batches; 1,000 items against five batches of 200)\n",
                kPairs);
    std::printf("%6s %14s %14s %10s %10s\n", "items", "", "ours ms", "curl ms", "ours/curl");
    for (const char* mode : kModes)
        for (int n : kSizes)
            if (const auto it = paired.curl.find(Name(n, mode)); it != paired.curl.end() && it->second.ok)
                std::printf("%6d %14s %14.1f %10.1f %10.2f\n", n, CacheLabel(mode), it->second.ours * 1e3,
                            it->second.peer * 1e3, it->second.ratio);
    for (const char* mode : kModes)
        if (const auto it = paired.linear.find(mode); it != paired.linear.end() && it->second.ok)
            std::printf("1,000 / 200 items, %s: %.2f\n", CacheLabel(mode), it->second.ratio);
    std::printf("The pump gap is the longest of all repetitions. Stop to the end of the batch, the slowest: %.1f ms\n",
                reporter.counters["Batch200/stop:stop_to_end_ms"]);
    // Each goal: met, not met, or not measured when a row it needs did not run; the
    // batch goals by the fastest repetitions and by the pairs' medians.
    struct TVerdict {
        bool measured = true, met = true;
        void Add(bool has, bool holds)
        {
            measured = measured && has;
            met = met && has && holds;
        }
        const char* Text() const { return !measured ? "not measured" : met ? "met" : "not met"; }
    };
    TVerdict curlFast, curlPaired, linearFast, linearPaired, gap;
    for (const char* mode : kModes) {
        for (int n : kSizes) {
            const double curl = peer::LessStart(fastest(n, CurlRow(mode)), fastest(n, "curl-start"));
            curlFast.Add(curl > 0 && fastest(n, mode) > 0, fastest(n, mode) <= 1.5 * curl);
            const auto it = paired.curl.find(Name(n, mode));
            const bool has = it != paired.curl.end() && it->second.ok;
            curlPaired.Add(has, has && it->second.ratio <= 1.5);
        }
        linearFast.Add(fastest(200, mode) > 0 && fastest(1000, mode) > 0, fastest(1000, mode) <= 5.5 * fastest(200, mode));
        const auto it = paired.linear.find(mode);
        const bool has = it != paired.linear.end() && it->second.ok;
        linearPaired.Add(has, has && it->second.ratio <= 5.5);
    }
    for (int n : kSizes) {
        const std::string name = Name(n, "ours-cache-on") + ":max_pump_gap_ms";
        gap.Add(reporter.counters.count(name) > 0, reporter.counters[name] < 50);
    }
    const bool stopMeasured = reporter.counters.count("Batch200/stop:stop_to_end_ms") > 0;
    std::printf("goals:\n  ours/curl at most 1.5, cache off and on: %s in the fastest repetitions, %s in the pairs' "
                "medians\n",
                curlFast.Text(), curlPaired.Text());
    std::printf("  1,000 items at most 5.5x the time of 200, cache off and on: %s in the fastest repetitions, %s in the "
                "pairs' medians\n",
                linearFast.Text(), linearPaired.Text());
    std::printf("  longest pump gap under 50 ms with the cache on: %s\n", gap.Text());
    std::printf("  Stop to the end under 100 ms: %s\n",
                stopMeasured && reporter.counters["Batch200/stop:stop_to_end_ms"] < 100 ? "met"
                : stopMeasured                                                         ? "not met"
                                                                                       : "not measured");
    benchmark::Shutdown();
    return 0;
}
