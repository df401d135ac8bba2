// The script debugger without a display: its core over the main window's real host
// component and the scripts of tests/fixtures/debug, through a fake of its view.
#include "FakeDebugView.h"
#include "FakeMainView.h"

#include "app/DebugCore.h"
#include "app/MainCore.h"
#include "common/StrLibs.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace debugwin;
using mainwin::TCmd;
using platform::SJ;

namespace {

using C = TDebugCmd;

// Names are kept in Shift-JIS, the form in which the engine and the fake views hold their text, so
// tests can compare them directly with view.names and with GetString.
const std::string kDebugName = SJ("デバッグ");
const std::string kSecondName = SJ("第二");
// Line numbers here count from 0, as in the editor and the breakpoint calls: 11 is the twelfth
// line of dbg.pss. Changing the lines of that fixture means changing these three constants too.
constexpr int kAddLine = 11;     // result := a + b; inside 足す
constexpr int kCommentLine = 23; // a comment inside MzConvMain
constexpr int kCallLine = 24;    // 合計 := 足す(合計, 2);

// The program folder with the debugger's scripts beside the railway's, the main core
// and the debugger's core over it.
struct Debugger : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView mainView;
    FakeDebugView view;
    // Both stay empty until Start, so a test can still write files such as libs/loop.pss or the
    // settings before the cores come up. The core is declared last because it is built on *main,
    // which must outlive it.
    std::unique_ptr<mainwin::TMainCore> main;
    std::unique_ptr<TDebugCore> core;

    Debugger() : ProgramFolder({"rail.pss"})
    {
        // The scripts have to lie in libs before Start creates the main core. Together with
        // rail.pss they give the list デバッグ, 鉄道, 第二, and the tests rely on those positions 0, 1 and
        // 2.
        for (const char* f : {"dbg.pss", "second.pss"})
            dir.Write(std::string("libs/") + f, testsupport::ReadFixture(std::string("debug/libs/") + f));
    }
    ~Debugger()
    {
        // The main window closes while the debugger's core still exists, and only then does the
        // core go, before the main core it refers to. A test that has already closed the main
        // window itself is not closed twice.
        if (main && !main->Closed()) main->FormClose();
        core.reset();
    }
    TDebugCore& Start(const std::string& pass = "")
    {
        // The order matters: the password has to be in the settings before SetScriptVariables
        // runs, and the debugger's core needs a main core that is already created. Nothing is
        // opened or attached here, so tests of the unattached state use Start alone.
        main = std::make_unique<mainwin::TMainCore>(mainView, settings, ExeName());
        main->FormCreate();
        settings.Internet.Pass = pass;
        main->SetScriptVariables();
        core = std::make_unique<TDebugCore>(view, *main);
        core->FormCreate();
        return *core;
    }
    TScriptCall& Call() { return main->ScriptCall; }
    // The debugger opened on a script.
    TDebugCore& OpenOn(const std::string& name, const std::string& pass = "")
    {
        TDebugCore& d = Start(pass);
        d.Open();
        // Open fills view.names, so the search can only come after it. The position found is the
        // index that ScriptListChoose takes, which spares the tests from knowing the order when
        // they add a script of their own.
        const auto at = std::find(view.names.begin(), view.names.end(), name);
        EXPECT_NE(at, view.names.end());
        d.ScriptListChoose(static_cast<int>(at - view.names.begin()));
        EXPECT_EQ(Call().GetString(TStringSelector::ScriptName), name);
        return d;
    }
    // The source as the engine holds it, split the same way as the editor's lines. Comparing it
    // with view.editor.Lines tells whether the editor shows the engine's text or an edit that is
    // not compiled yet.
    std::vector<std::string> Source() { return SourceLines(Call().GetString(TStringSelector::Source)); }
    bool Shown(const std::string& utf8Part) const
    {
        // The texts in ui.shown are Shift-JIS, so the part is converted before the search. The
        // list keeps growing, so a test that expects a message to be missing or new clears it
        // first.
        const std::string part = SJ(utf8Part);
        return std::any_of(ui.shown.begin(), ui.shown.end(), [&](const std::string& s) { return s.find(part) != s.npos; });
    }
    std::string Conversion(const std::string& ptext)
    {
        // Runs the script's entry the way the main window does, with the main core marked busy
        // until the call returns. A run that reaches its end gives a text, such as 駅x,3 for "x";
        // one that meets a breakpoint gives an empty string.
        mainwin::TBusyScope busy(*main);
        return main->CallEntry("MzConvMain", {IntValue(0), StrValue(""), StrValue(""), IntValue(0), IntValue(0),
                                              StrValue(ptext)});
    }
    bool HasVariable(const std::string& name) const
    {
        // Column 1 of a variable row is the name. Shorter rows are passed over, so r[1] is read
        // only where it exists.
        return std::any_of(view.variables.begin(), view.variables.end(),
                           [&](const std::vector<std::string>& r) { return r.size() > 1 && r[1] == name; });
    }
};

} // namespace

// ---- Attaching and following the host

TEST(DebugCore, AttachesOnceAndFollowsTheCurrentScript)
{
    Debugger t;
    TDebugCore& d = t.Start();
    EXPECT_EQ(platform::SjisToUtf8(t.view.caption), "Morvesta5 on SORBEL");
    // Creating the debugger's core does not connect it to the host. That happens at the first
    // open, here through the main window's command.
    EXPECT_FALSE(d.Attached());
    t.mainView.tree.Select(nullptr);
    t.main->Execute(TCmd::DebugAction);
    EXPECT_TRUE(d.Attached());
    EXPECT_TRUE(t.view.visible);
    EXPECT_EQ(t.view.names, (std::vector<std::string>{kDebugName, SJ("鉄道"), kSecondName}));
    EXPECT_EQ(t.view.nameFills, 1);
    EXPECT_EQ(t.view.editor.Lines, t.Source());
    EXPECT_FALSE(t.view.modified);
    // A second open attaches nothing again and does not refill the list.
    t.main->Execute(TCmd::DebugAction);
    EXPECT_EQ(t.view.nameFills, 1);
    // The main window's choice of a script reaches the editor through the events.
    t.Call().SelectScript(kSecondName);
    EXPECT_EQ(t.view.editor.Lines, t.Source());
    // 第二 is the third of the three names, so index 2. The selection in the list has to follow even
    // though the choice was not made in the debugger.
    EXPECT_EQ(t.view.selectedName, 2);
    EXPECT_EQ(t.view.status[2], "second.pss");
    EXPECT_EQ(t.view.tab, TDebugTab::Symbols);
}

