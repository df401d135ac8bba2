// NaviMain: the main window's widgets, its actions made from the command table, and
// the wiring of every widget event to the core.
#include "app/forms/NaviMain.h"

#include "app/forms/DataForm.h"
#include "app/forms/DebugMain.h"
#include "app/forms/FormRects.h"
#include "app/forms/Images.h"
#include "app/forms/ItemListModel.h"
#include "app/forms/SiteTreeModel.h"
#include "platform/Text.h"
#include "platform/qt/Actions.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"
#include "platform/qt/StatusPanels.h"
#include "platform/qt/TabStrip.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <optional>

namespace app::forms {

using mainwin::Command;
using mainwin::Commands;
using mainwin::Index;
using mainwin::TCmd;
using mainwin::TCmdKind;
using platform::SJ;
using platform::qt::FromQ;
using platform::qt::MakeChild;
using platform::qt::ToQ;

namespace {

// Also feeds the first splitter sizes in BuildPanels: the main panel gets 960 - 240 = 720 pixels
// beside the left panel, so a change here shifts that split too.
constexpr QSize kInitialSize{960, 680};
constexpr int kLeftPanelWidth = 240;
constexpr int kNotesWidth = 200;
constexpr int kMemoFontPixels = 13;
// Appended to ProgramFolder() as it stands, with no separator put between, so that folder string
// has to end in its own.
constexpr const char* kScriptHelpFile = "Sorbel2.chm";
constexpr const char* kScriptHelpTopic = "index.html";
// Status panel widths; 0 takes what is left.
constexpr int kPanelWidths[] = {120, 150, platform::qt::TStatusPanels::kStretch, 100};
// The list styles: icon size and grid of the icon views (style 3 is the detail view).
struct ListLook {
    // The mode also decides who sets the cell size: FitListColumns computes it for ListMode and
    // leaves IconMode with the grid given here.
    QListView::ViewMode mode;
    QListView::Flow flow;
    int icon;
    QSize grid;
};
// Indexed by the style number 0 to 2, so the order of the rows is part of the contract with
// ShowListStyle. The empty QSize() in the two ListMode rows switches the fixed grid off until
// FitListColumns puts in a measured one.
const ListLook kListLooks[] = {
    {QListView::IconMode, QListView::LeftToRight, 32, QSize(120, 84)},
    {QListView::ListMode, QListView::LeftToRight, 16, QSize()},
    {QListView::ListMode, QListView::TopToBottom, 16, QSize()},
};
// The small-icon and list styles make their columns as wide as the widest caption, within these.
constexpr int kListColumnMin = 120, kListColumnMax = 360;
// One past the last row of kListLooks: ShowListStyle has to test for it before it uses the style
// as an index.
constexpr int kDetailStyle = 3;
// One width for each of the three columns that the loop in BuildPanels sets; a further column
// needs an entry here and a higher loop limit there.
const int kDetailWidths[] = {220, 320, 220};

// For the literals and command table texts, which are UTF-8. Strings that come from the core go
// through ToQ instead; mixing the two up garbles Japanese text.
QString Utf8(const char* s) { return QString::fromUtf8(s); }

// Text for a text box: CR LF and lone CR become its line break.
QString BoxText(std::string_view sjis)
{
    QString text = ToQ(sjis);
    // The pair has to go before the lone CR. The other way round "a\r\nb" would first become
    // "a\n\nb" and show an empty line between the two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The family may not be installed; the TypeWriter hint and the fixed pitch then steer Qt to
// another monospaced font, so text aligned by columns still lines up.
QFont FixedFont()
{
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(kMemoFontPixels);
    return font;
}

// The picture of a command's button or menu item; none for most.
QIcon IconFor(TCmd id)
{
    // As a variable this hides nothing that is written with "::": lookup before "::" skips
    // variables, so std::move and the like would still work in this function. The pictures come
    // from the application's style, so the QApplication object must exist before the window is
    // built.
    auto std = [](QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); };
    switch (id) {
    case TCmd::AppEnd: return std(QStyle::SP_DialogCloseButton);
    case TCmd::AllRefresh: return std(QStyle::SP_BrowserReload);
    case TCmd::OpenPage: return std(QStyle::SP_DirLinkIcon);
    case TCmd::MarkAction: return FavoriteIcon();
    case TCmd::StopBtn: return std(QStyle::SP_BrowserStop);
    case TCmd::GoFind: return std(QStyle::SP_FileDialogContentsView);
    case TCmd::ListBtn: return std(QStyle::SP_FileDialogListView);
    case TCmd::DebugAction: return std(QStyle::SP_ComputerIcon);
    case TCmd::DocDebug: return std(QStyle::SP_FileDialogInfoView);
    case TCmd::DispVersion: return std(QStyle::SP_MessageBoxInformation);
    case TCmd::HelpAction: return std(QStyle::SP_DialogHelpButton);
    case TCmd::MakeTable: return CommandImage(4);
    case TCmd::EraseBtn: return std(QStyle::SP_TrashIcon);
    case TCmd::ConvOption: return std(QStyle::SP_FileDialogDetailedView);
    case TCmd::CopyData: return std(QStyle::SP_FileLinkIcon);
    case TCmd::SaveTable: return std(QStyle::SP_DialogSaveButton);
    case TCmd::SaveAll: return std(QStyle::SP_DriveFDIcon);
    case TCmd::AutoSave: return std(QStyle::SP_DriveHDIcon);
    case TCmd::OpenExplorer: return std(QStyle::SP_DirOpenIcon);
    case TCmd::ShowMap: return std(QStyle::SP_DesktopIcon);
    case TCmd::DestEdit: return std(QStyle::SP_FileDialogListView);
    case TCmd::MemoWrap: return std(QStyle::SP_ArrowBack);
    default: return {};
    }
}

} // namespace

// The order of the steps matters. Actions come first because menus and buttons take them out of
// actions_; menus come before the bars, which hang them on their buttons. The core is handed this
// window as its view, so it is made only when the widgets and the status bar stand. Events are
// wired before the first start part runs, and the debug window comes last because it takes the
// core.
TMainForm::TMainForm(TInitParam& settings, const std::string& exeName, platform::ProcessStarter& starter,
                     QWidget* parent)
    : QMainWindow(parent), launcher_(starter), help_(starter), scriptHelp_(starter),
      about_(app::controls::ProgramVersionBlock(), launcher_)
{
    about_.Position = app::controls::TScreenPosition::spFormCenter;
    // AboutAddress(1) hands this same address out again.
    about_.MoreWEB = kFaqAddress;
    resize(kInitialSize);
    // Both models must exist before BuildPanels, which attaches them to their views.
    treeModel_ = MakeChild<TSiteTreeModel>(this);
    listModel_ = MakeChild<TItemListModel>(this);
    BuildActions();
    BuildMenus();
    BuildTopBar();
    BuildPanels();
    StatusBar1 = MakeChild<platform::qt::TStatusPanels>(this);
    for (int w : kPanelWidths) StatusBar1->AddPanel(w);
    setStatusBar(StatusBar1);

    // While the core is being constructed core_ is still null, so a command or widget event that
    // arrives in that time fails the core_ test in its handler and is dropped.
    core_ = std::make_unique<mainwin::TMainCore>(*this, settings, exeName);
    scriptHelp_.SetFileName(core_->ProgramFolder() + kScriptHelpFile);
    WireEvents();
    WireSaving();
    // Installed on the application, not on single widgets, so eventFilter sees the events of every
    // object in the GUI thread and has to check for itself which ones concern it.
    qApp->installEventFilter(this);
    // The first of two start parts; showEvent queues the second.
    core_->FormCreate(mainwin::TStartPart::BeforeShow);
    debugForm_ = std::make_unique<TDebugForm>(*core_, InfoForm, starter, this);
    DebugForm = debugForm_.get();
    DebugForm->hide();
}

// Takes things down in the reverse order of their making. The event filter goes first, so that no
// event enters eventFilter during the teardown. The debug window goes before the core it was
// given. The widgets themselves are children of the window and are deleted only by the base class,
// after this body has run.
TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    // The widgets go after the core: nothing of theirs may reach it any more.
    treeModel_->OnChange = nullptr;
    // Deleting the models later can still change selection and current row; with the signals
    // blocked ListSelectionChanged is not called for that.
    for (QObject* o : {static_cast<QObject*>(TreeView1->selectionModel()), static_cast<QObject*>(ListIcons->selectionModel())})
        if (o) o->blockSignals(true);
    DebugForm = nullptr;
    debugForm_.reset();
    // reset() clears the pointer before it runs the core's destructor, so a handler called from
    // inside it sees core_ as null and returns. The widgets still exist here, which lets the core
    // call its view while it closes.
    core_.reset();
}

