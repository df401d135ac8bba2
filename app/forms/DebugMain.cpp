// DebugMain: the debugger window's widgets, its actions made from the command table,
// and the wiring of every widget event to the core.
#include "app/forms/DebugMain.h"

#include "app/MainCore.h"
#include "app/controls/BtnLabel.h"
#include "app/forms/DataForm.h"
#include "app/forms/FormRects.h"
#include "app/forms/VarForm.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "platform/qt/Actions.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"
#include "platform/qt/StatusPanels.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app::forms {

using debugwin::DebugCommand;
using debugwin::DebugCommands;
using debugwin::Index;
using debugwin::TDebugCmd;
using platform::qt::FromQ;
using platform::qt::MakeChild;
using platform::qt::ToQ;

namespace {

// One status bar panel is made per entry, in this order, and SetStatus and Status address them by
// that index, 0 to 3. The panel at index 2 is the stretching one.
constexpr int kPanelWidths[] = {120, 150, platform::qt::TStatusPanels::kStretch, 100};
constexpr int kMarginWidth = 14;
constexpr int kBorderWidth = 4;
constexpr int kFontPixels = 13;
const QColor kEditorText(0, 255, 255);  // aqua
const QColor kEditorBase(0, 0, 128);    // navy

QString Utf8(const char* s) { return QString::fromUtf8(s); }

QFont FixedFont()
{
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(kFontPixels);
    return font;
}

// Commands without a case get an empty icon. The one chosen here for SymbolBtn lasts only until
// SetTabsVisible sets a shade or unshade icon.
QIcon IconFor(TDebugCmd id)
{
    auto std = [](QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); };
    switch (id) {
    case TDebugCmd::Close: return std(QStyle::SP_DialogCloseButton);
    case TDebugCmd::RunTop:
    case TDebugCmd::Run: return std(QStyle::SP_MediaPlay);
    case TDebugCmd::RemoveBtn: return std(QStyle::SP_TrashIcon);
    case TDebugCmd::Help: return std(QStyle::SP_DialogHelpButton);
    case TDebugCmd::Compile: return std(QStyle::SP_BrowserReload);
    case TDebugCmd::Stop: return std(QStyle::SP_MediaStop);
    case TDebugCmd::Skip: return std(QStyle::SP_MediaSkipForward);
    case TDebugCmd::Step: return std(QStyle::SP_MediaSeekForward);
    case TDebugCmd::Trace: return std(QStyle::SP_ArrowForward);
    case TDebugCmd::Reset: return std(QStyle::SP_MediaSkipBackward);
    case TDebugCmd::Find: return std(QStyle::SP_FileDialogContentsView);
    case TDebugCmd::FindNext: return std(QStyle::SP_ArrowDown);
    case TDebugCmd::FindPrev: return std(QStyle::SP_ArrowUp);
    case TDebugCmd::SymbolBtn: return std(QStyle::SP_FileDialogDetailedView);
    default: return {};
    }
}

QStringList Columns(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names) out << Utf8(n);
    return out;
}

} // namespace

// The code list's rows, drawn from the core as they are shown.
class TCodeListModel final : public QAbstractListModel {
public:
    explicit TCodeListModel(QObject* parent) : QAbstractListModel(parent) {}
    // Not owned. The form sets it once the core exists and clears it before the core is destroyed;
    // while it is null, rows show nothing.
    debugwin::TDebugCore* Core = nullptr;
    // A flat list: only the invisible root has rows, a row itself has no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!Core || !index.isValid()) return {};
        // The text is asked from the core whenever the view needs it and no copy is kept, so the
        // row count given to SetRows must match the rows the core can answer for.
        if (role == Qt::DisplayRole) return ToQ(Core->CodeRow(index.row()).Text);
        if (role == Qt::ForegroundRole && Core->CodeRow(index.row()).Break) return QColor(Qt::red);
        return {};
    }
    // For a changed number of rows. The reset makes the view drop its selection and current row,
    // so the row to show has to be selected again afterwards.
    void SetRows(int rows)
    {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    // For changed contents with the same number of rows, such as a breakpoint colour. The
    // selection and scroll position stay. With no rows there is no valid last index to report,
    // hence the test.
    void Repaint()
    {
        if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1));
    }

private:
    int rows_ = 0;
};

// The strip left of the source: a bullet on each breakpoint line; a press toggles the
// line's breakpoint.
class TSourceMargin final : public QWidget {
public:
    explicit TSourceMargin(TDebugForm& form, QWidget* parent) : QWidget(parent), form_(form)
    {
        setObjectName(QStringLiteral("SourceMargin"));
        setFixedWidth(kMarginWidth);
        // Without this a plain child widget would not paint its own Window colour and the strip
        // would show the parent's background.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, kEditorBase.darker(130));
        setPalette(p);
    }

protected:
    // Finds each bullet's place from the editor's own layout, so the bullets follow scrolling and
    // the font without line heights being worked out here. WireEvents has the strip repainted
    // whenever the editor asks for an update.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(Qt::red));
        painter.setPen(Qt::NoPen);
        QPlainTextEdit& src = *form_.Source;
        for (int line : form_.BreakLines()) {
            const QTextBlock block = src.document()->findBlockByNumber(line);
            // The list may name a line that the text no longer has; such a line gets no bullet.
            if (!block.isValid()) continue;
            const QRect r = src.cursorRect(QTextCursor(block));
            // cursorRect is in the viewport's coordinates, and the viewport's origin need not be
            // level with the strip's because of the editor's frame. Going through screen
            // coordinates evens that out.
            const QPoint at = mapFromGlobal(src.viewport()->mapToGlobal(r.topLeft()));
            if (at.y() + r.height() < 0 || at.y() > height()) continue;
            // Leaves three pixels on either side of the bullet. For a row 18 high, d is min(18,
            // 14) - 6 = 8, drawn 3 from the left and 5 below the row's top.
            const int d = std::min(r.height(), kMarginWidth) - 6;
            painter.drawEllipse(QRect((width() - d) / 2, at.y() + (r.height() - d) / 2, d, d));
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Turned into viewport coordinates, which MarginPressed expects. Only the height matters,
        // as it picks the line.
        const QPoint at = form_.Source->viewport()->mapFromGlobal(mapToGlobal(event->position().toPoint()));
        form_.MarginPressed(at.y());
    }

private:
    TDebugForm& form_;
};