TEST(DebugCore, StaticViewsOfAScript)
{
    Debugger t;
    t.OpenOn(kDebugName);
    // Symbol rows: the list's fields; variables, arguments and results start ticked.
    auto row = [&](const std::string& name) -> const TSymbolRow* {
        // Finds a row by its first field and returns a pointer into view.symbols, valid only until
        // the list is filled again. The callers check for null with ASSERT_NE first, so a missing
        // symbol ends the test instead of crashing it.
        for (const TSymbolRow& r : t.view.symbols)
            if (!r.Fields.empty() && r.Fields[0] == name) return &r;
        return nullptr;
    };
    ASSERT_NE(row(SJ("合計")), nullptr);
    EXPECT_TRUE(row(SJ("合計"))->Checked);
    ASSERT_NE(row("SITEINFO"), nullptr);
    EXPECT_FALSE(row("SITEINFO")->Checked);
    EXPECT_GE(row(SJ("合計"))->Fields.size(), 5u);
    // Code rows as many as the listing's lines; the PC's row selected.
    EXPECT_EQ(t.view.codeRows, static_cast<int>(SourceLines(t.Call().GetString(TStringSelector::CodeList)).size()));
    // The first status field is built from the same two numbers that are checked on their own, the
    // count of code rows and the program counter, so the line cannot drift from the list.
    EXPECT_EQ(t.view.status[0], "OP: " + std::to_string(t.view.codeRows) + ", PC: " +
                                    std::to_string(t.Call().GetInt(TIntSelector::PC)));
    EXPECT_EQ(t.view.registers.size(), 10u);
    EXPECT_FALSE(t.view.strings.empty());
    // The one record template shows, and the tab is there.
    EXPECT_TRUE(t.view.templateTab);
    EXPECT_EQ(t.view.templateName, "ROW");
    EXPECT_EQ(t.core->TemplateCounter(), 0);
    // Each click moves the counter to the next template. With one template it goes from 0 to 0;
    // after a reset it stands at -1, and the next click brings it to 0 again.
    t.core->VarLabelClick();
    EXPECT_EQ(t.core->TemplateCounter(), 0) << "one template: the counter wraps to 0";
    t.core->Execute(C::Reset);
    EXPECT_EQ(t.core->TemplateCounter(), -1) << "a reset starts the templates again at 0";
    EXPECT_EQ(t.view.infoClears, 1);
    t.core->VarLabelClick();
    EXPECT_EQ(t.core->TemplateCounter(), 0);
    // A script without templates hides the tab.
    t.core->ScriptListChoose(2);
    EXPECT_FALSE(t.view.templateTab);
    EXPECT_EQ(t.core->TemplateCounter(), -1);
}

// ---- Compile, run, step, inspect

TEST(DebugCore, CompileErrorLandsOnItsLineThenTheFixCompiles)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    const std::vector<std::string> good = t.view.editor.Lines;
    // The parenthesis is left open and the operand after + is missing, so the parser trips over
    // the semicolon. That is the token the selection must cover further down.
    t.view.EditLine(25, SJ("  名前 := (1 + ;"));
    d.Execute(C::Compile);
    EXPECT_TRUE(t.Shown("構文エラー"));
    // The error's place is a byte offset in the source, where a kanji takes two bytes and each
    // line end two more. Counting characters or single line ends would land on another line.
    EXPECT_EQ(t.view.selection.Start.Line, 25) << "a kanji line before and CR LF ends in the byte offset";
    EXPECT_TRUE(t.view.editorFocused);
    // The text counts as handed over even when it does not compile: the engine keeps the faulty
    // source, so the editor no longer differs from it.
    EXPECT_FALSE(t.view.modified);
    EXPECT_EQ(t.view.editor.Lines[25], SJ("  名前 := (1 + ;")) << "the editor shows what was compiled";
    // The selection is the error's token.
    EXPECT_EQ(t.view.Selected(), ";") << "the error's token";
    t.view.EditLine(25, good[25]);
    // The first error is still in the list, and without this the check for its absence below would
    // find it.
    t.ui.shown.clear();
    d.Execute(C::Compile);
    EXPECT_FALSE(t.Shown("構文エラー"));
    EXPECT_EQ(t.Source(), good);
    EXPECT_EQ(d.Drafts().Count(), 0u);
}