// ---- Building

void TMainForm::BuildActions()
{
    // Fills actions_ with one action for each table entry, in the slot Index(id). The skipped
    // submenus and separators get their slots in BuildMenus. LeftPanel, MainPanel and FindString
    // keep a null slot for good: they are widgets, and ShowCommands addresses them directly.
    for (const mainwin::TCommandInfo& c : Commands()) {
        // Submenus, separators and panels get their entries where they are built.
        if (c.Id == TCmd::N_NextHol || c.Id == TCmd::N7 || c.Id == TCmd::ExportAction || c.Id == TCmd::P_Export ||
            c.Id == TCmd::N_DebugSplit || c.Id == TCmd::N17 || c.Id == TCmd::LeftPanel || c.Id == TCmd::MainPanel ||
            c.Id == TCmd::FindString)
            continue;
        auto* a = MakeChild<platform::qt::TAction>(this);
        a->setObjectName(QString::fromLatin1(c.Name));
        // An empty MenuCaption means that the menu uses the same words as the button; the test
        // reads the first character, so the pointer itself may not be null. Tool buttons take the
        // icon text set next, which lets the two wordings differ.
        a->setText(Utf8(*c.MenuCaption ? c.MenuCaption : c.Caption));
        a->setIconText(Utf8(c.Caption));
        // The table spells its keys in Qt's portable form, such as "Ctrl+C", which is parsed the
        // same way under every interface language.
        if (*c.ShortCut) a->SetShortCut(QKeySequence::fromString(QString::fromLatin1(c.ShortCut), QKeySequence::PortableText));
        if (*c.Hint) a->SetHint(SJ(c.Hint));
        a->SetTag(c.Tag);
        if (c.Flags & mainwin::cmdflag::Switch) a->setCheckable(true);
        // Only the state at the start. From the first ShowCommands on, the core's states overwrite
        // it.
        a->setEnabled((c.Flags & mainwin::cmdflag::StartsEnabled) != 0);
        a->setIcon(IconFor(c.Id));
        a->setIconVisibleInMenu(false);
        // A copy of the id for the lambda, which outlives the loop variable. The lambda asks for
        // core_ each time it runs, since the action exists before the core does and can outlast
        // it.
        const TCmd id = c.Id;
        a->OnExecute = [this, id](platform::qt::TAction&) {
            if (core_) core_->Execute(id);
        };
        actions_[Index(c.Id)] = a;
        // Shortcuts of the window's actions hold wherever the focus is in the window.
        if (c.Kind == TCmdKind::Action && *c.ShortCut) addAction(a);
    }
}

