// NaviMain: TMainForm, the main window's widgets over TMainCore (app/MainCore.h). The
// form builds its widgets, makes one action per row of the command table, and hands
// every command and widget event to the core; what the core asks of the window
// (TMainView) it does with the widgets.
#pragma once

#include "app/MainCore.h"
#include "app/MainView.h"
#include "app/controls/AboutBox.h"
#include "app/controls/HtmlHelp.h"
#include "app/controls/SingleProc.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QUrl;
class QLabel;
class QListView;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;

namespace platform::qt {
class TFlatTabStrip;
class TStatusPanels;
} // namespace platform::qt

namespace app {
class TDataDispForm;
}

namespace app::forms {

class TDebugForm;
class TItemListModel;
class TSetupForm;
class TSiteTreeModel;

// The address of the FAQ page the help menu opens.
inline constexpr const char* kFaqAddress = "https://morvesta.example.org/faq.html";

class TMainForm final : public QMainWindow, public TMainView {
    Q_OBJECT
public:
    // exeName: the program file (Shift-JIS path); its folder holds libs/, data/ and the
    // settings file. The starter runs the help viewer and the browser.
    TMainForm(TInitParam& settings, const std::string& exeName,
              platform::ProcessStarter& starter = platform::SystemProcessStarter(), QWidget* parent = nullptr);
    ~TMainForm() override;

    mainwin::TMainCore& Core() { return *core_; }
    // The action (or menu entry, or separator) of a command; none for the panels.
    QAction* Action(mainwin::TCmd id) const { return actions_[mainwin::Index(id)]; }
    // Raised once the window has closed for good.
    std::function<void()> OnClosed;

    // The window's parts, named as the other parts of the program refer to them.
    QMenuBar* ToolBar1;
    QMenu *File1, *Edit1, *Show1, *Option1, *Help1;
    QMenu *N_NextHol, *N_Export, *N7, *N_Option;
    QMenu *PopupMenu1, *PopupMenu2, *IconMenu, *FindTypeMenu, *SavePopup, *P_Export, *DebugMenu, *DeletePopup,
        *EditPopup, *MergePopup;
    QToolBar* TopBar;
    QToolButton *ExitBtn, *RefreshBtn, *ViewWeb, *MarkBtn, *StopBtn, *GoFind, *ListBtn, *DebugBtn, *DocDebug,
        *AboutBtn, *HelpBtn;
    QComboBox* FindString;
    QSplitter* Splitter1;
    QWidget* LeftPanel;
    QLabel* TreeCaption;
    QTreeView* TreeView1;
    QWidget* MainPanel;
    QSplitter* Splitter2;
    QStackedWidget* ListView1;
    QListView* ListIcons;
    QTreeView* ListDetails;
    QToolBar* ConvBar;
    QToolButton *TimeBtn, *EraseBtn, *OptionBtn, *CopyBtn, *SaveBtn, *MultiSave, *AutoSaveBtn, *OpenFolder,
        *MapBtn, *DestBtn, *WrapBtn;
    QLabel* TimeLabel;
    platform::qt::TFlatTabStrip* TabControl1;
    QSplitter* Splitter3;
    QPlainTextEdit* TimeMemo;
    QTabWidget* NoteEditPage;
    QListWidget* NoteList;
    QListWidget* StationList;
    platform::qt::TStatusPanels* StatusBar1;
    TDataDispForm* InfoForm = nullptr;
    TDebugForm* DebugForm = nullptr; // made hidden at start-up, after the window's own steps

    // ---- TBrowserView
    TTreeView& Tree() override;
    void RowsChanging() override;
    void RowsChanged(const std::vector<TListRow>& rows) override;
    void RowChanged(int row) override;
    std::vector<int> SelectedRows() const override;
    void SelectRows(const std::vector<int>& rows) override;
    void ShowListStyle(int style) override;
    void SetListHint(const std::string& hint) override;
    std::string FindText() const override;
    void SetFindText(const std::string& text) override;
    void SetFindHistory(const std::vector<std::string>& history) override;