TDebugForm::TDebugForm(mainwin::TMainCore& main, app::TDataDispForm* info, platform::ProcessStarter& starter,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), info_(info), help_(starter)
{
    setObjectName(QStringLiteral("DebugForm"));
    resize(800, 600);
    auto* layout = MakeChild<QVBoxLayout>(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Must come before the bars, panel and editor side, as their buttons and menus take their
    // entries from actions_.
    BuildActions();
    BuildToolBar();
    layout->addWidget(ToolBar1);
    Splitter1 = MakeChild<QSplitter>(this, Qt::Horizontal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(Splitter1, 1);
    BuildPanel();
    BuildEditorSide();
    StatusBar1 = MakeChild<platform::qt::TStatusPanels>(this);
    for (int w : kPanelWidths) StatusBar1->AddPanel(w);
    layout->addWidget(StatusBar1);
    VarDisp = MakeChild<TVarDisp>(this);
    VarDisp->hide();

    // The core is handed this form as its view, so it is made only when the widgets the view
    // methods touch exist. The model then gets its pointer, the events are wired, and FormCreate
    // starts the core last.
    core_ = std::make_unique<debugwin::TDebugCore>(*this, main_);
    codeModel_->Core = core_.get();
    WireEvents();
    core_->FormCreate();
}

TDebugForm::~TDebugForm()
{
    // The widgets' signals may reach the core no more.
    for (QObject* o : {static_cast<QObject*>(Source), static_cast<QObject*>(ScriptList), static_cast<QObject*>(SymbolList)})
        o->blockSignals(true);
    // The model is a child of the form and outlives the core, because Qt deletes children only
    // after this destructor's body. Its pointer is cleared first so that a late request for a row
    // finds null and not a destroyed core.
    codeModel_->Core = nullptr;
    core_.reset();
}

QAction* TDebugForm::Action(TDebugCmd id) const { return actions_[Index(id)]; }

// ---- Building

void TDebugForm::BuildActions()
{
    // Makes one action per row of the command table and files it under its id. Every way to a
    // command, be it button, menu or shortcut, shares that one action, so its state is set in a
    // single place, ShowCommands.
    for (const debugwin::TDebugCommandInfo& c : DebugCommands()) {
        auto* a = MakeChild<platform::qt::TAction>(this);
        a->setObjectName(QString::fromLatin1(c.Name));
        a->setText(Utf8(c.Caption));
        if (*c.Hint) a->SetHint(platform::SJ(c.Hint));
        if (*c.ShortCut) {
            // The portable form reads key names the same way in every language setting, as the
            // table's names are fixed.
            a->SetShortCut(QKeySequence::fromString(QString::fromLatin1(c.ShortCut), QKeySequence::PortableText));
            // The shortcut works only while the focus is in a widget that holds the action or in
            // one of its children. Which widgets an action is added to therefore decides where its
            // key works.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        a->setIcon(IconFor(c.Id));
        a->setIconVisibleInMenu(false);
        const TDebugCmd id = c.Id;
        // The id is captured by value, since the handler runs long after this loop has ended.
        a->OnExecute = [this, id](platform::qt::TAction&) { RunCommand(id); };
        actions_[Index(c.Id)] = a;
    }
    // Added to the form itself, so the help key works wherever in this window the focus is.
    addAction(actions_[Index(TDebugCmd::Help)]);
}

QToolButton* TDebugForm::Button(QToolBar* bar, TDebugCmd id)
{
    auto* b = MakeChild<QToolButton>(bar);
    b->setObjectName(QString::fromLatin1(DebugCommand(id).Name) + QStringLiteral("Button"));
    b->setDefaultAction(actions_[Index(id)]);
    b->setAutoRaise(true);
    // A widget in a tool bar is shown and hidden through the action that addWidget returns, not
    // through its own setVisible, so that action is kept for ShowCommands. There is one place per
    // id: a second button for the same command would push out the first.
    barEntries_[Index(id)] = bar->addWidget(b);
    return b;
}

void TDebugForm::BuildToolBar()
{
    ToolBar1 = MakeChild<QToolBar>(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setIconSize(QSize(16, 16));
    Button(ToolBar1, TDebugCmd::Close)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ScriptMenu = MakeChild<QMenu>(this);
    for (TDebugCmd id : {TDebugCmd::Reload, TDebugCmd::Save, TDebugCmd::SaveAs, TDebugCmd::Remove})
        ScriptMenu->addAction(actions_[Index(id)]);
    ScriptMenuBtn = MakeChild<QToolButton>(ToolBar1);
    ScriptMenuBtn->setText(Utf8("スクリプト"));
    ScriptMenuBtn->setMenu(ScriptMenu);
    // A click opens the menu at once, as the button has no action of its own to run.
    ScriptMenuBtn->setPopupMode(QToolButton::InstantPopup);
    ScriptMenuBtn->setAutoRaise(true);
    ToolBar1->addWidget(ScriptMenuBtn);
    HelpMenu = MakeChild<QMenu>(this);
    HelpMenu->addAction(actions_[Index(TDebugCmd::Help)]);
    HelpMenu->addAction(actions_[Index(TDebugCmd::Version)]);
    HelpMenuBtn = MakeChild<QToolButton>(ToolBar1);
    HelpMenuBtn->setText(Utf8("ヘルプ"));
    HelpMenuBtn->setMenu(HelpMenu);
    HelpMenuBtn->setPopupMode(QToolButton::InstantPopup);
    HelpMenuBtn->setAutoRaise(true);
    ToolBar1->addWidget(HelpMenuBtn);
    ToolBar1->addSeparator();
    Button(ToolBar1, TDebugCmd::SwitchScript);
    ScriptList = MakeChild<QComboBox>(ToolBar1);
    ScriptList->setObjectName(QStringLiteral("ScriptList"));
    ScriptList->setMinimumWidth(180);
    ToolBar1->addWidget(ScriptList);
    for (TDebugCmd id : {TDebugCmd::RunTop, TDebugCmd::RemoveBtn})
        Button(ToolBar1, id)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->addSeparator();
    Button(ToolBar1, TDebugCmd::Help);
}

void TDebugForm::BuildPanel()
{
    DebugPanel = MakeChild<QWidget>(Splitter1);
    DebugPanel->setObjectName(QStringLiteral("DebugPanel"));
    auto* v = MakeChild<QVBoxLayout>(DebugPanel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = MakeChild<QToolBar>(DebugPanel);
    bar->setIconSize(QSize(12, 12));
    HexDumpCheck = MakeChild<QCheckBox>(bar);
    HexDumpCheck->setText(QStringLiteral("HexDump"));
    bar->addWidget(HexDumpCheck);
    PanelLabel = MakeChild<QLabel>(bar);
    PanelLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(PanelLabel);
    Button(bar, TDebugCmd::PanelBtn);
    v->addWidget(bar);
    PanelSplitter = MakeChild<QSplitter>(DebugPanel, Qt::Vertical);
    v->addWidget(PanelSplitter, 1);
    // The splitter's order is code, stack, registers. Layout and SetLayout read and set the
    // heights by these positions.
    CodeList = MakeChild<QListView>(PanelSplitter);
    CodeList->setObjectName(QStringLiteral("CodeList"));
    codeModel_ = MakeChild<TCodeListModel>(this);
    CodeList->setModel(codeModel_);
    CodeList->setFont(FixedFont());
    // Lets the view measure one row for all of them, which spares fetching every row's text from
    // the core just for its size.
    CodeList->setUniformItemSizes(true);
    CodeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CodeList->setContextMenuPolicy(Qt::CustomContextMenu);
    PanelSplitter->addWidget(CodeList);
    StackList = MakeChild<QListWidget>(PanelSplitter);
    StackList->setObjectName(QStringLiteral("StackList"));
    StackList->setFont(FixedFont());
    StackList->setContextMenuPolicy(Qt::CustomContextMenu);
    PanelSplitter->addWidget(StackList);
    RegisterList = MakeChild<QListWidget>(PanelSplitter);
    RegisterList->setObjectName(QStringLiteral("RegisterList"));
    RegisterList->setFont(FixedFont());
    PanelSplitter->addWidget(RegisterList);
    // Only the code list grows with the window; the stack and register lists keep their heights.
    PanelSplitter->setStretchFactor(0, 1);
    CodeMenu = MakeChild<QMenu>(this);
    CodeMenu->addAction(actions_[Index(TDebugCmd::BreakSet)]);
    CodeMenu->addAction(actions_[Index(TDebugCmd::BreakClear)]);
    CodeMenu->addSeparator();
    CodeMenu->addAction(actions_[Index(TDebugCmd::BreakClearAll)]);
    Splitter1->addWidget(DebugPanel);
}

void TDebugForm::BuildEditorSide()
{
    RightPanel = MakeChild<QWidget>(Splitter1);
    QWidget* right = RightPanel;
    right->setObjectName(QStringLiteral("RightPanel"));
    auto* v = MakeChild<QVBoxLayout>(right);
    // The strip left of the editor side is the panel's border: its double click shows
    // or hides the debug panel.
    v->setContentsMargins(kBorderWidth, 0, 0, 0);
    v->setSpacing(0);
    DebugBar = MakeChild<QToolBar>(right);
    DebugBar->setObjectName(QStringLiteral("DebugBar"));
    DebugBar->setIconSize(QSize(18, 18));
    for (TDebugCmd id : {TDebugCmd::Compile, TDebugCmd::Stop, TDebugCmd::Skip, TDebugCmd::Run, TDebugCmd::Step,
                         TDebugCmd::Trace, TDebugCmd::Reset})
        Button(DebugBar, id);
    DebugBar->addSeparator();
    SearchBox = MakeChild<QComboBox>(DebugBar);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setEditable(true);
    // Enter adds nothing by itself; RunCommand keeps the history, so a search started by button is
    // remembered as well.
    SearchBox->setInsertPolicy(QComboBox::NoInsert);
    SearchBox->setMinimumWidth(160);
    SearchBox->setToolTip(Utf8(DebugCommand(TDebugCmd::SearchBox).Hint));
    DebugBar->addWidget(SearchBox);
    for (TDebugCmd id : {TDebugCmd::Find, TDebugCmd::FindNext, TDebugCmd::FindPrev}) Button(DebugBar, id);
    auto* spacer = MakeChild<QWidget>(DebugBar);
    // The empty widget takes up the spare width and so pushes the symbol button to the right end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    DebugBar->addWidget(spacer);
    Button(DebugBar, TDebugCmd::SymbolBtn);
    v->addWidget(DebugBar);

    Splitter2 = MakeChild<QSplitter>(right, Qt::Vertical);
    v->addWidget(Splitter2, 1);
    auto* editorRow = MakeChild<QWidget>(Splitter2);
    auto* h = MakeChild<QHBoxLayout>(editorRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // Made before the margin strip, which reaches the editor through the form's Source when it
    // paints or is pressed. The layout still puts the strip on the left.
    Source = MakeChild<QPlainTextEdit>(editorRow);
    Margin = MakeChild<TSourceMargin>(editorRow, *this);
    h->addWidget(Margin);
    h->addWidget(Source, 1);
    Source->setObjectName(QStringLiteral("Source"));
    Source->setFont(FixedFont());
    Source->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab types a tab character in the source and does not move to the next widget.
    Source->setTabChangesFocus(false);
    Source->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette p = Source->palette();
    p.setColor(QPalette::Base, kEditorBase);
    p.setColor(QPalette::Text, kEditorText);
    Source->setPalette(p);
    Splitter2->addWidget(editorRow);

    TabPane = MakeChild<QTabWidget>(Splitter2);
    TabPane->setObjectName(QStringLiteral("TabPane"));
    TabPane->setTabPosition(QTabWidget::West);
    VariableList = MakeChild<QTreeWidget>(TabPane);
    VariableList->setObjectName(QStringLiteral("VariableList"));
    VariableList->setHeaderLabels(Columns({"No.", "シンボル名", "TYPE", "値"}));
    SymbolList = MakeChild<QTreeWidget>(TabPane);
    SymbolList->setObjectName(QStringLiteral("SymbolList"));
    // Column 0 carries the check box; SetSymbolRows fills the eight columns after it.
    SymbolList->setHeaderLabels(Columns({"No.", "シンボル名", "OBJ", "TYPE", "*", "親", "Index", "サイズ", "値"}));
    SymbolList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SymbolList->setContextMenuPolicy(Qt::CustomContextMenu);
    TemplatePage = MakeChild<QWidget>(TabPane);
    auto* tv = MakeChild<QVBoxLayout>(TemplatePage);
    tv->setContentsMargins(0, 0, 0, 0);
    VarLabel = MakeChild<app::controls::TButtonLabel>(TemplatePage);
    VarLabel->setObjectName(QStringLiteral("VarLabel"));
    VarLabel->setMinimumHeight(22);
    tv->addWidget(VarLabel);
    TemplateList = MakeChild<QListWidget>(TemplatePage);
    TemplateList->setFont(FixedFont());
    tv->addWidget(TemplateList, 1);
    StringList = MakeChild<QTreeWidget>(TabPane);
    StringList->setObjectName(QStringLiteral("StringList"));
    StringList->setHeaderLabels(Columns({"No.", "値"}));
    for (QTreeWidget* t : {VariableList, SymbolList, StringList}) {
        t->setRootIsDecorated(false);
        t->setUniformRowHeights(true);
        t->setAllColumnsShowFocus(true);
    }
    // The tab order is relied on elsewhere: SetActiveTab uses the value of TDebugTab as the index,
    // and SetTemplateTabVisible expects the template page at index 2.
    TabPane->addTab(VariableList, Utf8("実行時変数"));
    TabPane->addTab(SymbolList, Utf8("シンボルテーブル"));
    TabPane->addTab(TemplatePage, Utf8("テンプレート変数"));
    TabPane->addTab(StringList, Utf8("文字列定数"));
    Splitter2->addWidget(TabPane);
    Splitter2->setStretchFactor(0, 1);

    EditorMenu = MakeChild<QMenu>(this);
    for (TDebugCmd id : {TDebugCmd::Cut, TDebugCmd::Copy, TDebugCmd::Paste, TDebugCmd::Delete, TDebugCmd::Undo})
        EditorMenu->addAction(actions_[Index(id)]);
    EditorMenu->addSeparator();
    EditorMenu->addAction(actions_[Index(TDebugCmd::ClearLineBreaks)]);
    // The menu alone would not tie the shortcuts to the editor. Added to Source, they apply while
    // it has the focus and leave the keys alone in the search box.
    for (TDebugCmd id : {TDebugCmd::Cut, TDebugCmd::Copy, TDebugCmd::Paste, TDebugCmd::Delete, TDebugCmd::Undo,
                         TDebugCmd::ClearLineBreaks})
        Source->addAction(actions_[Index(id)]);
    SymbolMenu = MakeChild<QMenu>(this);
    for (TDebugCmd id : {TDebugCmd::CheckAll, TDebugCmd::UncheckAll, TDebugCmd::CheckSelected, TDebugCmd::UncheckSelected})
        SymbolMenu->addAction(actions_[Index(id)]);
    Splitter1->addWidget(right);
    Splitter1->setStretchFactor(1, 1);
}

// Runs after the core is made, yet most handlers test core_ all the same, because the widgets live
// on after the destructor has dropped the core.
void TDebugForm::WireEvents()
{
    // activated comes only from a choice by the user, not from a change made in code; filling_
    // also shuts out anything that arrives while the list is being filled or set.
    connect(ScriptList, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (core_ && !filling_) core_->ScriptListChoose(index);
    });
    connect(HexDumpCheck, &QCheckBox::clicked, this, [this] {
        if (core_) RunCommand(TDebugCmd::HexDump);
        // The click has already flipped the box. Reading the setting back from the core makes the
        // box show what really applies, even if the command changed nothing.
        HexDumpCheck->setChecked(core_ && core_->HexDump());
    });
    connect(CodeList, &QListView::doubleClicked, this, [this] {
        if (core_) core_->CodeListDblClick();
    });
    for (QWidget* w : {static_cast<QWidget*>(CodeList), static_cast<QWidget*>(StackList)})
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
            // The code and stack lists share one menu, whose breakpoint commands are brought up to
            // date just before it opens.
            if (core_) core_->UpdateCommands();
            CodeMenu->popup(w->mapToGlobal(at));
        });
    connect(RegisterList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (core_) core_->RegistersDblClick(RegisterList->row(item));
    });
    connect(VariableList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (core_) core_->VariablesDblClick(VariableList->indexOfTopLevelItem(item));
    });
    connect(SymbolList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { SymbolMenu->popup(SymbolList->viewport()->mapToGlobal(at)); });
    VarLabel->OnClick = [this](app::controls::TButtonLabel&) {
        if (core_) core_->VarLabelClick();
    };
    connect(Source, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { EditorMenuPopup(at); });
    // The editor sends this when it scrolls or repaints, which keeps the bullets level with their
    // lines.
    connect(Source, &QPlainTextEdit::updateRequest, Margin, [this] { Margin->update(); });
    connect(SearchBox->lineEdit(), &QLineEdit::returnPressed, this, [this] { RunCommand(TDebugCmd::Find); });
    DebugBar->installEventFilter(this);
    RightPanel->installEventFilter(this);
    VarDisp->WrapCheck->setObjectName(QStringLiteral("VarWrap"));
}

// The one way in for actions, the hex box and Enter in the search box. The five editing commands
// work directly on the editor and end here; all others go on to the core.
void TDebugForm::RunCommand(TDebugCmd id)
{
    if (!core_) return;
    switch (id) {
    case TDebugCmd::Cut: Source->cut(); return;
    case TDebugCmd::Copy: Source->copy(); return;
    case TDebugCmd::Paste: Source->paste(); return;
    // textCursor() gives a copy of the cursor, but the removal acts on the shared document. With
    // nothing selected it does nothing.
    case TDebugCmd::Delete: Source->textCursor().removeSelectedText(); return;
    case TDebugCmd::Undo: Source->undo(); return;
    default: break;
    }
    if (id == TDebugCmd::Find || id == TDebugCmd::FindNext) {
        // The search box keeps its history.
        const QString text = SearchBox->currentText();
        // A new text goes to the top of the list; one already there keeps its place. The
        // comparison heeds case, so "Abc" and "abc" are two entries.
        if (!text.isEmpty() && SearchBox->findText(text) < 0) SearchBox->insertItem(0, text);
    }
    core_->Execute(id);
}

// Selection, clipboard and undo can change without the core hearing of it, so all three are read
// afresh each time the menu opens and handed over before it is shown.
void TDebugForm::EditorMenuPopup(const QPoint& at)
{
    const QClipboard* clip = QApplication::clipboard();
    core_->SetEditorFacts(Source->textCursor().hasSelection(), clip && !clip->text().isEmpty(),
                          Source->document()->isUndoAvailable());
    EditorMenu->popup(Source->viewport()->mapToGlobal(at));
}

void TDebugForm::MarginPressed(int y)
{
    if (!core_) return;
    // y is in the editor viewport's coordinates. Qt gives the nearest text position, so a press
    // below the last line counts for the last line.
    const QTextCursor c = Source->cursorForPosition(QPoint(0, y));
    core_->SourceMarginClick({c.blockNumber(), 0});
}

// ---- Window events

void TDebugForm::closeEvent(QCloseEvent* event)
{
    if (core_) core_->FormClose();
    event->accept();
}

// Sees double clicks on the debug bar and on the right panel, whose left margin of four pixels is
// its bare border. The event is passed on in either case.
bool TDebugForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && core_) {
        if (watched == DebugBar) core_->DebugBarDblClick();
        else if (watched == RightPanel) core_->TogglePanel();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- TDebugView

void TDebugForm::SetCaption(const std::string& caption) { setWindowTitle(ToQ(caption)); }

void TDebugForm::ShowWindow()
{
    show();
    raise();
    activateWindow();
}

debugwin::TDebugLayout TDebugForm::Layout() const
{
    debugwin::TDebugLayout l;
    l.Bounds = FromQRect(geometry());
    // isHidden tells whether the panel itself was hidden. isVisible would also be false whenever
    // the whole window is closed, and the saved layout would lose the panel. The tabs below are
    // read in the same way.
    l.PanelVisible = !DebugPanel->isHidden();
    l.PanelWidth = DebugPanel->width();
    const QList<int> panel = PanelSplitter->sizes();
    l.StackHeight = panel.size() > 1 ? panel[1] : 0;
    l.RegisterHeight = panel.size() > 2 ? panel[2] : 0;
    l.TabsVisible = !TabPane->isHidden();
    l.TabsHeight = TabPane->height();
    l.SymbolImage = l.TabsVisible ? debugwin::kSymbolShownImage : debugwin::kSymbolHiddenImage;
    l.ValueBounds = FromQRect(VarDisp->geometry());
    l.ValueWrap = VarDisp->Wrap();
    return l;
}

// Takes what Layout returned, but lifts sizes that are too small to a minimum, so a stored zero
// cannot leave a pane without room.
void TDebugForm::SetLayout(const debugwin::TDebugLayout& l)
{
    // Comes first, as the shares below are worked out from the form's new width and height. Empty
    // bounds leave the window as it is.
    if (l.Bounds.Width() > 0 && l.Bounds.Height() > 0) setGeometry(ToQRect(l.Bounds));
    DebugPanel->setVisible(l.PanelVisible);
    const int width = std::max(l.PanelWidth, 80);
    // For a form 800 wide and a stored panel width of 50, the sizes are 80 and 720. The splitter
    // scales them to the room it really has, so they need not add up exactly.
    Splitter1->setSizes({width, std::max(this->width() - width, 200)});
    const int stack = std::max(l.StackHeight, 40), regs = std::max(l.RegisterHeight, 40);
    // For a form 600 high with 100 for the stack and 20 for the registers, the latter is raised to
    // 40 and the code list gets 460.
    PanelSplitter->setSizes({std::max(height() - stack - regs, 100), stack, regs});
    SetTabsVisible(l.TabsVisible, l.SymbolImage);
    const int tabs = std::max(l.TabsHeight, 80);
    Splitter2->setSizes({std::max(height() - tabs, 100), tabs});
    // Only the size is restored; the place comes from PlaceValueWindow at the first ShowValue.
    if (l.ValueBounds.Width() > 0 && l.ValueBounds.Height() > 0)
        VarDisp->resize(l.ValueBounds.Width(), l.ValueBounds.Height());
    VarDisp->SetWrap(l.ValueWrap);
}

void TDebugForm::SetPanelVisible(bool visible) { DebugPanel->setVisible(visible); }

void TDebugForm::SetTabsVisible(bool visible, int symbolImage)
{
    TabPane->setVisible(visible);
    QAction* a = actions_[Index(TDebugCmd::SymbolBtn)];
    a->setIcon(QApplication::style()->standardIcon(symbolImage == debugwin::kSymbolShownImage
                                                       ? QStyle::SP_TitleBarShadeButton
                                                       : QStyle::SP_TitleBarUnshadeButton));
}

bool TDebugForm::SetHelpFile(const std::string& path)
{
    help_.SetFileName(path);
    return help_.Enabled();
}

void TDebugForm::ShowHelp(const std::string& topic) { help_.ShowTopic(this, topic); }

// Entry i of the states belongs to the command with index i, the same numbering as actions_ and
// barEntries_.
void TDebugForm::ShowCommands(const debugwin::TDebugStates& states)
{
    for (size_t i = 0; i < debugwin::kDebugCommandCount; ++i) {
        actions_[i]->setEnabled(states[i].Enabled);
        actions_[i]->setVisible(states[i].Visible);
        // Commands found only in menus have no tool bar entry, so the pointer may be null.
        if (barEntries_[i]) barEntries_[i]->setVisible(states[i].Visible);
    }
    // The two combo boxes have rows in the command table but do not hang on an action, so their
    // state is passed on by hand.
    ScriptList->setEnabled(states[Index(TDebugCmd::ScriptList)].Enabled);
    SearchBox->setEnabled(states[Index(TDebugCmd::SearchBox)].Enabled);
    // Stop being enabled is taken as the sign of a run in progress. The two menu buttons and the
    // hex box are locked for that time, as they do not follow a command's state themselves.
    const bool busy = states[Index(TDebugCmd::Stop)].Enabled;
    ScriptMenuBtn->setEnabled(!busy);
    HelpMenuBtn->setEnabled(!busy);
    HexDumpCheck->setEnabled(!busy);
}

void TDebugForm::SetStatus(int panel, const std::string& text)
{
    // The sign is tested before the cast, since -1 would turn into a huge unsigned number. An
    // index out of range is ignored, and Status answers it with an empty string.
    if (panel >= 0 && static_cast<size_t>(panel) < StatusBar1->PanelCount())
        StatusBar1->SetPanelText(static_cast<size_t>(panel), text);
}

std::string TDebugForm::Status(int panel) const
{
    if (panel < 0 || static_cast<size_t>(panel) >= StatusBar1->PanelCount()) return {};
    return StatusBar1->PanelText(static_cast<size_t>(panel));
}

void TDebugForm::ClearInfoRawText()
{
    if (info_) info_->ClearRawText();
}

void TDebugForm::SetScriptNames(const std::vector<std::string>& names)
{
    // Holds off the choice handler while the entries are replaced, so filling the list cannot look
    // like the user picking a script.
    filling_ = true;
    ScriptList->clear();
    for (const std::string& n : names) ScriptList->addItem(ToQ(n));
    filling_ = false;
}

void TDebugForm::SelectScriptName(int index)
{
    filling_ = true;
    // An index of -1 leaves no script selected.
    ScriptList->setCurrentIndex(index);
    filling_ = false;
}

void TDebugForm::SetEditorLines(const std::vector<std::string>& lines)
{
    QString text;
    // Breaks go between the lines and not after the last, so three lines become three text blocks.
    // An empty list still leaves one empty block, since a document has at least one.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += u'\n';
        text += ToQ(lines[i]);
    }
    // Keeps the editor's signals from going out for a text set by the program. Setting the text
    // also starts the undo history anew.
    const QSignalBlocker block(Source);
    Source->setPlainText(text);
}

