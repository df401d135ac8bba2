// The main core's start-up without a window: the URL database of 100,000 items read and
// 50 site scripts attached (goal: under 0.5 s in a fresh process), beside the database
// load alone and the load of the same database damaged, in one run. The goal's row runs
// each start-up in a process of its own: this program started again with --startup-once,
// which times one start-up from its settings to the tree built and prints the seconds.
// The other rows run after each other in this process, warm.
#include "app/DataList.h"
#include "app/MainCore.h"
#include "bench/BenchFolder.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/app/FakeMainView.h"
#include "tests/support/FakeUI.h"
#include "tests/support/NoSecrets.h"

#include "bench/PairedRuns.h"
#include "bench/PeerCommand.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScripts = 50;
constexpr int kLinesPerSite = 2;
constexpr int kItems = 100000;
constexpr double kJan1st2004 = 37987;

int32_t SiteId(int site) { return benchfolder::SiteId(site, kLinesPerSite); }

// A program folder: 50 scripts that each name a site and two lines, and a database of
// their nodes and 100,000 timetable items spread over the lines, in the file's order.
const std::string& ProgramFolder()
{
    static const std::string dir = [] {
        const std::string d = benchfolder::TempFolder("morva-startup");
        std::string eki = benchfolder::WriteSiteScripts(d, kScripts, kLinesPerSite);
        const std::string station = platform::SJ("駅");
        const std::string direction = platform::SJ(" 東京方面");
        const int lines = kScripts * kLinesPerSite;
        // Each item line as the program writes it (the name's blank makes it quoted).
        for (int i = 0; i < kItems; ++i) {
            const int line = i % lines;
            TDataInfo it;
            it.NodeId = SiteId(line / kLinesPerSite) + 1 + line % kLinesPerSite;
            it.Name = station + std::to_string(100000 + i) + direction;
            it.Kind = static_cast<int32_t>(datadefs::ItemKind::Timetable);
            it.Date = kJan1st2004;
            it.URL = "http://s.invalid/tt/" + std::to_string(i) + ".html";
            it.ImageIndex = 4;
            eki += DataInfoToLine(it) + "\r\n";
        }
        benchfolder::Write(d + "data/Morva5.eki", eki);
        // The same records with the quotes of their names lost: each reads as mended, its
        // fields shifted, every item of a line with one URL.
        std::string damaged;
        for (size_t p = 0, q; p < eki.size(); p = q + 2) {
            q = eki.find("\r\n", p);
            std::string line = eki.substr(p, q - p);
            std::erase(line, '"');
            damaged += line + "\r\n";
        }
        benchfolder::Write(d + "data/damaged.eki", damaged);
        benchfolder::Write(d + "morva5.ini", "LISTSTYLE=0\r\n");
        return d;
    }();
    return dir;
}

