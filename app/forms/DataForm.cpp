// The HTTP information window.
#include "app/forms/DataForm.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TabStrip.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace app {

using platform::SJ;
using platform::qt::FromQ;
using platform::qt::MakeChild;
using platform::qt::ToQ;

namespace {

constexpr QSize kInitialSize{560, 420};
constexpr int kDumpFontPixels = 13;
constexpr int kOutputFontPixels = 19;
const QColor kHTMLBackground(221, 221, 238);
const QColor kRawTextBackground(238, 221, 221);
constexpr const char* kSaveFilter = "テキストファイル(*.txt)|*.txt|CSVファイル(*.csv)|*.csv|全て(*.*)|*.*";
constexpr const char* kDefaultExt = ".txt";

// Text for a widget: CR LF and lone CR become the widget's line break.
QString WidgetText(std::string_view sjis)
{
    // CR LF pairs go first. Were lone CRs replaced first, "a\r\nb" would become "a\n\nb" and show
    // an empty line between the two.
    QString text = ToQ(sjis);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Widget text back to Shift-JIS with CR LF line ends.
std::string ProgramText(QString text)
{
    // selectedText() marks line ends with the paragraph separator, while toPlainText() gives "\n".
    // Both are brought to "\n" before the final step adds the CR. The text must hold no CR of its
    // own, or "\r\n" would come out as "\r\r\n"; WidgetText has taken them out of what the boxes
    // are given.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return FromQ(text);
}

QFont FixedJapaneseFont(int pixels)
{
    // The style hint and the fixed pitch steer Qt to a monospaced substitute when this family is
    // not installed, so columns still line up.
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixels);
    return font;
}

QPlainTextEdit* MakeBox(QWidget* parent)
{
    auto* box = MakeChild<QPlainTextEdit>(parent);
    // setReadOnly resets the text interaction flags, so the flags below are set after it; in the
    // other order selection by keyboard could be lost.
    box->setReadOnly(true);
    box->setUndoRedoEnabled(false);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box;
}

void SetBackground(QPlainTextEdit& box, const QColor& color)
{
    // The palette is copied and only Base, the colour behind the text, is changed, so the text and
    // selection colours stay as they were.
    QPalette pal = box.palette();
    pal.setColor(QPalette::Base, color);
    box.setPalette(pal);
}

// A page holding one text box that fills it.
QWidget* PageOf(QPlainTextEdit* box)
{
    auto page = std::make_unique<QWidget>();
    auto* layout = MakeChild<QVBoxLayout>(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The box was made as a child of the form and moves to the page here, so from now on it is
    // destroyed with the page.
    box->setParent(page.get());
    layout->addWidget(box);
    return page.release(); // the page control takes it over
}

// Whether the last name part of a Shift-JIS path has a dot, double-byte characters
// stepped over (the trail byte of ソ is no separator).
bool HasExtension(std::string_view path)
{
    // A separator clears what was seen before it, so only the last name part counts. For
    // "a.b\list" the dot sets the flag, the backslash clears it, and the result is false. A dot at
    // the start or end of the name also counts as an extension.
    bool dot = false;
    // The step is the length of the whole character, which keeps trail bytes from being compared.
    // It has to be at least 1 for the loop to end.
    for (size_t i = 0; i < path.size(); i += platform::MbCharLen(path, i)) {
        if (path[i] == '\\' || path[i] == '/') dot = false;
        else if (path[i] == '.') dot = true;
    }
    return dot;
}

} // namespace

TDataDispForm::TDataDispForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("HTTP Info"));
    resize(kInitialSize);

    DumpPage = MakeChild<platform::qt::TPageControl>(this);
    auto* layout = MakeChild<QVBoxLayout>(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DumpPage);

    HTMLText = MakeBox(this);
    HTMLText->setFont(FixedJapaneseFont(kDumpFontPixels));
    SetBackground(*HTMLText, kHTMLBackground);
    HTMLRawText = MakeBox(this);
    HTMLRawText->setFont(FixedJapaneseFont(kDumpFontPixels));
    SetBackground(*HTMLRawText, kRawTextBackground);
    // Focus comes to this box by a click only; the Tab key passes over it.
    HTMLRawText->setFocusPolicy(Qt::ClickFocus);
    HeaderText = MakeBox(this);
    HeaderText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    HeaderText->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HeaderText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HeaderText->setPlainText(QStringLiteral("HeaderText"));
    OutputData = MakeBox(this);
    OutputData->setFont(FixedJapaneseFont(kOutputFontPixels));

    // The order of these four calls gives the pages their indexes and must match the Page enum,
    // since ShowPage and the F3 test go by number.
    DumpPage->AddPage(SJ("HTML"), PageOf(HTMLText));
    DumpPage->AddPage(SJ("抽出テキスト"), PageOf(HTMLRawText));
    DumpPage->AddPage(SJ("HTTPヘッダ"), PageOf(HeaderText));
    DumpPage->AddPage(SJ("MzConvText"), PageOf(OutputData));

    PopupMenu1 = MakeChild<QMenu>(this);
    // Makes one menu entry and also adds it to OutputData. With the widget context a shortcut
    // applies only where a widget holding the action has the focus, so Ctrl+F in another box does
    // not search the converted text.
    auto item = [this](const char* caption, QKeySequence key, void (TDataDispForm::*handler)()) {
        QAction* action = PopupMenu1->addAction(QString::fromUtf8(caption));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        OutputData->addAction(action);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    N1 = item("全て選択", QKeySequence(Qt::CTRL | Qt::Key_A), &TDataDispForm::N1Click);
    Copy1 = item("コピー(&C)", QKeySequence(Qt::CTRL | Qt::Key_C), &TDataDispForm::Copy1Click);
    PopupMenu1->addSeparator();
    Find1 = item("検索(&F)...", QKeySequence(Qt::CTRL | Qt::Key_F), &TDataDispForm::Find1Click);
    PopupMenu1->addSeparator();
    SaveAs1 = item("名前を付けて保存", QKeySequence(Qt::CTRL | Qt::Key_S), &TDataDispForm::SaveAs1Click);
    OutputData->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the menu position in its viewport's coordinates, so the viewport does
    // the mapping to the screen.
    connect(OutputData, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(OutputData->viewport()->mapToGlobal(at)); });

    // All four boxes send their key presses through eventFilter, which is how Alt+A and Alt+C work
    // on each page.
    for (QPlainTextEdit* box : {HTMLText, HTMLRawText, HeaderText, OutputData})
        box->installEventFilter(this);
    DumpPage->SetActivePageIndex(TabSheet1);
    FormCreate();
}

