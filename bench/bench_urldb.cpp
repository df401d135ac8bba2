// URL database: loading, saving and sorting generated databases of 10,000 and 100,000
// items, with the growth from the smaller to the larger.
#include "app/DataList.h"

#include "bench/BenchFolder.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Generates the same shuffled items for a given count, fills lists with them and keeps one saved
// database per size in a temporary folder. The registered benchmarks and the growth table both
// draw on these, the table timing each operation again by its best run. Files are made on demand
// by FileFor, so either part can run first, but the folder may be removed only after both are
// done.
constexpr int kItemsPerNode = 50;

// Items shaped like a real database: lines of stations, Japanese names, some quoted,
// kind-0 and kind-1 items, dates and parameters, in random order.
std::vector<TDataInfo> MakeItems(int count)
{
    const std::string station = platform::SJ("表参道駅");
    const std::string direction = platform::SJ(" ソウル方面");
    // The fixed seed gives each call with the same count the same names and order, so BM_SortItems
    // and PrintGrowth sort equal lists.
    std::mt19937 rng(42);
    std::vector<TDataInfo> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TDataInfo it;
        // Fifty items in a row share a node, numbered as in Fill: item 120 goes to node 258.
        it.NodeId = 256 + i / kItemsPerNode;
        it.Kind = i % 3 ? 1 : 0;
        it.Name = station + std::to_string(rng() % 100000) + (i % 4 ? direction : std::string());
        it.URL = "http://example.invalid/line/" + std::to_string(it.NodeId) + "/st" + std::to_string(i) + ".html";
        it.Date = 38000 + i % 2000;
        it.ImageIndex = i % 7;
        // Every fifth item has a parameter. Item 0 has the number 0 like those without one, but
        // its text is "p0".
        it.Param = i % 5 == 0 ? i : 0;
        it.ParamText = i % 5 == 0 ? "p" + std::to_string(i) : std::string();
        items.push_back(std::move(it));
    }
    // Shuffled after the node ids are given, so the items of one node lie scattered through the
    // list.
    std::shuffle(items.begin(), items.end(), rng);
    return items;
}

void Fill(TDataList& db, const std::vector<TDataInfo>& items)
{
    // Rounded up so that a last, partly filled node exists too: 120 items need 3 nodes, 10,000
    // need 200.
    int nodes = (static_cast<int>(items.size()) + kItemsPerNode - 1) / kItemsPerNode;
    for (int n = 0; n < nodes; ++n) {
        TNodeInfo node;
        node.Id = 256 + n;
        // Node 256 is the root and is added first; the others are its children.
        node.ParentId = n == 0 ? 0 : 256;
        node.Name = platform::SJ("路線") + std::to_string(n);
        db.Nodes().Add(node);
    }
    for (const TDataInfo& it : items) db.AddItem(it);
}

std::string Folder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so it needs the string's own
        // writable buffer.
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

std::string FileFor(int count)
{
    std::string path = Folder() + "Morva5-" + std::to_string(count) + ".eki";
    // Only the first call for a count generates and saves; later calls reuse the file.
    if (!platform::FileExists(path)) {
        TDataList db;
        Fill(db, MakeItems(count));
        db.FileName = path;
        db.SaveToFile();
    }
    return path;
}

void BM_Load(benchmark::State& state)
{
    const std::string path = FileFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Held by pointer so that the list can be freed while the timer is paused.
        auto db = std::make_unique<TDataList>();
        db->LoadFromFile(path);
        benchmark::DoNotOptimize(db->Count());
        state.PauseTiming();
        db.reset(); // freeing is not loading
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save(benchmark::State& state)
{
    TDataList db;
    db.LoadFromFile(FileFor(static_cast<int>(state.range(0))));
    // Another name than the loaded file's, so that saving leaves the input of the load runs as it
    // was.
    db.FileName = Folder() + "saved.eki";
    for (auto _ : state) benchmark::DoNotOptimize(db.SaveToFile());
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortItems(benchmark::State& state)
{
    const std::vector<TDataInfo> items = MakeItems(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Sorting changes the list, so each round gets a newly filled one, made off the clock.
        state.PauseTiming();
        auto db = std::make_unique<TDataList>();
        Fill(*db, items);
        state.ResumeTiming();
        db->SortItems();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Complexity(benchmark::oN);
BENCHMARK(BM_Save)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Complexity(benchmark::oN);
BENCHMARK(BM_SortItems)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Complexity(benchmark::oN);

using benchfolder::BestOf;

void PrintGrowth()
{
    std::printf("\nBest runs; growth from 10,000 to 100,000 items (10 is linear). Load reads a file\n"
                "written in order; SortItems sorts a list in random order, (sorted) one already in order.\n");
    std::printf("%-10s %12s %12s %8s\n", "operation", "10,000", "100,000", "growth");
    // Seconds by size, then by operation in the order of names below.
    double t[2][4] = {};
    const int sizes[2] = {10000, 100000};
    for (int s = 0; s < 2; ++s) {
        const std::string path = FileFor(sizes[s]);
        // Keeps every loaded list alive until the timing is over, so that freeing them is not
        // counted.
        std::vector<std::unique_ptr<TDataList>> loaded;
        t[s][0] = BestOf([&] {
            loaded.push_back(std::make_unique<TDataList>());
            loaded.back()->LoadFromFile(path);
        });
        loaded.clear();
        TDataList db;
        db.LoadFromFile(path);
        db.FileName = Folder() + "saved.eki";
        t[s][1] = BestOf([&] { db.SaveToFile(); });
        const std::vector<TDataInfo> items = MakeItems(sizes[s]);
        // Each run on a freshly filled list in random order (a sorted list is only checked).
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            TDataList fresh;
            Fill(fresh, items);
            // The clock starts after Fill, so only the sort is measured.
            auto t0 = std::chrono::steady_clock::now();
            fresh.SortItems();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        t[s][2] = best;
        TDataList sorted;
        Fill(sorted, items);
        // Sorted once untimed, so that the timed runs all meet a list already in order.
        sorted.SortItems();
        t[s][3] = BestOf([&] { sorted.SortItems(); });
    }
    const char* names[4] = {"Load", "Save", "SortItems", "(sorted)"};
    // Growth is the large time over the small one: 20 ms and 210 ms would print 10.5.
    for (int k = 0; k < 4; ++k)
        std::printf("%-10s %10.1f ms %10.1f ms %8.1f\n", names[k], t[0][k] * 1000, t[1][k] * 1000, t[1][k] / t[0][k]);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintGrowth();
    // Comes last because PrintGrowth still reads and writes files in the folder.
    std::filesystem::remove_all(Folder());
    return 0;
}
