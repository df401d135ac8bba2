// The sample site end to end through the program's own window, as a newcomer takes
// it: the window starts with the sample script in libs/, the site is attached, the list
// of lines read, a line opened, a station converted into a tab and every table saved;
// the saved file equals the expected viewer file byte for byte. The pages come from
// examples/site through the sample server's replies on a loopback port. On a real X
// server (the xvfb run of this test) a picture of the whole screen is kept as well.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "examples/server/SampleSite.h"
#include "support/TempDir.h"

#include "app/forms/DataForm.h"
#include "app/forms/DebugMain.h"
#include "app/forms/NaviMain.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TabStrip.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using app::forms::TMainForm;
using mainwin::TCmd;
using platform::SJ;
using platform::qt::ToQ;

namespace {

const std::string kExamples = MORVA_EXAMPLES;

std::string ReadExample(const std::string& name)
{
    std::ifstream f(kExamples + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A program folder whose libs/ holds the sample script, its site address pointed at
// the folder's loopback server, which serves the sample pages.
struct SampleWindow : qttest::MainWindow {
    testsupport::TempDir out;

    SampleWindow() : MainWindow({})
    {
        pages = [](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
            return sample::SiteReply(kExamples + "/site", r);
        };
        std::string script = ReadExample("libs/minato.pss");
        const std::string shipped = "127.0.0.1:" + std::to_string(sample::kDefaultPort);
        const std::string here = "127.0.0.1:" + std::to_string(server.Port());
        for (size_t at = 0; (at = script.find(shipped, at)) != std::string::npos; at += here.size())
            script.replace(at, shipped.size(), here);
        dir.Write("libs/minato.pss", script);
    }
    TMainForm& Open() { return OpenWindow(QSize(1100, 760)); }
    void Trigger(TCmd id)
    {
        ASSERT_TRUE(form->Action(id)->isEnabled()) << static_cast<int>(id);
        form->Action(id)->trigger();
        // A run ends inside the trigger; what it posted is handled before going on.
        for (int i = 0; i < 100 && form->Core().Busy(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(form->Core().Busy());
        QApplication::processEvents();
    }
};

} // namespace

TEST(SampleRoadForm, AStationOfTheSampleSiteIsConvertedAndSavedAsTheExpectedFile)
{
    SampleWindow w;
    TMainForm& f = w.Open();
    // The sample script attached its site: the list of lines is read from the web.
    const QModelIndex lines = w.Node("時刻表サイト\\みなと高原鉄道\\路線一覧");
    ASSERT_TRUE(lines.isValid());
    f.TreeView1->setCurrentIndex(lines);
    QApplication::processEvents();
    w.Trigger(TCmd::Refreshed);
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"みなと本線", "桜川線"}));
    // A line opens as a node of its own with its stations.
    ASSERT_TRUE(w.Pick({"みなと本線"}));
    w.Trigger(TCmd::MakeTable);
    EXPECT_TRUE(w.Node("時刻表サイト\\みなと高原鉄道\\路線一覧\\みなと本線").isValid());
    ASSERT_TRUE(w.Pick({"港町駅 高原方面"}));
    // The notation as the expected files are written: without [普].
    if (f.Core().Checked(TCmd::MarkLocal)) w.Trigger(TCmd::MarkLocal);
    ASSERT_FALSE(f.Core().Checked(TCmd::MarkLocal));
    w.Trigger(TCmd::MakeTable);
    ASSERT_EQ(f.TabControl1->TabCount(), 1);
    const std::string expected = ReadExample("expected/minatomachi_kogen.tbl");
    EXPECT_EQ(app::TDataDispForm::TextOf(*f.TimeMemo), expected);
    qttest::SaveShot(f, QStringLiteral("sample-road-converted"));
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        QDir().mkpath(QStringLiteral("qt-shots"));
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("qt-shots/sample-road-xvfb-screen.png"));
    }
    // Every table saved into a folder: the file is the expected one, byte for byte.
    w.ui.folderAnswers.push_back({true, w.out.Sjis("")});
    w.Trigger(TCmd::AutoSave);
    EXPECT_EQ(w.out.Read("港町-高原.TBL"), expected);
    // The window shuts down saving its state; the next start shows the line's node again.
    f.close();
    QApplication::processEvents();
    w.form.reset();
    TMainForm& again = w.Open();
    EXPECT_TRUE(w.Node("時刻表サイト\\みなと高原鉄道\\路線一覧\\みなと本線").isValid());
    EXPECT_EQ(again.TabControl1->TabCount(), 0);
}

TEST(SampleRoadForm, ABreakpointInTheConversionOpensTheDebuggerOnItsLine)
{
    SampleWindow w;
    TMainForm& f = w.Open();
    // The line of the sample script's conversion that reports its status, counted from 0.
    const std::string script = w.dir.Read("libs/minato.pss");
    const size_t at = script.find(SJ("  STATUSMSG1('時刻表を変換しています'"));
    ASSERT_NE(at, std::string::npos);
    const int line = static_cast<int>(std::count(script.begin(), script.begin() + static_cast<long>(at), '\n'));
    f.TreeView1->setCurrentIndex(w.Node("時刻表サイト\\みなと高原鉄道\\路線一覧"));
    QApplication::processEvents();
    w.Trigger(TCmd::Refreshed);
    ASSERT_TRUE(w.Pick({"みなと本線"}));
    w.Trigger(TCmd::MakeTable);
    ASSERT_TRUE(w.Pick({"港町駅 高原方面"}));
    TScriptCall& call = f.Core().ScriptCall;
    call.SelectIndex(0);
    call.ToggleBreak(line, TBreakKind::Line);
    w.Trigger(TCmd::MakeTable);
    // The run ended at the breakpoint: no table, the debugger shows the line.
    EXPECT_EQ(f.TabControl1->TabCount(), 0);
    ASSERT_NE(f.DebugForm, nullptr);
    EXPECT_TRUE(f.DebugForm->isVisible());
    EXPECT_EQ(f.DebugForm->Source->textCursor().blockNumber(), line);
    qttest::SaveShot(*f.DebugForm, QStringLiteral("sample-road-breakpoint"));
    // Without the breakpoint the next conversion makes the table.
    call.ClearBreaks();
    w.Trigger(TCmd::MakeTable);
    EXPECT_EQ(f.TabControl1->TabCount(), 1);
}