// Puts the finished actions into the menu bar and the popup menus, and fills the slots
// BuildActions left out for submenus and separators. One action may sit in several places:
// MakeTable is in Edit1, in PopupMenu2 and on a button of ConvBar, so one change of its state or
// caption shows in all three.
void TMainForm::BuildMenus()
{
    auto add = [](QMenu* menu, std::initializer_list<TCmd> ids, QAction* const* actions) {
        for (TCmd id : ids) menu->addAction(actions[Index(id)]);
    };
    // Makes a submenu that behaves like a command: its menuAction takes the command's slot, so
    // ShowCommands can disable or hide the whole submenu and SetCommandCaption can rename it. The
    // starting state is set here because BuildActions skipped the entry.
    auto submenu = [this](QMenu* parent, TCmd id) {
        QMenu* m = MakeChild<QMenu>(this);
        m->setTitle(Utf8(Command(id).Caption));
        parent->addMenu(m);
        m->menuAction()->setEnabled((Command(id).Flags & mainwin::cmdflag::StartsEnabled) != 0);
        actions_[Index(id)] = m->menuAction();
        return m;
    };
    ToolBar1 = menuBar();
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    File1 = ToolBar1->addMenu(Utf8("ファイル(&F)"));
    Edit1 = ToolBar1->addMenu(Utf8("編集(&E)"));
    Show1 = ToolBar1->addMenu(Utf8("表示(&V)"));
    Option1 = ToolBar1->addMenu(Utf8("設定(&O)"));
    Help1 = ToolBar1->addMenu(Utf8("ヘルプ(&H)"));
    QAction* const* a = actions_.data();

    File1->addAction(a[Index(TCmd::AllRefresh)]);
    File1->addSeparator();
    N_NextHol = submenu(File1, TCmd::N_NextHol);
    add(N_NextHol, {TCmd::N20, TCmd::S2}, a);
    File1->addSeparator();
    add(File1, {TCmd::SaveTable, TCmd::SaveAll}, a);
    File1->addSeparator();
    File1->addAction(a[Index(TCmd::OpenExplorer)]);
    File1->addSeparator();
    // Left empty here, as is P_Export below; SetExportEntries fills both with the same entries.
    N_Export = submenu(File1, TCmd::ExportAction);
    File1->addSeparator();
    add(File1, {TCmd::UpdateAction, TCmd::AllUpdate}, a);
    File1->addSeparator();
    add(File1, {TCmd::SaveAction, TCmd::ArrangeAction, TCmd::InitData}, a);
    File1->addSeparator();
    N7 = submenu(File1, TCmd::N7);
    add(N7, {TCmd::N8, TCmd::EraseCache}, a);
    File1->addAction(a[Index(TCmd::ClearFavorit)]);
    File1->addSeparator();
    File1->addAction(a[Index(TCmd::AppEnd)]);

    add(Edit1, {TCmd::MakeTable}, a);
    Edit1->addSeparator();
    add(Edit1, {TCmd::CopyData}, a);

    add(Show1, {TCmd::OpenPage, TCmd::OpenSite, TCmd::ShowMap}, a);
    Show1->addSeparator();
    add(Show1, {TCmd::DestEdit}, a);
    Show1->addSeparator();
    add(Show1, {TCmd::MemoWrap}, a);
    Show1->addSeparator();
    add(Show1, {TCmd::DebugAction}, a);

    // Not part of the menu bar: BuildConvBar hangs it on OptionBtn, so it has to be made before
    // BuildPanels runs.
    N_Option = MakeChild<QMenu>(this);
    N_Option->setTitle(Utf8(Command(TCmd::ConvOption).Caption));
    add(N_Option, {TCmd::MarkLocal, TCmd::MarkRevers, TCmd::MarkNoTag, TCmd::MarkNoSym, TCmd::MarkSymbol, TCmd::MarkForce},
        a);
    N_Option->addSeparator();
    add(N_Option, {TCmd::ArriveAction, TCmd::ExchgAction}, a);
    N_Option->addSeparator();
    add(N_Option, {TCmd::MergeAction}, a);
    N_Option->addSeparator();
    add(N_Option, {TCmd::N_Merge, TCmd::N_ReMerge, TCmd::N49}, a);
    // The separator gets a slot of its own so that it can be hidden through the command states;
    // otherwise a stray line could remain when the entry below it is hidden.
    actions_[Index(TCmd::N_DebugSplit)] = N_Option->addSeparator();
    add(N_Option, {TCmd::N_Debug}, a);

    add(Option1, {TCmd::CFG1}, a);
    Option1->addSeparator();
    add(Option1, {TCmd::CacheEnable}, a);
    Option1->addSeparator();
    add(Option1, {TCmd::SetupAction}, a);

    add(Help1, {TCmd::HelpAction, TCmd::WHelpAction, TCmd::DispVersion, TCmd::N16}, a);

    PopupMenu1 = MakeChild<QMenu>(this);
    add(PopupMenu1, {TCmd::Refresh1, TCmd::OpenSite, TCmd::Delete1}, a);
    PopupMenu1->addSeparator();
    add(PopupMenu1, {TCmd::UpdateAction}, a);
    // Kept in a slot for the same reason as N_DebugSplit, here for the line above Export1.
    actions_[Index(TCmd::N17)] = PopupMenu1->addSeparator();
    add(PopupMenu1, {TCmd::Export1}, a);

    PopupMenu2 = MakeChild<QMenu>(this);
    add(PopupMenu2, {TCmd::MakeTable, TCmd::N_AddConv, TCmd::OpenPage, TCmd::MarkAction, TCmd::URL1, TCmd::N_Conv2}, a);
    PopupMenu2->addSeparator();
    add(PopupMenu2, {TCmd::AllRefresh}, a);

    IconMenu = MakeChild<QMenu>(this);
    add(IconMenu, {TCmd::N_I0, TCmd::N_I1, TCmd::N_I2, TCmd::N_I3}, a);
    FindTypeMenu = MakeChild<QMenu>(this);
    add(FindTypeMenu, {TCmd::N40, TCmd::N15, TCmd::N39}, a);
    SavePopup = MakeChild<QMenu>(this);
    add(SavePopup, {TCmd::P_SaveDlg, TCmd::P_SaveAs}, a);
    SavePopup->addSeparator();
    P_Export = submenu(SavePopup, TCmd::P_Export);
    DebugMenu = MakeChild<QMenu>(this);
    add(DebugMenu, {TCmd::DbgHTML, TCmd::DbgConv, TCmd::N9}, a);
    DebugMenu->addSeparator();
    add(DebugMenu, {TCmd::N11}, a);
    DeletePopup = MakeChild<QMenu>(this);
    add(DeletePopup, {TCmd::DoDelCheck, TCmd::DelNote, TCmd::NoteCompact}, a);
    EditPopup = MakeChild<QMenu>(this);
    add(EditPopup, {TCmd::N_Enter, TCmd::N_Delete, TCmd::N_Up, TCmd::N_Down}, a);
    // Stays empty until SetMergeEntries is called; until then a right click on the tab strip opens
    // nothing.
    MergePopup = MakeChild<QMenu>(this);
}