// Returns every line of the editor in Shift-JIS, in order, and notes the first one that cannot be
// converted exactly.
debugwin::TEditorText TDebugForm::EditorText() const
{
    debugwin::TEditorText out;
    const QTextDocument* doc = Source->document();
    out.Lines.reserve(static_cast<size_t>(doc->blockCount()));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QByteArray utf8 = b.text().toUtf8();
        std::string line;
        if (!platform::Utf8ToSjisExact(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), line)) {
            // The size before the push is the zero-based number of the current line. The test
            // keeps the first bad line when several follow.
            if (out.BadLine < 0) out.BadLine = static_cast<int>(out.Lines.size());
            // The inexact line is still added, so positions in Lines go on matching the editor's
            // line numbers.
            line = FromQ(b.text());
        }
        out.Lines.push_back(std::move(line));
    }
    return out;
}

int TDebugForm::EditorLineCount() const { return Source->document()->blockCount(); }

int TDebugForm::EditorLineLength(int line) const
{
    const QTextBlock b = Source->document()->findBlockByNumber(line);
    // A block's length counts its line end: "abc" has length 4 and gives 3. A line that does not
    // exist gives 0.
    return b.isValid() ? b.length() - 1 : 0;
}

bool TDebugForm::EditorModified() const { return Source->document()->isModified(); }

