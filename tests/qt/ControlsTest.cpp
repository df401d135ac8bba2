// The custom controls: value-edit typing and value rules, spin limits, the action
// list switch, edit-and-button layout, bevel and button labels, and their pictures.
#include "QtEnv.h"
#include "support/FakeUI.h"

#include "app/controls/BevLabel.h"
#include "app/controls/BtnLabel.h"
#include "app/controls/EditButton.h"
#include "app/controls/MActionList.h"
#include "app/controls/SpinBtns.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace app::controls;
using platform::SJ;

namespace vr = app::controls::valuerules;

// Each row gives the text before the key and the caret as an index into it. Usual leaves the key
// to the ordinary edit behaviour, Overwrite replaces the character after the caret, and Dropped
// ignores the key. The caret decides once the places are full: in 5:07 a digit before the colon is
// inserted, one after it overwrites, and one at the very end is dropped.
TEST(ValueRules, TypingTable)
{
    using T = vr::Typed;
    // point is the number of places allowed after the separator; time makes that separator a colon
    // instead of a point.
    struct Row {
        const char* text;
        size_t caret;
        char c;
        int point;
        bool time;
        T expected;
    } rows[] = {
        {"", 0, '5', 2, true, T::Usual},
        {"5", 1, ':', 2, true, T::Usual},
        {"5:", 2, '0', 2, true, T::Usual},
        {"5:0", 3, '7', 2, true, T::Usual},
        {"5:07", 4, '8', 2, true, T::Dropped},   // caret at the end, places full
        {"5:07", 3, '9', 2, true, T::Overwrite}, // caret before the 7
        {"5:07", 2, '1', 2, true, T::Overwrite}, // caret right after the colon
        {"5:07", 1, '1', 2, true, T::Usual},     // before the colon: inserted
        {"5:07", 0, '1', 2, true, T::Usual},
        {"5:07", 4, ':', 2, true, T::Dropped},   // one separator only
        {"5", 1, '.', 2, true, T::Dropped},      // the number separator in time mode
        {"12", 2, '.', 2, false, T::Usual},
        {"12", 2, ':', 2, false, T::Dropped},
        {"12.3", 4, '4', 2, false, T::Usual},
        {"12.34", 5, '5', 2, false, T::Dropped},
        {"12.34", 3, '5', 2, false, T::Overwrite},
        {"12", 2, 'a', 0, false, T::Dropped},
        {"12", 2, '-', 0, false, T::Dropped},
        {"12", 2, ' ', 0, false, T::Dropped},
        {"12", 2, '\x82', 0, false, T::Dropped}, // a Shift-JIS lead byte
        {"5:07", 4, vr::kBackspace, 2, true, T::Usual},
        {"5:07", 4, vr::kDelete, 2, true, T::Usual},
        {"1.", 2, '0', 0, false, T::Dropped},    // no decimals: nothing after the point
    };
    // The character is printed as a number because some rows use control keys or half of a
    // two-byte character, which would not be readable in a failure message.
    for (const auto& r : rows)
        EXPECT_EQ(vr::Classify(r.text, r.caret, r.c, r.point, r.time), r.expected)
            << r.text << " caret " << r.caret << " char " << int(r.c);
}

