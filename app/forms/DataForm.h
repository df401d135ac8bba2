// The HTTP information window: the last page's HTML, the text extracted from the
// run's pages, the response headers and the converted timetable text, with search,
// copy and save on the converted text.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>

class QAction;
class QMenu;
class QPlainTextEdit;

namespace platform::qt {
class TPageControl;
}

namespace app {

class TDataDispForm : public QWidget {
    Q_OBJECT
public:
    // The pages, in tab order.
    enum Page : int { DumpHTML = 0, DumpRawText = 1, HeaderInfo = 2, TabSheet1 = 3 };
    // The line between two pages' texts in "抽出テキスト".
    static constexpr int kRuleLength = 40;

    explicit TDataDispForm(QWidget* parent = nullptr);

    platform::qt::TPageControl* DumpPage;
    QPlainTextEdit* HTMLText;
    QPlainTextEdit* HTMLRawText;
    QPlainTextEdit* HeaderText;
    QPlainTextEdit* OutputData;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* Copy1;
    QAction* Find1;
    QAction* SaveAs1;

    // A page was fetched: its document, its plain text (added behind a rule line)
    // and the response headers.
    void PageFetched(std::string_view document, std::string_view plainText, std::string_view headers);
    void ClearRawText();
    void ClearOutputData();
    void SetOutputData(std::string_view sjis);
    // Makes a page active and shows the window, brought up when already shown.
    void ShowPage(int index);

    // A text box's text in Shift-JIS, lines joined by CR LF.
    static std::string TextOf(const QPlainTextEdit& box);
    static void SetTextOf(QPlainTextEdit& box, std::string_view sjis);
    // Adds text at the end of a box without setting the whole text again.
    static void AppendTo(QPlainTextEdit& box, std::string_view sjis);

    const std::string& SearchText() const { return searchText_; }

    void N1Click();
    void Copy1Click();
    void Find1Click();
    void SaveAs1Click();
    // Selects the next occurrence of the search text after the selection; no wrap.
    void FindNext();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    bool OutputDataKeyDown(QPlainTextEdit& box, const QKeyEvent& key);

    std::string searchText_;
};

} // namespace app
