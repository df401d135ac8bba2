// Saving, export, script update and the options dialog in the main window on the
// offscreen platform: two tables saved into a folder as the golden files, an export
// through a site script's entry, an update fetched from the loopback server and
// confirmed in its dialog, and the options dialog filled and written back, with pictures
// of its pages and of the update confirmation.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "support/FakeUI.h"
#include "support/LoopbackServer.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include "app/forms/NaviMain.h"
#include "app/forms/SetupUnit.h"
#include "app/forms/UpdateConfirm.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"
#include "app/controls/SpinBtns.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using app::forms::TMainForm;
using mainwin::TCmd;
using platform::SJ;
using platform::qt::ToQ;

namespace {

// Texts held by the program are Shift-JIS and the literals of this source are UTF-8, so a
// comparison has to bring both to one encoding: U converts the program's side, SJ the literal's.
std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }

// Making a Window does not open it: a test first writes its extra scripts and ini lines into the
// program folder, then calls Open. The folder out is apart from the program folder, so saved files
// do not mix with libs/ and the settings.
struct Window : qttest::MainWindow {
    testsupport::TempDir out;

    explicit Window(std::initializer_list<const char*> scripts = {"rail.pss"}) : MainWindow(scripts) {}
    TMainForm& Open() { return OpenWindow(); }
    // Two tables, as a conversion leaves them.
    void Tables()
    {
        // The core is reached through form, so Tables comes after Open. The tabs are rebuilt by
        // hand once both tables are parsed.
        mainwin::TMainCore& core = form->Core();
        core.Tables.ParseText(testsupport::ReadFixture("tt/golden/basic.in"));
        core.Tables.ParseText(testsupport::ReadFixture("tt/golden/bus.in"));
        core.Conversion().RebuildTableTabs();
    }
};

// Runs f once the modal dialog of type T is up; the dialog is closed by f.
template <class T, class F>
void WhenModal(F f)
{
    // Set this up before triggering the action: the trigger returns only when the dialog has
    // closed, so the timer has to fire inside the dialog's own event loop. For the same reason f
    // may capture the test's locals by reference.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        // No modal widget, or one of another type, gives null here, and the next tick 10 ms later
        // looks again.
        if (!d) return;
        // Stopped before f runs, because f may turn the event loop itself and a further tick would
        // call it a second time on the same dialog. The deletion is deferred since the timer is
        // still emitting its signal.
        timer->stop();
        timer->deleteLater();
        f(*d);
    });
    timer->start(10);
}

TEST(SaveForm, TwoTablesSavedIntoAFolderAreTheGoldenFiles)
{
    Window w;
    TMainForm& f = w.Open();
    w.Tables();
    ASSERT_TRUE(f.Action(TCmd::AutoSave)->isEnabled());
    // The folder question is asked during the trigger, so its answer has to be queued beforehand.
    w.ui.folderAnswers.push_back({true, w.out.Sjis("")});
    f.Action(TCmd::AutoSave)->trigger();
    // Each table is written as the text view shows it: a fresh program adds [普].
    EXPECT_EQ(w.out.Read("新宿-八王子.TBL"), testsupport::ReadFixture("tt/golden/basic.local.tbl"));
    EXPECT_EQ(w.out.Read("中町-市役所.TBL"), testsupport::ReadFixture("tt/golden/bus.local.tbl"));
    // The save folder shows in the popup's second item.
    f.SavePopup->popup(f.mapToGlobal(QPoint(10, 10)));
    // popup() returns at once, unlike exec(), so the events are run here before the item's text is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(f.Action(TCmd::P_SaveAs)->text(), ToQ(w.out.Sjis("")));
    f.SavePopup->hide();
}