// The value is one whole number in the smallest unit: 5:07 is 5 * 60 + 7 = 307, and 12 with two
// decimals is 1200. Show turns it back into text, so both tables must keep the same unit.
TEST(ValueRules, ReadAndShow)
{
    // Characters that are not digits are skipped, so 1a2 reads as 12, and empty text reads as 0.
    // Results beyond 32 bits stop at 4294967295 instead of wrapping: 99999999 with two decimals
    // would be 9999999900. The same limit holds in time mode, where the minutes are multiplied by
    // 60.
    struct Read {
        const char* text;
        int point;
        bool time;
        uint32_t value;
    } reads[] = {
        {"5:07", 2, true, 307},      {"", 2, true, 0},         {":30", 2, true, 30},
        {"12", 2, false, 1200},      {"12.34", 2, false, 1234}, {"12.5", 2, false, 125},
        {"", 0, false, 0},           {"007", 0, false, 7},     {"4294967295", 0, false, 4294967295u},
        {"99999999999", 0, false, 4294967295u},                {"99999999", 2, false, 4294967295u},
        {"99999999:00", 2, true, 4294967295u},                 {"1a2", 0, false, 12},
    };
    for (const auto& r : reads)
        EXPECT_EQ(vr::Read(r.text, r.point, r.time), r.value) << r.text;
    // The places are padded with zeros and a leading zero is kept, so 5 with two decimals gives
    // 0.05 and 0 in time mode gives 0:00.
    struct Show {
        uint32_t value;
        int point;
        bool time;
        const char* text;
    } shows[] = {
        {307, 2, true, "5:07"}, {0, 2, true, "0:00"},   {5, 2, false, "0.05"}, {1234, 2, false, "12.34"},
        {100, 2, false, "1.00"}, {0, 2, false, "0.00"}, {42, 0, false, "42"},  {4294967295u, 0, false, "4294967295"},
    };
    for (const auto& s : shows)
        EXPECT_EQ(vr::Show(s.value, s.point, s.time), s.text) << s.value;
}

// Sends real key events to the control, so that the typing rules, the caret and the value are
// checked together.
TEST(ValueEditEx, TypingInTimeMode)
{
    TValueEditEx edit;
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    EXPECT_EQ(edit.width(), 40);
    edit.SetTimeEdit(true);
    EXPECT_EQ(edit.PointNum(), 2);
    // Emptied first, since text already in the box would take part in the typing rules and change
    // what the next keys do.
    edit.clear();
    qttest::Type(edit, QStringLiteral("5x:07"));
    EXPECT_EQ(edit.text(), QStringLiteral("5:07"));
    EXPECT_EQ(edit.Value(), 307u);
    qttest::Type(edit, QStringLiteral("8"));
    EXPECT_EQ(edit.text(), QStringLiteral("5:07"));
    // Caret 3 stands between the 0 and the 7. The 9 replaces the 7 and the caret moves past it, to
    // 4.
    edit.setCursorPosition(3);
    qttest::Type(edit, QStringLiteral("9"));
    EXPECT_EQ(edit.text(), QStringLiteral("5:09"));
    EXPECT_EQ(edit.cursorPosition(), 4);
    qttest::Type(edit, QStringLiteral("\b\b"));
    EXPECT_EQ(edit.text(), QStringLiteral("5:"));
    // Back to number mode: the value stays, shown with two decimals.
    edit.SetTimeEdit(false);
    // The remaining 5: reads as 5 * 60 = 300, and 300 with two decimals is 3.00.
    EXPECT_EQ(edit.text(), QStringLiteral("3.00"));
}

// Changing the number of decimals keeps the raw number and only rewrites the text, while setting
// text is read by the current number of decimals. The same 12 is therefore worth 12 before
// SetPointNum(2) and 1200 after it.
TEST(ValueEditEx, DecimalsKeepTheValue)
{
    TValueEditEx edit;
    edit.setText(QStringLiteral("12"));
    edit.SetPointNum(2);
    EXPECT_EQ(edit.text(), QStringLiteral("0.12"));
    EXPECT_EQ(edit.Value(), 12u);
    edit.setText(QStringLiteral("12"));
    EXPECT_EQ(edit.Value(), 1200u);
    // ShowValue takes the raw number, not the number as displayed: 5 means five hundredths here.
    edit.ShowValue(5);
    EXPECT_EQ(edit.text(), QStringLiteral("0.05"));
    edit.SetPointNum(0);
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
}