// Makes a button that mirrors its command: through the default action it follows the action's
// text, icon, tool tip, and enabled and checked state without further code. The command's slot in
// actions_ must be filled already. With a menu the button is split: the main part runs the
// command, the arrow opens the menu.
QToolButton* TMainForm::Button(QToolBar* bar, TCmd id, QMenu* menu)
{
    auto* b = MakeChild<QToolButton>(bar);
    b->setObjectName(QString::fromLatin1(Command(id).Name) + QStringLiteral("Button"));
    b->setDefaultAction(actions_[Index(id)]);
    b->setAutoRaise(true);
    if (menu) {
        b->setMenu(menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    bar->addWidget(b);
    return b;
}

// Builds the bar under the menu bar. FindTypeMenu, IconMenu and DebugMenu must exist by now,
// because Button takes a null menu to mean that no arrow is wanted and would say nothing.
void TMainForm::BuildTopBar()
{
    TopBar = MakeChild<QToolBar>(this);
    TopBar->setObjectName(QStringLiteral("TopBar"));
    TopBar->setMovable(false);
    TopBar->setIconSize(QSize(20, 20));
    addToolBar(TopBar);
    ExitBtn = Button(TopBar, TCmd::AppEnd);
    RefreshBtn = Button(TopBar, TCmd::AllRefresh);
    ViewWeb = Button(TopBar, TCmd::OpenPage);
    MarkBtn = Button(TopBar, TCmd::MarkAction);
    StopBtn = Button(TopBar, TCmd::StopBtn);
    TopBar->addSeparator();
    FindString = MakeChild<QComboBox>(TopBar);
    FindString->setObjectName(QStringLiteral("FindString"));
    FindString->setEditable(true);
    // Enter would otherwise add the typed text to the list by itself; the entries are set by
    // SetFindHistory alone.
    FindString->setInsertPolicy(QComboBox::NoInsert);
    FindString->setMinimumWidth(220);
    // The box has no action to bring a hint along, so it is read from the table here.
    FindString->setToolTip(Utf8(Command(TCmd::FindString).Hint));
    TopBar->addWidget(FindString);
    GoFind = Button(TopBar, TCmd::GoFind, FindTypeMenu);
    ListBtn = Button(TopBar, TCmd::ListBtn, IconMenu);
    TopBar->addSeparator();
    DebugBtn = Button(TopBar, TCmd::DebugAction);
    DocDebug = Button(TopBar, TCmd::DocDebug, DebugMenu);
    TopBar->addSeparator();
    AboutBtn = Button(TopBar, TCmd::DispVersion);
    HelpBtn = Button(TopBar, TCmd::HelpAction);
}

// This bar is not docked with addToolBar. It is a plain widget in the layout of the lower pane, so
// it stays right above the tab strip and moves with the splitter.
void TMainForm::BuildConvBar(QWidget* parent)
{
    ConvBar = MakeChild<QToolBar>(parent);
    ConvBar->setObjectName(QStringLiteral("ConvBar"));
    ConvBar->setIconSize(QSize(18, 18));
    TimeBtn = Button(ConvBar, TCmd::MakeTable);
    EraseBtn = Button(ConvBar, TCmd::EraseBtn);
    OptionBtn = Button(ConvBar, TCmd::ConvOption, N_Option);
    // Overrides the split style that Button chose: a click anywhere on the button opens the menu,
    // and the button's own action is not triggered.
    OptionBtn->setPopupMode(QToolButton::InstantPopup);
    OptionBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    CopyBtn = Button(ConvBar, TCmd::CopyData);
    SaveBtn = Button(ConvBar, TCmd::SaveTable);
    MultiSave = Button(ConvBar, TCmd::SaveAll);
    AutoSaveBtn = Button(ConvBar, TCmd::AutoSave, SavePopup);
    OpenFolder = Button(ConvBar, TCmd::OpenExplorer);
    // The table's caption takes the room between the buttons.
    TimeLabel = MakeChild<QLabel>(ConvBar);
    TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
    TimeLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    TimeLabel->setIndent(6);
    ConvBar->addWidget(TimeLabel);
    MapBtn = Button(ConvBar, TCmd::ShowMap);
    DestBtn = Button(ConvBar, TCmd::DestEdit);
    WrapBtn = Button(ConvBar, TCmd::MemoWrap);
}

// Nests three splitters. Splitter1 puts the site tree beside the main panel; in that panel
// Splitter2 puts the item list above the lower pane; there, under ConvBar and the tab strip,
// Splitter3 puts the text box beside the notes. Needs the menus and both models to be ready.
void TMainForm::BuildPanels()
{
    Splitter1 = MakeChild<QSplitter>(this, Qt::Horizontal);
    setCentralWidget(Splitter1);

    LeftPanel = MakeChild<QWidget>(Splitter1);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    auto* left = MakeChild<QVBoxLayout>(LeftPanel);
    left->setContentsMargins(2, 2, 0, 2);
    left->setSpacing(2);
    TreeCaption = MakeChild<QLabel>(LeftPanel);
    TreeCaption->setText(Utf8("時刻表サイトツリー"));
    TreeCaption->setFrameShape(QFrame::StyledPanel);
    TreeCaption->setAlignment(Qt::AlignCenter);
    left->addWidget(TreeCaption);
    TreeView1 = MakeChild<QTreeView>(LeftPanel);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView1->setUniformRowHeights(true);
    treeModel_->Attach(TreeView1);
    left->addWidget(TreeView1);
    for (TCmd id : {TCmd::Refresh1, TCmd::Delete1}) {
        // The key works only while the tree itself has the focus, so the same key pressed in the
        // list or in an editor does not refresh or delete a site.
        actions_[Index(id)]->setShortcutContext(Qt::WidgetShortcut);
        TreeView1->addAction(actions_[Index(id)]);
    }
    Splitter1->addWidget(LeftPanel);

    MainPanel = MakeChild<QWidget>(Splitter1);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto* main = MakeChild<QVBoxLayout>(MainPanel);
    main->setContentsMargins(0, 2, 2, 2);
    main->setSpacing(0);
    Splitter2 = MakeChild<QSplitter>(MainPanel, Qt::Vertical);
    main->addWidget(Splitter2);

    // A stack holding two views of the same list, of which one shows at a time: ListIcons for
    // styles 0 to 2 and ListDetails for style 3.
    ListView1 = MakeChild<QStackedWidget>(Splitter2);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListIcons = MakeChild<QListView>(ListView1);
    ListIcons->setModel(listModel_);
    ListIcons->setUniformItemSizes(true);
    ListIcons->setWrapping(true);
    ListIcons->setResizeMode(QListView::Adjust);
    ListIcons->setMovement(QListView::Static);
    ListIcons->setLayoutMode(QListView::Batched);
    ListIcons->setTextElideMode(Qt::ElideRight);
    ListDetails = MakeChild<QTreeView>(ListView1);
    ListDetails->setModel(listModel_);
    // Both views share one selection, so a change of style keeps the selected and the current row,
    // and the rest of the class need ask ListIcons only. This has to follow both setModel calls:
    // setModel gives a view a fresh selection model and would undo the sharing.
    ListDetails->setSelectionModel(ListIcons->selectionModel());
    ListDetails->setRootIsDecorated(false);
    ListDetails->setItemsExpandable(false);
    ListDetails->setUniformRowHeights(true);
    ListDetails->setAllColumnsShowFocus(true);
    ListDetails->header()->setSectionsClickable(true);
    ListDetails->header()->setStretchLastSection(true);
    for (int c = 0; c < 3; ++c) ListDetails->setColumnWidth(c, kDetailWidths[c]);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ListIcons), static_cast<QAbstractItemView*>(ListDetails)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setDragEnabled(true);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        ListView1->addWidget(v);
    }
    for (TCmd id : {TCmd::N_AddConv, TCmd::URL1, TCmd::N_Conv2}) {
        // The actions belong to the stack, but the focus lies in the view inside it. With
        // WidgetShortcut, as used for the tree, the keys would not fire there.
        actions_[Index(id)]->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ListView1->addAction(actions_[Index(id)]);
    }
    Splitter2->addWidget(ListView1);

    auto* lower = MakeChild<QWidget>(Splitter2);
    auto* lowerLayout = MakeChild<QVBoxLayout>(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    BuildConvBar(lower);
    lowerLayout->addWidget(ConvBar);
    TabControl1 = MakeChild<platform::qt::TFlatTabStrip>(lower);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    lowerLayout->addWidget(TabControl1);
    Splitter3 = MakeChild<QSplitter>(lower, Qt::Horizontal);
    lowerLayout->addWidget(Splitter3, 1);
    TimeMemo = MakeChild<QPlainTextEdit>(Splitter3);
    TimeMemo->setObjectName(QStringLiteral("TimeMemo"));
    TimeMemo->setFont(FixedFont());
    TimeMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Splitter3->addWidget(TimeMemo);
    NoteEditPage = MakeChild<QTabWidget>(Splitter3);
    NoteEditPage->setObjectName(QStringLiteral("NoteEditPage"));
    NoteEditPage->setTabPosition(QTabWidget::East);
    NoteList = MakeChild<QListWidget>(NoteEditPage);
    NoteList->setContextMenuPolicy(Qt::CustomContextMenu);
    StationList = MakeChild<QListWidget>(NoteEditPage);
    StationList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The order of the two tabs is fixed: SetArriveTabVisible reaches the station list by its
    // index 1.
    NoteEditPage->addTab(NoteList, Utf8("凡例"));
    NoteEditPage->addTab(StationList, Utf8("到着駅"));
    NoteEditPage->setTabVisible(1, false); // the arrival stations show with a table that has them
    Splitter3->addWidget(NoteEditPage);
    Splitter3->setStretchFactor(0, 1);
    // These are weights more than pixels: the splitter scales 960 and 200 to the width it really
    // has, which gives the notes about a sixth.
    Splitter3->setSizes({kInitialSize.width(), kNotesWidth});
    Splitter2->addWidget(lower);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    Splitter1->addWidget(MainPanel);
    // Only the main panel has a stretch factor, so widening the window leaves the tree at its
    // width.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kLeftPanelWidth, kInitialSize.width() - kLeftPanelWidth});
}

// Connects the widgets to the core. Each handler that calls the core tests core_ first, because
// these connections last as long as the widgets, and the widgets are deleted after the core.
void TMainForm::WireEvents()
{
    treeModel_->OnChange = [this](TTreeNode* node) {
        if (core_) core_->Browser().TreeView1Change(node);
    };
    connect(TreeView1, &QTreeView::doubleClicked, this, [this] {
        if (core_) core_->TreeView1DblClick();
    });
    // Scroll areas report the position in viewport coordinates, so the viewport has to map it;
    // mapping through the view itself would be off by the frame and, where there is one, the
    // header.
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(at)); });
    // Both signals are needed. Ctrl+click on the current row changes the selection but not the
    // current row, and Ctrl with an arrow key can do the opposite. A plain click on another row
    // sends both, so the handler may run twice for one click.
    connect(ListIcons->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ListSelectionChanged(); });
    connect(ListIcons->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ListSelectionChanged(); });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ListIcons), static_cast<QAbstractItemView*>(ListDetails)}) {
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& at) { PopupMenu2->popup(v->viewport()->mapToGlobal(at)); });
        // The conversion run's: converts the selected items, or opens a saved file.
        connect(v, &QAbstractItemView::doubleClicked, this, [this] {
            if (core_) core_->Conversion().N_ConvClick(mainwin::TConvSender::MakeTable);
        });
    }
    connect(ListDetails->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (core_) core_->Browser().ListView1ColumnClick(column);
    });
    connect(FindString->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (core_) core_->Execute(TCmd::GoFind);
    });
    WireConversion();
}

