// The window layer: text crossing, filters, dialog captions, actions, menus,
// status panels, the wrapping tab strip and the pump.
#include "QtEnv.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "platform/qt/Actions.h"
#include "platform/qt/Menus.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"
#include "platform/qt/StatusPanels.h"
#include "platform/qt/TabStrip.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using platform::SJ;
using namespace platform::qt;

// Each direction is checked against a value built on its own, not only against the other, so two
// conversions that are wrong in the same way cannot cancel out.
TEST(QtText, ShiftJisRoundTripsThroughQString)
{
    // 表 and ソ carry the trail byte 0x5C, ～ and － are CP932's own mappings.
    const std::string text = SJ("表示ソフト～－①髙");
    const QString q = ToQ(text);
    EXPECT_EQ(q, QString::fromUtf8("表示ソフト～－①髙"));
    EXPECT_EQ(FromQ(q), text);
    // The emoji has no CP932 code and is a surrogate pair inside the QString; the pair must become
    // one '?', not one for each half.
    EXPECT_EQ(FromQ(QString::fromUtf8("a😀b")), "a?b");
}

TEST(QtUI, FilterConvertedToQtForm)
{
    // Input alternates description and pattern, split at '|'. A description that already shows its
    // pattern in brackets stays as it is; otherwise the pattern is added, with ';' turned into the
    // space Qt expects: "Timetable" and "*.tbl;*.txt" give "Timetable (*.tbl *.txt)". An entry
    // whose pattern is missing ("B" at the end) or empty ("Empty") is dropped, and the entries
    // after it are still read.
    struct Row {
        const char* filter;
        const char* qt;
    } rows[] = {
        {"テキストファイル(*.txt)|*.txt|全て(*.*)|*.*", "テキストファイル(*.txt);;全て(*.*)"},
        {"Timetable|*.tbl;*.txt", "Timetable (*.tbl *.txt)"},
        {"A|*.a|B", "A (*.a)"},
        {"", ""},
        {"Empty||B|*.b", "B (*.b)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ConvertFilter(SJ(r.filter)), QString::fromUtf8(r.qt)) << r.filter;
}

TEST(QtUI, DialogCaptionsAndButtons)
{
    EXPECT_EQ(DlgCaption(platform::DlgType::Confirmation, "T"), SJ("確認"));
    EXPECT_EQ(DlgCaption(platform::DlgType::Warning, "T"), SJ("警告"));
    // Custom has no caption of its own, so the title passed in comes back; the two kinds above
    // ignore it.
    EXPECT_EQ(DlgCaption(platform::DlgType::Custom, "T"), "T");
    EXPECT_EQ(DlgButtonCaption(platform::DlgButton::Yes), SJ("はい(&Y)"));
    EXPECT_EQ(DlgButtonCaption(platform::DlgButton::No), SJ("いいえ(&N)"));
    EXPECT_EQ(DlgButtonCaption(platform::DlgButton::Cancel), SJ("キャンセル"));
    EXPECT_EQ(DlgButtonCaption(platform::DlgButton::All), SJ("すべて(&A)"));
}

// A message dialog answered by clicking the button with the given caption.
TEST(QtUI, MessageDlgReturnsTheClickedButton)
{
    QtUIServices ui;
    for (auto [caption, expected] : {std::pair{"いいえ(&N)", platform::DlgResult::No},
                                     std::pair{"すべて(&A)", platform::DlgResult::All}}) {
        QString seenTitle;
        // MessageDlg does not return until the box is answered, so the click is queued beforehand:
        // the zero timer fires inside the box's own event loop. The caption is copied into the
        // lambda, while seenTitle is written through a reference, which holds because the test is
        // still waiting in MessageDlg.
        QTimer::singleShot(0, [&, caption = caption] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                // Read before the click, since the click ends the dialog.
                seenTitle = box->windowTitle();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QString::fromUtf8(caption))
                        b->click();
            }
        });
        const auto result = ui.MessageDlg(SJ("保存しますか？"), platform::DlgType::Confirmation,
                                          platform::DlgButton::Yes | platform::DlgButton::No | platform::DlgButton::All);
        EXPECT_EQ(result, expected);
        EXPECT_EQ(seenTitle, QString::fromUtf8("確認"));
    }
}

TEST(QtUI, InputQueryAnswersInShiftJis)
{
    QtUIServices ui;
    QString seenLabel;
    // Must be called before each InputQuery, which blocks until the queued answer runs. The inner
    // lambda copies accept because answer has already returned by the time the timer fires.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
                    seenLabel = dialog->labelText();
                    // The text is typed on the rejecting run too, so that run proves a cancelled
                    // query leaves the caller's value at 各停 even though the field held 快速.
                    dialog->setTextValue(QStringLiteral("快速"));
                    accept ? dialog->accept() : dialog->reject();
                }
        });
    };
    std::string value = SJ("各停");
    answer(false);
    EXPECT_FALSE(ui.InputQuery(SJ("文字列検索"), SJ("検索:"), value));
    EXPECT_EQ(value, SJ("各停"));
    answer(true);
    EXPECT_TRUE(ui.InputQuery(SJ("文字列検索"), SJ("検索:"), value));
    EXPECT_EQ(value, SJ("快速"));
    EXPECT_EQ(seenLabel, QStringLiteral("検索:"));
}

