// A batch conversion: 200 station items of the tests' conversion site, served by the
// loopback server, go through the site script, the reader, automatic merging and the
// render of the first tab, beside the same 200 pages fetched by one curl process
// (goal: our overhead over fetching under 2x). Also: how long Stop takes to end the
// batch (goal: under 100 ms), and the longest gap between two pumps of the message
// loop during the batch (goal: under 50 ms).
#include "app/MainCore.h"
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
#include <memory>
#include <numeric>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStations = 200;
constexpr int kStopAfter = 50; // requests into the batch before Stop

std::string StationTarget(int i) { return "/ctt/s" + std::to_string(i) + ".txt"; }

// The line page lists the 200 stations; each station page is one table.
std::optional<testsupport::Reply> Pages(const testsupport::SeenRequest& r)
{
    if (r.target == "/conv/line.html") {
        std::string html = "<html>";
        for (int i = 0; i < kStations; ++i)
            html += "<a href=\"" + StationTarget(i) + "\">駅" + std::to_string(i) + " 北町方面</a>\n";
        return testsupport::ConvReply(html + "</html>");
    }
    if (r.target.starts_with("/ctt/s")) {
        const std::string n = r.target.substr(6, r.target.size() - 10);
        std::string text = "時刻,本線,駅" + n + "駅,北町方面,平日\n件名,駅" + n + "駅 本線 北町方面\n";
        for (int h = 5; h < 24; ++h) text += std::to_string(h) + ",05,快15,25,特35,45,55\n";
        text += "到着,普通,x,中町:5,北町:14\n凡例,#快－快速,#特－特急\n";
        return testsupport::ConvReply(text);
    }
    return std::nullopt;
}

struct Batch : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<mainwin::TMainCore> core;

    Batch() : ProgramFolder({"conv.pss"})
    {
        pages = Pages;
        Data("AutoMerge.lst", "駅1,北町方面\r\n");
        Ini("ATUOMERGE=1\r\n");
        core = std::make_unique<mainwin::TMainCore>(view, settings, ExeName());
        core->FormCreate();
        TTreeNode* line = nullptr;
        std::vector<TTreeNode*> stack{&view.tree.Items()};
        while (!stack.empty() && !line) {
            TTreeNode* n = stack.back();
            stack.pop_back();
            if (n != &view.tree.Items() && mainwin::TSiteBrowser::GetNodePath(n) == platform::SJ(testsupport::kConvLine))
                line = n;
            for (int i = 0; i < n->ChildCount(); ++i) stack.push_back(n->Child(i));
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
    bool Ready() const { return static_cast<int>(view.Rows().size()) == kStations; }
};

// Made in main and gone before main returns: the window's core must not outlive the
// services it uses.
Batch* theBatch = nullptr;
Batch& TheBatch() { return *theBatch; }

void Ours(benchmark::State& state)
{
    Batch& b = TheBatch();
    if (!b.Ready()) {
        state.SkipWithError("the line page gave no items");
        return;
    }
    double longestGap = 0;
    for (auto _ : state) {
        Clock::time_point last = Clock::now();
        b.ui.onPump = [&] {
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        };
        const mainwin::TRunEnd end = b.core->Conversion().ConvertSelected(mainwin::TConvSender::MakeTable, false);
        b.ui.onPump = nullptr;
        if (end != mainwin::TRunEnd::Normal || b.core->Tables.Count() != kStations) {
            state.SkipWithError("the batch did not end normally");
            break;
        }
    }
    state.counters["max_pump_gap_ms"] = longestGap;
}

void Curl(benchmark::State& state)
{
    Batch& b = TheBatch();
    // HTTP/1.0 as ours speaks it: a connection per page.
    std::vector<std::string> args{"curl", "-s", "--http1.0", "--noproxy", "*"};
    for (int i = 0; i < kStations; ++i) {
        args.insert(args.end(), {"-o", "/dev/null"});
        args.push_back(b.Url(StationTarget(i)));
    }
    for (auto _ : state) {
        if (peer::RunCommand(args, "/dev/null") != 0) {
            state.SkipWithError("curl not available");
            break;
        }
    }
}

void Stop(benchmark::State& state)
{
    Batch& b = TheBatch();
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

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
            for (const auto& [name, c] : r.counters) counters[name] = c.value;
        }
    }
    std::map<std::string, double> seconds, counters;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Batch200/ours", Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Batch200/curl", Curl)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Batch200/stop", Stop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::Initialize(&argc, argv);
    auto batch = std::make_unique<Batch>();
    theBatch = batch.get();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    theBatch = nullptr;
    batch.reset();
    const double ours = reporter.seconds["Batch200/ours"], curl = reporter.seconds["Batch200/curl"];
    std::printf("\n200 station items from 127.0.0.1, wall-clock ms; curl fetches the same pages (HTTP/1.0) in one process\n");
    std::printf("%10s %10s %12s %18s %18s\n", "ours", "curl", "ours/curl", "max pump gap ms", "stop to end ms");
    std::printf("%10.1f %10.1f %12.2f %18.1f %18.1f\n", ours * 1e3, curl * 1e3, curl > 0 ? ours / curl : 0.0,
                reporter.counters["max_pump_gap_ms"], reporter.counters["stop_to_end_ms"]);
    std::printf("goals: ours/curl under 2, pump gap under 50 ms, stop under 100 ms\n");
    benchmark::Shutdown();
    return 0;
}