void TDebugForm::SetEditorModified(bool modified) { Source->document()->setModified(modified); }

debugwin::TEditorRange TDebugForm::EditorSelection() const
{
    const QTextCursor c = Source->textCursor();
    const QTextDocument* doc = Source->document();
    auto place = [doc](int pos) -> debugwin::TEditorPos {
        const QTextBlock b = doc->findBlock(pos);
        return {b.blockNumber(), pos - b.position()};
    };
    // The start is at or before the end whichever way the user dragged; with no selection the two
    // are equal.
    return {place(c.selectionStart()), place(c.selectionEnd())};
}

void TDebugForm::SelectInEditor(const debugwin::TEditorRange& range, bool focus)
{
    const QTextDocument* doc = Source->document();
    auto position = [doc](const debugwin::TEditorPos& p) {
        const QTextBlock b = doc->findBlockByNumber(p.Line);
        // A line past the end means the end of the text. characterCount also counts the closing
        // separator, so the last valid position is one less: 6 for "ab\ncde".
        if (!b.isValid()) return doc->characterCount() - 1;
        // A column past the line's end is cut back to it, so column 10 on the line "ab" becomes 2
        // and does not run into the next line.
        return b.position() + std::min(p.Column, b.length() - 1);
    };
    QTextCursor c(Source->document());
    c.setPosition(position(range.Start));
    // KeepAnchor keeps the start fixed while the cursor moves to the end, which makes the
    // selection; equal ends just place the cursor.
    c.setPosition(position(range.End), QTextCursor::KeepAnchor);
    Source->setTextCursor(c);
    Source->centerCursor();
    if (focus) Source->setFocus();
}