TEST(DebugCore, MarginBreakpointRunStepInspectRunOn)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    // A comment line shows the place but sets nothing.
    d.SourceMarginClick({kCommentLine, 3});
    const int commentOffset = TSourceMap::FromLines(t.view.editor.Lines).LineStart(kCommentLine) + 3;
    EXPECT_EQ(t.view.status[0], std::to_string(commentOffset) + " @ " + std::to_string(kCommentLine) + SJ(" 行"));
    EXPECT_TRUE(t.view.breakLines.empty());
    d.SourceMarginClick({kAddLine, 0});
    EXPECT_EQ(t.view.breakLines, (std::vector<int>{kAddLine}));
    EXPECT_TRUE(t.Call().QueryBreak(kAddLine, TBreakKind::Line));

    // C::Run goes on from where the engine stands, so the first run needs a reset before it. The
    // second Run below has none, because it is meant to continue from the breakpoint to the end.
    d.Execute(C::Reset);
    d.Execute(C::Run);
    EXPECT_EQ(t.Call().GetState(), TRunState::rsBreak);
    EXPECT_FALSE(d.Busy());
    // At a break the whole line is selected, the variables come to the front, and the code list
    // stands on the program counter, so source and code point at the same place.
    EXPECT_EQ(t.view.selection, TSourceMap::FromLines(t.view.editor.Lines).LineRange(kAddLine));
    EXPECT_EQ(t.view.tab, TDebugTab::Variables);
    EXPECT_EQ(t.view.codeRow, t.Call().GetInt(TIntSelector::PC));
    EXPECT_TRUE(t.HasVariable(SJ("合計")));
    EXPECT_EQ(t.view.registers.size(), 10u);
    EXPECT_FALSE(t.view.stack.empty());
    // Registers: A to C from row 7 on; rows before @URL do nothing.
    t.view.valueVisible = false;
    d.RegistersDblClick(2);
    EXPECT_FALSE(t.view.valueVisible);
    d.RegistersDblClick(7); // A
    EXPECT_EQ(t.view.valueCaption, "Register");

    const int before = t.Call().GetInt(TIntSelector::PC);
    d.Execute(C::Step);
    EXPECT_NE(t.Call().GetInt(TIntSelector::PC), before);
    EXPECT_EQ(t.view.codeRow, t.Call().GetInt(TIntSelector::PC));
    // The register in the value window gives way to its variable at the next refresh.
    EXPECT_EQ(t.view.valueCaption, "");

    // With the breakpoint gone, the next Run cannot stop inside 足す again and goes through to
    // rsEnded.
    d.Execute(C::ClearLineBreaks);
    EXPECT_TRUE(t.view.breakLines.empty());
    d.Execute(C::Run);
    EXPECT_EQ(t.Call().GetState(), TRunState::rsEnded);
    EXPECT_EQ(t.view.status[1], "Terminate");
    t.view.valueVisible = false;
    // The row is looked up by name because its position depends on the script's variables. Column
    // 3 holds the value, and the double click takes the row's index and puts name and value into
    // the value window.
    const auto at = std::find_if(t.view.variables.begin(), t.view.variables.end(),
                                 [&](const auto& r) { return r[1] == SJ("合計"); });
    ASSERT_NE(at, t.view.variables.end());
    EXPECT_EQ((*at)[3], "42");
    d.VariablesDblClick(static_cast<int>(at - t.view.variables.begin()));
    EXPECT_EQ(t.view.valueCaption, SJ("合計"));
    EXPECT_EQ(t.view.valueText, "42");
}

TEST(DebugCore, TheToolBarRunResetsFirst)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    // No C::Reset comes before either run, unlike in the tests with C::Run. The second run starts
    // from an engine that already stands at rsEnded.
    d.Execute(C::RunTop);
    EXPECT_EQ(t.Call().GetState(), TRunState::rsEnded);
    d.Execute(C::RunTop);
    EXPECT_EQ(t.Call().GetState(), TRunState::rsEnded) << "a fresh run each time";
}

TEST(DebugCore, CodeAddressBreakpointsAndTheirRows)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    // The row of the code list is also the code address: a double click on row 3 toggles the
    // breakpoint at address 3.
    t.view.codeRow = 3;
    d.CodeListDblClick();
    EXPECT_TRUE(t.Call().QueryBreak(3, TBreakKind::Address));
    const auto row = d.CodeRow(3);
    EXPECT_TRUE(row.Break);
    // The mark and the two blanks of an unmarked row are equally wide, so the listing stays
    // aligned when a breakpoint comes or goes.
    EXPECT_EQ(row.Text.substr(0, 2), "* ");
    EXPECT_EQ(d.CodeRow(4).Text.substr(0, 2), "  ");
    EXPECT_FALSE(d.CodeRow(4).Break);
    d.Execute(C::BreakClear);
    EXPECT_FALSE(t.Call().QueryBreak(3, TBreakKind::Address));
    // One list holds both kinds: the editor's "clear all" clears code addresses too.
    d.Execute(C::BreakSet);
    d.SourceMarginClick({kAddLine, 0});
    d.Execute(C::ClearLineBreaks);
    EXPECT_FALSE(t.Call().HasBreaks());
    // A lower bound only: the marks must have been redrawn as breakpoints came and went, but extra
    // repaints do no harm.
    EXPECT_GE(t.view.codeRepaints, 3);
    // Hex dump: the listing again with the bytes.
    const std::string plain = d.CodeRow(0).Text;
    d.Execute(C::HexDump);
    EXPECT_TRUE(d.HexDump());
    EXPECT_NE(d.CodeRow(0).Text, plain);
    EXPECT_NE(d.CodeRow(0).Text.find('['), std::string::npos);
}

// ---- Busy states of both windows

TEST(DebugCore, OwnRunMakesBothWindowsBusyThenIdle)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    d.Execute(C::Reset);
    bool seen = false;
    TDebugStates during{};
    bool mainRunning = false, mainStop = false;
    t.ui.onPump = [&] {
        // The fake calls onPump many times in one run. Only the first call is recorded, and seen
        // also proves later that the run pumped at all, without which the checks would compare
        // empty states.
        if (seen) return;
        seen = true;
        // A copy, because the view's states are back to idle by the time Execute returns. The
        // checks wait until after the run for the same reason.
        during = t.view.states;
        mainRunning = t.main->Running();
        mainStop = t.mainView.State(TCmd::StopBtn).Enabled;
    };
    d.Execute(C::Run);
    ASSERT_TRUE(seen);
    for (const TDebugCommandInfo& c : DebugCommands()) {
        const bool stopSkip = c.Id == C::Stop || c.Id == C::Skip;
        EXPECT_EQ(during[Index(c.Id)].Enabled, stopSkip) << c.Name;
    }
    EXPECT_TRUE(mainRunning);
    EXPECT_TRUE(mainStop);
    // Every busy start must have had its end. A depth other than 0 would leave the user interface
    // busy after the run.
    EXPECT_EQ(t.ui.busyDepth, 0);
    EXPECT_FALSE(t.main->Running());
    EXPECT_TRUE(t.view.State(C::Run).Enabled);
    EXPECT_FALSE(t.view.State(C::Stop).Enabled);
}