// Checks that the keys, the buttons, SetValue and text put in the box all act on one value, and
// that OnChange fires only when that value really changes.
TEST(ValueSpin, LimitsAndSteps)
{
    TValueSpin spin;
    EXPECT_EQ(spin.width(), spin.Edit().width() + TValueSpin::kUpDownWidth + 2);
    spin.SetMin(0);
    spin.SetMax(100);
    spin.SetIncrement(1);
    int changes = 0;
    spin.OnChange = [&](TValueSpin&) { ++changes; };
    EXPECT_EQ(spin.Value(), 0u);
    // The value already stands at the minimum. It is unsigned, so a step below 0 must be stopped
    // before the subtraction could wrap to a huge number.
    qttest::Key(spin, Qt::Key_Down);
    EXPECT_EQ(spin.Value(), 0u);
    spin.DownButton().click();
    EXPECT_EQ(spin.Value(), 0u);
    EXPECT_EQ(changes, 0);
    spin.SetValue(100);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(spin.Position(), 100);
    qttest::Key(spin, Qt::Key_Up);
    spin.UpButton().click();
    EXPECT_EQ(spin.Value(), 100u);
    // Setting the value it already has must not report a change.
    spin.SetValue(100);
    EXPECT_EQ(changes, 1);
    // The step starts from what was typed.
    spin.Edit().setText(QStringLiteral("50"));
    // Text set from code counts as a change too, not only typed keys.
    EXPECT_EQ(changes, 2);
    spin.DownButton().click();
    EXPECT_EQ(spin.Value(), 49u);
    spin.SetIncrement(30);
    spin.UpButton().click();
    EXPECT_EQ(spin.Value(), 79u);
    // 79 + 30 would be 109, so the step ends at the maximum of 100 rather than being refused.
    spin.UpButton().click();
    EXPECT_EQ(spin.Value(), 100u);
    // Up and Down typed into the edit box step as well.
    qttest::Key(spin.Edit(), Qt::Key_Down);
    // The arrow key moves by one, from 100 to 99, although the increment is still 30; the buttons
    // are what use the increment.
    EXPECT_EQ(spin.Value(), 99u);
    // A new limit pulls the current value in at once: 99 drops to 10, and the minimum of 20 set
    // afterwards lifts it to 20, even though the maximum was last set to 10.
    spin.SetMax(10);
    EXPECT_EQ(spin.Value(), 10u);
    spin.SetMin(20);
    EXPECT_EQ(spin.Value(), 20u);
    spin.SetEnabled(false);
    EXPECT_FALSE(spin.Edit().isEnabled());
    EXPECT_FALSE(spin.UpButton().isEnabled());
}

// The list's switch writes the state of the actions it holds at that moment. It does not remember
// which were disabled one by one, so switching it on enables b as well.
TEST(MActionList, OneSwitchForAll)
{
    TMActionList list;
    EXPECT_FALSE(list.Enabled());
    // These references are used after further Add calls, so growing the list must not move the
    // actions already in it.
    auto& a = list.Add("a");
    auto& b = list.Add("b");
    auto& c = list.Add("c");
    b.SetEnabled(false);
    list.SetEnabled(false);
    EXPECT_FALSE(a.Enabled() || b.Enabled() || c.Enabled());
    list.SetEnabled(true);
    EXPECT_TRUE(a.Enabled() && b.Enabled() && c.Enabled());
    c.SetEnabled(false);
    list.SetEnabled(false);
    // An action added while the list is off starts enabled and does not turn the list on, so the
    // list's state does not tell the state of each action.
    auto& later = list.Add("later");
    EXPECT_TRUE(later.Enabled());
    EXPECT_FALSE(list.Enabled());
}

// The button is a square as high as the control, here 24. The edit box is inset by the bevel width
// at its left, top and bottom, and its right side reaches the button or the control's edge.
TEST(EditButton, LayoutOnEitherSide)
{
    TEditButton eb;
    eb.show();
    eb.resize(200, 24);
    // Lets pending resize and layout events run before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(eb.Button().geometry(), QRect(176, 0, 24, 24));
    EXPECT_EQ(eb.Edit().geometry(), QRect(1, 1, 175, 22));
    eb.SetBtnAlignment(TButtonAlignment::baLeft);
    EXPECT_EQ(eb.Button().geometry(), QRect(0, 0, 24, 24));
    // The left edge is 24 + 1 = 25, which leaves 200 - 25 = 175. With a bevel of 3 it becomes 27,
    // with width 173 and height 24 - 6 = 18. Both setters lay out again at once, without the event
    // loop.
    EXPECT_EQ(eb.Edit().geometry(), QRect(25, 1, 175, 22));
    eb.SetBevelWidth(3);
    EXPECT_EQ(eb.Edit().geometry(), QRect(27, 3, 173, 18));
}