// The database file alone, as the start-up reads it.
void BM_LoadDatabase(benchmark::State& state)
{
    const std::string path = platform::Utf8ToSjis(ProgramFolder() + "data/Morva5.eki");
    testsupport::FakeUI ui;
    {
        TDataList db;
        db.LoadFromFile(path);
        // Every record as the program writes it: nothing reported, the names whole.
        if (!ui.messages.empty() || db.Count() != kItems ||
            db.Item(0).Name != platform::SJ("駅100000 東京方面") || db.Item(0).Kind != 1)
            state.SkipWithError("the database is not read as written");
    }
    for (auto _ : state) {
        auto db = std::make_unique<TDataList>();
        db->LoadFromFile(path);
        if (db->Count() != kItems) state.SkipWithError("the database did not load whole");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}

// A database whose every record is mended: the reader's slow road, with its report.
void BM_LoadDamagedDatabase(benchmark::State& state)
{
    const std::string path = platform::Utf8ToSjis(ProgramFolder() + "data/damaged.eki");
    testsupport::FakeUI ui;
    for (auto _ : state) {
        auto db = std::make_unique<TDataList>();
        db->LoadFromFile(path);
        if (db->Count() != kItems || ui.messages.size() != 1) state.SkipWithError("the damaged database did not load whole");
        state.PauseTiming();
        db.reset();
        ui.messages.clear();
        state.ResumeTiming();
    }
}

// The core made and started: settings, database, scripts attached, the tree built.
void BM_CoreStartUp(benchmark::State& state)
{
    testsupport::FakeUI ui;
    const std::string exe = platform::Utf8ToSjis(ProgramFolder() + "morva5");
    for (auto _ : state) {
        TInitParam settings(std::make_unique<testsupport::NoSecrets>());
        FakeMainView view;
        auto core = std::make_unique<mainwin::TMainCore>(view, settings, exe);
        core->FormCreate();
        if (core->UrlData.Count() != kItems || core->ScriptCall.GetInt(TIntSelector::ScriptCount) != kScripts ||
            !ui.messages.empty())
            state.SkipWithError("the program folder did not load whole");
        state.PauseTiming();
        core.reset(); // no close: nothing is written back
        settings.FileName.clear();
        state.ResumeTiming();
    }
}

constexpr const char* kOnceFlag = "--startup-once=";
constexpr double kGoalSeconds = 0.5;

// One start-up of the core on the program folder dir; its seconds, -1 when the folder
// did not load whole. In the fresh process this is all that runs.
double StartUpOnce(const std::string& dir)
{
    testsupport::FakeUI ui;
    const std::string exe = platform::Utf8ToSjis(dir + "morva5");
    const auto t0 = std::chrono::steady_clock::now();
    TInitParam settings(std::make_unique<testsupport::NoSecrets>());
    FakeMainView view;
    auto core = std::make_unique<mainwin::TMainCore>(view, settings, exe);
    core->FormCreate();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool whole = core->UrlData.Count() == kItems &&
                       core->ScriptCall.GetInt(TIntSelector::ScriptCount) == kScripts && ui.messages.empty();
    settings.FileName.clear(); // nothing is written back
    return whole ? t : -1;
}

std::string SelfPath()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// Every fresh start-up's seconds, for the verdict from their median.
std::vector<double> freshTimes;

// The start-up in a process started afresh for each run: the time is the one the
// process measured; the process's whole wall-clock time, its loading included, is a
// counter.
void BM_CoreStartUpFresh(benchmark::State& state)
{
    const std::string self = SelfPath(), dir = ProgramFolder(), out = dir + "once.out";
    double whole = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = peer::RunCommand({self, kOnceFlag + dir}, out);
        whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::ifstream in(out);
        double t = -1;
        if (rc != 0 || !(in >> t) || t <= 0) {
            state.SkipWithError("the fresh process did not start up whole");
            break;
        }
        state.SetIterationTime(t);
        freshTimes.push_back(t);
    }
    if (state.iterations() > 0)
        state.counters["process_ms"] = whole * 1e3 / double(state.iterations());
}

BENCHMARK(BM_CoreStartUpFresh)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LoadDamagedDatabase)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CoreStartUp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], kOnceFlag, std::strlen(kOnceFlag)) == 0) {
        const double t = StartUpOnce(argv[1] + std::strlen(kOnceFlag));
        std::printf("%.6f\n", t);
        return t > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!freshTimes.empty()) {
        const double t = peer::Median(freshTimes);
        std::printf("\nStart-up with %d scripts and %d items in a fresh process, the median of %zu: %.1f ms "
                    "(fastest %.1f ms); goal under %.0f ms: %s\n",
                    kScripts, kItems, freshTimes.size(), t * 1e3,
                    *std::min_element(freshTimes.begin(), freshTimes.end()) * 1e3, kGoalSeconds * 1e3,
                    t < kGoalSeconds ? "met" : "not met");
    } else {
        std::printf("\nStart-up in a fresh process: not measured\n");
    }
    std::filesystem::remove_all(ProgramFolder());
    return 0;
}
