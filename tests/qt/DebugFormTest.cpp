// The script debugger window on the offscreen platform, opened from the main window:
// a fixture script compiled with an error and fixed, run to a margin breakpoint,
// stepped, inspected and run on, a run stopped; a conversion of the main window that
// breaks into it; and its pictures.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include "app/DebugCore.h"
#include "app/forms/DebugMain.h"
#include "app/forms/NaviMain.h"
#include "app/forms/VarForm.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"
#include "platform/qt/StatusPanels.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using app::forms::TDebugForm;
using app::forms::TMainForm;
using debugwin::TDebugCmd;
using platform::SJ;
using platform::qt::ToQ;

namespace {

// Lines of dbg.pss counted from 0, as QTextBlock numbers and the engine's line breakpoints count
// them, so 11 is the twelfth line. They must be adjusted together with the fixture when lines are
// added to or removed from it.
constexpr int kAddLine = 11;
constexpr int kCallLine = 24;
constexpr int kBadLine = 25;

// Main window fixture with three more scripts in its libs folder, written by the constructor
// before any window is opened. The helpers reach the debugger through form, so a test calls Open
// or OpenWindow first. Open also shows the debugger, while OpenWindow leaves it hidden.
struct DebugWindow : qttest::MainWindow {
    DebugWindow() : MainWindow({"rail.pss"})
    {
        for (const char* f : {"dbg.pss", "second.pss", "loop.pss"})
            dir.Write(std::string("libs/") + f, testsupport::ReadFixture(std::string("debug/libs/") + f));
    }
    TDebugForm& Open()
    {
        OpenWindow();
        form->Action(mainwin::TCmd::DebugAction)->trigger();
        QApplication::processEvents();
        return *form->DebugForm;
    }
    TDebugForm& D() { return *form->DebugForm; }
    // Takes the script name in Shift-JIS. In Qt setCurrentIndex does not emit activated, which
    // comes only from the user's choice, so the helper emits it itself. A failed ASSERT leaves
    // only this helper and not the test.
    void Choose(const std::string& name)
    {
        const int at = D().ScriptList->findText(ToQ(name));
        ASSERT_GE(at, 0);
        D().ScriptList->setCurrentIndex(at);
        emit D().ScriptList->activated(at);
        QApplication::processEvents();
    }
    // Buttons are found by object name, which is the command's Name followed by "Button". EXPECT
    // is used because an ASSERT cannot return from a function that has a result.
    QToolButton* Button(TDebugCmd id)
    {
        auto* b = D().findChild<QToolButton*>(QString::fromLatin1(debugwin::DebugCommand(id).Name) + "Button");
        EXPECT_NE(b, nullptr) << debugwin::DebugCommand(id).Name;
        return b;
    }
    // Qt ignores a click on a disabled button, so the state is checked first. Otherwise the test
    // would fail later, at a check that does not name the button.
    void Click(TDebugCmd id)
    {
        QToolButton* b = Button(id);
        ASSERT_TRUE(b->isEnabled()) << debugwin::DebugCommand(id).Name;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Replaces a line of the editor as typing over it does.
    void TypeLine(int line, const std::string& utf8)
    {
        // The cursor starts at the beginning of the block and selects up to its end without the
        // line break. Inserting over the selection therefore keeps the number of lines, and the
        // document becomes modified as by typing.
        QTextCursor c(D().Source->document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(QString::fromUtf8(utf8.c_str()));
    }
    int CaretLine() const { return form->DebugForm->Source->textCursor().blockNumber(); }
    // The line is scrolled into view by moving the caret there. Its vertical centre is then mapped
    // from the editor's viewport through screen coordinates to the margin, because the two widgets
    // have different origins. Callers should expect the caret to have moved.
    void ClickMargin(int line)
    {
        QPlainTextEdit& src = *D().Source;
        QTextCursor c(src.document()->findBlockByNumber(line));
        src.setTextCursor(c);
        src.ensureCursorVisible();
        QApplication::processEvents();
        const QRect r = src.cursorRect(c);
        const QPoint at = D().Margin->mapFromGlobal(src.viewport()->mapToGlobal(r.center()));
        QTest::mouseClick(D().Margin, Qt::LeftButton, {}, QPoint(4, at.y()));
        QApplication::processEvents();
    }
    std::string Status(size_t panel) { return platform::SjisToUtf8(D().StatusBar1->PanelText(panel)); }
    // Searches everything the fake UI has recorded since ui.shown was last cleared. The entries
    // are Shift-JIS, so the part is converted before the comparison.
    bool Shown(const std::string& utf8Part) const
    {
        const std::string part = SJ(utf8Part);
        return std::any_of(ui.shown.begin(), ui.shown.end(), [&](const std::string& s) { return s.find(part) != s.npos; });
    }
    // Calls the script's entry point directly, with ptext as the last argument. The busy scope
    // lasts until the call has returned, so the windows see the engine as busy during the run. A
    // run halted at a breakpoint gives an empty string.
    std::string Conversion(const std::string& ptext)
    {
        mainwin::TMainCore& core = form->Core();
        mainwin::TBusyScope busy(core);
        return core.CallEntry("MzConvMain", {IntValue(0), StrValue(""), StrValue(""), IntValue(0), IntValue(0),
                                             StrValue(ptext)});
    }
};

} // namespace

TEST(DebugForm, CompileRunStepInspectAndStop)
{
    DebugWindow w;
    TDebugForm& d = w.Open();
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Morvesta5 on SORBEL"));
    EXPECT_FALSE(w.Button(TDebugCmd::Trace)->isVisible()) << "tracing is for the hidden mode";
    EXPECT_TRUE(w.Button(TDebugCmd::Step)->isVisible());
    w.Choose(SJ("デバッグ"));
    EXPECT_TRUE(d.Source->toPlainText().startsWith(QString::fromUtf8("SCRIPT デバッグ;")));
    EXPECT_EQ(w.Status(2), "dbg.pss");

    // An error: the selection lands on its line and token.
    const QString good = d.Source->document()->findBlockByNumber(kBadLine).text();
    w.TypeLine(kBadLine, "  名前 := (1 + ;");
    EXPECT_TRUE(d.Source->document()->isModified());
    w.Click(TDebugCmd::Compile);
    EXPECT_TRUE(w.Shown("構文エラー"));
    EXPECT_EQ(w.CaretLine(), kBadLine);
    // In "(1 + ;" the second operand is missing, so the compiler stops at the semicolon, and that
    // token is selected.
    EXPECT_EQ(d.Source->textCursor().selectedText(), QStringLiteral(";"));
    qttest::SaveShot(d, QStringLiteral("debug-compile-error"));
    // Fixed and compiled.
    w.TypeLine(kBadLine, good.toStdString());
    // The message of the failed compile is still recorded and would make the next check fail.
    w.ui.shown.clear();
    w.Click(TDebugCmd::Compile);
    EXPECT_FALSE(w.Shown("構文エラー"));
    EXPECT_FALSE(d.Source->document()->isModified());

    // The debug panel comes up on a double click of the right-hand panel's border.
    QTest::mouseDClick(d.RightPanel, Qt::LeftButton, {}, QPoint(1, d.RightPanel->height() / 2));
    QApplication::processEvents();
    EXPECT_TRUE(d.DebugPanel->isVisible());

    // A breakpoint in the margin, then reset and run to it.
    w.ClickMargin(kAddLine);
    EXPECT_EQ(d.BreakLines(), (std::vector<int>{kAddLine}));
    w.Click(TDebugCmd::Reset);
    w.Click(TDebugCmd::Run);
    // The debugger works on the main window's script engine, so the state after a click in the
    // debugger can be read from the core.
    TScriptCall& call = w.form->Core().ScriptCall;
    ASSERT_EQ(call.GetState(), TRunState::rsBreak);
    EXPECT_EQ(w.CaretLine(), kAddLine);
    EXPECT_EQ(d.Source->textCursor().selectedText(), QString::fromUtf8("  result := a + b;"));
    EXPECT_EQ(d.TabPane->currentIndex(), 0);
    EXPECT_GT(d.VariableList->topLevelItemCount(), 0);
    EXPECT_EQ(d.RegisterList->count(), 10);
    EXPECT_GT(d.StackList->count(), 0);
    // The code list has one row for each code address, so the row number can be compared with the
    // program counter.
    EXPECT_EQ(d.CodeList->currentIndex().row(), call.GetInt(TIntSelector::PC));
    d.resize(1000, 700);
    QApplication::processEvents();
    qttest::SaveShot(d, QStringLiteral("debug-at-breakpoint"));

    // A code-address breakpoint drawn red with its mark.
    const QModelIndex row = d.CodeList->model()->index(2, 0);
    d.CodeList->setCurrentIndex(row);
    emit d.CodeList->doubleClicked(row);
    EXPECT_TRUE(row.data().toString().startsWith(QStringLiteral("* ")));
    EXPECT_EQ(row.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // At this point there are two breakpoints, one on a source line and one on a code address.
    // Clearing all must remove both, as the two checks below show.
    d.Action(TDebugCmd::BreakClearAll)->trigger();
    EXPECT_TRUE(row.data().toString().startsWith(QStringLiteral("  ")));
    EXPECT_TRUE(d.BreakLines().empty());

    // Step, then the register and the value window.
    const int pc = call.GetInt(TIntSelector::PC);
    w.Click(TDebugCmd::Step);
    EXPECT_NE(call.GetInt(TIntSelector::PC), pc);
    // The signal is emitted directly, with the eighth of the ten registers, and opens the value
    // window.
    emit d.RegisterList->itemDoubleClicked(d.RegisterList->item(7));
    EXPECT_TRUE(d.VarDisp->isVisible());
    EXPECT_EQ(d.VarDisp->windowTitle(), QStringLiteral("Register"));
    qttest::SaveShot(*d.VarDisp, QStringLiteral("debug-value-window"));

    // Run on to the end.
    w.Click(TDebugCmd::Run);
    // No breakpoint is left after the clearing above, so the run continues from the stepped
    // position to the end.
    EXPECT_EQ(call.GetState(), TRunState::rsEnded);
    EXPECT_EQ(w.Status(1), "Terminate");
    QTreeWidgetItem* total = nullptr;
    // The row is found by the variable's name in column 1, so the test does not depend on the
    // order of the list. Column 3 holds the value.
    for (int i = 0; i < d.VariableList->topLevelItemCount(); ++i)
        if (d.VariableList->topLevelItem(i)->text(1) == QString::fromUtf8("合計")) total = d.VariableList->topLevelItem(i);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(3), QStringLiteral("42"));

    // A run that goes on until Stop; meanwhile both windows know the engine is busy.
    w.Choose(SJ("繰返し"));
    int pumps = 0;
    // The flags start with the opposite of the expected values, so the test fails if the callback
    // never gets to set them.
    bool stopEnabled = false, runEnabled = true, mainStop = false;
    // The click on RunTop returns only when the run has ended, so whatever concerns the running
    // state has to be read inside this callback. It acts on the 200th pump alone, when the run is
    // well under way, and that click on Stop is what ends the script.
    w.onPump = [&] {
        if (++pumps != 200) return;
        stopEnabled = w.Button(TDebugCmd::Stop)->isEnabled();
        runEnabled = w.Button(TDebugCmd::Run)->isEnabled();
        mainStop = w.form->Action(mainwin::TCmd::StopBtn)->isEnabled();
        qttest::SaveShot(d, QStringLiteral("debug-running"));
        QTest::mouseClick(w.Button(TDebugCmd::Stop), Qt::LeftButton);
    };
    w.Click(TDebugCmd::RunTop);
    // The callback refers to local variables and must not be called once these checks are done.
    w.onPump = nullptr;
    EXPECT_TRUE(stopEnabled);
    EXPECT_FALSE(runEnabled);
    EXPECT_TRUE(mainStop);
    // A run ended by Stop is told apart from one that reached its end, which gives rsEnded.
    EXPECT_EQ(call.GetState(), TRunState::rsStopped);
    EXPECT_EQ(w.Status(0), "中断しました");
    EXPECT_TRUE(w.Button(TDebugCmd::Run)->isEnabled());
    EXPECT_FALSE(w.Button(TDebugCmd::Stop)->isEnabled());

    // Closing only hides it.
    d.close();
    QApplication::processEvents();
    EXPECT_FALSE(d.isVisible());
}

TEST(DebugForm, ConversionBreaksIntoTheDebuggerStepThenTheNextOneCompletes)
{
    DebugWindow w;
    w.OpenWindow();
    TDebugForm& d = w.D();
    EXPECT_FALSE(d.isVisible());
    TScriptCall& call = w.form->Core().ScriptCall;
    ASSERT_TRUE(call.SelectScript(SJ("デバッグ")));
    // The breakpoint belongs to the script selected just before, and is set without the debugger
    // window ever having been opened.
    call.ToggleBreak(kCallLine, TBreakKind::Line);
    EXPECT_EQ(w.Conversion("x"), "");
    ASSERT_EQ(call.GetState(), TRunState::rsBreak);
    // What the conversion run does at a breakpoint.
    ASSERT_NE(w.form->Core().Debugger, nullptr);
    // CallEntry only halts the engine. The window appears, with the caret on the halted line, when
    // BreakIn is called.
    w.form->Core().Debugger->BreakIn();
    QApplication::processEvents();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(w.CaretLine(), kCallLine);
    EXPECT_EQ(d.BreakLines(), (std::vector<int>{kCallLine}));
    qttest::SaveShot(d, QStringLiteral("debug-conversion-break"));
    w.Click(TDebugCmd::Step);
    EXPECT_NE(w.CaretLine(), kCallLine);
    // With the breakpoint still set, the next conversion would halt at the same line again.
    d.Action(TDebugCmd::ClearLineBreaks)->trigger();
    // The new call starts afresh with its own argument and does not continue the halted one, so
    // the result holds "z" and not "x".
    EXPECT_EQ(w.Conversion("z"), SJ("駅z,3"));
}

TEST(DebugForm, ResetShowsTheStartLineBreakpointsDuringAConversionAndCloseDuringARun)
{
    DebugWindow w;
    TDebugForm& d = w.Open();
    w.Choose(SJ("デバッグ"));
    TScriptCall& call = w.form->Core().ScriptCall;
    // A reset shows where the run starts, on the variables page.
    d.TabPane->setCurrentIndex(1);
    w.Click(TDebugCmd::Reset);
    EXPECT_EQ(d.TabPane->currentIndex(), 0);
    // The engine's current line and the editor's block numbers both count from 0 and can be
    // compared directly.
    EXPECT_EQ(w.CaretLine(), call.Manager().GetExecMgr().CurrentLine());
    EXPECT_FALSE(d.Source->textCursor().selectedText().isEmpty());
    qttest::SaveShot(d, QStringLiteral("debug-after-reset"));

    // A margin press while the main window converts sets a breakpoint the run stops at.
    bool pressed = false, enabled = false;
    // The flag is set before the margin is pressed, so any pump during or after the press does
    // nothing and the breakpoint is set once.
    w.onPump = [&] {
        if (pressed) return;
        pressed = true;
        enabled = d.Action(TDebugCmd::ClearLineBreaks)->isEnabled();
        w.ClickMargin(kAddLine);
    };
    // The conversion starts without a breakpoint. It returns an empty string because it halts at
    // the one set during the run.
    EXPECT_EQ(w.Conversion("x"), "");
    w.onPump = nullptr;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(call.GetState(), TRunState::rsBreak);
    EXPECT_EQ(d.BreakLines(), (std::vector<int>{kAddLine}));
    EXPECT_EQ(w.CaretLine(), kAddLine);
    d.Action(TDebugCmd::ClearLineBreaks)->trigger();
    EXPECT_TRUE(d.BreakLines().empty());

    // Closing the window during its own run stops the run; the window stays closed.
    w.Choose(SJ("繰返し"));
    int pumps = 0;
    // The window is closed on the 200th pump, from inside the run that RunTop started. Closing
    // must stop the script, or the click on RunTop would not return.
    w.onPump = [&] {
        if (++pumps == 200) d.close();
    };
    w.Click(TDebugCmd::RunTop);
    w.onPump = nullptr;
    // Waiting events are handled first, so a window that was shown again by a late event would be
    // noticed.
    QApplication::processEvents();
    EXPECT_EQ(call.GetState(), TRunState::rsStopped);
    EXPECT_FALSE(d.isVisible());
}
