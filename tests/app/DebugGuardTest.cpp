// The debugger's finer points over the real host component: the symbol table's tick
// commands and the variables they leave watched, the record-template counter, Trace
// in hidden mode, Skip and a failing run during the window's own run, and the value
// window's layout written back. Scripts of tests/fixtures/debug.
#include "FakeDebugView.h"
#include "FakeMainView.h"

#include "app/DebugCore.h"
#include "app/MainCore.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace debugwin;
using mainwin::TCmd;
using platform::SJ;

namespace {

using C = TDebugCmd;

// The fixture runs both real cores, main window and debugger, over fake views and a temporary
// program folder. The debugger core is built on the main core and on the view, so it is declared
// last: members go in reverse order and it must not outlive either.
struct Debugger : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView mainView;
    FakeDebugView view;
    std::unique_ptr<mainwin::TMainCore> main;
    std::unique_ptr<TDebugCore> core;

    Debugger() : ProgramFolder({})
    {
        // The scripts must be in libs before OpenOn runs, since it looks the wanted one up among
        // the names the debugger listed.
        for (const char* f : {"templates.pss", "fails.pss", "loop.pss"})
            dir.Write(std::string("libs/") + f, testsupport::ReadFixture(std::string("debug/libs/") + f));
    }
    ~Debugger()
    {
        // main is null when a test never called OpenOn, and already closed when the test called
        // FormClose itself. The close comes before the debugger core is reset because closing the
        // main window also takes in the debugger's layout.
        if (main && !main->Closed()) main->FormClose();
        core.reset();
    }
    // The debugger opened on the script of that name (UTF-8).
    TDebugCore& OpenOn(const char* utf8Name, bool hiddenMode = false)
    {
        main = std::make_unique<mainwin::TMainCore>(mainView, settings, ExeName());
        main->FormCreate();
        // Set after the main core's FormCreate and before the debugger core exists, so the
        // debugger finds the mode in place from its own FormCreate on.
        settings.Sorbel2 = hiddenMode;
        core = std::make_unique<TDebugCore>(view, *main);
        core->FormCreate();
        core->Open();
        // The view holds Shift_JIS names, so the UTF-8 name is converted before the search; the
        // position found is the index the list would report for a click.
        const auto at = std::find(view.names.begin(), view.names.end(), SJ(utf8Name));
        EXPECT_NE(at, view.names.end()) << utf8Name;
        core->ScriptListChoose(static_cast<int>(at - view.names.begin()));
        return *core;
    }
    TScriptCall& Call() { return main->ScriptCall; }
    // Gives the index of the first row whose first field is that name, or -1. The same index
    // serves for view.checks, which the fake fills row by row from the same list.
    int SymbolRow(const char* utf8Name) const
    {
        for (size_t i = 0; i < view.symbols.size(); ++i)
            if (!view.symbols[i].Fields.empty() && view.symbols[i].Fields[0] == SJ(utf8Name)) return static_cast<int>(i);
        return -1;
    }
    // Takes the second field of each variable row, in row order, and turns it into UTF-8 to
    // compare with the literals here; rows with fewer than two fields are left out.
    std::vector<std::string> Watched() const
    {
        std::vector<std::string> out;
        for (const auto& r : view.variables)
            if (r.size() > 1) out.push_back(platform::SjisToUtf8(r[1]));
        return out;
    }
};