void TMainForm::WireConversion()
{
    TabControl1->OnChange = [this](int index) {
        if (core_) core_->Conversion().TabControl1Change(index);
    };
    TabControl1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TabControl1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // An empty menu would open as a speck that takes the next click.
        if (tabPopup_ && !MergePopup->isEmpty()) MergePopup->popup(TabControl1->mapToGlobal(at));
    });
    connect(NoteList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Brings the command states up to date before the popup opens, not after, so that it does
        // not appear with old ones.
        if (core_) core_->UpdateCommands();
        DeletePopup->popup(NoteList->viewport()->mapToGlobal(at));
    });
    connect(StationList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (core_) core_->UpdateCommands();
        EditPopup->popup(StationList->viewport()->mapToGlobal(at));
    });
    // Drags over the text box do not reach the editor: eventFilter gives them to TimeMemoDragEvent
    // first.
    TimeMemo->setAcceptDrops(true);
}

// Decides on drags over the text box; true means that the event is used up. All three kinds
// handled end in true, even when refused, so the editor never inserts dropped text by itself. Two
// things can be accepted: items dragged from the list, and files from outside the program.
bool TMainForm::TimeMemoDragEvent(QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    // The cast holds for all three types let through above: QDragEnterEvent derives from
    // QDragMoveEvent, and that from QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    // Null when the drag began in another application, which is how dropped files are told from
    // drags within this program.
    QObject* source = drop->source();
    const bool fromList = source == ListIcons || source == ListDetails;
    const bool files = !source && drop->mimeData()->hasUrls();
    if (!mainwin::TConversion::TimeMemoDragOver(fromList) && !files) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    // Enter and move events only need the acceptance above; without it on those, Qt would not
    // deliver the drop at all.
    if (type == QEvent::Drop && core_) {
        if (fromList) core_->Conversion().TimeMemoDragDrop(true);
        else DropUrls(drop->mimeData()->urls());
    }
    return true;
}

// Turns dropped URLs into Shift-JIS file paths for the conversion run. Entries that are not local
// files, such as a web link, are left out. DropFiles is called even if nothing remains, and then
// gets an empty list.
void TMainForm::DropUrls(const QList<QUrl>& urls)
{
    std::vector<std::string> paths;
    for (const QUrl& u : urls)
        if (u.isLocalFile()) paths.push_back(platform::Utf8ToSjis(u.toLocalFile().toStdString()));
    if (core_) core_->Conversion().DropFiles(paths);
}

// Comes into play only after AcceptFileDrops has switched drops on for the window. Drags over the
// text box are caught earlier, in eventFilter.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    else QMainWindow::dragEnterEvent(event);
}

void TMainForm::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) return QMainWindow::dropEvent(event);
    event->acceptProposedAction();
    DropUrls(event->mimeData()->urls());
}

// Reports the current row and whether it is selected. With row 3 current and then deselected by
// Ctrl+click, the browser hears (3, false); with no current row it hears (-1, false).
void TMainForm::ListSelectionChanged()
{
    // Exchanging the rows moves the selection as well; those changes are not the user's and are
    // not passed on.
    if (!core_ || listModel_->Resetting()) return;
    const QModelIndex current = ListIcons->selectionModel()->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // Asked for column 0, because in the detail view the current index can lie in any column of
    // the row.
    const bool selected = current.isValid() && ListIcons->selectionModel()->isSelected(listModel_->index(row, 0));
    core_->Browser().ListView1SelectItem(row, selected);
}

// ---- Window events

bool TMainForm::event(QEvent* event)
{
    // The status bar's panels are the program's own texts; a hovered command's hint
    // shows as its tool tip, never over them.
    if (event->type() == QEvent::StatusTip) return true;
    return QMainWindow::event(event);
}

// A show event also comes when a hidden window is shown again, for example after ShowWindowAs(2);
// shown_ makes sure that the second start part is queued only once.
void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // The scripts attach their sites from the message loop, the window on screen.
    QTimer::singleShot(0, this, [this] {
        if (core_) core_->FormCreate(mainwin::TStartPart::Shown);
    });
}

