// Benchmark: the character-code bridge (TNKFClass over our converter) on a 1 MB
// timetable page, side by side with the nkf command on a file of the same bytes
// (timed as a whole less its process start, output to /dev/null), for four
// conversions; each result is checked before it is timed.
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

// A lower bound: rows are added until the page reaches 1,048,576 bytes, so it ends up longer by
// part of a row and the closing tags.
constexpr size_t kPageBytes = 1u << 20;

struct Case {
    const char* name;
    const char* option; // our option text; the same words go to nkf
    // Picks the page that both sides read and whose size the throughput is counted on.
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
    // Built at the first call and kept. Both benchmark functions ask for the page ahead of their
    // timing loops, so building it is not timed.
    static const std::string page = [] {
        std::string p = SJ("<html><head><title>中央線 東京駅 時刻表</title></head><body>\n");
        for (unsigned n = 0; p.size() < kPageBytes; ++n) {
            p += SJ("<tr><th>") + std::to_string(5 + n % 19) + SJ("時</th><td>");
            // The hour cycles through 5 to 23 and the first minute through 0 to 3, so neighbouring
            // rows differ. Row n = 1 is hour 6 with minutes 01, 05, 09 up to 57; 09 divides by 3
            // and gets the half-width kana, 01 and 05 get the kanji.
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
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer.
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

std::string PageFile(bool utf8)
{
    const std::string p = Folder() + (utf8 ? "page.utf8" : "page.sjis");
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // nkf is given the path.
    if (!std::filesystem::exists(p)) std::ofstream(p, std::ios::binary) << (utf8 ? Utf8Page() : SjisPage());
    return p;
}

std::string EmptyFile()
{
    const std::string p = Folder() + "empty";
    if (!std::filesystem::exists(p)) std::ofstream(p, std::ios::binary) << "";
    return p;
}

void Ours(benchmark::State& state, const Case& c)
{
    TNKFClass nkf;
    const std::string& page = c.utf8Input ? Utf8Page() : SjisPage();
    std::string out;
    nkf.Convert(c.option, page, out);
    // The limit is a quarter because a good result may be shorter than its input: from UTF-8 to
    // Shift-JIS a kanji goes from three bytes to two, and half-width kana from three to as little
    // as one.
    if (out.size() < page.size() / 4) {
        state.SkipWithError("the conversion gives too little");
        return;
    }
    for (auto _ : state) {
        nkf.Convert(c.option, page, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

// nkf on the page (checked first: about as much out as in), or on an empty file for
// its process start; timed with its output to /dev/null.
void Command(benchmark::State& state, const Case& c, bool startOnly)
{
    // Only the file differs between the two kinds of run, so the start is timed with the same
    // option as the conversion.
    const std::vector<std::string> args = {"nkf", c.option, startOnly ? EmptyFile() : PageFile(c.utf8Input)};
    const size_t in = (c.utf8Input ? Utf8Page() : SjisPage()).size();
    // An empty input has no size to compare, so the start-only run accepts whatever output comes.
    if (!peer::CheckedRun(args, Folder() + "out",
                          [&](const std::string& out) { return startOnly || out.size() >= in / 4; })) {
        state.SkipWithError("nkf not available or gives too little");
        return;
    }
    for (auto _ : state) {
        if (peer::RunCommand(args, "/dev/null") != 0) {
            state.SkipWithError("nkf failed");
            // SkipWithError only marks the run as failed; the loop has to be left by hand.
            break;
        }
    }
    if (startOnly) return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t((c.utf8Input ? Utf8Page() : SjisPage()).size()));
}

using benchtable::TableReporter;

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        // The lambda may hold c by reference because kCases lives as long as the program; start, a
        // loop variable, is copied below.
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), [&c](benchmark::State& s) { Ours(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (bool start : {false, true})
            benchmark::RegisterBenchmark((std::string(c.name) + (start ? "/nkf-start" : "/nkf")).c_str(),
                                         [&c, start](benchmark::State& s) { Command(s, c, start); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nA %.2f MB page, wall-clock MB/s; nkf less its process start (nkf on an empty file)\n",
                double(SjisPage().size()) / 1e6);
    std::printf("%-12s %10s %10s %10s\n", "conversion", "ours", "nkf", "ours/nkf");
    for (const Case& c : kCases) {
        const double mb = double((c.utf8Input ? Utf8Page() : SjisPage()).size()) / 1e6;
        // A benchmark that left no time, for example one that was filtered out, counts as 0
        // seconds, which rate shows as 0.0 instead of dividing by it.
        auto seconds = [&](const std::string& name) {
            auto it = reporter.seconds.find(name);
            return it == reporter.seconds.end() ? 0.0 : it->second;
        };
        auto rate = [&](double s) { return s <= 0 ? 0.0 : mb / s; };
        const std::string name(c.name);
        const double ours = rate(seconds(name + "/ours")),
                     theirs = rate(peer::LessStart(seconds(name + "/nkf"), seconds(name + "/nkf-start")));
        std::printf("%-12s %10.1f %10.1f %10.2f\n", c.name, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    }
    std::error_code ec;
    // Done after the last run, since the cases share the input files. With the error code, a
    // failed removal does not throw.
    std::filesystem::remove_all(Folder(), ec);
    benchmark::Shutdown();
}