TEST(EditButton, DisabledEditWithValidButton)
{
    // Receives the text that the button copies, so the test can read it back.
    testsupport::FakeUI ui;
    TEditButton eb;
    eb.SetText(SJ("C:\\Velmuir\\時刻表.cfg"));
    eb.SetEnabled(false);
    EXPECT_FALSE(eb.Button().isEnabled());
    eb.SetValidButton(true);
    EXPECT_FALSE(eb.Edit().isEnabled());
    EXPECT_TRUE(eb.Button().isEnabled());
    // The control itself has to stay enabled: Qt disables every child of a disabled widget, which
    // would take the button with it.
    EXPECT_TRUE(eb.isEnabled());
    TEditButton* sender = nullptr;
    eb.OnBtnClick = [&](TEditButton& s) { sender = &s; };
    eb.Button().click();
    EXPECT_EQ(sender, &eb);
    EXPECT_EQ(ui.clipboard, SJ("C:\\Velmuir\\時刻表.cfg"));
    eb.SetAutoCopy(false);
    // Cleared so that the copy from the first click cannot be mistaken for a new one.
    ui.clipboard.clear();
    eb.Button().click();
    EXPECT_EQ(ui.clipboard, "");
}

// Only a different text sets the mark. QLineEdit::setText clears its own modified flag, so the
// control cannot simply pass the text on and keep this rule.
TEST(EditButton, SameTextKeepsTheModifiedMark)
{
    TEditButton eb;
    eb.SetText(SJ("設定"));
    EXPECT_TRUE(eb.Modified());
    eb.SetModified(false);
    eb.SetText(SJ("設定"));
    EXPECT_FALSE(eb.Modified());
    eb.SetText(SJ("設定2"));
    EXPECT_TRUE(eb.Modified());
    eb.SetTag(7);
    EXPECT_EQ(eb.Edit().property("Tag").toLongLong(), 7);
    EXPECT_EQ(eb.Button().property("Tag").toLongLong(), 7);
}

// The origin is the corner where the text starts, which turns with it: bottom right when reversed,
// bottom left when running up, top right when running down. The text is 30 long and 10 high, so
// centring adds (100 - 30) / 2 = 35 and (40 - 10) / 2 = 15.
TEST(CustmVCL, OneLineOrigins)
{
    const Box r{2, 3, 102, 43}; // 100 x 40
    struct Row {
        TTextRotate rotate;
        TAlignment align;
        TTextLayout layout;
        QPoint origin;
    } rows[] = {
        {TTextRotate::trNone, TAlignment::taLeftJustify, TTextLayout::tlTop, {2, 3}},
        {TTextRotate::trNone, TAlignment::taRightJustify, TTextLayout::tlBottom, {2 + 100 - 30, 3 + 40 - 10}},
        {TTextRotate::trNone, TAlignment::taCenter, TTextLayout::tlCenter, {2 + 35, 3 + 15}},
        {TTextRotate::trReverse, TAlignment::taLeftJustify, TTextLayout::tlTop, {102, 43}},
        {TTextRotate::trLeft, TAlignment::taLeftJustify, TTextLayout::tlTop, {2, 43}},
        {TTextRotate::trRight, TAlignment::taLeftJustify, TTextLayout::tlTop, {102, 3}},
    };
    for (const auto& row : rows) {
        // t is the box as the text sees it: after a quarter turn the text runs along the 40 pixel
        // side, so width and height change places.
        const bool swap = row.rotate == TTextRotate::trLeft || row.rotate == TTextRotate::trRight;
        const Box t{0, 0, swap ? 40 : 100, swap ? 100 : 40};
        EXPECT_EQ(OneLineOrigin(row.rotate, r, t, 30, 10, row.align, row.layout), row.origin)
            << int(row.rotate) << " " << int(row.align) << " " << int(row.layout);
    }
    // Angles are in tenths of a degree, counterclockwise: 900 is a quarter turn, with the text
    // running up.
    EXPECT_EQ(Escapement(TTextRotate::trLeft), 900);
    EXPECT_EQ(Escapement(TTextRotate::trRight), 2700);
}