TEST(DebugCore, StopDuringOwnRun)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    d.Execute(C::Reset);
    t.ui.onPump = [&] {
        t.ui.onPump = nullptr;
        d.Execute(C::Stop);
    };
    d.Execute(C::Run);
    // A stopped run ends in rsStopped, not rsEnded, and the message about it takes the place of
    // the usual counts in the first status field.
    EXPECT_EQ(t.Call().GetState(), TRunState::rsStopped);
    EXPECT_EQ(t.view.status[0], SJ("中断しました"));
    EXPECT_FALSE(d.Busy());
}

TEST(DebugCore, MainWindowRunDisablesWhatWouldReplaceItsScript)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    TDebugStates during{};
    bool seen = false;
    t.ui.onPump = [&] {
        if (seen) return;
        seen = true;
        during = t.view.states;
        // Clicks that reach the debugger meanwhile do nothing.
        d.Execute(C::Remove);
        d.ScriptListChoose(2);
    };
    // A text that is not empty shows that the conversion reached its end although the debugger was
    // clicked in the middle of it.
    EXPECT_NE(t.Conversion("x"), "");
    ASSERT_TRUE(seen);
    for (C id : {C::Run, C::RunTop, C::Reset, C::Step, C::Trace, C::Compile, C::Reload, C::Remove, C::RemoveBtn,
                 C::SwitchScript, C::ScriptList, C::SaveAs})
        EXPECT_FALSE(during[Index(id)].Enabled) << DebugCommand(id).Name;
    EXPECT_FALSE(during[Index(C::Stop)].Enabled) << "the debugger is not busy";
    EXPECT_TRUE(during[Index(C::Save)].Enabled) << "saving over the file needs no engine";
    EXPECT_TRUE(during[Index(C::Find)].Enabled);
    // Still three scripts, so the Remove sent during the run was dropped, not put off until the
    // run was over.
    EXPECT_EQ(t.Call().GetInt(TIntSelector::ScriptCount), 3);
    EXPECT_TRUE(t.view.State(C::Run).Enabled);
}

// DebugCommandStates is called directly, without any window. Each row sets a few fields of the
// state and leaves the others at their defaults, then names commands that must be enabled or
// disabled; commands in neither list are not checked.
TEST(DebugCore, EnablingIsAFunctionOfTheState)
{
    struct Row {
        TDebugState state;
        std::vector<C> on, off;
        const char* why;
    };
    const Row rows[] = {
        {{.ScriptShown = true, .HasPath = true}, {C::Run, C::Compile, C::Remove, C::Save, C::SwitchScript}, {C::Stop, C::Skip, C::Help}, "idle"},
        {{.ScriptShown = false}, {C::SwitchScript, C::Close}, {C::Remove, C::RemoveBtn, C::Run, C::Compile}, "no script shown"},
        {{.Busy = true, .ScriptShown = true}, {C::Stop, C::Skip}, {C::Run, C::Close, C::Find, C::ScriptList, C::Copy}, "own run"},
        {{.MainRun = true, .ScriptShown = true, .HasPath = false}, {C::Close, C::Find}, {C::Save, C::SaveAs, C::Reset}, "main run, no file"},
        {{.HelpAvailable = true}, {C::Help}, {}, "help file"},
        {{.Selection = true, .ClipboardText = false, .CanUndo = true}, {C::Cut, C::Copy, C::Delete, C::Undo}, {C::Paste}, "editor"},
    };
    for (const Row& r : rows) {
        const TDebugStates s = DebugCommandStates(r.state);
        for (C id : r.on) EXPECT_TRUE(s[Index(id)].Enabled) << r.why << " " << DebugCommand(id).Name;
        for (C id : r.off) EXPECT_FALSE(s[Index(id)].Enabled) << r.why << " " << DebugCommand(id).Name;
    }
    // Trace is a matter of visibility, not of enabling: it appears only in hidden mode.
    EXPECT_FALSE(DebugCommandStates({}).at(Index(C::Trace)).Visible);
    EXPECT_TRUE(DebugCommandStates({.HiddenMode = true}).at(Index(C::Trace)).Visible);
}

