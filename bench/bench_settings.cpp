// Settings store: loading and saving a settings file grown to 20,000 and 80,000 keys
// (a hand-edited or foreign file), with the growth from the smaller to the larger.
#include "app/IniParam.h"

#include "bench/BenchFolder.h"
#include "platform/Files.h"
#include "tests/support/NoSecrets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The first call makes the folder and later calls return the same path. mkdtemp fills in the X's
// inside t's own buffer, and the closing slash lets callers append a file name directly.
std::string Folder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

// The program's own keys and then keys nobody reads, of one length, some repeated.
std::string GrownFile(int keys)
{
    std::string text = "CACHE=1\r\nLISTSTYLE=2\r\nLASTNODE=a\\b\r\nWINDOWINFO=0,10,10,900,700\r\n";
    for (int i = 0; i < keys; ++i) {
        char line[64];
        // Every tenth line repeats the key before it with another value: i = 8 and i = 9 both
        // write KEY000008, with the values ending in 8 and 9. Six digits keep the keys equally
        // long up to 999,999.
        std::snprintf(line, sizeof line, "KEY%06d=value of a foreign key %d\r\n", i % 10 == 9 ? i - 1 : i, i);
        text += line;
    }
    return text;
}

std::string FileFor(int keys)
{
    const std::string path = Folder() + "grown-" + std::to_string(keys) + ".ini";
    // BM_Load and PrintGrowth share this file, so it is generated once for each size.
    if (!platform::FileExists(path)) platform::WriteFileAtomic(path, GrownFile(keys));
    return path;
}

std::unique_ptr<TInitParam> Loaded(const std::string& path)
{
    auto s = std::make_unique<TInitParam>(std::make_unique<testsupport::NoSecrets>());
    s->Load(path);
    return s;
}

// A check before timing: the program's keys read, the file written back whole.
void CheckOnce(int keys)
{
    const std::string path = Folder() + "check.ini";
    platform::WriteFileAtomic(path, GrownFile(keys));
    auto s = Loaded(path);
    if (s->ListStyle != 2 || s->LastNode != "a\\b" || !s->Save()) std::abort();
    const std::string text = platform::ReadWholeFile(path).value_or("");
    // The last key in the file, allowing for the repeats: with 20,000 keys the last line has i =
    // 19999, which is written as KEY019998. With 15 keys it is simply KEY000014.
    const int last = keys - 1 - (keys % 10 == 0 ? 1 : 0);
    char key[32];
    std::snprintf(key, sizeof key, "KEY%06d=", last);
    if (text.find(key) == std::string::npos) std::abort();
}

void BM_Load(benchmark::State& state)
{
    const std::string path = FileFor(static_cast<int>(state.range(0)));
    CheckOnce(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto s = Loaded(path);
        benchmark::DoNotOptimize(s->ListStyle);
        // Saving and destroying the store happen with the clock stopped, so only construction and
        // loading count.
        state.PauseTiming();
        s->SaveChecked(); // the destructor would write it otherwise
        s.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void BM_Save(benchmark::State& state)
{
    // A file of its own, so these saves never touch the one BM_Load reads.
    const std::string path = Folder() + "saved-" + std::to_string(state.range(0)) + ".ini";
    platform::WriteFileAtomic(path, GrownFile(static_cast<int>(state.range(0))));
    auto s = Loaded(path);
    for (auto _ : state) benchmark::DoNotOptimize(s->Save());
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Load)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Complexity(benchmark::oN);
BENCHMARK(BM_Save)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Complexity(benchmark::oN);

using benchfolder::BestOf;

void PrintGrowth()
{
    std::printf("\nBest runs; growth from 20,000 to 80,000 keys (4 is linear).\n");
    std::printf("%-10s %12s %12s %8s\n", "operation", "20,000", "80,000", "growth");
    const int sizes[2] = {20000, 80000};
    double t[2][2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::string path = FileFor(sizes[k]);
        // The store dies inside the lambda, so its destructor is timed here too. The second
        // measurement keeps one loaded store and times the save alone.
        t[k][0] = BestOf([&] {
            auto s = Loaded(path);
            s->SaveChecked();
        });
        auto s = Loaded(path);
        t[k][1] = BestOf([&] { s->SaveChecked(); });
    }
    // Growth is the larger size's time over the smaller's: 80,000 / 20,000 = 4 for linear work,
    // about 16 for quadratic.
    std::printf("%-10s %10.1f ms %10.1f ms %8.1f\n", "Load+Save", t[0][0] * 1000, t[1][0] * 1000, t[1][0] / t[0][0]);
    std::printf("%-10s %10.1f ms %10.1f ms %8.1f\n", "Save", t[0][1] * 1000, t[1][1] * 1000, t[1][1] / t[0][1]);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintGrowth();
    // Last, because PrintGrowth still loads and saves files in this folder.
    std::filesystem::remove_all(Folder());
    return 0;
}