namespace {
// Throws out of event() for QEvent::User only; other events take the normal QObject path, so
// creating and destroying the object stays harmless.
class Throwing final : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw platform::Exception(SJ("データの取得・変換に失敗しました"));
        return QObject::event(e);
    }
};
} // namespace

TEST(QtUI, ExceptionAtTheEventBoundaryIsShown)
{
    testsupport::FakeUI fake;
    Throwing target;
    QEvent event(QEvent::User);
    // sendEvent delivers synchronously, so the exception has to be caught and shown before this
    // call returns; one that got through would end the test here.
    QApplication::sendEvent(&target, &event);
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.shown[0], "dialog:" + SJ("データの取得・変換に失敗しました"));
}

TEST(QtUI, SaveDialogGivesAProgramPath)
{
    testsupport::TempDir dir;
    QtUIServices ui;
    QString seenFilter;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                // Qt has split the converted filter into separate entries by now; joining them
                // with '|' shows that there are two and in what order.
                seenFilter = dialog->nameFilters().join(u'|');
                dialog->selectFile(QString::fromStdString(dir.Path()) + QStringLiteral("時刻表.txt"));
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own version still runs.
                static_cast<QDialog*>(dialog)->accept();
            }
    });
    std::string path;
    ASSERT_TRUE(ui.SaveDialog(SJ("名前を付けて保存"), SJ("テキストファイル(*.txt)|*.txt|全て(*.*)|*.*"), dir.Sjis(),
                              SJ("a.txt"), path));
    // The picked name replaces the suggested a.txt. 表 ends in the byte 0x5C in Shift_JIS, so this
    // also fails if that byte is taken for a path separator.
    EXPECT_EQ(path, dir.Sjis("時刻表.txt"));
    EXPECT_EQ(seenFilter, QStringLiteral("テキストファイル(*.txt)|全て(*.*)"));
}

TEST(QtUI, ClipboardCarriesShiftJis)
{
    QtUIServices ui;
    ui.SetClipboardText(SJ("駅・時刻表"));
    EXPECT_EQ(ui.ClipboardText(), SJ("駅・時刻表"));
}

TEST(QtUI, PumpEveryCallRunsPostedWork)
{
    QtUIServices ui;
    ui.SetPumpEveryCall(true);
    bool ran = false;
    // A zero timer fires only when an event loop runs, which makes the flag a probe for whether
    // Pump really processed events.
    QTimer::singleShot(0, [&] { ran = true; });
    ui.Pump();
    EXPECT_TRUE(ran);
}

TEST(QtUI, TimeSlicedPumpSkipsMostCalls)
{
    QtUIServices ui;
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // The clock is looked at only every few hundred calls, so these never run the loop.
    for (int i = 0; i < 255; ++i)
        ui.Pump();
    EXPECT_FALSE(ran);
    // PumpNow runs the loop at once, whatever the call count, and the timer left waiting by the
    // skipped calls fires.
    ui.PumpNow();
    EXPECT_TRUE(ran);
}

TEST(QtUI, APumpIsDueOnceTheSliceHasPassedOrOnEveryCallWhenAskedSo)
{
    QtUIServices ui;
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // Starts a fresh slice, so the check below finds no pump due yet.
    ui.PumpNow();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(ui.PumpDue());
    // Past the slice (the coarse clock lags by a tick at most): due, and Pump runs the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(ui.PumpDue());
    ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    ui.Pump();
    EXPECT_TRUE(ran);
    // A pump has just run, so the slice alone would give false here; the every-call setting
    // overrides it.
    ui.SetPumpEveryCall(true);
    EXPECT_TRUE(ui.PumpDue());
}

TEST(QtUI, BusyCursorNestsAndNeverUnderflows)
{
    QtUIServices ui;
    // An End without a Begin must be ignored, not counted as -1: otherwise two Begins and one End
    // would come to 0 and the cursor would already be gone at the non-null check below.
    ui.EndBusyCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ui.BeginBusyCursor();
    ui.BeginBusyCursor();
    ui.EndBusyCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ui.EndBusyCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Actions, StateAndExecute)
{
    TActionList list;
    TAction& a = list.Add(SJ("データ取得(&G)"));
    a.SetShortCut(QKeySequence(Qt::CTRL | Qt::Key_G));
    a.SetHint(SJ("取得と変換を実行"));
    a.SetTag(3);
    int runs = 0;
    // The handler receives the action itself, and the tag of 3 is the amount added: one run gives
    // 3, and a second run while disabled would give 6.
    a.OnExecute = [&](TAction& self) { runs += static_cast<int>(self.Tag()); };
    EXPECT_EQ(a.Caption(), SJ("データ取得(&G)"));
    EXPECT_EQ(a.Hint(), SJ("取得と変換を実行"));
    EXPECT_EQ(a.ShortCut(), QKeySequence(QStringLiteral("Ctrl+G")));
    EXPECT_TRUE(a.Execute());
    a.SetEnabled(false);
    EXPECT_FALSE(a.Execute());
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(a.isCheckable());
    // No separate call makes the action checkable first; SetChecked has to be enough for Checked
    // to report true.
    a.SetChecked(true);
    EXPECT_TRUE(a.Checked());
    EXPECT_EQ(list.Count(), 1u);
    // Qt's own tool tip falls back to the action's text, so a hint that was never set must read as
    // empty here and not as "x".
    EXPECT_EQ(list.Add("x").Hint(), "");
}

