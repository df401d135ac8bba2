// DebugMain: TDebugForm, the script debugger's widgets over TDebugCore
// (app/DebugCore.h): the tool bars, the debug panel with the code, stack and register
// lists, the source editor with its breakpoint margin, the tab pane, the status bar
// and the value window. Every command and widget event goes to the core; what the
// core asks of the window (TDebugView) it does with the widgets. Splitters and layouts
// keep the status bar's third panel, the symbol button and the panel's button where
// the window's resizing rules put them.
#pragma once

#include "app/DebugCore.h"
#include "app/DebugView.h"
#include "app/controls/HtmlHelp.h"

#include <QWidget>

#include <array>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace mainwin {
class TMainCore;
}
namespace platform::qt {
class TAction;
class TStatusPanels;
} // namespace platform::qt
namespace app {
class TDataDispForm;
}
namespace app::controls {
class TButtonLabel;
}

namespace app::forms {

class TVarDisp;
class TCodeListModel;
class TSourceMargin;

class TDebugForm final : public QWidget, public debugwin::TDebugView {
    Q_OBJECT
public:
    // info: the HTTP information window whose extracted text a reset empties.
    TDebugForm(mainwin::TMainCore& main, app::TDataDispForm* info, platform::ProcessStarter& starter,
               QWidget* parent = nullptr);
    ~TDebugForm() override;

    debugwin::TDebugCore& Core() { return *core_; }
    QAction* Action(debugwin::TDebugCmd id) const;

    // The window's parts.
    QToolBar *ToolBar1, *DebugBar;
    QToolButton *ScriptMenuBtn, *HelpMenuBtn;
    QMenu *ScriptMenu, *HelpMenu, *EditorMenu, *SymbolMenu, *CodeMenu;
    QComboBox *ScriptList, *SearchBox;
    QSplitter *Splitter1, *Splitter2, *PanelSplitter;
    QWidget* DebugPanel;
    QWidget* RightPanel; // the editor's side; its left border toggles the debug panel
    QCheckBox* HexDumpCheck;
    QLabel* PanelLabel;
    QListView* CodeList;
    QListWidget *StackList, *RegisterList;
    QPlainTextEdit* Source;
    QTabWidget* TabPane;
    QTreeWidget *VariableList, *SymbolList, *StringList;
    QWidget* TemplatePage;
    app::controls::TButtonLabel* VarLabel;
    QListWidget* TemplateList;
    platform::qt::TStatusPanels* StatusBar1;
    TVarDisp* VarDisp;
    QWidget* Margin; // the breakpoint strip left of the source

    // ---- TDebugView
    void SetCaption(const std::string& caption) override;
    bool Visible() const override { return isVisible(); }
    void ShowWindow() override;
    void HideWindow() override { hide(); }
    debugwin::TDebugLayout Layout() const override;
    void SetLayout(const debugwin::TDebugLayout& layout) override;
    void SetPanelVisible(bool visible) override;
    void SetTabsVisible(bool visible, int symbolImage) override;
    bool SetHelpFile(const std::string& path) override;
    void ShowHelp(const std::string& topic) override;
    void ShowCommands(const debugwin::TDebugStates& states) override;
    void SetStatus(int panel, const std::string& text) override;
    std::string Status(int panel) const override;
    void ClearInfoRawText() override;
    void SetScriptNames(const std::vector<std::string>& names) override;
    void SelectScriptName(int index) override;
    void SetEditorLines(const std::vector<std::string>& lines) override;
    debugwin::TEditorText EditorText() const override;
    int EditorLineCount() const override;
    int EditorLineLength(int line) const override;
    bool EditorModified() const override;
    void SetEditorModified(bool modified) override;
    debugwin::TEditorRange EditorSelection() const override;
    void SelectInEditor(const debugwin::TEditorRange& range, bool focus) override;
    void MarkBreakLines(const std::vector<int>& lines) override;
    void KeepEditorCopy(const std::string& name) override;
    bool RestoreEditorCopy(const std::string& name) override;
    void DropEditorCopy(const std::string& name) override;
    std::string SearchText() const override;
    void SetSearchText(const std::string& text) override;
    void SetCodeRowCount(int rows) override;
    void RepaintCode() override;
    void SelectCodeRow(int row) override;
    int SelectedCodeRow() const override;
    void SetStackLines(const std::vector<std::string>& lines) override;
    void SetRegisterLines(const std::vector<std::string>& lines) override;
    void SetSymbolRows(const std::vector<debugwin::TSymbolRow>& rows) override;
    std::vector<bool> SymbolChecks() const override;
    void SetSymbolChecks(const std::vector<bool>& checks) override;
    std::vector<int> SelectedSymbolRows() const override;
    void SetStringRows(const std::vector<std::vector<std::string>>& rows) override;
    void SetVariableRows(const std::vector<std::vector<std::string>>& rows) override;
    void SetTemplate(const std::string& name, const std::vector<std::string>& lines) override;
    void SetTemplateTabVisible(bool visible) override;
    void SetActiveTab(debugwin::TDebugTab tab) override;
    bool ValueVisible() const override;
    void ShowValue(const std::string& caption, const std::string& text) override;

    // The lines marked with a breakpoint bullet.
    const std::vector<int>& BreakLines() const { return breakLines_; }
    // The margin's press at a point of the editor's viewport height.
    void MarginPressed(int y);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildToolBar();
    void BuildPanel();
    void BuildEditorSide();
    void WireEvents();
    void RunCommand(debugwin::TDebugCmd id);
    void EditorMenuPopup(const QPoint& at);
    QToolButton* Button(QToolBar* bar, debugwin::TDebugCmd id);
    void PlaceValueWindow();

    mainwin::TMainCore& main_;
    app::TDataDispForm* info_;
    app::controls::THtmHelp help_;
    std::array<platform::qt::TAction*, debugwin::kDebugCommandCount> actions_{};
    // The tool bars' entries of the command buttons, whose visibility shows or hides them.
    std::array<QAction*, debugwin::kDebugCommandCount> barEntries_{};
    TCodeListModel* codeModel_ = nullptr;
    std::vector<int> breakLines_;
    std::map<std::string, QString> editorCopies_; // the drafts' exact texts, by script name
    bool valuePlaced_ = false;
    bool filling_ = false; // the script list is being filled by the core
    std::unique_ptr<debugwin::TDebugCore> core_;
};

} // namespace app::forms
