// Start-up of the main window with a site script that never ends its attach: the
// window is on screen with Stop at hand while the script runs, Stop or the attach
// time limit ends it, and the other scripts attach their sites after it. A script
// that fails to compile shows its error and is never run.
#include "QtEnv.h"
#include "WindowFixture.h"

#include "app/forms/NaviMain.h"
#include "platform/Text.h"

#include <QApplication>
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
    void Show(std::chrono::milliseconds attachLimit = mainwin::kAttachTimeLimit)
    {
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            overdue = true;
            if (form) form->StopBtn->click();
        });
        watchdog.start(std::chrono::seconds(60));
        form = std::make_unique<app::forms::TMainForm>(settings, ExeName(), starter);
        form->Core().Browser().AttachTimeLimit = attachLimit;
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
    ASSERT_TRUE(w.LoopUntil([&] { return stopped && !w.form->Core().Busy() && w.Attached(); }));
    EXPECT_FALSE(w.overdue);
    EXPECT_TRUE(shownDuringRun);
    EXPECT_FALSE(w.Node("時刻表サイト\\" + std::string(GetParam().name) + " site").isValid());
    EXPECT_FALSE(w.form->StopBtn->isEnabled());
    qttest::SaveShot(*w.form, QStringLiteral("startup-stopped-") + QString::fromLatin1(GetParam().name));
}

TEST_P(StuckAttach, TimeLimitEndsTheScriptWithAMessageNamingIt)
{
    StartUp w(GetParam());
    w.Show(std::chrono::milliseconds(300));
    ASSERT_TRUE(w.LoopUntil([&] { return !w.form->Core().Busy() && w.Attached(); }));
    EXPECT_FALSE(w.overdue);
    const std::string name = platform::UpperCase(GetParam().name);
    ASSERT_EQ(w.ui.messages.size(), 1u);
    EXPECT_EQ(w.ui.messages[0], SJ("スクリプト(") + name + SJ(")のサイトの登録が 1 秒で終わらないので中断しました"));
    EXPECT_FALSE(w.Node("時刻表サイト\\" + std::string(GetParam().name) + " site").isValid());
}

INSTANTIATE_TEST_SUITE_P(Scripts, StuckAttach, ::testing::ValuesIn(kStuck),
                         [](const ::testing::TestParamInfo<Stuck>& i) { return std::string(i.param.name); });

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
