// Benchmark: the character-code bridge (TNKFClass over our converter) on a 1 MB
// timetable page, side by side with the nkf command on a file of the same bytes
// (timed as a whole, process start included), for four conversions.
#include "script/NkfCall.h"

#include "platform/Text.h"

#include "PeerCommand.h"

#include "TableReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::SJ;

constexpr size_t kPageBytes = 1u << 20;

struct Case {
    const char* name;
    const char* option; // our option text; the same words go to nkf
    bool utf8Input;
};
constexpr Case kCases[] = {
    {"SjisToUtf8", "-w", false},
    {"SjisToEuc", "-e", false},
    {"SjisToJis", "-j", false},
    {"Utf8ToSjis", "-s", true},
};

const std::string& SjisPage()
{
    static const std::string page = [] {
        std::string p = SJ("<html><head><title>中央線 東京駅 時刻表</title></head><body>\n");
        for (unsigned n = 0; p.size() < kPageBytes; ++n) {
            p += SJ("<tr><th>") + std::to_string(5 + n % 19) + SJ("時</th><td>");
            for (int m = int(n % 4); m < 60; m += 4) {
                char minute[8];
                std::snprintf(minute, sizeof minute, "%02d", m);
                p += minute;
                p += m % 3 ? SJ("快 ") : SJ("ｶﾞｰﾄﾞ下 ");
            }
            p += SJ("</td></tr><!-- ①土休日運休～ 高尾・青梅方面 -->\n");
        }
        return p + "</body></html>\n";
    }();
    return page;
}

const std::string& Utf8Page()
{
    static const std::string page = platform::SjisToUtf8(SjisPage());
    return page;
}

const std::string& Folder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

std::string PageFile(bool utf8)
{
    const std::string p = Folder() + (utf8 ? "page.utf8" : "page.sjis");
    if (!std::filesystem::exists(p)) std::ofstream(p, std::ios::binary) << (utf8 ? Utf8Page() : SjisPage());
    return p;
}

// Runs argv with its output into a file; the exit code, 127 when it could not start.
int RunCommand(const std::vector<std::string>& args) { return peer::RunCommand(args, Folder() + "out"); }

void Ours(benchmark::State& state, const Case& c)
{
    TNKFClass nkf;
    const std::string& page = c.utf8Input ? Utf8Page() : SjisPage();
    std::string out;
    for (auto _ : state) {
        nkf.Convert(c.option, page, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

void Command(benchmark::State& state, const Case& c)
{
    const std::vector<std::string> args = {"nkf", c.option, PageFile(c.utf8Input)};
    for (auto _ : state) {
        if (RunCommand(args) != 0) {
            state.SkipWithError("nkf not available");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t((c.utf8Input ? Utf8Page() : SjisPage()).size()));
}

using benchtable::TableReporter;

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), [&c](benchmark::State& s) { Ours(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(c.name) + "/nkf").c_str(), [&c](benchmark::State& s) { Command(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nA %.2f MB page, wall-clock MB/s; nkf includes its process start\n", double(SjisPage().size()) / 1e6);
    std::printf("%-12s %10s %10s %10s\n", "conversion", "ours", "nkf", "ours/nkf");
    for (const Case& c : kCases) {
        const double mb = double((c.utf8Input ? Utf8Page() : SjisPage()).size()) / 1e6;
        auto rate = [&](const std::string& name) {
            auto it = reporter.seconds.find(name);
            return it == reporter.seconds.end() || it->second <= 0 ? 0.0 : mb / it->second;
        };
        const double ours = rate(std::string(c.name) + "/ours"), peer = rate(std::string(c.name) + "/nkf");
        std::printf("%-12s %10.1f %10.1f %10.2f\n", c.name, ours, peer, peer > 0 ? ours / peer : 0.0);
    }
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    benchmark::Shutdown();
}