void TDebugForm::MarkBreakLines(const std::vector<int>& lines)
{
    // Line numbers count from zero, like the block numbers they are looked up with when the strip
    // paints.
    breakLines_ = lines;
    Margin->update();
}

// Holds one copy per name as editor text, so nothing is lost to Shift-JIS on the way. A later call
// with the same name replaces it.
void TDebugForm::KeepEditorCopy(const std::string& name) { editorCopies_[name] = Source->toPlainText(); }

bool TDebugForm::RestoreEditorCopy(const std::string& name)
{
    const auto it = editorCopies_.find(name);
    // False leaves the editor untouched, so the caller can fill it another way. After a success
    // the copy stays until DropEditorCopy.
    if (it == editorCopies_.end()) return false;
    const QSignalBlocker block(Source);
    Source->setPlainText(it->second);
    return true;
}

void TDebugForm::DropEditorCopy(const std::string& name) { editorCopies_.erase(name); }

std::string TDebugForm::SearchText() const { return FromQ(SearchBox->currentText()); }

// Changes the text in the box only; the history list is left as it is.
void TDebugForm::SetSearchText(const std::string& text) { SearchBox->setEditText(ToQ(text)); }

void TDebugForm::SetCodeRowCount(int rows) { codeModel_->SetRows(rows); }