// Each way to set or clear a breakpoint is tried from inside a running conversion. The act runs at
// the first pump and took is asked right after it, while the script is still running, so a change
// put off until the end would fail.
TEST(DebugCore, BreakpointsDuringAMainWindowRun)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    struct Row {
        const char* what;
        std::function<void()> act;
        std::function<bool()> took;
    };
    // Set and clear work on the selected code row, so these rows choose it first. The clearing
    // rows put a breakpoint in before they act, as otherwise an empty list would prove nothing.
    const Row rows[] = {
        {"margin press", [&] { d.SourceMarginClick({kAddLine, 0}); },
         [&] { return t.Call().QueryBreak(kAddLine, TBreakKind::Line) && t.view.breakLines == std::vector<int>{kAddLine}; }},
        {"code-list double click", [&] { t.view.codeRow = 2; d.CodeListDblClick(); },
         [&] { return t.Call().QueryBreak(2, TBreakKind::Address); }},
        {"set", [&] { t.view.codeRow = 3; d.Execute(C::BreakSet); },
         [&] { return t.Call().QueryBreak(3, TBreakKind::Address); }},
        {"clear", [&] { t.Call().ToggleBreak(3, TBreakKind::Address); t.view.codeRow = 3; d.Execute(C::BreakClear); },
         [&] { return !t.Call().HasBreaks(); }},
        {"clear all", [&] { t.Call().ToggleBreak(3, TBreakKind::Address); d.Execute(C::BreakClearAll); },
         [&] { return !t.Call().HasBreaks(); }},
        {"editor's clear", [&] { t.Call().ToggleBreak(kCommentLine + 1, TBreakKind::Line); d.Execute(C::ClearLineBreaks); },
         [&] { return !t.Call().HasBreaks(); }},
    };
    for (const Row& r : rows) {
        // Every row starts without breakpoints; one left over could stop the conversion or make
        // took true by itself.
        t.Call().ClearBreaks();
        bool took = false, seen = false;
        TDebugStates during{};
        t.ui.onPump = [&] {
            if (seen) return;
            seen = true;
            during = t.view.states;
            r.act();
            took = r.took();
            t.Call().ClearBreaks(); // the conversion runs to its end
        };
        // The full result, not just any text: setting and clearing in the middle of the run must
        // not change what the script computes.
        EXPECT_EQ(t.Conversion("x"), SJ("駅x,3")) << r.what;
        EXPECT_TRUE(took) << r.what;
        for (C id : {C::BreakSet, C::BreakClear, C::BreakClearAll, C::ClearLineBreaks})
            EXPECT_TRUE(during[Index(id)].Enabled) << r.what << " " << DebugCommand(id).Name;
    }
    // A breakpoint set while the conversion runs stops it there.
    t.Call().ClearBreaks();
    bool set = false;
    t.ui.onPump = [&] {
        if (set) return;
        set = true;
        d.SourceMarginClick({kAddLine, 0});
    };
    EXPECT_EQ(t.Conversion("x"), "");
    EXPECT_EQ(t.Call().GetState(), TRunState::rsBreak);
    EXPECT_EQ(t.view.selection, TSourceMap::FromLines(t.view.editor.Lines).LineRange(kAddLine));
}

TEST(DebugCore, ResetAndStopShowTheLineWithoutRaisingTheWindow)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    t.Call().ToggleBreak(kAddLine, TBreakKind::Line);
    d.Execute(C::Reset);
    d.Execute(C::Run);
    ASSERT_EQ(t.Call().GetState(), TRunState::rsBreak);
    for (const char* what : {"reset", "stop"}) {
        // The tab and the selection are moved away first, so the checks below pass only if the
        // command itself brings them back.
        t.view.tab = TDebugTab::Symbols;
        t.view.selection = {};
        const int shows = t.view.shows;
        if (std::string(what) == "reset")
            d.Execute(C::Reset);
        else
            t.Call().Control(TControlCmd::Stop);
        // The expected line and address are read from the engine after the command, as a reset and
        // a stop need not leave it at the same place.
        const TExecManager& e = t.Call().Manager().GetExecMgr();
        EXPECT_EQ(t.view.tab, TDebugTab::Variables) << what;
        EXPECT_EQ(t.view.selection, TSourceMap::FromLines(t.view.editor.Lines).LineRange(e.CurrentLine())) << what;
        // Keeps the comparison above from passing with two empty ranges, which would look the same
        // as a selection that was never set.
        EXPECT_FALSE(t.view.selection.Empty()) << what;
        EXPECT_EQ(t.view.codeRow, e.PC) << what;
        EXPECT_EQ(t.view.shows, shows) << what << ": not raised";
    }
    // Hidden, neither brings the window up.
    d.FormClose();
    // The same two commands with the window closed: the place may be noted, but the window has to
    // stay hidden.
    d.Execute(C::Reset);
    t.Call().Control(TControlCmd::Stop);
    EXPECT_FALSE(t.view.visible);
}

TEST(DebugCore, CompileErrorWhileHiddenIsSelectedWhenShown)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    std::vector<std::string> bad = t.Source();
    bad[25] = SJ("  名前 := (1 + ;");
    d.FormClose();
    t.ui.shown.clear();
    try {
        // Setting the source compiles it. The exception of the faulty text is swallowed because
        // the test is only about what the debugger remembers of the error until it is shown.
        t.Call().SetString(TStringSelector::Source, EditorSource(bad));
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(t.view.visible);
    // Cleared so that the selection found after Open can only come from the error kept while the
    // window was hidden.
    t.view.selection = {};
    d.Open();
    EXPECT_EQ(t.view.editor.Lines[25], bad[25]);
    EXPECT_EQ(t.view.selection.Start.Line, 25);
    EXPECT_EQ(t.view.Selected(), ";");
    EXPECT_TRUE(t.view.editorFocused);
    // A good compile meanwhile drops it.
    d.FormClose();
    try {
        t.Call().SetString(TStringSelector::Source, EditorSource(bad));
    } catch (const std::exception&) {
    }
    // The same line, now correct. The error of the compile before it must be forgotten, or Open
    // would select a place in a text that no longer has the fault.
    bad[25] = SJ("  名前 := '1';");
    t.Call().SetString(TStringSelector::Source, EditorSource(bad));
    t.view.selection = {};
    d.Open();
    EXPECT_TRUE(t.view.selection.Empty());
}

TEST(DebugCore, ClosingDuringOwnRunStopsItAndStaysClosed)
{
    Debugger t;
    t.dir.Write("libs/loop.pss", testsupport::ReadFixture("debug/libs/loop.pss"));
    TDebugCore& d = t.OpenOn(SJ("繰返し"));
    long pumps = 0;
    t.ui.onPump = [&] {
        // The close comes at the hundredth pump, with the run well under way, and the equality
        // makes it happen just once however long the pumping goes on.
        if (++pumps == 100) d.FormClose();
    };
    d.Execute(C::RunTop);
    t.ui.onPump = nullptr;
    // rsStopped and not rsEnded: the script did not finish by itself, closing the window cut it
    // short.
    EXPECT_EQ(t.Call().GetState(), TRunState::rsStopped);
    EXPECT_FALSE(d.Busy());
    EXPECT_FALSE(t.view.visible) << "the run unwound without bringing the window back";
    d.Open();
    EXPECT_TRUE(t.view.visible);
    EXPECT_FALSE(d.Stale());
}