void TDataDispForm::FormCreate() { searchText_.clear(); }

void TDataDispForm::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window; its texts stay.
    hide();
    event->accept();
}

std::string TDataDispForm::TextOf(const QPlainTextEdit& box) { return ProgramText(box.toPlainText()); }

void TDataDispForm::SetTextOf(QPlainTextEdit& box, std::string_view sjis) { box.setPlainText(WidgetText(sjis)); }

// Inserts through a cursor of its own, so a selection the user has made in the box is not replaced
// by the new text.
void TDataDispForm::AppendTo(QPlainTextEdit& box, std::string_view sjis)
{
    QTextCursor end(box.document());
    end.movePosition(QTextCursor::End);
    end.insertText(WidgetText(sjis));
}

// The document and the headers replace those of the page before, while the plain text piles up
// until ClearRawText. The rule line is put before the first text too, so after a clear the box
// starts with an empty line and the rule.
void TDataDispForm::PageFetched(std::string_view document, std::string_view plainText, std::string_view headers)
{
    SetTextOf(*HTMLText, document);
    AppendTo(*HTMLRawText, "\r\n" + std::string(kRuleLength, '-') + "\r\n" + std::string(plainText));
    SetTextOf(*HeaderText, headers);
}

void TDataDispForm::ClearRawText() { HTMLRawText->clear(); }

void TDataDispForm::ClearOutputData() { OutputData->clear(); }