void TDebugForm::RepaintCode() { codeModel_->Repaint(); }

void TDebugForm::SelectCodeRow(int row)
{
    const QModelIndex at = codeModel_->index(row, 0);
    // A row outside the list, such as -1, gives an invalid index and just takes the selection
    // away.
    if (!at.isValid()) {
        CodeList->clearSelection();
        return;
    }
    CodeList->setCurrentIndex(at);
    CodeList->scrollTo(at, QAbstractItemView::PositionAtCenter);
}

int TDebugForm::SelectedCodeRow() const
{
    const QModelIndex at = CodeList->currentIndex();
    // -1 stands for no current row, as after SetRows has reset the model.
    return at.isValid() ? at.row() : -1;
}

void TDebugForm::SetStackLines(const std::vector<std::string>& lines)
{
    StackList->clear();
    for (const std::string& l : lines) StackList->addItem(ToQ(l));
}

void TDebugForm::SetRegisterLines(const std::vector<std::string>& lines)
{
    RegisterList->clear();
    for (const std::string& l : lines) RegisterList->addItem(ToQ(l));
}

void TDebugForm::SetSymbolRows(const std::vector<debugwin::TSymbolRow>& rows)
{
    // Setting check marks and texts must not send item signals, as these changes do not come from
    // the user.
    const QSignalBlocker block(SymbolList);
    SymbolList->clear();
    QList<QTreeWidgetItem*> items;
    for (const debugwin::TSymbolRow& r : rows) {
        auto* item = new QTreeWidgetItem(); // owned by the list once inserted
        item->setCheckState(0, r.Checked ? Qt::Checked : Qt::Unchecked);
        // Field 0 goes into column 1, because column 0 holds the check mark. Fields past the
        // eighth are dropped and missing ones leave their cells empty.
        for (size_t i = 0; i < r.Fields.size() && i < 8; ++i) item->setText(static_cast<int>(i) + 1, ToQ(r.Fields[i]));
        items.push_back(item);
    }
    SymbolList->addTopLevelItems(items);
}

