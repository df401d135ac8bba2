// Benchmark: a 20 MB GET from the loopback server through the HTTP client, beside the
// curl command on the same URL (each side's body compared whole first, both against a
// warm server; curl then timed with its output to /dev/null, less its process start:
// curl on an empty body), with the waiting thread's CPU time; 200 small pages one
// after another, beside one curl process fetching them (HTTP/1.0, a connection per
// page); and a cache hit of a 200 KB page. The 20 MB GET's goal (ours at most 1.0x
// curl) is then timed in pairs, a run of ours and a run of curl in turn, each right
// after untimed runs of its own side, curl less its start timed in the same pair; the
// verdict is the median of the pairs' ratios.
#include "common/HTTP3.h"
#include "platform/Files.h"
#include "support/LoopbackServer.h"

#include "CurlBatch.h"
#include "PairedRuns.h"
#include "PeerCommand.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kBigBody = 20u * 1024 * 1024;
constexpr size_t kCachedPage = 200u * 1024;
constexpr int kSmallPages = 200;

std::string SmallPage(const std::string& target) { return "<html>" + target + std::string(3000, 'p') + "</html>\r\n"; }
std::string SmallTarget(int i) { return "/small/" + std::to_string(i) + ".html"; }

const std::string& BigBody()
{
    static const std::string big(kBigBody, 'b');
    return big;
}

const std::string& CachedPage()
{
    static const std::string page = [] {
        std::string p;
        while (p.size() < kCachedPage)
            p += "<tr><td>06:12</td><td>07:45</td><td>\x95\x81\x8E\x6D</td></tr>\r\n";
        p.resize(kCachedPage);
        return p;
    }();
    return page;
}