TEST(DebugTicks, TheTickCommandsDecideTheWatchedVariables)
{
    Debugger t;
    TDebugCore& d = t.OpenOn("雛形二つ");
    const int total = t.SymbolRow("合計"), name = t.SymbolRow("名前");
    ASSERT_GE(total, 0);
    ASSERT_GE(name, 0);
    // Captures by reference and counts afresh at each call, so it follows every change of the
    // ticks.
    auto ticked = [&] { return std::count(t.view.checks.begin(), t.view.checks.end(), true); };
    const long rows = static_cast<long>(t.view.checks.size());
    d.Execute(C::CheckAll);
    EXPECT_EQ(ticked(), rows);
    d.Execute(C::UncheckAll);
    EXPECT_EQ(ticked(), 0);
    // The fake's selection is set by hand, as a user's click would. After UncheckAll,
    // CheckSelected must tick this row and no other.
    t.view.selectedSymbols = {name};
    d.Execute(C::CheckSelected);
    EXPECT_EQ(ticked(), 1);
    EXPECT_TRUE(t.view.checks[static_cast<size_t>(name)]);
    d.Execute(C::Reset);
    d.Execute(C::Step);
    EXPECT_EQ(t.Watched(), (std::vector<std::string>{"名前"}));
    // Both ticked, then the selected one unticked again: only the other stays watched.
    t.view.selectedSymbols = {total};
    // CheckSelected adds to the ticks already there: the name ticked earlier stays, so the next
    // Step lists two variables.
    d.Execute(C::CheckSelected);
    d.Execute(C::Step);
    EXPECT_EQ(t.Watched().size(), 2u);
    t.view.selectedSymbols = {name};
    d.Execute(C::UncheckSelected);
    EXPECT_FALSE(t.view.checks[static_cast<size_t>(name)]);
    EXPECT_TRUE(t.view.checks[static_cast<size_t>(total)]);
    d.Execute(C::Step);
    EXPECT_EQ(t.Watched(), (std::vector<std::string>{"合計"}));
    d.Execute(C::UncheckAll);
    d.Execute(C::Step);
    EXPECT_TRUE(t.Watched().empty());
}

