// SetupUnit: the options dialog's pages and the values they show.
#include "app/forms/SetupUnit.h"

#include "app/controls/EditButton.h"
#include "app/controls/SpinBtns.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app::forms {

using platform::SJ;
using platform::qt::FromQ;
using platform::qt::MakeChild;
using platform::qt::ToQ;

namespace {

constexpr int kFileColumnWidth = 120;
// Only the value between construction and the first Load, which overwrites it with the caller's
// setting.
constexpr int kCacheDaysDefault = 7;
constexpr int kSpinWidth = 64, kBoxHeight = 26;

// For the literals in this source, which are UTF-8. Setting values take the other route, through
// ToQ and FromQ, and the two must not be swapped or Japanese text turns to garbage.
QString Utf8(const char* s) { return QString::fromUtf8(s); }

// Multi-line boxes: CR LF inside, line feeds in the widget.
QString BoxText(const std::string& sjis)
{
    // With FromBox this makes a round trip: "A\r\nB\r\n" becomes "A\nB" in the widget and comes
    // back as "A\r\nB\r\n". Text stored without a final line end gains one on the way back.
    QString text = ToQ(sjis);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Drops one closing line end only, because FromBox always adds one to text that isn't empty.
    // Without this, "A\r\n" would show an extra blank line and come back as "A\r\n\r\n", growing
    // each time the dialog is accepted.
    if (text.endsWith(u'\n')) text.chop(1);
    return text;
}

std::string FromBox(const QPlainTextEdit* box)
{
    QString text = box->toPlainText();
    // Line feeds are widened before the closing CR LF is appended; the other way round, its line
    // feed would be replaced too and leave "\r\r\n". An empty box stays an empty string rather
    // than becoming one blank line.
    if (!text.isEmpty()) text.replace(u'\n', QStringLiteral("\r\n")).append(QStringLiteral("\r\n"));
    return FromQ(text);
}

// The page must already carry the QVBoxLayout that Page gives it, as the cast is unchecked. The
// box comes back without a layout of its own, so each caller installs one.
QGroupBox* Group(QWidget* page, const char* caption)
{
    auto* box = MakeChild<QGroupBox>(page, Utf8(caption));
    static_cast<QVBoxLayout*>(page->layout())->addWidget(box);
    return box;
}

QWidget* Page(QTabWidget* tabs, const char* name, const char* caption)
{
    auto* page = MakeChild<QWidget>(tabs);
    page->setObjectName(QString::fromLatin1(name));
    // Constructing the layout with the page as parent installs it there and hands over ownership,
    // which is why the pointer isn't kept. Group and the page builders fetch it again through
    // page->layout().
    new QVBoxLayout(page);
    tabs->addTab(page, Utf8(caption));
    return page;
}

QLineEdit* Edit(QWidget* parent, const char* name, bool password = false)
{
    auto* e = MakeChild<QLineEdit>(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Masks the display only; text() still returns what was typed, so Values reads these boxes
    // like the others.
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption)
{
    auto* c = MakeChild<QCheckBox>(parent, Utf8(caption));
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

} // namespace

// Builds every page once, empty; Load fills the widgets at each Execute. PageControl1 has to exist
// before the Build calls, which add their tabs to it, and the order of those calls is the order of
// the tabs.
TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(Utf8("オプション設定"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = MakeChild<QTabWidget>(this);
    layout->addWidget(PageControl1);
    BuildInternetPage();
    BuildMapPage();
    BuildScriptPage();
    BuildStationPage();
    BuildMergePage();
    auto* buttons = MakeChild<QDialogButtonBox>(this);
    OkButton = buttons->addButton(Utf8("設定"), QDialogButtonBox::AcceptRole);
    CanButton = buttons->addButton(Utf8("取消し"), QDialogButtonBox::RejectRole);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CanButton->setObjectName(QStringLiteral("CanButton"));
    OkButton->setDefault(true);
    // accept and reject end the exec() in Execute, and their result decides whether the edited
    // values reach the caller.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The first showing opens on "自動結合"; later ones on the page shown last.
    PageControl1->setCurrentWidget(TabSheet4);
    resize(520, 460);
    // The fixed size is the larger of the layout's hint and 520 x 460 in each direction: a hint of
    // 480 x 500 gives 520 x 500. It is taken after all pages are in place, so that the hint covers
    // them.
    setFixedSize(sizeHint().expandedTo(QSize(520, 460)));
}

void TSetupForm::BuildInternetPage()
{
    HTTPTab = Page(PageControl1, "HTTPTab", "インターネット");
    QGroupBox* cache = Group(HTTPTab, "ローカルキャッシュ設定");
    auto* row = new QHBoxLayout(cache);
    CacheCheck = Check(cache, "CacheCheck", "有効にする");
    CacheDate = MakeChild<app::controls::TValueSpin>(cache);
    CacheDate->setObjectName(QStringLiteral("CacheDate"));
    CacheDate->SetMin(mainwin::kMinCacheDays);
    CacheDate->SetMax(mainwin::kMaxCacheDays);
    CacheDate->SetIncrement(1);
    CacheDate->SetValue(kCacheDaysDefault);
    CacheDate->setFixedSize(kSpinWidth, kBoxHeight); // the control has no size of its own in a layout
    row->addWidget(CacheCheck);
    row->addStretch();
    row->addWidget(CacheDate);
    row->addWidget(MakeChild<QLabel>(cache, Utf8("日間有効 (0は無期限)")));

    QGroupBox* agent = Group(HTTPTab, "HTTPエージェント文字列");
    auto* agentRow = new QHBoxLayout(agent);
    AgentBox = Edit(agent, "AgentBox");
    agentRow->addWidget(AgentBox);
    agentRow->addWidget(MakeChild<QLabel>(agent, Utf8("(%AGENT%)")));

    // Lays out two rows of label, edit and variable name. The edits are made by the caller
    // beforehand, as children of the same box; the variable names are plain label text, and
    // nothing is substituted here.
    auto pair = [](QGroupBox* box, const char* label1, QLineEdit* e1, const char* var1, const char* label2, QLineEdit* e2,
                   const char* var2) {
        auto* grid = new QGridLayout(box);
        grid->addWidget(MakeChild<QLabel>(box, Utf8(label1)), 0, 0);
        grid->addWidget(e1, 0, 1);
        grid->addWidget(MakeChild<QLabel>(box, Utf8(var1)), 0, 2);
        grid->addWidget(MakeChild<QLabel>(box, Utf8(label2)), 1, 0);
        grid->addWidget(e2, 1, 1);
        grid->addWidget(MakeChild<QLabel>(box, Utf8(var2)), 1, 2);
    };
    QGroupBox* login = Group(HTTPTab, "ログイン情報");
    UserBox = Edit(login, "UserBox");
    PasswdBox = Edit(login, "PasswdBox", true);
    pair(login, "ユーザー名：", UserBox, "(%USER%)", "パスワード：", PasswdBox, "(%PASS%)");
    QGroupBox* proxy = Group(HTTPTab, "プロキシ・ログイン情報");
    ProxyUser = Edit(proxy, "ProxyUser");
    ProxyPass = Edit(proxy, "ProxyPass", true);
    pair(proxy, "Login ID：", ProxyUser, "(%PUSER%)", "Password：", ProxyPass, "(%PPASS%)");
    // The stretch takes up the spare height so the groups stay together at the top. It must come
    // after the last Group call, since a group added later would land below the gap.
    static_cast<QVBoxLayout*>(HTTPTab->layout())->addStretch();
}

void TSetupForm::BuildMapPage()
{
    TabSheet1 = Page(PageControl1, "TabSheet1", "地図検索");
    QGroupBox* mapion = Group(TabSheet1, "マピオンを使った検索アドレス (Mapionキーワード)");
    WebMapion = Edit(mapion, "WebMapion");
    (new QVBoxLayout(mapion))->addWidget(WebMapion);
    QGroupBox* mapfan = Group(TabSheet1, "マップファンを使った検索アドレス (Mapfanキーワード)");
    WebMapfan = Edit(mapfan, "WebMapfan");
    (new QVBoxLayout(mapfan))->addWidget(WebMapfan);
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addStretch();
}

void TSetupForm::BuildScriptPage()
{
    TabSheet2 = Page(PageControl1, "TabSheet2", "スクリプト");
    QGroupBox* box = Group(TabSheet2, "無効にするスクリプト (次回の起動から有効)");
    FileListView = MakeChild<QTreeWidget>(box);
    FileListView->setObjectName(QStringLiteral("FileListView"));
    FileListView->setHeaderLabels({Utf8("ファイル名"), Utf8("スクリプト名(読込済のものだけ表示されます)")});
    FileListView->setRootIsDecorated(false);
    FileListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Stops the names from being edited in place, which matters because Values reads them back
    // from the cells. The check boxes still work, as they depend on the item flags set in Load.
    FileListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileListView->setColumnWidth(0, kFileColumnWidth);
    FileListView->setToolTip(Utf8("チェックすると次回から読込まなくなります"));
    (new QVBoxLayout(box))->addWidget(FileListView);
}

void TSetupForm::BuildStationPage()
{
    TabSheet3 = Page(PageControl1, "TabSheet3", "到着駅その他");
    QGroupBox* cfg = Group(TabSheet3, "CFG生成");
    auto* cfgRow = new QHBoxLayout(cfg);
    NoIncHolyday = Check(cfg, "NoIncHolyday", "休日を付加しない");
    TopAsName = Check(cfg, "TopAsName", "駅名を先にする");
    cfgRow->addWidget(NoIncHolyday);
    cfgRow->addWidget(TopAsName);
    cfgRow->addStretch();

    QGroupBox* exchg = Group(TabSheet3, "乗換え");
    auto* exchgGrid = new QGridLayout(exchg);
    UseExchg = Check(exchg, "UseExchg", "CFGファイルを使って乗換え情報を付加する");
    CFGFile = MakeChild<app::controls::TEditButton>(exchg);
    CFGFile->setObjectName(QStringLiteral("CFGFile"));
    CFGFile->setToolTip(Utf8("VelmuirのCFGファイルを指定"));
    CFGFile->OnBtnClick = [this](app::controls::TEditButton&) { CFGFileBtnClick(); };
    CFGFile->setMinimumHeight(kBoxHeight);
    CFGFile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    exchgGrid->addWidget(UseExchg, 0, 0, 1, 2);
    exchgGrid->addWidget(MakeChild<QLabel>(exchg, Utf8("参照するCFGファイル：")), 1, 0);
    exchgGrid->addWidget(CFGFile, 1, 1);

    QGroupBox* stations = Group(TabSheet3, "よく乗降する駅と乗換時間");
    auto* grid = new QGridLayout(stations);
    LimitSattion = Check(stations, "LimitSattion", "この駅リストだけを到着駅に使う");
    SortBtn = MakeChild<QToolButton>(stations);
    SortBtn->setObjectName(QStringLiteral("SortBtn"));
    SortBtn->setText(Utf8("並べ替え"));
    SortBtn->setAutoRaise(true);
    connect(SortBtn, &QToolButton::clicked, this, [this] { SortBtnClick(); });
    StationLists = MakeChild<QPlainTextEdit>(stations);
    StationLists->setObjectName(QStringLiteral("StationLists"));
    // One entry per line: without wrapping, a long entry can't be mistaken for several.
    StationLists->setLineWrapMode(QPlainTextEdit::NoWrap);
    StationLists->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(LimitSattion, 0, 0);
    grid->addWidget(SortBtn, 0, 1, Qt::AlignRight);
    grid->addWidget(StationLists, 1, 0, 1, 2);
}

void TSetupForm::BuildMergePage()
{
    TabSheet4 = Page(PageControl1, "TabSheet4", "自動結合");
    AutoMerge = Check(TabSheet4, "AutoMerge", "自動結合を有効にする");
    // Added straight to the page's layout ahead of the groups, so the main switch stands at the
    // top of the page.
    static_cast<QVBoxLayout*>(TabSheet4->layout())->addWidget(AutoMerge);
    QGroupBox* line = Group(TabSheet4, "結合時の路線情報");
    auto* grid = new QGridLayout(line);
    AddLine = Check(line, "AddLine", "付加する");
    KindCheck = Check(line, "KindCheck", "種別情報に付加");
    DelStrList = Edit(line, "DelStrList");
    grid->addWidget(AddLine, 0, 0);
    grid->addWidget(KindCheck, 0, 1);
    grid->addWidget(MakeChild<QLabel>(line, Utf8("備考追加時に置換・削除する文字列 (カンマリスト)")), 1, 0, 1, 2);
    grid->addWidget(DelStrList, 2, 0, 1, 2);
    QGroupBox* rules = Group(TabSheet4, "結合条件のリスト");
    MergeList = MakeChild<QPlainTextEdit>(rules);
    MergeList->setObjectName(QStringLiteral("MergeList"));
    MergeList->setLineWrapMode(QPlainTextEdit::NoWrap);
    (new QVBoxLayout(rules))->addWidget(MergeList);
}

// Sets every widget from v, so edits left over from a cancelled showing don't reappear when the
// same dialog is opened again.
void TSetupForm::Load(const mainwin::TSetupValues& v)
{
    CacheCheck->setChecked(v.CacheCheck);
    // Clamped while still signed, then cast. A value below the range becomes the minimum, whereas
    // casting first would turn -1 into 4294967295.
    CacheDate->SetValue(static_cast<uint32_t>(std::clamp(v.CacheDate, mainwin::kMinCacheDays, mainwin::kMaxCacheDays)));
    AgentBox->setText(ToQ(v.AgentBox));
    UserBox->setText(ToQ(v.UserBox));
    PasswdBox->setText(ToQ(v.PasswdBox));
    ProxyUser->setText(ToQ(v.ProxyUser));
    ProxyPass->setText(ToQ(v.ProxyPass));
    WebMapion->setText(ToQ(v.WebMapion));
    WebMapfan->setText(ToQ(v.WebMapfan));
    // The dialog can be shown repeatedly, so the old rows go first or each showing would list the
    // scripts again. The tree owns its items and deletes them here.
    FileListView->clear();
    for (const mainwin::TScriptFileEntry& e : v.FileListView) {
        // Passing the tree as parent appends the row and gives the tree ownership. Rows keep the
        // order of v.FileListView.
        auto* item = new QTreeWidgetItem(FileListView, {ToQ(e.FileName), ToQ(e.ScriptName)});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Setting a state is what makes the box appear in the first column. Checked means the
        // script is to be disabled, not enabled.
        item->setCheckState(0, e.Checked ? Qt::Checked : Qt::Unchecked);
    }
    NoIncHolyday->setChecked(v.NoIncHolyday);
    TopAsName->setChecked(v.TopAsName);
    UseExchg->setChecked(v.UseExchg);
    CFGFile->SetText(v.CFGFile);
    LimitSattion->setChecked(v.LimitSattion);
    StationLists->setPlainText(BoxText(v.StationLists));
    AutoMerge->setChecked(v.AutoMerge);
    AddLine->setChecked(v.AddLine);
    KindCheck->setChecked(v.KindCheck);
    DelStrList->setText(ToQ(v.DelStrList));
    MergeList->setPlainText(BoxText(v.MergeList));
    // setText leaves the cursor at the end, which would scroll a long address to its tail; moving
    // it back shows the beginning.
    for (QLineEdit* e : {AgentBox, WebMapion, WebMapfan, DelStrList}) e->setCursorPosition(0);
}

// The reverse of Load, starting from a fresh struct. A field added to TSetupValues needs a line in
// both, otherwise accepting the dialog hands back its default in place of the caller's value.
mainwin::TSetupValues TSetupForm::Values() const
{
    mainwin::TSetupValues v;
    v.CacheCheck = CacheCheck->isChecked();
    // Clamped again on the way out, so the result is within the limits whatever number the control
    // reports.
    v.CacheDate = std::clamp(static_cast<int32_t>(CacheDate->Value()), mainwin::kMinCacheDays, mainwin::kMaxCacheDays);
    v.AgentBox = FromQ(AgentBox->text());
    v.UserBox = FromQ(UserBox->text());
    v.PasswdBox = FromQ(PasswdBox->text());
    v.ProxyUser = FromQ(ProxyUser->text());
    v.ProxyPass = FromQ(ProxyPass->text());
    v.WebMapion = FromQ(WebMapion->text());
    v.WebMapfan = FromQ(WebMapfan->text());
    for (int i = 0; i < FileListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = FileListView->topLevelItem(i);
        // Every row is returned, checked or not, in the order shown, with both names taken from
        // the cells.
        v.FileListView.push_back({FromQ(item->text(0)), FromQ(item->text(1)), item->checkState(0) == Qt::Checked});
    }
    v.NoIncHolyday = NoIncHolyday->isChecked();
    v.TopAsName = TopAsName->isChecked();
    v.UseExchg = UseExchg->isChecked();
    v.CFGFile = CFGFile->Text();
    v.LimitSattion = LimitSattion->isChecked();
    v.StationLists = FromBox(StationLists);
    v.AutoMerge = AutoMerge->isChecked();
    v.AddLine = AddLine->isChecked();
    v.KindCheck = KindCheck->isChecked();
    v.DelStrList = FromQ(DelStrList->text());
    v.MergeList = FromBox(MergeList);
    return v;
}

// Runs the dialog modally and blocks until it closes. On cancel it returns false and leaves values
// untouched; on accept the whole struct is replaced, even if nothing was edited.
bool TSetupForm::Execute(mainwin::TSetupValues& values)
{
    Load(values);
    if (exec() != QDialog::Accepted) return false;
    values = Values();
    return true;
}

void TSetupForm::CFGFileBtnClick()
{
    std::vector<std::string> paths;
    // The dialog starts on the file named now: in its folder, with its name.
    if (!platform::UI().OpenDialog(SJ("参照するCFGファイル"), SJ("CFGファイル(*.cfg)|*.cfg|すべて(*.*)|*.*"), CFGFile->Text(),
                                   false, paths) ||
        paths.empty())
        return;
    // Reached only with at least one path; a cancelled dialog or an empty list leaves the field as
    // it was. The choice sits in the widget until Execute is accepted.
    CFGFile->SetText(paths.front());
}

// SortLines gets the stored CR LF form, so the text goes out through FromBox and back through
// BoxText. Only the widget changes, so cancelling the dialog discards the new order; setPlainText
// also clears the box's undo history.
void TSetupForm::SortBtnClick() { StationLists->setPlainText(BoxText(mainwin::SortLines(FromBox(StationLists)))); }

} // namespace app::forms