// ---- A conversion of the main window that meets a breakpoint

TEST(DebugCore, ConversionBreaksIntoTheDebuggerStepThenNextConversionCompletes)
{
    Debugger t;
    // Only Start, without Open, so the breakpoint is set on the engine and met while the debugger
    // is not listening yet.
    TDebugCore& d = t.Start();
    ASSERT_TRUE(t.Call().SelectScript(kDebugName));
    t.Call().ToggleBreak(kCallLine, TBreakKind::Line);
    EXPECT_EQ(t.Conversion("x"), "");
    EXPECT_EQ(t.Call().GetState(), TRunState::rsBreak);
    EXPECT_FALSE(t.view.visible) << "not attached: the event went nowhere";
    // BreakIn attaches after the fact: it has to take the place of the stop and the breakpoints
    // already set from the engine, since it saw none of the events.
    d.BreakIn();
    EXPECT_TRUE(d.Attached());
    EXPECT_TRUE(t.view.visible);
    EXPECT_EQ(t.view.selection.Start.Line, kCallLine);
    EXPECT_EQ(t.view.breakLines, (std::vector<int>{kCallLine}));
    EXPECT_EQ(t.view.tab, TDebugTab::Variables);
    const int pc = t.Call().GetInt(TIntSelector::PC);
    d.Execute(C::Step);
    EXPECT_NE(t.Call().GetInt(TIntSelector::PC), pc);
    EXPECT_NE(t.view.selection.Start.Line, kCallLine) << "the step moved on";
    // Attached now: the next break comes up through the event, in front.
    d.FormClose();
    EXPECT_FALSE(t.view.visible);
    EXPECT_EQ(t.Conversion("y"), "");
    EXPECT_TRUE(t.view.visible);
    EXPECT_EQ(t.view.selection.Start.Line, kCallLine);
    d.Execute(C::ClearLineBreaks);
    EXPECT_EQ(t.Conversion("z"), SJ("駅z,3"));
}

// ---- Hidden window, drafts, refusals

TEST(DebugCore, HiddenWindowMarksViewsStaleAndRebuildsOnceWhenShown)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    d.FormClose();
    // Both counters are noted after closing, so the checks measure only what happens while the
    // window is hidden.
    const int refreshes = t.view.staticRefreshes;
    const int shows = t.view.shows;
    // Four changes of script end on 第二. None may rebuild the views; Open then does it once, for
    // the last script only, so the counter goes up by 1 and not by 4.
    for (const std::string& n : {kSecondName, SJ("鉄道"), kDebugName, kSecondName}) t.Call().SelectScript(n);
    // A main-window stop gives OnBreakLine: no window comes up for it.
    t.Call().Control(TControlCmd::Stop);
    EXPECT_EQ(t.view.staticRefreshes, refreshes);
    EXPECT_TRUE(d.Stale());
    EXPECT_FALSE(t.view.visible);
    EXPECT_EQ(t.view.shows, shows);
    d.Open();
    EXPECT_EQ(t.view.staticRefreshes, refreshes + 1);
    EXPECT_FALSE(d.Stale());
    EXPECT_EQ(t.view.editor.Lines, t.Source());
    EXPECT_EQ(t.view.selectedName, 2);
}

TEST(DebugCore, DraftsKeepTheEditsOfTheScriptLeft)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    t.view.EditLine(1, SJ("// 書きかけ"));
    // Leaving a script with edits puts them aside as its draft. The editor then holds the other
    // script's own text, which is why modified is off while one draft is counted.
    d.ScriptListChoose(2);
    EXPECT_EQ(t.view.editor.Lines, t.Source());
    EXPECT_FALSE(t.view.modified);
    EXPECT_EQ(d.Drafts().Count(), 1u);
    // The main window's choice keeps it as well.
    t.Call().SelectScript(kDebugName);
    EXPECT_EQ(t.view.editor.Lines[1], SJ("// 書きかけ"));
    EXPECT_TRUE(t.view.modified);
    EXPECT_NE(t.Source()[1], SJ("// 書きかけ")) << "not compiled yet";
    // Compiling hands it over and drops the draft.
    d.Execute(C::Compile);
    EXPECT_EQ(t.Source()[1], SJ("// 書きかけ"));
    EXPECT_EQ(d.Drafts().Count(), 0u);
    // Away and back once more: with the draft gone after the compile, the return loads the
    // engine's text and nothing counts as edited.
    d.ScriptListChoose(2);
    d.ScriptListChoose(0);
    EXPECT_FALSE(t.view.modified);
    // A character without a Shift-JIS form stays in the draft as the editor held it.
    t.view.EditLine(1, "?");
    // BadLine is the line holding a character that Shift-JIS cannot express, -1 when there is
    // none. The question mark stands where that character was, so the Shift-JIS lines alone could
    // not bring it back.
    t.view.editor.BadLine = 1;
    d.ScriptListChoose(2);
    EXPECT_EQ(t.view.editor.BadLine, -1);
    d.ScriptListChoose(0);
    EXPECT_EQ(t.view.editor.BadLine, 1) << "the editor's own copy came back";
    EXPECT_TRUE(t.view.modified);
    // A reload reads the file and drops the edits.
    t.view.EditLine(1, SJ("// また"));
    d.Execute(C::Reload);
    EXPECT_FALSE(t.view.modified);
    // The compile above changed only the engine's source, never the file, so the reload brings
    // back the line as the fixture has it.
    EXPECT_EQ(t.view.editor.Lines[1], SJ("// 試験用: デバッガで開き、止め、調べる"));
    EXPECT_EQ(d.Drafts().Count(), 0u);
    EXPECT_TRUE(t.view.copies.empty());
}