TEST(DebugTemplates, TheCounterGoesRoundTwoTemplates)
{
    Debugger t;
    TDebugCore& d = t.OpenOn("雛形二つ");
    EXPECT_TRUE(t.view.templateTab);
    // Every static refresh shows the next template; after Reset the first comes again.
    d.Execute(C::Reset);
    // This refresh shows ROW, the first template after the Reset. The three clicks below then give
    // COL, ROW and COL, which proves the way round from the last to the first.
    d.RefreshStaticViews();
    std::vector<std::string> seen{platform::SjisToUtf8(t.view.templateName)};
    for (int i = 0; i < 3; ++i) {
        d.VarLabelClick();
        seen.push_back(platform::SjisToUtf8(t.view.templateName));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ROW", "COL", "ROW", "COL"}));
    // With COL, the second of the two, on show the counter stands at 1: it went 0, 1, 0, 1.
    EXPECT_EQ(d.TemplateCounter(), 1);
    ASSERT_FALSE(t.view.templateLines.empty());
    EXPECT_EQ(platform::SjisToUtf8(t.view.templateLines[0]), "*:<td>"); // COL's definition
}

TEST(DebugTrace, InHiddenModeTraceRunsOneInstructionWithThePanelShown)
{
    Debugger t;
    // The settings file has to be written before OpenOn, which runs the FormCreate of both cores.
    t.Ini("CODEVIEW=250,1,120,180\r\n");
    TDebugCore& d = t.OpenOn("雛形二つ", true);
    ASSERT_TRUE(t.view.panel);
    ASSERT_TRUE(t.view.State(C::Trace).Visible);
    d.Execute(C::Reset);
    // The row after Reset is the base of the expected rows, so the test does not depend on where
    // the script's code begins. Each Trace must move on by exactly one row.
    const int start = t.view.codeRow;
    std::vector<int> rows;
    for (int i = 0; i < 3; ++i) {
        d.Execute(C::Trace);
        rows.push_back(t.view.codeRow);
    }
    EXPECT_EQ(rows, (std::vector<int>{start + 1, start + 2, start + 3}));
    EXPECT_FALSE(d.Busy());
    EXPECT_TRUE(t.view.panel);
}

TEST(DebugSkip, SkipDuringTheWindowsOwnRunEndsIt)
{
    Debugger t;
    TDebugCore& d = t.OpenOn("繰返し");
    d.Execute(C::Reset);
    int pumps = 0;
    bool skipEnabled = false;
    // The hook runs inside the Execute(Run) below, so its commands reach the core in the middle of
    // a run, as a user's click would.
    t.ui.onPump = [&] {
        ++pumps;
        // Skip is sent once, on the first pump. If it fails to end the loop, the 1000th pump sends
        // Stop, so that the test finishes and fails on the pump count instead of hanging.
        if (pumps == 1) {
            skipEnabled = t.view.State(C::Skip).Enabled;
            d.Execute(C::Skip);
        } else if (pumps == 1000) {
            d.Execute(C::Stop); // the loop would go on for ever
        }
    };
    d.Execute(C::Run);
    // The hook refers to locals that are destroyed before t, whose destructor still closes the
    // window; it is therefore removed as soon as the run is over.
    t.ui.onPump = nullptr;
    EXPECT_TRUE(skipEnabled);
    EXPECT_EQ(t.Call().GetState(), TRunState::rsEnded);
    EXPECT_LT(pumps, 1000);
    EXPECT_FALSE(d.Busy());
    EXPECT_FALSE(t.main->Running());
}

TEST(DebugRunError, AFailingRunEndsTheBusyStateOfBothWindows)
{
    Debugger t;
    TDebugCore& d = t.OpenOn("失敗");
    d.Execute(C::Reset);
    bool busyDuring = false;
    t.ui.onPump = [&] {
        // Stays true once a single pump has found all three together: the debugger busy, the main
        // window running and its stop button enabled.
        busyDuring = busyDuring || (d.Busy() && t.main->Running() && t.mainView.State(TCmd::StopBtn).Enabled);
    };
    d.Execute(C::Run);
    t.ui.onPump = nullptr;
    EXPECT_TRUE(busyDuring);
    // The view texts are Shift_JIS, so the wanted message is converted too, and it may be just a
    // part of what was shown.
    EXPECT_TRUE(std::any_of(t.ui.shown.begin(), t.ui.shown.end(),
                            [](const std::string& s) { return s.find(SJ("リストの添字が負です")) != s.npos; }));
    EXPECT_FALSE(d.Busy());
    EXPECT_FALSE(t.main->Running());
    // Each busy mark set during the run must have been taken back, although the run ended in an
    // error.
    EXPECT_EQ(t.ui.busyDepth, 0);
    EXPECT_TRUE(t.view.State(C::Run).Enabled);
    EXPECT_FALSE(t.view.State(C::Stop).Enabled);
    EXPECT_FALSE(t.mainView.State(TCmd::StopBtn).Enabled);
    EXPECT_TRUE(t.mainView.State(TCmd::InitData).Enabled);
    EXPECT_TRUE(t.mainView.State(TCmd::ArrangeAction).Enabled);
}

TEST(DebugLayout, TheValueWindowsWrapAndSizeAreWrittenBack)
{
    Debugger t;
    t.Ini("VARFORM=0,0,480,320\r\nVARWRAP=0\r\n");
    t.OpenOn("雛形二つ");
    EXPECT_EQ(t.view.layout.ValueBounds, (TRect{0, 0, 480, 320}));
    EXPECT_FALSE(t.view.layout.ValueWrap);
    // Changes the fake directly, as a user resizing the window would, without telling the core.
    // The new values can reach the settings only if closing reads the layout back.
    t.view.layout.ValueBounds = {40, 50, 640, 470};
    t.view.layout.ValueWrap = true;
    // Closing the main window alone must save the debugger's layout; the fixture's destructor then
    // sees it closed and does not close it twice.
    t.main->FormClose();
    EXPECT_EQ(t.settings.VarForm, (TRect{40, 50, 640, 470}));
    EXPECT_TRUE(t.settings.VarWrap);
    const std::string ini = t.Read("morva5.ini");
    EXPECT_NE(ini.find("VARFORM=40,50,640,470\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("VARWRAP=1\r\n"), std::string::npos) << ini;
}

} // namespace
