// A conversion that gives no timetable, in the main window on the offscreen platform:
// the status bar and the information window's script-output page name the item, with
// pictures of both.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "support/ConvSite.h"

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
    Window() : MainWindow({"conv.pss"})
    {
        pages = [](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
            // A page cut short: the table's legend line, which closes it, never came.
            if (r.target == "/ctt/b_north.txt") return testsupport::ConvReply("時刻,本線,B駅,北町方面,平日\n9,05\n");
            return testsupport::ConvPage(r);
        };
    }
};

TEST(NoTableForm, TheStatusBarAndTheOutputPageNameTheItem)
{
    Window w;
    TMainForm& f = w.OpenWindow(QSize(1000, 720));
    f.TreeView1->setCurrentIndex(w.Node(testsupport::kConvLine));
    f.Action(TCmd::AllRefresh)->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(w.Pick({"A駅 北町方面", "B駅 北町方面"}));
    f.Action(TCmd::MakeTable)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(f.TabControl1->TabCount(), 1);
    const std::string said = SJ("「本線/B駅 北町方面」から時刻表が得られませんでした");
    EXPECT_EQ(f.StatusBar1->PanelText(2), said);
    const std::string output = app::TDataDispForm::TextOf(*f.InfoForm->OutputData);
    EXPECT_EQ(output.rfind(said, 0), 0u) << platform::SjisToUtf8(output);
    qttest::SaveShot(f, QStringLiteral("conv-no-table"));
    f.InfoForm->ShowPage(3);
    f.InfoForm->show();
    QApplication::processEvents();
    qttest::SaveShot(*f.InfoForm, QStringLiteral("conv-no-table-info"));
}

} // namespace