// The core may refuse, and the window then stays open with nothing changed here. OnClosed runs
// from the message loop, when Qt has finished with this event, and it must still be set at that
// moment. If the window is deleted sooner, the timer goes with it and the call is dropped.
void TMainForm::closeEvent(QCloseEvent* event)
{
    if (core_ && !core_->FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (InfoForm) InfoForm->hide();
    event->accept();
    if (OnClosed) QTimer::singleShot(0, this, [this] { OnClosed(); });
}

// Sees all events of the application before their receivers do; true stops an event here. It
// handles three things: drags over the text box, arrow keys in the station list and the precedence
// of the window's shortcuts.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (TimeMemo && watched == TimeMemo->viewport() && TimeMemoDragEvent(event)) return true;
    if (StationList && watched == StationList && event->type() == QEvent::KeyPress && core_) {
        auto* key = static_cast<QKeyEvent*>(event);
        // An exact comparison: Ctrl+Up counts, Ctrl+Shift+Up does not.
        const bool ctrlOnly = key->modifiers() == Qt::ControlModifier;
        std::optional<mainwin::TArrowKey> arrow;
        switch (key->key()) {
        case Qt::Key_Up: arrow = mainwin::TArrowKey::Up; break;
        case Qt::Key_Down: arrow = mainwin::TArrowKey::Down; break;
        case Qt::Key_Left: arrow = mainwin::TArrowKey::Left; break;
        case Qt::Key_Right: arrow = mainwin::TArrowKey::Right; break;
        default: break;
        }
        // Other keys leave arrow empty, and an arrow key the conversion run does not use goes on
        // to the list, which then moves its current row as usual.
        if (arrow && core_->Conversion().StationListKeyDown(*arrow, ctrlOnly)) return true;
    }
    // The window's enabled actions take their shortcut keys before the focused
    // editor does (Ctrl+A, Ctrl+C and the rest), as the commands of this window
    // always have; a disabled action leaves the key to the editor.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keeps the rule to this window; editors in the program's other top-level windows keep
        // their own keys.
        if (w && w->window() == this) {
            const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
            // Looks through the window's own actions only, those BuildActions added with
            // addAction; actions tied to the tree or the list are not among them.
            for (QAction* a : actions()) {
                if (a->isEnabled() && a->shortcut() == key) {
                    // Qt asks the focused widget with this event whether it wants the key for
                    // itself. An accepted event would turn the key into ordinary input; ignoring
                    // it and stopping it here means that the editor cannot accept it, and the
                    // shortcut fires.
                    event->ignore();
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- TBrowserView

TTreeView& TMainForm::Tree() { return *treeModel_; }

// Opens a change of the list's rows, which RowsChanged must close. In between the model counts as
// resetting, and ListSelectionChanged keeps quiet.
void TMainForm::RowsChanging() { listModel_->BeginReset(); }

void TMainForm::RowsChanged(const std::vector<TListRow>& rows)
{
    // Closes the reset that RowsChanging opened. The columns are fitted afterwards, because they
    // are measured from the new captions.
    listModel_->EndReset(rows);
    FitListColumns();
}

// Sets the cell size for the two ListMode styles. A widest caption of 150 pixels with 16-pixel
// icons gives 150 + 16 + 16 = 182. An empty list gives 32, raised to 120; a caption of 400 gives
// 432, cut to 360, and its end is elided. Icon view keeps its fixed grid.
void TMainForm::FitListColumns()
{
    if (ListIcons->viewMode() != QListView::ListMode) return;
    const QFontMetrics metrics(ListIcons->font());
    int widest = 0;
    for (int r = 0; r < listModel_->rowCount(); ++r)
        widest = std::max(widest, metrics.horizontalAdvance(listModel_->index(r, 0).data().toString()));
    const int width = std::clamp(widest + ListIcons->iconSize().width() + 16, kListColumnMin, kListColumnMax);
    ListIcons->setGridSize(QSize(width, std::max(metrics.height(), ListIcons->iconSize().height()) + 4));
}

void TMainForm::RowChanged(int row) { listModel_->RowChanged(row); }

// Returns the selected rows in ascending order, each once. The selection is a set of ranges in no
// fixed order, and they can meet the same row more than once, so the rows are first marked in a
// table: ranges 5 to 6 and 2 to 2 come out as 2, 5, 6.
std::vector<int> TMainForm::SelectedRows() const
{
    std::vector<bool> picked(static_cast<size_t>(listModel_->rowCount()), false);
    for (const QItemSelectionRange& r : ListIcons->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (row >= 0 && row < static_cast<int>(picked.size())) picked[static_cast<size_t>(row)] = true;
    std::vector<int> out;
    for (size_t i = 0; i < picked.size(); ++i)
        if (picked[i]) out.push_back(static_cast<int>(i));
    return out;
}

// Replaces the selection; an empty list clears it. Neighbouring numbers are joined into one range,
// so 2, 3, 4, 7 becomes 2 to 4 and 7 to 7, which keeps a large selection cheap. Unsorted input
// works too, only with more ranges. The current row does not move.
void TMainForm::SelectRows(const std::vector<int>& rows)
{
    QItemSelection selection;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.select(listModel_->index(rows[i], 0), listModel_->index(rows[j], 0));
        i = j + 1;
    }
    // The Rows flag widens each range from column 0 to the whole row, so the detail view marks all
    // its columns.
    ListIcons->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMainForm::ShowListStyle(int style)
{
    if (style == kDetailStyle) {
        listModel_->SetIconSize(16);
        ListView1->setCurrentWidget(ListDetails);
        return;
    }
    // Style numbers out of range are pulled to the nearest row: -1 shows as style 0 and 7 as style
    // 2.
    const ListLook& look = kListLooks[std::clamp(style, 0, 2)];
    // The mode is set first because setViewMode can change other layout properties of the view;
    // what follows states them again for the chosen style.
    ListIcons->setViewMode(look.mode);
    ListIcons->setFlow(look.flow);
    ListIcons->setWrapping(true);
    ListIcons->setIconSize(QSize(look.icon, look.icon));
    ListIcons->setGridSize(look.grid);
    ListIcons->setWordWrap(look.mode == QListView::IconMode);
    // Large icons wrap their captions, so their sizes differ; the other styles keep one line.
    ListIcons->setUniformItemSizes(look.mode != QListView::IconMode);
    ListIcons->setResizeMode(QListView::Adjust);
    ListIcons->setMovement(QListView::Static);
    listModel_->SetIconSize(look.icon);
    // Reads the view mode and the icon size, so it has to follow both. It also replaces the empty
    // grid of the two ListMode styles.
    FitListColumns();
    ListView1->setCurrentWidget(ListIcons);
}

// Set on both views, so the hint stays right when the style changes later.
void TMainForm::SetListHint(const std::string& hint)
{
    ListIcons->setToolTip(ToQ(hint));
    ListDetails->setToolTip(ToQ(hint));
}

std::string TMainForm::FindText() const { return FromQ(FindString->currentText()); }

void TMainForm::SetFindText(const std::string& text) { FindString->setEditText(ToQ(text)); }

// Clearing an editable box also wipes what the user has typed, so the text is saved first and put
// back at the end. The blocker keeps the box from announcing the changes in between.
void TMainForm::SetFindHistory(const std::vector<std::string>& history)
{
    const QString text = FindString->currentText();
    const QSignalBlocker block(FindString);
    FindString->clear();
    for (const std::string& h : history) FindString->addItem(ToQ(h));
    FindString->setEditText(text);
}

// ---- TMainView

void TMainForm::SetCaption(const std::string& caption) { setWindowTitle(ToQ(caption)); }

// For a maximized or minimized window the bounds are those it would have when restored, so a later
// start does not take the full screen for its normal size. Maximized is tested first: a window
// minimized from the maximized state carries both flags and is reported as Maximized.
TWindowInfo TMainForm::Placement() const
{
    TWindowInfo info;
    if (isMaximized()) info.State = TWindowState::Maximized;
    else if (isMinimized()) info.State = TWindowState::Minimized;
    info.Bounds = FromQRect(info.State == TWindowState::Normal ? geometry() : normalGeometry());
    return info;
}

void TMainForm::SetPlacement(const TWindowInfo& placement)
{
    const TRect& b = placement.Bounds;
    // Empty bounds, as when nothing has been stored yet, leave the size the window already has.
    // The geometry is set before the state, so it becomes the size to which a maximized window is
    // restored.
    if (b.Width() > 0 && b.Height() > 0) setGeometry(ToQRect(b));
    switch (placement.State) {
    case TWindowState::Maximized: setWindowState(Qt::WindowMaximized); break;
    case TWindowState::Minimized: setWindowState(Qt::WindowMinimized); break;
    case TWindowState::Normal: setWindowState(Qt::WindowNoState); break;
    }
}

// Gives the size of the usable area of the primary screen, without task bars, moved to the origin
// 0, 0. With no screen at all it answers 1024 by 768.
TRect TMainForm::Screen() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect r = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    return {0, 0, r.width(), r.height()};
}

// Kind 0 restores the window to its normal state, 1 shows it in the state it has, 2 hides it, 3
// maximizes and 4 minimizes it. Other numbers do nothing.
void TMainForm::ShowWindowAs(int kind)
{
    switch (kind) {
    case 0:
        showNormal();
        show();
        break;
    case 1: show(); break;
    case 2: hide(); break;
    case 3: showMaximized(); break;
    case 4: showMinimized(); break;
    default: break;
    }
}

// Closes from the message loop, when the caller has returned. It runs through closeEvent, so
// FormCloseQuery can still refuse.
void TMainForm::PostClose()
{
    QTimer::singleShot(0, this, [this] { close(); });
}

std::string TMainForm::ShortVersion() const { return about_.ShortVersion(); }

// Two addresses are known, 0 and 1; any other number gives an empty string.
std::string TMainForm::AboutAddress(int which) const { return which == 0 ? about_.HomePage : which == 1 ? about_.MoreWEB : ""; }

void TMainForm::ShowAbout() { about_.Execute(this); }

// The result tells whether help can be used with this file, as the help object reports it after
// taking the name.
bool TMainForm::SetHelpFile(const std::string& path)
{
    help_.SetFileName(path);
    return help_.Enabled();
}

void TMainForm::ShowHelp(const std::string& topic) { help_.ShowTopic(this, topic); }

void TMainForm::ShowScriptHelp() { scriptHelp_.ShowTopic(this, kScriptHelpTopic); }

void TMainForm::OpenURL(const std::string& url) { launcher_.OpenURL(this, url); }

// Numbers outside the panels made in the constructor, 0 to 3, are ignored; Status answers them
// with an empty string.
void TMainForm::SetStatus(int panel, const std::string& text)
{
    if (panel >= 0 && static_cast<size_t>(panel) < StatusBar1->PanelCount()) StatusBar1->SetPanelText(static_cast<size_t>(panel), text);
}

std::string TMainForm::Status(int panel) const
{
    if (panel < 0 || static_cast<size_t>(panel) >= StatusBar1->PanelCount()) return {};
    return StatusBar1->PanelText(static_cast<size_t>(panel));
}

// Takes one state per command, in the same order as actions_, and is what brings the core's view
// of the commands onto menus, buttons and shortcuts alike.
void TMainForm::ShowCommands(const mainwin::TCommandStates& states)
{
    for (size_t i = 0; i < mainwin::kCommandCount; ++i) {
        QAction* a = actions_[i];
        // True for the two panels and the search box, which are set after the loop.
        if (!a) continue;
        const mainwin::TCommandState& s = states[i];
        a->setEnabled(s.Enabled);
        a->setVisible(s.Visible);
        // Only the commands with the Switch flag were made checkable; for the others, submenus and
        // separators included, the Checked state has no meaning.
        if (a->isCheckable()) a->setChecked(s.Checked);
    }
    LeftPanel->setEnabled(states[Index(TCmd::LeftPanel)].Enabled);
    MainPanel->setEnabled(states[Index(TCmd::MainPanel)].Enabled);
    FindString->setEnabled(states[Index(TCmd::FindString)].Enabled);
}

// A command without an action, such as LeftPanel, is passed over silently; so it is in
// SetCommandImage.
void TMainForm::SetCommandCaption(TCmd cmd, const std::string& caption)
{
    if (QAction* a = Action(cmd)) a->setText(ToQ(caption));
}

void TMainForm::SetCommandImage(TCmd cmd, int image)
{
    if (QAction* a = Action(cmd)) a->setIcon(CommandImage(image));
}

void TMainForm::SetExportEntries(const std::vector<std::pair<std::string, int>>& entries)
{
    for (QMenu* menu : {N_Export, P_Export}) {
        // The entries belong to the menu, so clear() deletes them and their connections go with
        // them; repeated calls do not pile up handlers.
        menu->clear();
        for (const auto& [caption, index] : entries) {
            QAction* entry = menu->addAction(ToQ(caption));
            entry->setData(index);
            // The entry carries its script's name, not its number.
            connect(entry, &QAction::triggered, this, [this, name = caption] {
                if (core_) core_->Saving().ExportEntryClick(name);
            });
        }
    }
}

void TMainForm::SetMemoText(const std::string& text) { TimeMemo->setPlainText(BoxText(text)); }

void TMainForm::SetWordWrap(bool on)
{
    TimeMemo->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // Wrapped lines fit the width, so the scroll bar is forced off instead of coming and going
    // during a resize.
    TimeMemo->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TMainForm::SetNotesVisible(bool on) { NoteEditPage->setVisible(on); }

void TMainForm::AcceptFileDrops()
{
    // Reading the dropped files is the conversion run's.
    setAcceptDrops(true);
}

// The form is a child of the window and is deleted with it. Until this has been called InfoForm
// may be null, which is why the methods that use it test it first. Empty bounds leave the form at
// its default place.
void TMainForm::CreateInfoForm(const TRect& bounds)
{
    InfoForm = MakeChild<TDataDispForm>(this);
    if (bounds.Width() > 0 && bounds.Height() > 0) InfoForm->setGeometry(ToQRect(bounds));
    InfoForm->hide();
}

TRect TMainForm::InfoFormBounds() const { return InfoForm ? FromQRect(InfoForm->geometry()) : TRect(); }

void TMainForm::InfoPageFetched(const std::string& document, const std::string& plainText, const std::string& headers)
{
    if (InfoForm) InfoForm->PageFetched(document, plainText, headers);
}

// ---- TConversionView

void TMainForm::SetTabs(const std::vector<std::string>& captions, int current)
{
    // The tabs are rebuilt from nothing, and the current one is set last, when its index exists.
    TabControl1->Clear();
    for (const std::string& c : captions) TabControl1->AddTab(c);
    TabControl1->SetCurrentIndex(current);
}

void TMainForm::SetTimeLabel(const std::string& text) { TimeLabel->setText(ToQ(text)); }

std::string TMainForm::MemoText() const { return TDataDispForm::TextOf(*TimeMemo); }

void TMainForm::AppendMemoLine(const std::string& line) { TimeMemo->appendPlainText(BoxText(line)); }

namespace {

void FillCheckList(QListWidget& list, const std::vector<std::string>& entries)
{
    list.clear();
    for (const std::string& e : entries) {
        // Given the list as its parent, the item is appended to it and owned by it; a later
        // clear() deletes it.
        auto* item = new QListWidgetItem(ToQ(e), &list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Needed for more than the starting value: an item shows a check box only once it has a
        // check state.
        item->setCheckState(Qt::Unchecked);
    }
}

std::vector<int> CheckedRows(const QListWidget& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->checkState() == Qt::Checked) out.push_back(i);
    return out;
}

} // namespace

void TMainForm::SetNoteEntries(const std::vector<std::string>& entries) { FillCheckList(*NoteList, entries); }

std::vector<int> TMainForm::CheckedNotes() const { return CheckedRows(*NoteList); }

void TMainForm::SetStationEntries(const std::vector<std::string>& entries) { FillCheckList(*StationList, entries); }

std::vector<int> TMainForm::CheckedStations() const { return CheckedRows(*StationList); }

// The current row and the selected row are not the same thing: a row can stay current after it has
// been deselected, and the answer is then -1, as with an empty list.
int TMainForm::SelectedStation() const
{
    const int row = StationList->currentRow();
    return row >= 0 && StationList->item(row)->isSelected() ? row : -1;
}

// An index outside the list leaves no current row.
void TMainForm::SelectStation(int index)
{
    if (index >= 0 && index < StationList->count()) StationList->setCurrentRow(index);
    else StationList->setCurrentRow(-1);
}

void TMainForm::SetArriveTabVisible(bool on) { NoteEditPage->setTabVisible(1, on); }

// Rebuilds the popup of the tab strip in one of two shapes: ordinary menu entries, or a grid of
// buttons as soon as one entry asks for a new column, since a QMenu cannot be told where to break.
// Either way a choice ends in MergePopupClick with the entry's tag.
void TMainForm::SetMergeEntries(const std::vector<TMergeEntry>& entries)
{
    MergePopup->clear();
    auto merge = [this](int tag) {
        // After the popup has closed: the merge rebuilds the tab strip.
        QTimer::singleShot(0, this, [this, tag] {
            if (core_) core_->Conversion().MergePopupClick(tag);
        });
    };
    const bool columns = std::any_of(entries.begin(), entries.end(), [](const TMergeEntry& e) { return e.NewColumn; });
    if (!columns) {
        for (const TMergeEntry& e : entries) {
            QAction* a = MergePopup->addAction(ToQ(e.Caption));
            a->setData(e.Tag);
            connect(a, &QAction::triggered, this, [merge, tag = e.Tag] { merge(tag); });
        }
        return;
    }
    // A new column every so many entries: one grid of flat buttons.
    auto* host = new QWidget(MergePopup);
    auto* grid = MakeChild<QGridLayout>(host);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(0);
    // Entries A, B, C, D with NewColumn set on C are placed, as (row, column), at A (0,0), B
    // (1,0), C (0,1) and D (1,1). If the very first entry has it, column 0 stays empty and takes
    // no width.
    int row = 0, column = 0;
    for (const TMergeEntry& e : entries) {
        if (e.NewColumn) {
            ++column;
            row = 0;
        }
        auto* b = MakeChild<QToolButton>(host);
        b->setText(ToQ(e.Caption));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setProperty("tag", e.Tag);
        connect(b, &QToolButton::clicked, this, [this, merge, tag = e.Tag] {
            // A click on a widget inside a menu does not close the menu the way an ordinary entry
            // does.
            MergePopup->close();
            merge(tag);
        });
        grid->addWidget(b, row++, column);
    }
    // The action takes over the grid and itself belongs to the popup, so the clear() at the start
    // of the next call deletes both.
    auto* action = new QWidgetAction(MergePopup);
    action->setDefaultWidget(host);
    MergePopup->addAction(action);
}

// Only remembers the switch; the handler in WireConversion reads it at each right click.
void TMainForm::SetTabPopup(bool on) { tabPopup_ = on; }

void TMainForm::SetCommandHint(TCmd cmd, const std::string& hint)
{
    // The slots of submenus and separators hold plain QAction objects without SetHint; for them,
    // and for empty slots, the cast gives null and nothing happens.
    if (auto* a = dynamic_cast<platform::qt::TAction*>(Action(cmd))) a->SetHint(hint);
}

// Stops repainting while many rows change. Each call with true needs one with false after it, or
// the list stays frozen on the screen.
void TMainForm::HoldListPaint(bool hold) { ListView1->setUpdatesEnabled(!hold); }

void TMainForm::OpenFile(const std::string& path) { launcher_.OpenFile(this, path); }

// Only the raw text page and TabSheet1 can be cleared this way; other page numbers are ignored.
void TMainForm::ClearInfoPage(int page)
{
    if (!InfoForm) return;
    if (page == TDataDispForm::DumpRawText) InfoForm->ClearRawText();
    else if (page == TDataDispForm::TabSheet1) InfoForm->ClearOutputData();
}

void TMainForm::SetInfoOutput(const std::string& text)
{
    if (InfoForm) InfoForm->SetOutputData(text);
}

void TMainForm::ShowInfoPage(int page)
{
    if (InfoForm) InfoForm->ShowPage(page);
}

} // namespace app::forms
