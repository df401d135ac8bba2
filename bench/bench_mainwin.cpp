// The main window on the offscreen platform: start-up of the program with 50 site
// scripts and a URL database of 100,000 items until the window is shown (goal: under
// 1 s), and selecting a node of 10,000 items until the list is painted (goal: under
// 100 ms), in the large-icon style and in the detail style.
#include "app/forms/NaviMain.h"
#include "app/forms/SiteTreeModel.h"
#include "bench/BenchFolder.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/qt/QtUI.h"
#include "tests/support/NoSecrets.h"

#include <QApplication>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kScripts = 50;
constexpr int kLinesPerSite = 2;
constexpr int kItems = 100000;
constexpr int kBigNodeItems = 10000;

int32_t SiteId(int site) { return benchfolder::SiteId(site, kLinesPerSite); }

// A program folder: 50 scripts that each name a site and two lines, and a database
// whose first line holds 10,000 items and the other lines the rest.
const std::string& ProgramFolder()
{
    static const std::string dir = [] {
        const std::string d = benchfolder::TempFolder("morva-mainwin");
        std::string eki = benchfolder::WriteSiteScripts(d, kScripts, kLinesPerSite);
        const std::string station = platform::SJ("駅");
        const int others = kScripts * kLinesPerSite - 1;
        for (int i = 0; i < kItems; ++i) {
            const int line = i < kBigNodeItems ? 0 : 1 + (i % others);
            const int32_t node = SiteId(line / kLinesPerSite) + 1 + line % kLinesPerSite;
            eki += "D:" + std::to_string(node) + ",0," + station + std::to_string(100000 + i) + ",1,2004/01/01,http://s.invalid/tt/" +
                   std::to_string(i) + ".html,4,0,\r\n";
        }
        benchfolder::Write(d + "data/Morva5.eki", eki);
        benchfolder::Write(d + "morva5.ini", "LISTSTYLE=0\r\n");
        return d;
    }();
    return dir;
}

std::unique_ptr<app::forms::TMainForm> OpenWindow(TInitParam& settings)
{
    auto form = std::make_unique<app::forms::TMainForm>(settings, platform::Utf8ToSjis(ProgramFolder() + "morva5"));
    form->show();
    QApplication::processEvents();
    return form;
}

void BM_StartUpUntilShown(benchmark::State& state)
{
    for (auto _ : state) {
        TInitParam settings(std::make_unique<testsupport::NoSecrets>());
        auto form = OpenWindow(settings);
        if (form->Core().UrlData.Count() != kItems || form->Core().ScriptCall.GetInt(TIntSelector::ScriptCount) != kScripts)
            state.SkipWithError("the program folder did not load whole");
        state.PauseTiming();
        form.reset(); // no close: nothing is written back
        settings.FileName.clear();
        state.ResumeTiming();
    }
}

// Selects the big node and waits for the list's paint; the small node in between is not timed.
void SelectBigNode(benchmark::State& state, mainwin::TCmd style)
{
    TInitParam settings(std::make_unique<testsupport::NoSecrets>());
    auto form = OpenWindow(settings);
    mainwin::TMainCore& core = form->Core();
    core.Execute(style);
    auto* tree = static_cast<app::forms::TSiteTreeModel*>(form->TreeView1->model());
    TTreeNode* site = tree->Items().Child(0)->Child(0);
    TTreeNode* big = site->Child(0);
    TTreeNode* small = tree->Items().Child(0)->Child(1)->Child(0);
    for (auto _ : state) {
        tree->Select(big);
        core.Browser().TreeView1Change(big);
        form->repaint();
        QApplication::processEvents();
        if (static_cast<int>(core.Browser().Rows().size()) != kBigNodeItems) state.SkipWithError("the node's items are not listed");
        state.PauseTiming();
        tree->Select(small);
        core.Browser().TreeView1Change(small);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    settings.FileName.clear();
}

void BM_SelectNodeOf10000Items_LargeIcons(benchmark::State& state) { SelectBigNode(state, mainwin::TCmd::N_I0); }
void BM_SelectNodeOf10000Items_Details(benchmark::State& state) { SelectBigNode(state, mainwin::TCmd::N_I3); }

BENCHMARK(BM_StartUpUntilShown)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SelectNodeOf10000Items_LargeIcons)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SelectNodeOf10000Items_Details)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::qt::TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(ProgramFolder());
    return 0;
}