namespace {

// The format has no transparency, so each pixel reads back as opaque and can be compared directly
// with QColor::rgb().
QImage Render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    return image;
}

// The bounding box of pixels of a colour.
QRect Ink(const QImage& image, QColor color)
{
    // Stays empty if no pixel matches. The match is exact, so blended pixels at smoothed glyph
    // edges are not counted.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color.rgb())
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

// SetDown moves the frame to the inner bevel and clears the outer one that was set before. The
// corner pixels prove the drawing: lowered has shadow at the top left and highlight at the bottom
// right, raised the reverse.
TEST(BevelLabel, DownMakesTheInnerBevel)
{
    TBevelLabel label;
    label.resize(60, 20);
    label.SetBevelOuter(TBevelCut::bvRaised);
    label.SetDown(true);
    EXPECT_EQ(label.BevelInner(), TBevelCut::bvLowered);
    EXPECT_EQ(label.BevelOuter(), TBevelCut::bvNone);
    const FrameColors colors = DesktopColors(label);
    QImage down = Render(label);
    EXPECT_EQ(down.pixel(0, 0), colors.shadow.rgb());
    EXPECT_EQ(down.pixel(59, 19), colors.highlight.rgb());
    label.SetDown(false);
    EXPECT_EQ(label.BevelInner(), TBevelCut::bvRaised);
    QImage up = Render(label);
    EXPECT_EQ(up.pixel(0, 0), colors.highlight.rgb());
    EXPECT_EQ(up.pixel(59, 19), colors.shadow.rgb());
}

TEST(BevelLabel, LeftRotatedTextRunsUpFromTheBottomLeft)
{
    TBevelLabel label;
    label.resize(40, 200);
    label.SetSingleLine(true);
    label.SetTextRotate(TTextRotate::trLeft);
    // Pure black on white without a bevel, so that the black pixels found are the caption's alone.
    label.SetColor(Qt::white);
    label.SetFontColor(Qt::black);
    label.SetBevelInner(TBevelCut::bvNone);
    label.SetCaption(SJ("上り方面"));
    const QRect ink = Ink(Render(label), Qt::black);
    // Stops the test here when nothing was drawn, as the bounds of an empty rectangle would say
    // nothing about the text.
    ASSERT_FALSE(ink.isEmpty());
    const QFontMetrics fm(label.font());
    EXPECT_LE(ink.right(), fm.height());              // in the left strip
    EXPECT_GE(ink.bottom(), 200 - fm.height());       // starting at the bottom
    EXPECT_GT(ink.height(), ink.width());             // running upward
    EXPECT_GE(ink.top(), 200 - fm.horizontalAdvance(platform::qt::ToQ(SJ("上り方面"))) - 2);
}

TEST(BevelLabel, NewlinesBreakTheCaption)
{
    TBevelLabel label;
    // The caption holds a backslash and the letter n, not a line break. Only with Newlines on does
    // that pair become a carriage return and line feed.
    label.SetCaption("a\\nb");
    EXPECT_EQ(label.DrawnText(), QStringLiteral("a\\nb"));
    label.SetNewlines(true);
    EXPECT_EQ(label.DrawnText(), QStringLiteral("a\r\nb"));
}

// A click needs a left press and a release with the pointer never having left in between. Leaving
// ends the press for good, so releasing inside again does not click.
TEST(ButtonLabel, DragOutReleasesWithoutClick)
{
    TButtonLabel b;
    EXPECT_EQ(b.size(), QSize(185, 41));
    b.SetCaption(SJ("テンプレート変数"));
    int clicks = 0;
    b.OnClick = [&](TButtonLabel&) { ++clicks; };
    const QPoint rest = b.CaptionOrigin();
    qttest::MousePress(b, {10, 10});
    EXPECT_TRUE(b.Pressed());
    EXPECT_EQ(b.CaptionOrigin(), rest + QPoint(2, 2));
    qttest::MouseMove(b, {100, 30});
    EXPECT_TRUE(b.Pressed());
    // One pixel left of the label is already outside; the caption returns to its resting place at
    // once, not at the release.
    qttest::MouseMove(b, {-1, 10});
    EXPECT_FALSE(b.Pressed());
    EXPECT_EQ(b.CaptionOrigin(), rest);
    qttest::MouseRelease(b, {10, 10});
    EXPECT_EQ(clicks, 0);

    qttest::MousePress(b, {10, 10});
    qttest::MouseMove(b, {186, 10});
    EXPECT_FALSE(b.Pressed());
    qttest::MouseRelease(b, {186, 10});

    qttest::MousePress(b, {10, 10});
    qttest::MouseRelease(b, {20, 20});
    EXPECT_EQ(clicks, 1);
    qttest::MousePress(b, {10, 10}, Qt::RightButton);
    EXPECT_FALSE(b.Pressed());
    // Enter and space click once each and the x does nothing, which takes the count from 1 to 3.
    qttest::Type(b, QStringLiteral("\r x"));
    EXPECT_EQ(clicks, 3);
}

// Draws the controls together and singly for the saved pictures. The host owns the controls made
// with new and deletes them when it goes out of scope.
TEST(Controls, Screenshots)
{
    QWidget host;
    host.resize(420, 300);
    host.setAutoFillBackground(true);

    auto* bevel = new TBevelLabel(&host);
    bevel->setGeometry(10, 10, 250, 60);
    bevel->SetBevelOuter(TBevelCut::bvLowered);
    bevel->SetBevelInner(TBevelCut::bvNone);
    bevel->SetTextBorder(4);
    bevel->SetWordWrap(true);
    bevel->SetNewlines(true);
    bevel->SetCaption(SJ("時刻表サイトのページから時刻表を作ります。\\n東京駅 上り 平日ダイヤ"));

    auto* rotated = new TBevelLabel(&host);
    rotated->setGeometry(270, 10, 30, 150);
    rotated->SetSingleLine(true);
    rotated->SetTextRotate(TTextRotate::trLeft);
    rotated->SetCaption(SJ("上り方面・快速"));

    auto* reversed = new TBevelLabel(&host);
    reversed->setGeometry(310, 10, 100, 30);
    reversed->SetSingleLine(true);
    reversed->SetTextRotate(TTextRotate::trReverse);
    reversed->SetCaption(SJ("逆さ文字"));

    auto* button = new TButtonLabel(&host);
    button->move(10, 80);
    button->SetBevelOuter(TBevelCut::bvRaised);
    button->SetAlignment(TAlignment::taCenter);
    button->SetLayout(TTextLayout::tlCenter);
    button->SetCaption(SJ("テンプレート変数を表示"));

    auto* edit = new TEditButton(&host);
    edit->setGeometry(10, 140, 250, 24);
    edit->SetText(SJ("C:\\時刻表\\Velmuir.cfg"));

    auto* spin = new TValueSpin(&host);
    spin->move(10, 180);
    spin->SetValue(30);

    auto* time = new TValueSpin(&host);
    time->setGeometry(80, 180, 80, time->height());
    // Time mode is set before the value, so 307 is shown as 5:07.
    time->SetTimeEdit(true);
    time->SetValue(307);

    host.show();
    QApplication::processEvents();
    qttest::SaveShot(host, QStringLiteral("controls"));
    qttest::SaveShot(*bevel, QStringLiteral("bevel-label"));
    qttest::SaveShot(*rotated, QStringLiteral("bevel-label-left"));
    qttest::SaveShot(*button, QStringLiteral("button-label"));
    qttest::SaveShot(*edit, QStringLiteral("edit-button"));
    qttest::SaveShot(*time, QStringLiteral("value-spin"));
    EXPECT_EQ(time->Edit().text(), QStringLiteral("5:07"));
}