TEST(DebugCore, ReloadThatCannotReadKeepsTheEdits)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    t.view.EditLine(1, SJ("// 書きかけ"));
    // The script is already loaded when its file goes, so only the reload notices. It must fail
    // before it touches the editor, or the edits would be lost with nothing to replace them.
    platform::DeleteFile(t.dir.Sjis("libs/dbg.pss"));
    d.Execute(C::Reload);
    EXPECT_EQ(t.view.editor.Lines[1], SJ("// 書きかけ"));
    EXPECT_TRUE(t.view.modified);
    EXPECT_TRUE(t.Shown("dbg.pss"));
}

TEST(DebugCore, CharactersWithoutShiftJisAreRefusedNamingTheLine)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    // Taken before the edit, to show at the end that neither the refused compile reached the
    // engine nor the refused save reached the file.
    const std::string file = t.Read("libs/dbg.pss");
    const std::vector<std::string> source = t.Source();
    t.view.EditLine(3, "?");
    t.view.editor.BadLine = 3;
    for (C id : {C::Compile, C::Save}) {
        // Cleared for each command, so that exactly one message has to come from Compile and one
        // from Save.
        t.ui.messages.clear();
        d.Execute(id);
        ASSERT_EQ(t.ui.messages.size(), 1u) << DebugCommand(id).Name;
        EXPECT_EQ(platform::SjisToUtf8(t.ui.messages[0]), "4行目にシフトJISで書けない文字があります");
        EXPECT_EQ(t.view.selection.Start.Line, 3);
    }
    EXPECT_EQ(t.Source(), source);
    EXPECT_EQ(t.Read("libs/dbg.pss"), file);
    EXPECT_TRUE(t.view.modified);
}

TEST(DebugCore, SaveWritesShiftJisWithCrLfAndSaveAsMovesThePath)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    t.view.EditLine(1, SJ("// 保存した"));
    d.Execute(C::Save);
    // The file must hold the editor's lines, each closed by CR LF, the last one included. Save
    // needs no compile before it.
    std::string want;
    for (const std::string& l : t.view.editor.Lines) want += l + "\r\n";
    EXPECT_EQ(t.Read("libs/dbg.pss"), want);
    EXPECT_EQ(d.LastFile(), t.Call().GetString(TStringSelector::FullPath));
    // The answer the fake gives to the save dialog. After it the script belongs to the new file,
    // so both the engine's relative path and the status field change to copy.pss.
    t.ui.saveAnswers.push_back({true, t.dir.Sjis("libs/copy.pss")});
    d.Execute(C::SaveAs);
    EXPECT_EQ(t.Read("libs/copy.pss"), want);
    EXPECT_EQ(t.Call().GetString(TStringSelector::RelPath), "copy.pss");
    EXPECT_EQ(t.view.status[2], "copy.pss");
    // A file that cannot be written is told; the path stays.
    t.ui.saveAnswers.push_back({true, t.dir.Sjis("missing/dir/x.pss")});
    t.ui.shown.clear();
    d.Execute(C::SaveAs);
    EXPECT_TRUE(t.Shown("x.pss"));
    EXPECT_EQ(t.Call().GetString(TStringSelector::RelPath), "copy.pss");
}

TEST(DebugCore, SearchForwardBackwardAndFromTheSelection)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kDebugName);
    const auto map = TSourceMap::FromLines(t.view.editor.Lines);
    // The search box takes the selection without its blanks.
    const int line = 24; // "  合計 := 足す(合計, 2);"
    // Columns count characters, not bytes. Columns 0 to 4 hold two blanks and 合計; then come a
    // blank, := and a blank, 足す at 8 and 9, the bracket at 10, and the second 合計 from 11 to 13. In
    // bytes it would start at 15.
    t.view.selection = {{line, 0}, {line, 4}};
    d.Execute(C::Find);
    EXPECT_EQ(t.view.search, SJ("合計"));
    EXPECT_EQ(t.view.selection, (TEditorRange{{line, 11}, {line, 13}})) << "the next one after the selection";
    d.Execute(C::FindNext);
    EXPECT_EQ(t.view.selection.Start.Line, 26);
    d.Execute(C::FindPrev);
    EXPECT_EQ(t.view.selection, (TEditorRange{{line, 11}, {line, 13}}));
    // From the start of the text backwards: nothing, nothing changes.
    t.view.selection = {};
    // An empty selection at the start has nothing before it. The search does not go round to the
    // end of the text, although there are matches further down.
    d.Execute(C::FindPrev);
    EXPECT_EQ(t.view.selection, TEditorRange{});
    t.view.search = "";
    d.Execute(C::FindNext);
    EXPECT_EQ(t.view.selection, TEditorRange{});
    (void)map;
}

TEST(DebugCore, PasswordsMaskedInEveryView)
{
    Debugger t;
    // The password goes through the settings into the script's variables, and the run leaves it in
    // 名前, so the views have a real value to hide.
    TDebugCore& d = t.OpenOn(kDebugName, "hunter22");
    d.Execute(C::RunTop);
    EXPECT_EQ(t.Call().GetState(), TRunState::rsEnded);
    const auto at = std::find_if(t.view.variables.begin(), t.view.variables.end(),
                                 [&](const auto& r) { return r[1] == SJ("名前"); });
    ASSERT_NE(at, t.view.variables.end());
    d.VariablesDblClick(static_cast<int>(at - t.view.variables.begin()));
    EXPECT_EQ(t.view.valueText, std::string(kPasswordMask));
    for (int r = 4; r < 10; ++r) {
        d.RegistersDblClick(r);
        EXPECT_EQ(t.view.valueText.find("hunter22"), std::string::npos) << r;
    }
    // Looks for the password as a part of each line, so it is also found inside a longer text, for
    // example a stack entry with a type or an address beside it.
    auto clean = [](const std::vector<std::string>& lines) {
        return std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("hunter22") != l.npos; });
    };
    EXPECT_TRUE(clean(t.view.registers));
    EXPECT_TRUE(clean(t.view.stack));
    for (const auto& row : t.view.variables) EXPECT_TRUE(clean(row));
}