TEST(SaveForm, ExportThroughTheScriptsEntry)
{
    Window w;
    // Written before Open, so that the script is there when the export menu is filled.
    // MzExportData saves the title it is given to the path it is given, which makes the saved file
    // show both arguments.
    w.dir.Write("libs/export.pss", SJ("SCRIPT 出力;\r\nCONST\r\n  SITEINFO = '出力サイト,0,0,http://127.0.0.1/,,';\r\n"
                                      "FUNCTION MzExportData(i, path, title, body): STRING;\r\n{\r\n"
                                      "  SAVEF(path, title);\r\n  result := '0';\r\n}\r\n{ }.\r\n"));
    TMainForm& f = w.Open();
    w.Tables();
    f.Core().SetChecked(TCmd::CFG1, true);
    ASSERT_EQ(f.N_Export->actions().size(), 1);
    EXPECT_EQ(f.N_Export->actions()[0]->text(), QString::fromUtf8("出力"));
    w.ui.folderAnswers.push_back({true, w.out.Sjis("")});
    f.N_Export->actions()[0]->trigger();
    // The file holds just the title: the item's text in double quotes, a comma, then the item's
    // key.
    EXPECT_EQ(U(w.out.Read("新宿-八王子.TBL")),
              "\"" + U(f.Core().Tables.GetItemText(0, 5)) + "\"," + U(f.Core().Tables.GetItemKey(0)));
    EXPECT_TRUE(f.TimeMemo->toPlainText().startsWith(QString::fromUtf8(";Velmuir 環境ファイル\n")));
    EXPECT_FALSE(f.Core().Busy());
}

TEST(SaveForm, AnUpdateFromTheServerIsInstalledOnlyOnceConfirmed)
{
    const std::string newScript = SJ("SCRIPT 鉄道;\r\n// 新しい版\r\n{ }.");
    // Other targets get an empty 404. The lambda refers to newScript, which is declared before the
    // server and so outlives it.
    testsupport::LoopbackServer site([&](const testsupport::SeenRequest& r) {
        return r.target == "/update/rail.pss" ? testsupport::TextReply(newScript) : testsupport::TextReply("", 404);
    });
    Window w;
    // The server is already up, as its URL is built into the script. SAVEF names libs/rail.pss
    // directly, yet the cancelled run below expects that file unchanged: the write may take effect
    // only after the confirmation.
    w.dir.Write("libs/upd.pss", SJ("SCRIPT 更新;\r\nFUNCTION MzAutoUpdate(a, b, c, d): STRING;\r\n{\r\n"
                                   "  result := '0';\r\n"
                                   "  IF GET('" + site.Url("/update/rail.pss") + "', 0) = 200 THEN\r\n  {\r\n"
                                   "    SAVEF(@LIBFOLDER + 'rail.pss', $_);\r\n    result := '-1';\r\n  }\r\n}\r\n{ }.\r\n"));
    TMainForm& f = w.Open();
    const std::string old = w.Read("libs/rail.pss");
    ASSERT_TRUE(f.Action(TCmd::AllUpdate)->isEnabled());

    // Cancelled: libs/ as it was.
    int shown = 0;
    // The count proves that the dialog came up; an update that never ran would leave the file
    // unchanged too.
    WhenModal<app::forms::TUpdateConfirmForm>([&](app::forms::TUpdateConfirmForm& d) {
        ++shown;
        d.CanButton->click();
    });
    f.Action(TCmd::AllUpdate)->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(w.Read("libs/rail.pss"), old);

    // Confirmed: the new script is installed.
    w.form->show();
    WhenModal<app::forms::TUpdateConfirmForm>([&](app::forms::TUpdateConfirmForm& d) {
        ++shown;
        ASSERT_EQ(d.FileList->topLevelItemCount(), 1);
        QTreeWidgetItem* item = d.FileList->topLevelItem(0);
        EXPECT_EQ(item->text(0), QStringLiteral("rail.pss"));
        // The size is in bytes of the Shift-JIS text, not in characters: 14 + 13 + 4 = 31 for the
        // three lines with their line ends.
        EXPECT_EQ(item->text(2), QString::number(newScript.size()));
        EXPECT_EQ(item->text(3).toStdString(), mainwin::Sha256Hex(newScript));
        EXPECT_EQ(item->text(4), QString::fromUtf8("可"));
        item->setCheckState(0, Qt::Checked);
        qttest::SaveShot(d, QStringLiteral("update-confirm"));
        d.OkButton->click();
    });
    f.Action(TCmd::AllUpdate)->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(w.Read("libs/rail.pss"), newScript);
    ASSERT_FALSE(w.ui.messages.empty());
    EXPECT_EQ(U(w.ui.messages.back()), "スクリプトを更新したので再実行してください!");
}