// The bodies are made before the server starts, so no timed request pays for them.
testsupport::LoopbackServer& Server()
{
    BigBody();
    CachedPage();
    static testsupport::LoopbackServer server([](const testsupport::SeenRequest& r) {
        if (r.target == "/empty") return testsupport::TextReply("");
        if (r.target.starts_with("/small/")) return testsupport::TextReply(SmallPage(r.target));
        return testsupport::TextReply(r.target == "/big" ? BigBody() : CachedPage());
    });
    return server;
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void OursDownload(benchmark::State& state)
{
    testsupport::PrepareLoopbackClient();
    TIEHTTP http;
    std::string url = Server().Url("/big");
    // The last report comes when the body has ended, before the page lines are made:
    // the CPU up to it is the waiting side's.
    double lastReport = 0;
    http.OnProgress = [&lastReport](TIEHTTP& h) {
        h.ReceiveProgress(h);
        lastReport = ThreadCpuSeconds();
    };
    // Checked whole before the timing, which also warms the server.
    http.Run(url);
    if (http.Body != BigBody()) {
        state.SkipWithError("the body differs");
        return;
    }
    double cpu = 0, waitCpu = 0;
    for (auto _ : state) {
        double start = ThreadCpuSeconds();
        http.SetMethod(TIEHTTP::kGet);
        http.Run(url);
        cpu += ThreadCpuSeconds() - start;
        waitCpu += lastReport - start;
        if (http.Body.size() != kBigBody) {
            state.SkipWithError("short body");
            break;
        }
    }
    state.counters["gui_cpu_ms"] = benchmark::Counter(cpu * 1e3 / double(state.iterations()));
    state.counters["gui_wait_cpu_ms"] = benchmark::Counter(waitCpu * 1e3 / double(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigBody));
}

// curl on the big body (checked first: every byte arrives), or on an empty body for
// its process start.
void Curl(benchmark::State& state, bool startOnly)
{
    const std::string url = Server().Url(startOnly ? "/empty" : "/big");
    const std::string out = (peer::PeerFolder() / "curl.out").string();
    const bool ok = peer::CheckedRun({"curl", "-s", "--noproxy", "*", url}, out, [&](const std::string& body) {
        return startOnly ? body.empty() : body == BigBody();
    });
    std::error_code ec;
    std::filesystem::remove(out, ec);
    if (!ok) {
        state.SkipWithError("curl not available or the body differs");
        return;
    }
    for (auto _ : state) {
        if (peer::RunCommand({"curl", "-s", "--noproxy", "*", "-o", "/dev/null", url}, "/dev/null") != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    if (!startOnly) state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigBody));
}

void CurlDownload(benchmark::State& state) { Curl(state, false); }

void OursSmallPages(benchmark::State& state)
{
    testsupport::PrepareLoopbackClient();
    TIEHTTP http;
    std::vector<std::string> urls;
    for (int i = 0; i < kSmallPages; ++i)
        urls.push_back(Server().Url(SmallTarget(i)));
    for (auto _ : state) {
        for (int i = 0; i < kSmallPages; ++i) {
            http.Run(urls[static_cast<size_t>(i)]);
            if (http.Status != 200 || http.Body.size() != SmallPage(SmallTarget(i)).size()) {
                state.SkipWithError("a page differs");
                return;
            }
        }
    }
    // The last page checked whole.
    if (http.Body != SmallPage(SmallTarget(kSmallPages - 1)))
        state.SkipWithError("a page differs");
}

void CurlSmallPages(benchmark::State& state)
{
    std::vector<std::string> urls;
    std::string expected;
    for (int i = 0; i < kSmallPages; ++i) {
        urls.push_back(Server().Url(SmallTarget(i)));
        expected += SmallPage(SmallTarget(i));
    }
    peer::TimeCurlBatch(state, urls, expected,
                        (peer::PeerFolder() / "curl-small.out").string());
}

void CurlStart(benchmark::State& state) { Curl(state, true); }

void OursCacheHit(benchmark::State& state)
{
    testsupport::PrepareLoopbackClient();
    std::string dir = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        std::abort();
    TIEHTTP http;
    http.SetCacheDir(platform::FromLocalPath(dir) + "/");
    std::string url = Server().Url("/page.html?line=1");
    std::string text;
    http.GetPage(url, true, text);
    for (auto _ : state) {
        http.GetPage(url, true, text);
        if (http.Status != 999) {
            state.SkipWithError("not a hit");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCachedPage));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

using Clock = std::chrono::steady_clock;
constexpr int kPairs = 11;
constexpr double kDownloadGoal = 1.0; // ours / curl
// Each side of a pair first runs untimed for this long: a run right after the other
// side's meets cold caches and a slow processor.
constexpr auto kWarmUp = std::chrono::milliseconds(250);

double Seconds(const std::function<bool()>& run)
{
    const Clock::time_point t0 = Clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Warmed(const std::function<double()>& run)
{
    const Clock::time_point warmUntil = Clock::now() + kWarmUp;
    do {
        if (run() < 0) return -1;
    } while (Clock::now() < warmUntil);
    return run();
}

// The 20 MB GET of ours and of curl in pairs; not ok when either side's body differs
// or a run fails.
peer::TPaired PairedDownload()
{
    testsupport::PrepareLoopbackClient();
    const std::string big = Server().Url("/big"), empty = Server().Url("/empty");
    const std::string out = (peer::PeerFolder() / "curl-pair.out").string();
    TIEHTTP http;
    http.Run(big);
    const bool same = http.Body == BigBody() &&
                      peer::CheckedRun({"curl", "-s", "--noproxy", "*", big}, out,
                                       [](const std::string& body) { return body == BigBody(); }) &&
                      peer::CheckedRun({"curl", "-s", "--noproxy", "*", empty}, out,
                                       [](const std::string& body) { return body.empty(); });
    std::error_code ec;
    std::filesystem::remove(out, ec);
    if (!same) return {};
    const auto ours = [&] {
        return Seconds([&] {
            http.SetMethod(TIEHTTP::kGet);
            http.Run(big);
            return http.Status == 200 && http.Body.size() == kBigBody;
        });
    };
    const auto curlRun = [](const std::string& url) {
        return Seconds([&] { return peer::RunCommand({"curl", "-s", "--noproxy", "*", "-o", "/dev/null", url}, "/dev/null") == 0; });
    };
    // A start that took longer than the whole run (a slow moment) is timed again.
    const auto curl = [&] {
        for (int i = 0; i < 5; ++i) {
            const double all = curlRun(big), start = curlRun(empty);
            if (all < 0 || start < 0) return -1.0;
            if (all > start) return all - start;
        }
        return -1.0;
    };
    // The transfer runs on the worker and the server's threads: the system places them.
    return peer::RunPaired(kPairs, [&] { return Warmed(ours); }, [&] { return Warmed(curl); }, false);
}

// Keeps the wall-clock seconds per iteration of every run for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0)
                continue;
            seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
            if (auto it = r.counters.find("gui_cpu_ms"); it != r.counters.end())
                guiCpuMs = it->second.value;
            if (auto it = r.counters.find("gui_wait_cpu_ms"); it != r.counters.end())
                guiWaitCpuMs = it->second.value;
        }
    }
    std::map<std::string, double> seconds;
    double guiCpuMs = 0, guiWaitCpuMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Download20MB/ours", OursDownload)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinWarmUpTime(0.5);
    benchmark::RegisterBenchmark("Download20MB/curl", CurlDownload)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinWarmUpTime(0.5);
    benchmark::RegisterBenchmark("Download20MB/curl-start", CurlStart)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Pages200/ours", OursSmallPages)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Pages200/curl", CurlSmallPages)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("CacheHit200KB/ours", OursCacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto seconds = [&](const char* name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    double ours = seconds("Download20MB/ours"),
           curl = peer::LessStart(seconds("Download20MB/curl"), seconds("Download20MB/curl-start"));
    std::printf("\n20 MB GET from 127.0.0.1, wall-clock ms; curl less its process start (curl on an empty body)\n");
    std::printf("%10s %10s %12s %16s %16s\n", "ours", "curl", "ours/curl", "gui wait cpu ms", "gui cpu ms");
    std::printf("%10.1f %10.1f %12.2f %16.1f %16.1f\n", ours * 1e3, curl * 1e3, curl > 0 ? ours / curl : 0.0,
                reporter.guiWaitCpuMs, reporter.guiCpuMs);
    const peer::TPaired paired = PairedDownload();
    if (paired.ok)
        std::printf("In %d pairs (medians): ours %.1f ms, curl %.1f ms less its start, ours/curl %.2f; goal at most "
                    "%.1f: %s\n",
                    kPairs, paired.ours * 1e3, paired.peer * 1e3, paired.ratio, kDownloadGoal,
                    paired.ratio <= kDownloadGoal ? "met" : "not met");
    else
        std::printf("In pairs: not measured (curl missing, a body differs or a run failed)\n");
    double pages = seconds("Pages200/ours"),
           curlPages = peer::LessStart(seconds("Pages200/curl"), seconds("Download20MB/curl-start"));
    std::printf("\n200 pages of 3 KB one after another, wall-clock ms; curl in one process less its start\n");
    std::printf("%10s %10s %12s\n", "ours", "curl", "ours/curl");
    std::printf("%10.1f %10.1f %12.2f\n", pages * 1e3, curlPages * 1e3, curlPages > 0 ? pages / curlPages : 0.0);
    if (double hit = seconds("CacheHit200KB/ours"); hit > 0)
        std::printf("Cache hit of a 200 KB page: %.1f us per hit\n", hit * 1e6);
    benchmark::Shutdown();
    return 0;
}