void TDataDispForm::SetOutputData(std::string_view sjis) { SetTextOf(*OutputData, sjis); }

void TDataDispForm::ShowPage(int index)
{
    DumpPage->SetActivePageIndex(index);
    show();
    raise();
    activateWindow();
}

void TDataDispForm::N1Click() { OutputData->selectAll(); }

// The selection comes with paragraph separators for line ends; ProgramText turns them into CR LF
// for the clipboard.
void TDataDispForm::Copy1Click() { platform::UI().SetClipboardText(ProgramText(OutputData->textCursor().selectedText())); }

// The dialog starts with the last search text. Accepting stores the new text and searches at once;
// cancelling forgets it, so the next F3 asks again instead of repeating a search.
void TDataDispForm::Find1Click()
{
    std::string text = searchText_;
    if (platform::UI().InputQuery(SJ("文字列検索"), SJ("検索:"), text)) {
        searchText_ = text;
        FindNext();
    } else {
        searchText_.clear();
    }
}

// Searches from the end of the selection, so a repeat does not find the same place again. With
// "abc" in "abcabc", the first call selects 0 to 3, the second 3 to 6, and a third finds nothing
// and leaves the selection alone.
void TDataDispForm::FindNext()
{
    if (searchText_.empty())
        return;
    const QTextCursor selection = OutputData->textCursor();
    const QString text = OutputData->toPlainText();
    const qsizetype at = text.indexOf(WidgetText(searchText_), selection.selectionEnd(), Qt::CaseSensitive);
    if (at < 0)
        return;
    QTextCursor found(OutputData->document());
    found.setPosition(static_cast<int>(at));
    // The length is that of the converted widget text, not of the Shift-JIS string: a kanji is two
    // bytes there but one position here. KeepAnchor stretches the cursor from the start into a
    // selection.
    found.setPosition(static_cast<int>(at + WidgetText(searchText_).size()), QTextCursor::KeepAnchor);
    OutputData->setTextCursor(found);
    OutputData->ensureCursorVisible();
}

void TDataDispForm::SaveAs1Click()
{
    std::string path;
    if (!platform::UI().SaveDialog(SJ("名前を付けて保存"), SJ(kSaveFilter), {}, {}, path) || path.empty())
        return;
    if (!HasExtension(path))
        path += kDefaultExt;
    // The lines of the text, each ended by CR LF, in Shift-JIS.
    QString text = OutputData->toPlainText();
    std::string bytes;
    // Text "a\nb" gets a closing line break and is written as "a\r\nb\r\n". An empty box gives an
    // empty file, not a lone line end.
    if (!text.isEmpty()) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        bytes = ProgramText(text);
    }
    if (!platform::WriteFileAtomic(path, bytes))
        platform::UI().MessageDlg(SJ("ファイルを保存できませんでした: ") + path, platform::DlgType::Error,
                                  platform::DlgButton::OK);
}

// Serves all four boxes. Alt+A and Alt+C act on the box that got the key, and only with Alt as the
// sole modifier. F3 works only while the converted text is the active page, asking for a text
// first if none is stored. True tells eventFilter to swallow the key, false lets the box handle
// it.
bool TDataDispForm::OutputDataKeyDown(QPlainTextEdit& box, const QKeyEvent& key)
{
    if (key.modifiers() == Qt::AltModifier && (key.key() == Qt::Key_A || key.key() == Qt::Key_C)) {
        if (key.key() == Qt::Key_A)
            box.selectAll();
        else
            platform::UI().SetClipboardText(ProgramText(box.textCursor().selectedText()));
        return true;
    }
    if (key.key() == Qt::Key_F3 && DumpPage->ActivePageIndex() == TabSheet1) {
        if (searchText_.empty())
            Find1Click();
        else
            FindNext();
        return true;
    }
    return false;
}

bool TDataDispForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        if (auto* box = qobject_cast<QPlainTextEdit*>(watched))
            return OutputDataKeyDown(*box, static_cast<const QKeyEvent&>(*event));
    return QWidget::eventFilter(watched, event);
}

} // namespace app