TEST(SaveForm, TheOptionsDialogFilledAndWrittenBack)
{
    Window w({"rail.pss", "bus.pss"});
    w.Ini("USERAGENT=UA\r\nINTERNET=user,,,,7,\r\n");
    TMainForm& f = w.Open();
    // A failed ASSERT inside the lambda leaves only the lambda, so done tells the test that the
    // steps were reached to the end.
    bool done = false;
    WhenModal<app::forms::TSetupForm>([&](app::forms::TSetupForm& d) {
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("オプション設定"));
        EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet4); // the first showing
        EXPECT_EQ(d.AgentBox->text(), QStringLiteral("UA"));
        EXPECT_EQ(d.UserBox->text(), QStringLiteral("user"));
        ASSERT_EQ(d.FileListView->topLevelItemCount(), 2);
        EXPECT_EQ(d.FileListView->topLevelItem(1)->text(1), QString::fromUtf8("鉄道"));
        d.AgentBox->setText(QStringLiteral("Agent/2"));
        d.PasswdBox->setText(QStringLiteral("secret"));
        d.CacheDate->SetValue(30);
        // Row 1 is rail.pss by its title, so row 0 is bus.pss; checking it is what puts "bus.pss,"
        // with its closing comma into Ignores.
        d.FileListView->topLevelItem(0)->setCheckState(0, Qt::Checked);
        d.LimitSattion->setChecked(true);
        d.StationLists->setPlainText(QString::fromUtf8("中町\nb駅\nA駅"));
        d.SortBtn->click();
        EXPECT_EQ(d.StationLists->toPlainText(), QString::fromUtf8("A駅\nb駅\n中町"));
        d.AutoMerge->setChecked(true);
        d.MergeList->setPlainText(QString::fromUtf8("規則1\n規則2"));
        d.DelStrList->setText(QString::fromUtf8("本線,支線"));
        // One name for each page, in tab order: the loop indexes this array by the page count, so
        // a page added to the dialog needs a name here.
        const char* names[] = {"options-internet", "options-map", "options-scripts", "options-stations", "options-merge"};
        for (int i = 0; i < d.PageControl1->count(); ++i) {
            d.PageControl1->setCurrentIndex(i);
            QApplication::processEvents();
            qttest::SaveShot(d, QString::fromLatin1(names[i]));
        }
        // The loop ends on the last page; page 2 is chosen so that the second opening can show
        // that it was remembered.
        d.PageControl1->setCurrentIndex(2);
        done = true;
        d.OkButton->click();
    });
    f.Action(TCmd::SetupAction)->trigger();
    ASSERT_TRUE(done);
    // Read again after the cancelled run, so Settings() has to give a reference to the live
    // settings; a copy would pass those checks whatever Cancel did.
    const TInitParam& s = f.Core().Settings();
    EXPECT_EQ(s.UserAgent, "Agent/2");
    EXPECT_EQ(s.Internet.Pass, "secret");
    EXPECT_EQ(s.Internet.CacheDays, 30);
    EXPECT_EQ(s.Ignores, "bus.pss,");
    EXPECT_TRUE(s.AutoStation);
    EXPECT_TRUE(f.Action(TCmd::ArriveAction)->isChecked());
    // Typed with bare line feeds, the list comes back with CR LF after each name, the last
    // included.
    EXPECT_EQ(U(f.Core().Tables.StationList.GetText()), "A駅\r\nb駅\r\n中町\r\n");
    EXPECT_EQ(f.Core().MergeRules.Count(), 2);
    // The comma splits "本線,支線" into two entries, while the merge rules above are counted by line.
    EXPECT_EQ(f.Core().Tables.ReplaceList.Count(), 2);

    // Cancel after editing: nothing written; the dialog opens on the page shown last.
    WhenModal<app::forms::TSetupForm>([&](app::forms::TSetupForm& d) {
        EXPECT_EQ(d.PageControl1->currentIndex(), 2);
        EXPECT_EQ(d.AgentBox->text(), QStringLiteral("Agent/2"));
        d.AgentBox->setText(QStringLiteral("changed"));
        // A check box is changed as well as a text, so that Cancel is seen to drop both kinds of
        // edit.
        d.AutoMerge->setChecked(false);
        d.CanButton->click();
    });
    f.Action(TCmd::SetupAction)->trigger();
    EXPECT_EQ(s.UserAgent, "Agent/2");
    EXPECT_TRUE(s.AutoMerge);
}

} // namespace
