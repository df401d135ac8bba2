// A station page whose direction has a blank in it, converted in the main window on the
// offscreen platform: the table read without a day gives no tab, the status bar names
// the item and the information window's script-output page also the day text it could
// not read, with pictures of both; the station's other direction gives its tab.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "support/StationSite.h"

#include "app/forms/DataForm.h"
#include "app/forms/NaviMain.h"
#include "platform/Text.h"
#include "platform/qt/StatusPanels.h"
#include "platform/qt/TabStrip.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

using app::forms::TMainForm;
using mainwin::TCmd;
using platform::SJ;

namespace {

struct Window : qttest::MainWindow {
    Window() : MainWindow({"eki.pss"}) { pages = testsupport::StationSitePage; }
};

TEST(NoDepartureForm, TheStatusBarNamesTheItemAndTheOutputPageTheDayText)
{
    Window w;
    TMainForm& f = w.OpenWindow(QSize(1000, 720));
    f.TreeView1->setCurrentIndex(w.Node(testsupport::kEkiLine));
    f.Action(TCmd::AllRefresh)->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(w.Pick({testsupport::kEkiSoga, testsupport::kEkiChiba}));
    f.Action(TCmd::MakeTable)->trigger();
    QApplication::processEvents();
    ASSERT_EQ(f.TabControl1->TabCount(), 1);
    EXPECT_EQ(f.TabControl1->TabCaption(0), SJ("[本町]千葉方面"));
    EXPECT_NE(app::TDataDispForm::TextOf(*f.TimeMemo).find(SJ("千葉方面")), std::string::npos);
    const std::string said = SJ("「海岸線/本町駅 蘇我方面 (下り)」から時刻表が得られませんでした");
    EXPECT_EQ(f.StatusBar1->PanelText(2), said);
    const std::string output = app::TDataDispForm::TextOf(*f.InfoForm->OutputData);
    EXPECT_EQ(output.rfind(said + SJ("（曜日が読めません: \"(下り)\"）\r\n時刻,海岸線,本町駅,蘇我方面 (下り),平日"), 0), 0u)
        << platform::SjisToUtf8(output);
    qttest::SaveShot(f, QStringLiteral("conv-no-departure"));
    f.InfoForm->ShowPage(3);
    f.InfoForm->resize(960, 360); // wide enough for the whole line in the picture
    f.InfoForm->show();
    QApplication::processEvents();
    qttest::SaveShot(*f.InfoForm, QStringLiteral("conv-no-departure-info"));
}

} // namespace
