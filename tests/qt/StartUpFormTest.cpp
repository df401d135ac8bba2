// Start-up of the main window with a site script that never ends its attach: the
// window is on screen with Stop at hand while the script runs; the attach time limit
// ends it and the other scripts attach their sites after it, Stop ends the attaching
// of every script still to run; the scripts skipped are named together in one
// message box after the attaching. A script that
// fails to compile shows its error and is never run.
#include "QtEnv.h"
#include "WindowFixture.h"

#include "app/forms/NaviMain.h"
#include "platform/Text.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>

namespace {

using platform::SJ;

// Scripts that sort before rail.pss, so they attach first.
struct Stuck {
    const char* name;
    const char* body; // MzAttachSite's statements; @URL@ is the loopback site
};
const Stuck kStuck[] = {
    {"loop", "  n := 0;\r\n  WHILE n >= 0 DO n := 1;\r\n"},
    {"nap", "  SLEEP(2000000000);\r\n"},
    {"stall", "  n := GET('@URL@/line/stall.html', 0);\r\n  n := GET('@URL@/line/stall.html', 0);\r\n"},
};

void PrintTo(const Stuck& s, std::ostream* os) { *os << s.name; }

std::string StuckScript(const Stuck& s, const testsupport::ProgramFolder& folder)
{
    std::string text = "SCRIPT " + std::string(s.name) +
                       ";\r\nFUNCTION MzAttachSite(i): STRING;\r\nVAR n;\r\n{\r\n  IF i = 0 THEN\r\n  {\r\n" + s.body +
                       "  };\r\n  result := '-1," + s.name + " site,-1,';\r\n}\r\n{ }.\r\n";
    std::string url = folder.Url("");
    if (url.ends_with('/')) url.pop_back();
    for (size_t at = text.find("@URL@"); at != std::string::npos; at = text.find("@URL@", at)) text.replace(at, 5, url);
    return text;
}

struct StartUp : qttest::MainWindow {
    explicit StartUp(const Stuck& s) : MainWindow({"rail.pss"}) { dir.Write("libs/a_" + std::string(s.name) + ".pss", StuckScript(s, *this)); }
    // A run still going after the bounded wait is stopped, so that a test that fails
    // ends: the wait itself sits under the run.
    QTimer watchdog;
    bool overdue = false;
    // Makes the window and shows it; the scripts attach from the message loop.
    void Show(std::chrono::milliseconds attachLimit = mainwin::kAttachScriptLimit)
    {
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            overdue = true;
            if (form) form->StopBtn->click();
        });
        watchdog.start(std::chrono::seconds(60));
        form = std::make_unique<app::forms::TMainForm>(settings, ExeName(), starter);
        form->Core().Browser().AttachScriptLimit = attachLimit;
        form->show();
    }
    // Runs the message loop until done or the bounded wait is over.
    bool LoopUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    bool Attached() { return Node("時刻表サイト\\鉄道サイト").isValid(); }
};

class StuckAttach : public ::testing::TestWithParam<Stuck> {};

TEST_P(StuckAttach, WindowIsShownAndStopEndsTheScript)
{
    StartUp w(GetParam());
    bool shownDuringRun = false, stopped = false;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (stopped || !w.form->Core().Running()) return;
        // A stalled request is stopped once it is under way.
        if (std::string_view(GetParam().name) == "stall" && w.server.RequestCount() == 0) return;
        shownDuringRun = w.form->isVisible() && w.form->StopBtn->isEnabled();
        qttest::SaveShot(*w.form, QStringLiteral("startup-attaching-") + QString::fromLatin1(GetParam().name));
        stopped = true;
        w.form->StopBtn->click();
    });
    stopper.start(50);
    w.Show();
    ASSERT_TRUE(w.LoopUntil([&] { return stopped && !w.form->Core().Busy() && w.Node("時刻表サイト").isValid(); }));
    EXPECT_FALSE(w.overdue);
    EXPECT_TRUE(shownDuringRun);
    // Stop ends the attaching of the scripts still to run as well; they are named.
    EXPECT_FALSE(w.Node("時刻表サイト\\" + std::string(GetParam().name)).isValid());
    EXPECT_FALSE(w.Attached());
    ASSERT_EQ(w.ui.messages.size(), 1u);
    EXPECT_EQ(w.ui.messages[0], SJ("中断したためサイトを登録していないスクリプト:") + "\r\n  a_" + GetParam().name +
                                    ".pss\r\n  rail.pss");
    EXPECT_FALSE(w.form->StopBtn->isEnabled());
    qttest::SaveShot(*w.form, QStringLiteral("startup-stopped-") + QString::fromLatin1(GetParam().name));
}