// Entry i belongs to row i from the top, the order in which SetSymbolRows added them.
std::vector<bool> TDebugForm::SymbolChecks() const
{
    std::vector<bool> out;
    for (int i = 0; i < SymbolList->topLevelItemCount(); ++i)
        out.push_back(SymbolList->topLevelItem(i)->checkState(0) == Qt::Checked);
    return out;
}

void TDebugForm::SetSymbolChecks(const std::vector<bool>& checks)
{
    // Ends at the shorter of the two, so rows without an entry keep their marks and extra entries
    // are ignored.
    for (int i = 0; i < SymbolList->topLevelItemCount() && i < static_cast<int>(checks.size()); ++i)
        SymbolList->topLevelItem(i)->setCheckState(0, checks[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
}

std::vector<int> TDebugForm::SelectedSymbolRows() const
{
    std::vector<int> out;
    // Walking the rows gives them in ascending order, whatever order they were selected in.
    for (int i = 0; i < SymbolList->topLevelItemCount(); ++i)
        if (SymbolList->topLevelItem(i)->isSelected()) out.push_back(i);
    return out;
}

namespace {
// Unlike the symbol list, fields start at column 0, so each row must bring its own number as the
// first field. The items are collected first and added in one go.
void FillRows(QTreeWidget& list, const std::vector<std::vector<std::string>>& rows)
{
    list.clear();
    QList<QTreeWidgetItem*> items;
    for (const auto& r : rows) {
        auto* item = new QTreeWidgetItem(); // owned by the list once inserted
        for (size_t i = 0; i < r.size(); ++i) item->setText(static_cast<int>(i), ToQ(r[i]));
        items.push_back(item);
    }
    list.addTopLevelItems(items);
}
} // namespace

void TDebugForm::SetStringRows(const std::vector<std::vector<std::string>>& rows) { FillRows(*StringList, rows); }

void TDebugForm::SetVariableRows(const std::vector<std::vector<std::string>>& rows) { FillRows(*VariableList, rows); }

void TDebugForm::SetTemplate(const std::string& name, const std::vector<std::string>& lines)
{
    VarLabel->SetCaption(name);
    TemplateList->clear();
    for (const std::string& l : lines) TemplateList->addItem(ToQ(l));
}

// The tab is hidden, not removed, so the string list behind it keeps index 3 and SetActiveTab
// still finds it.
void TDebugForm::SetTemplateTabVisible(bool visible) { TabPane->setTabVisible(2, visible); }

void TDebugForm::SetActiveTab(debugwin::TDebugTab tab) { TabPane->setCurrentIndex(static_cast<int>(tab)); }

bool TDebugForm::ValueVisible() const { return VarDisp->isVisible(); }

void TDebugForm::ShowValue(const std::string& caption, const std::string& text)
{
    // Only the first value places the window; after that it stays where the user has moved it.
    if (!valuePlaced_) PlaceValueWindow();
    VarDisp->VarName = caption;
    VarDisp->ShowText(caption, text);
}

void TDebugForm::PlaceValueWindow()
{
    // At the screen point of the runtime-variable list's corner.
    valuePlaced_ = true;
    VarDisp->move(VariableList->mapToGlobal(QPoint(0, 0)));
}

} // namespace app::forms
