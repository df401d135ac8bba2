// The HTTP information window: filling, search without wrap-around, F3, the Alt
// keys, saving as Shift-JIS with CR LF, hiding on close, and its picture.
#include "QtEnv.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include "app/forms/DataForm.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TabStrip.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <gtest/gtest.h>

using app::TDataDispForm;
using platform::SJ;

namespace {

// PageFetched puts this row of 40 hyphens, on a line of its own, before each plain text on the raw
// text page, so the tests build their expected strings with it.
const std::string kRule(40, '-');

// The converted text of a station, with a word that occurs twice.
std::string Converted()
{
    // The text ends with CR LF, so a test that compares a copy with it also checks that the last
    // line end survives.
    return SJ("[駅名]東京\r\n[方面]上り 平日\r\n06: 05 快速 32\r\n07: 10 快速 45\r\n");
}

// Both values count characters of the Qt document, where a line break is one character and a kanji
// is one too. They are not byte offsets into the Shift-JIS text.
struct Selection {
    int start, length;
};

// The start is the smaller end whichever way the selection was made. Without a selection the
// length is 0 and the start is the caret position.
Selection Selected(const QPlainTextEdit& box)
{
    const QTextCursor c = box.textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

} // namespace

TEST(DataForm, CreatedOnTheConvertedTextPage)
{
    TDataDispForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("HTTP Info"));
    ASSERT_EQ(form.DumpPage->PageCount(), 4);
    EXPECT_EQ(form.DumpPage->ActivePageIndex(), TDataDispForm::TabSheet1);
    const char* captions[] = {"HTML", "抽出テキスト", "HTTPヘッダ", "MzConvText"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.DumpPage->Strip().TabCaption(i), SJ(captions[i]));
    EXPECT_EQ(TDataDispForm::TextOf(*form.HeaderText), "HeaderText");
    EXPECT_EQ(form.SearchText(), "");
    EXPECT_TRUE(form.HTMLText->isReadOnly() && form.OutputData->isReadOnly());
    // ClickFocus means the box takes the focus from a mouse click but is skipped by the Tab key.
    EXPECT_EQ(form.HTMLRawText->focusPolicy(), Qt::ClickFocus);
    ASSERT_EQ(form.PopupMenu1->actions().size(), 6);
    EXPECT_EQ(form.SaveAs1->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

TEST(DataForm, TwoPagesKeepBothPlainTexts)
{
    TDataDispForm form;
    // The arguments are the HTML, the plain text and the header. The HTML and the header of a
    // second page replace the first ones, while the plain text is appended.
    form.PageFetched(SJ("<html>一</html>"), SJ("一つ目\r\nの本文"), "HTTP/1.0 200 OK\r\nA: 1");
    form.PageFetched(SJ("<html>二</html>"), SJ("二つ目"), "HTTP/1.0 200 OK\r\nB: 2");
    EXPECT_EQ(TDataDispForm::TextOf(*form.HTMLText), SJ("<html>二</html>"));
    // Each plain text is preceded by CR LF, the rule and CR LF, the first one included. That is
    // why the box starts with an empty line.
    EXPECT_EQ(TDataDispForm::TextOf(*form.HTMLRawText),
              "\r\n" + kRule + "\r\n" + SJ("一つ目\r\nの本文") + "\r\n" + kRule + "\r\n" + SJ("二つ目"));
    EXPECT_EQ(TDataDispForm::TextOf(*form.HeaderText), "HTTP/1.0 200 OK\r\nB: 2");
    // Clearing drops the collected plain texts, so the next page again starts the box with a
    // single rule.
    form.ClearRawText();
    form.PageFetched("", SJ("三"), "");
    EXPECT_EQ(TDataDispForm::TextOf(*form.HTMLRawText), "\r\n" + kRule + "\r\n" + SJ("三"));
}

TEST(DataForm, SearchTwiceThenNothingMore)
{
    testsupport::FakeUI ui;
    TDataDispForm form;
    form.SetOutputData(Converted());
    // The answer has to be queued before Find1Click, which asks for the word and searches for it
    // before it returns.
    ui.inputAnswers.push_back({true, SJ("快速")});
    form.Find1Click();
    EXPECT_EQ(form.SearchText(), SJ("快速"));
    // The expected positions come from the box's own text, because CR LF counts as one character
    // there. The first line takes 7 characters and the second 10, and "06: 05 " adds 7, so the
    // first match is at 24. The second is at 37.
    const QString text = form.OutputData->toPlainText();
    const int first = static_cast<int>(text.indexOf(QStringLiteral("快速")));
    const int second = static_cast<int>(text.indexOf(QStringLiteral("快速"), first + 1));
    EXPECT_EQ(Selected(*form.OutputData).start, first);
    EXPECT_EQ(Selected(*form.OutputData).length, 2);
    form.FindNext();
    EXPECT_EQ(Selected(*form.OutputData).start, second);
    form.FindNext(); // no wrap-around: the selection stays
    EXPECT_EQ(Selected(*form.OutputData).start, second);
    EXPECT_EQ(Selected(*form.OutputData).length, 2);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(DataForm, SearchIsCaseSensitiveAndStartsAfterTheSelection)
{
    testsupport::FakeUI ui;
    TDataDispForm form;
    form.SetOutputData("abc ABC abc");
    ui.inputAnswers.push_back({true, "ABC"});
    form.Find1Click();
    // The lower-case "abc" at position 0 is passed over, and the match is the word at 4.
    EXPECT_EQ(Selected(*form.OutputData).start, 4);
    QTextCursor c = form.OutputData->textCursor();
    // Position 5 lies inside "ABC" and leaves "BC abc" to search. A search that ignored case would
    // find the word at 8. A failed search leaves the caret where it was, with nothing selected.
    c.setPosition(5);
    form.OutputData->setTextCursor(c);
    form.FindNext();
    EXPECT_EQ(Selected(*form.OutputData).start, 5); // nothing found after position 5
    EXPECT_EQ(Selected(*form.OutputData).length, 0);
}

TEST(DataForm, ShiftJisTrailBytesNeverStartAMatch)
{
    testsupport::FakeUI ui;
    TDataDispForm form;
    // 表 is 95 5C and ソ 83 5C: a search for "\" must not land inside them.
    form.SetOutputData(SJ("表ソ\\x"));
    ui.inputAnswers.push_back({true, "\\"});
    form.Find1Click();
    // The two kanji and kana characters are positions 0 and 1, so the real backslash is at 2. A
    // byte search would have stopped at the second byte of the text.
    EXPECT_EQ(Selected(*form.OutputData).start, 2);
    EXPECT_EQ(Selected(*form.OutputData).length, 1);
}

TEST(DataForm, F3OpensTheSearchOrFindsNext)
{
    testsupport::FakeUI ui;
    TDataDispForm form;
    form.SetOutputData(Converted());
    // F3 on another page does nothing.
    form.DumpPage->SetActivePageIndex(TDataDispForm::DumpHTML);
    // The key still goes to OutputData, so what makes F3 do nothing here is the active page and
    // not the box that receives the key.
    qttest::Key(*form.OutputData, Qt::Key_F3);
    EXPECT_TRUE(ui.shown.empty());
    form.DumpPage->SetActivePageIndex(TDataDispForm::TabSheet1);
    // No search text: F3 opens the search box; cancelling clears the text.
    qttest::Key(*form.OutputData, Qt::Key_F3);
    // No answer is queued at this point, so the fake box counts as cancelled. The list ui.shown
    // grows by one entry for each box, and the sizes below tell whether F3 opened one.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0], "input:" + SJ("文字列検索") + "|" + SJ("検索:"));
    EXPECT_EQ(form.SearchText(), "");
    ui.inputAnswers.push_back({true, SJ("快速")});
    qttest::Key(*form.OutputData, Qt::Key_F3);
    EXPECT_EQ(ui.shown.size(), 2u);
    const int first = Selected(*form.OutputData).start;
    // The caret was at 0 before the search, so a start above 0 shows that the box's answer was
    // searched for at once.
    EXPECT_GT(first, 0);
    qttest::Key(*form.OutputData, Qt::Key_F3); // with a search text: the next one, no box
    EXPECT_EQ(ui.shown.size(), 2u);
    EXPECT_GT(Selected(*form.OutputData).start, first);
    // Cancelled with a text set: the next F3 opens the box again.
    form.Find1Click();
    EXPECT_EQ(form.SearchText(), "");
    qttest::Key(*form.OutputData, Qt::Key_F3);
    // The third box was the one cancelled through Find1Click, and the fourth is opened by this key
    // because cancelling emptied the search text.
    EXPECT_EQ(ui.shown.size(), 4u);
}

TEST(DataForm, AltKeysSelectAndCopyTheirBox)
{
    testsupport::FakeUI ui;
    TDataDispForm form;
    form.PageFetched(SJ("<p>表示</p>\r\n<p>二行</p>"), "", "");
    qttest::Key(*form.HTMLText, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(Selected(*form.HTMLText).length, form.HTMLText->toPlainText().size());
    qttest::Key(*form.HTMLText, Qt::Key_C, Qt::AltModifier);
    // The document keeps a line break as one character, and copying turns it back into CR LF and
    // the text into Shift-JIS.
    EXPECT_EQ(ui.clipboard, SJ("<p>表示</p>\r\n<p>二行</p>"));
    // Alt with Shift is not the Alt key alone.
    ui.clipboard.clear();
    qttest::Key(*form.HTMLText, Qt::Key_C, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.clipboard, "");
    form.SetOutputData(Converted());
    // The menu handlers are called directly, without a key or a focused box. They must reach the
    // converted text and not the HTML box used above.
    form.N1Click();
    form.Copy1Click();
    EXPECT_EQ(ui.clipboard, Converted());
}

TEST(DataForm, SavedAsShiftJisWithCrLf)
{
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    TDataDispForm form;
    // The text mixes a lone LF with CR LF, has an empty line and lacks a line end after its last
    // line. Saving must write CR LF for each break, keep the empty line and end the last line.
    form.SetOutputData(SJ("[駅名]東京\n[方面]上り\r\n06: 05\r\n\r\n表ソ"));
    const std::string expected = SJ("[駅名]東京\r\n[方面]上り\r\n06: 05\r\n\r\n表ソ\r\n");
    struct Row {
        const char* chosen;
        const char* written;
    } rows[] = {
        {"時刻.txt", "時刻.txt"}, {"時刻", "時刻.txt"}, {"data.csv", "data.csv"},
        // The extension is looked for in the last name part, the trail byte 5C of
        // ソ and 表 being no separator.
        {"times.ソ", "times.ソ"}, {"v1.表", "v1.表"}, {"時刻ソ", "時刻ソ.txt"},
    };
    // A name without an extension gets ".txt", and one that has an extension is kept. If the trail
    // byte of "times.ソ" were read as a folder separator, the extension would be lost.
    for (const auto& r : rows) {
        ui.saveAnswers.push_back({true, dir.Sjis(r.chosen)});
        form.SaveAs1Click();
        EXPECT_EQ(dir.Read(r.written), expected) << r.chosen;
    }
    // An existing file is replaced.
    dir.Write("old.txt", "older and longer text");
    ui.saveAnswers.push_back({true, dir.Sjis("old.txt")});
    form.SetOutputData("x");
    // The new text takes 3 bytes and the old one 21, so a file that was overwritten but not
    // shortened would show the old tail.
    form.SaveAs1Click();
    EXPECT_EQ(dir.Read("old.txt"), "x\r\n");
    // Cancelled: nothing written; an empty text writes an empty file.
    form.SaveAs1Click();
    form.ClearOutputData();
    ui.saveAnswers.push_back({true, dir.Sjis("empty.txt")});
    form.SaveAs1Click();
    // The line end added after the last line applies only when there is text, so an empty text
    // gives no CR LF.
    EXPECT_EQ(dir.Read("empty.txt"), "");
    EXPECT_TRUE(ui.messages.empty());
}

TEST(DataForm, SaveFailureIsReported)
{
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    TDataDispForm form;
    form.SetOutputData("x");
    ui.saveAnswers.push_back({true, dir.Sjis("no-such-folder/a.txt")});
    form.SaveAs1Click();
    // The first entry is the save dialog and the second is the error message, which has to name
    // the path that could not be written.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_NE(ui.shown[1].find("no-such-folder"), std::string::npos);
}

TEST(DataForm, ClosingHidesAndKeepsTheTexts)
{
    TDataDispForm form;
    form.PageFetched(SJ("<html>頁</html>"), SJ("本文"), "H: 1");
    form.SetOutputData(Converted());
    form.ShowPage(TDataDispForm::DumpRawText);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.DumpPage->ActivePageIndex(), TDataDispForm::DumpRawText);
    // The form is a local variable, so close may only hide it. If it were deleted on closing, the
    // checks below would read a dead object and the scope would destroy it again.
    form.close();
    EXPECT_FALSE(form.isVisible());
    form.ShowPage(TDataDispForm::TabSheet1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(TDataDispForm::TextOf(*form.HTMLText), SJ("<html>頁</html>"));
    EXPECT_EQ(TDataDispForm::TextOf(*form.HeaderText), "H: 1");
    EXPECT_EQ(TDataDispForm::TextOf(*form.OutputData), Converted());
}

TEST(DataForm, Screenshots)
{
    TDataDispForm form;
    form.resize(560, 360);
    form.PageFetched(SJ("<html><head><title>東京駅 時刻表</title></head>\r\n<body>上り 平日</body></html>"),
                     SJ("東京駅 時刻表\r\n上り 平日ダイヤ\r\n06時 05 32 快速"), "HTTP/1.0 200 OK\r\nContent-Type: text/html");
    form.SetOutputData(Converted());
    form.ShowPage(TDataDispForm::TabSheet1);
    // The first call sets anchor and caret at 3, and the second moves only the caret to 5. This
    // selects the two characters "]東" of the first line, so that the picture shows a selection.
    QTextCursor c(form.OutputData->document());
    c.setPosition(3);
    c.setPosition(5, QTextCursor::KeepAnchor);
    form.OutputData->setTextCursor(c);
    // Waiting layout and paint events are handled before the picture is taken.
    QApplication::processEvents();
    qttest::SaveShot(form, QStringLiteral("http-info-converted"));
    form.ShowPage(TDataDispForm::DumpRawText);
    QApplication::processEvents();
    qttest::SaveShot(form, QStringLiteral("http-info-raw-text"));
}