TEST_P(StuckAttach, TimeLimitEndsTheScriptWithAMessageNamingIt)
{
    StartUp w(GetParam());
    w.Show(std::chrono::milliseconds(300));
    ASSERT_TRUE(w.LoopUntil([&] { return !w.form->Core().Busy() && w.Attached(); }));
    EXPECT_FALSE(w.overdue);
    ASSERT_EQ(w.ui.messages.size(), 1u);
    EXPECT_EQ(w.ui.messages[0], SJ("時間内にサイトを登録できず中断したスクリプト:") + "\r\n  a_" +
                                    GetParam().name + ".pss");
    EXPECT_FALSE(w.Node("時刻表サイト\\" + std::string(GetParam().name)).isValid());
}

INSTANTIATE_TEST_SUITE_P(Scripts, StuckAttach, ::testing::ValuesIn(kStuck),
                         [](const ::testing::TestParamInfo<Stuck>& i) { return std::string(i.param.name); });

TEST(StartUpForm, StuckScriptsAreNamedInOneMessageBoxAfterTheHealthyOnesAttached)
{
    // Two stuck scripts before the railway's; the message goes through the program's
    // own message box, which is answered once it is up.
    StartUp w(kStuck[0]);
    w.dir.Write("libs/b_nap.pss", StuckScript(kStuck[1], w));
    platform::qt::QtUIServices real;
    real.SetTitle(std::string(mainwin::kAppTitle));
    platform::UIServices* fake = platform::SetUI(&real);
    std::vector<QString> boxes;
    bool attachedAtBox = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        boxes.push_back(box->text());
        attachedAtBox = w.Attached() && !w.form->Core().Busy();
        qttest::SaveShot(*box, QStringLiteral("startup-stuck-scripts-message"));
        box->accept();
    });
    answer.start(20);
    w.Show(std::chrono::milliseconds(200));
    const bool done = w.LoopUntil([&] { return !boxes.empty() && !w.form->Core().Busy(); });
    answer.stop();
    // A second box would come right after the first.
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    platform::SetUI(fake);
    ASSERT_TRUE(done);
    EXPECT_FALSE(w.overdue);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("時間内にサイトを登録できず中断したスクリプト:\r\n"
                                       "  a_loop.pss\r\n  b_nap.pss"));
    EXPECT_TRUE(attachedAtBox);
    EXPECT_FALSE(w.Node("時刻表サイト\\loop").isValid());
    EXPECT_FALSE(w.Node("時刻表サイト\\nap").isValid());
    EXPECT_TRUE(w.ui.messages.empty());
}

TEST(StartUpForm, ScriptThatFailsToCompileIsNotRun)
{
    qttest::MainWindow w({"rail.pss"});
    // MzAttachSite compiles before the error further down.
    w.dir.Write("libs/a_half.pss", "SCRIPT HALF;\r\nFUNCTION MzAttachSite(i): STRING;\r\n{\r\n"
                                   "  IF i = 0 THEN result := '-1,half site,-1,';\r\n}\r\n"
                                   "FUNCTION G: STRING;\r\n{\r\n  result := (1;\r\n}\r\n{ }.\r\n");
    w.OpenWindow();
    ASSERT_TRUE(w.Node("時刻表サイト\\鉄道サイト").isValid());
    ASSERT_EQ(w.ui.shown.size(), 1u);
    EXPECT_TRUE(w.ui.shown[0].starts_with("dialog:" + SJ("構文エラー: HALF"))) << w.ui.shown[0];
    EXPECT_FALSE(w.Node("時刻表サイト\\half site").isValid());
}

} // namespace