TEST(DebugCore, LayoutFromTheSettingsAndBack)
{
    Debugger t;
    // Written before Start so that the first layout comes from it. CODEVIEW gives panel width 300,
    // register height 130 and stack height 190; the 0 in SYMBOLVIEW hides the tabs and picks the
    // matching button image.
    t.Ini("DEBUGFORM=10,20,810,620\r\nCODEVIEW=300,1,130,190\r\nSYMBOLVIEW=200,0,260\r\nVARWRAP=1\r\n");
    TDebugCore& d = t.Start();
    EXPECT_EQ(t.view.layout.Bounds, (TRect{10, 20, 810, 620}));
    EXPECT_FALSE(t.view.layout.PanelVisible) << "the panel shows at start only in hidden mode";
    EXPECT_EQ(t.view.layout.PanelWidth, 300);
    EXPECT_EQ(t.view.layout.RegisterHeight, 130);
    EXPECT_EQ(t.view.layout.StackHeight, 190);
    EXPECT_FALSE(t.view.layout.TabsVisible);
    EXPECT_EQ(t.view.layout.SymbolImage, kSymbolHiddenImage);
    EXPECT_TRUE(t.view.layout.ValueWrap);
    EXPECT_FALSE(t.view.State(C::Trace).Visible);
    d.Execute(C::SymbolBtn);
    EXPECT_TRUE(t.view.tabs);
    EXPECT_EQ(t.view.symbolImage, kSymbolShownImage);
    d.DebugBarDblClick();
    EXPECT_FALSE(t.view.panel) << "the tool bar toggles the panel in hidden mode only";
    d.TogglePanel();
    EXPECT_TRUE(t.view.panel);
    // Stands for the user dragging the splitters: the new sizes exist only in the view until the
    // close reads them back.
    t.view.layout.PanelWidth = 333;
    t.view.layout.TabsHeight = 222;
    // Closing the main window is what writes the debugger's layout to the settings. The flags
    // saved are the state at that moment, so panel and tabs, both hidden at the start, are stored
    // as shown.
    t.main->FormClose();
    EXPECT_FALSE(t.view.visible);
    EXPECT_EQ(t.settings.CodeView.Size, 333);
    EXPECT_TRUE(t.settings.CodeView.Flag);
    EXPECT_EQ(t.settings.SymbolView.Size, 222);
    EXPECT_TRUE(t.settings.SymbolView.Flag);
    EXPECT_EQ(t.settings.SymbolView.Rect.Top, kSymbolShownImage);
    EXPECT_EQ(t.settings.DebugForm, (TRect{10, 20, 810, 620}));
}

TEST(DebugCore, VersionBoxAndHelp)
{
    Debugger t;
    TDebugCore& d = t.Start();
    d.Execute(C::Version);
    EXPECT_TRUE(t.Shown("SORBEL2 Version 2.5.15\r\nCopyright"));
    // The path to the help file is put together from the program folder in any case; whether the
    // command can be used is decided separately, and here it cannot.
    EXPECT_EQ(t.view.helpFile, t.main->ProgramFolder() + "Sorbel2.chm");
    EXPECT_FALSE(t.view.State(C::Help).Enabled);
}

TEST(DebugCore, RemovingTheShownScriptShowsTheFirst)
{
    Debugger t;
    TDebugCore& d = t.OpenOn(kSecondName);
    // An edit on the script about to be removed. It must not survive as a draft, since there is no
    // script left to bring it back to.
    t.view.EditLine(1, "VAR y;");
    d.Execute(C::Remove);
    EXPECT_EQ(t.view.names, (std::vector<std::string>{kDebugName, SJ("鉄道")}));
    EXPECT_EQ(t.view.selectedName, 0);
    EXPECT_EQ(d.ShownName(), kDebugName);
    EXPECT_EQ(t.view.editor.Lines, t.Source());
    EXPECT_EQ(d.Drafts().Count(), 0u);
    // The switch button goes round the list.
    d.Execute(C::SwitchScript);
    EXPECT_EQ(d.ShownName(), SJ("鉄道"));
    d.Execute(C::SwitchScript);
    EXPECT_EQ(d.ShownName(), kDebugName);
}

TEST(DebugCore, ClosingTheMainWindowDuringOwnRunStopsItAndClosesAfter)
{
    Debugger t;
    t.dir.Write("libs/loop.pss", testsupport::ReadFixture("debug/libs/loop.pss"));
    TDebugCore& d = t.OpenOn(SJ("繰返し"));
    bool refused = false;
    long pumps = 0;
    t.ui.onPump = [&] {
        // Asked once during the run. The query answers no and stops the script, and the close is
        // posted for later, so exactly one is counted.
        if (++pumps == 100) refused = !t.main->FormCloseQuery();
    };
    d.Execute(C::RunTop);
    EXPECT_TRUE(refused) << "nothing is saved while the run can still change the data";
    EXPECT_EQ(t.Call().GetState(), TRunState::rsStopped);
    EXPECT_EQ(t.mainView.closesPosted, 1) << "the close comes again once the run has unwound";
    // Asked again with the run over, the same query agrees.
    EXPECT_TRUE(t.main->FormCloseQuery());
    EXPECT_FALSE(t.view.visible);
}