TEST(Menus, BuiltAtRunTime)
{
    TActionList list;
    TAction& a = list.Add(SJ("開く"));
    QMenu menu;
    AddItem(menu, a);
    AddSeparator(menu);
    bool clicked = false;
    QAction& own = AddItem(menu, SJ("コピー(&C)"), QKeySequence(QStringLiteral("Ctrl+C")), [&] { clicked = true; });
    QMenu& sub = AddSubMenu(menu, SJ("表示"));
    // The four are the shared action, the separator, the item made in place and the submenu, which
    // counts as one action of its parent.
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0], &a);
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    own.trigger();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(sub.title(), QString::fromUtf8("表示"));
    ClearMenu(menu);
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST(StatusPanels, FixedAndStretchingPanels)
{
    TStatusPanels bar;
    bar.AddPanel(120);
    bar.AddPanel(150);
    bar.AddPanel(TStatusPanels::kStretch);
    bar.AddPanel(100);
    bar.resize(800, 24);
    bar.show();
    QApplication::processEvents();
    bar.SetPanelText(2, SJ("http://example.jp/表"));
    // Only panels 0 to 3 exist: writing past them does nothing and reading past them gives an
    // empty string.
    bar.SetPanelText(9, "ignored");
    EXPECT_EQ(bar.PanelText(2), SJ("http://example.jp/表"));
    EXPECT_EQ(bar.PanelText(9), "");
    EXPECT_EQ(bar.PanelWidth(0), 120);
    EXPECT_EQ(bar.PanelWidth(3), 100);
    // The fixed panels take 120 + 150 + 100 = 370 of the 800 pixels, which leaves about 430 for
    // the stretching one; the loose bound allows for spacing and margins.
    EXPECT_GT(bar.PanelWidth(2), 300);
}

TEST(TabStrip, WrapsOntoRowsAndReportsPicks)
{
    TFlatTabStrip strip;
    for (int i = 0; i < 12; ++i)
        strip.AddTab(SJ("東京駅 上り ") + std::to_string(i));
    // The first tab added becomes current by itself.
    EXPECT_EQ(strip.CurrentIndex(), 0);
    strip.resize(2000, strip.heightForWidth(2000));
    strip.show();
    QApplication::processEvents();
    EXPECT_EQ(strip.RowCount(), 1);
    const int oneRow = strip.heightForWidth(2000);
    // At 300 pixels the twelve tabs need more than twice the height of one row, so the resize
    // below must lay out at least three rows.
    EXPECT_GT(strip.heightForWidth(300), oneRow * 2);
    strip.resize(300, strip.heightForWidth(300));
    QApplication::processEvents();
    EXPECT_GT(strip.RowCount(), 2);

    qttest::SaveShot(strip, QStringLiteral("tab-strip"));

    int picked = -1;
    strip.OnChange = [&](int i) { picked = i; };
    strip.Tab(5)->click();
    EXPECT_EQ(picked, 5);
    EXPECT_EQ(strip.CurrentIndex(), 5);
    // Reset to a value no tab has, so a callback from the next call would show.
    picked = -1;
    strip.SetCurrentIndex(2); // by program: no OnChange
    EXPECT_EQ(picked, -1);
    EXPECT_TRUE(strip.Tab(2)->isChecked());
    EXPECT_FALSE(strip.Tab(5)->isChecked());
    strip.Clear();
    EXPECT_EQ(strip.TabCount(), 0);
    // -1 stands for no current tab, which an emptied strip must report instead of keeping the old
    // 2.
    EXPECT_EQ(strip.CurrentIndex(), -1);
}

TEST(TabStrip, PageControlShowsTheActivePage)
{
    TPageControl pages;
    auto* a = std::make_unique<QWidget>().release(); // the page control takes it over
    auto* b = std::make_unique<QWidget>().release();
    pages.AddPage("A", a);
    pages.AddPage(SJ("抽出テキスト"), b);
    pages.SetActivePageIndex(1);
    EXPECT_EQ(pages.ActivePageIndex(), 1);
    EXPECT_EQ(pages.Page(1), b);
    pages.show();
    QApplication::processEvents();
    // isVisible is true only when the parents are shown as well, so it can be checked only after
    // pages.show().
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(pages.Strip().TabCaption(1), SJ("抽出テキスト"));
}