    // ---- TMainView
    void SetCaption(const std::string& caption) override;
    TWindowInfo Placement() const override;
    void SetPlacement(const TWindowInfo& placement) override;
    TRect Screen() const override;
    void ShowWindowAs(int kind) override;
    void PostClose() override;
    std::string ShortVersion() const override;
    std::string AboutAddress(int which) const override;
    void ShowAbout() override;
    bool SetHelpFile(const std::string& path) override;
    void ShowHelp(const std::string& topic) override;
    void ShowScriptHelp() override;
    void OpenURL(const std::string& url) override;
    void SetStatus(int panel, const std::string& text) override;
    std::string Status(int panel) const override;
    void ShowCommands(const mainwin::TCommandStates& states) override;
    void SetCommandCaption(mainwin::TCmd cmd, const std::string& caption) override;
    void SetCommandImage(mainwin::TCmd cmd, int image) override;
    void SetExportEntries(const std::vector<std::pair<std::string, int>>& entries) override;
    void SetMemoText(const std::string& text) override;
    void SetWordWrap(bool on) override;
    void SetNotesVisible(bool on) override;
    void AcceptFileDrops() override;
    void CreateInfoForm(const TRect& bounds) override;
    TRect InfoFormBounds() const override;
    void InfoPageFetched(const std::string& document, const std::string& plainText,
                         const std::string& headers) override;

    // ---- TConversionView
    void SetTabs(const std::vector<std::string>& captions, int current) override;
    void SetTimeLabel(const std::string& text) override;
    std::string MemoText() const override;
    void AppendMemoLine(const std::string& line) override;
    void SetNoteEntries(const std::vector<std::string>& entries) override;
    std::vector<int> CheckedNotes() const override;
    void SetStationEntries(const std::vector<std::string>& entries) override;
    std::vector<int> CheckedStations() const override;
    int SelectedStation() const override;
    void SelectStation(int index) override;
    void SetArriveTabVisible(bool on) override;
    void SetMergeEntries(const std::vector<TMergeEntry>& entries) override;
    void SetTabPopup(bool on) override;
    void SetCommandHint(mainwin::TCmd cmd, const std::string& hint) override;
    void HoldListPaint(bool hold) override;
    void OpenFile(const std::string& path) override;
    void ClearInfoPage(int page) override;
    void SetInfoOutput(const std::string& text) override;
    void ShowInfoPage(int page) override;
    // Whether a right click on the tab strip opens the merge popup.
    bool TabPopup() const { return tabPopup_; }
    // ---- TSaveView, TSetupView (app/forms/NaviSave.cpp)
    void OpenSaveFolder(const std::string& folder) override;
    std::vector<bool> ConfirmScriptUpdate(const std::vector<mainwin::TUpdateEntry>& entries) override;
    bool ExecuteSetup(mainwin::TSetupValues& values) override;
    // The options dialog, made at the first showing and kept for the run.
    TSetupForm* SetupForm = nullptr;
    // Tests answer the update confirmation here instead of the dialog.
    std::function<std::vector<bool>(const std::vector<mainwin::TUpdateEntry>&)> OnConfirmUpdate;

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildTopBar();
    void BuildPanels();
    void BuildConvBar(QWidget* parent);
    void WireEvents();
    void WireSaving(); // app/forms/NaviSave.cpp
    void ListSelectionChanged();
    void WireConversion();
    // A drag or drop on the text view; true when it was handled.
    bool TimeMemoDragEvent(QEvent* event);
    void DropUrls(const QList<QUrl>& urls);
    // The column width of the list styles that show the captions beside the icons.
    void FitListColumns();
    QToolButton* Button(QToolBar* bar, mainwin::TCmd id, QMenu* menu = nullptr);

    std::array<QAction*, mainwin::kCommandCount> actions_{};
    TSiteTreeModel* treeModel_;
    TItemListModel* listModel_;
    app::controls::TAppControl launcher_;
    app::controls::THtmHelp help_, scriptHelp_;
    app::controls::TAboutDialog about_;
    std::unique_ptr<mainwin::TMainCore> core_;
    bool tabPopup_ = false;
    bool shown_ = false;
    std::unique_ptr<TDebugForm> debugForm_; // goes before the core it stands on
};

} // namespace app::forms
