// The main window without a display: start-up and shut-down over a program folder in
// a temporary folder, the site scripts of tests/fixtures/main against the loopback
// server, the site browser over the real URL database, the busy state and the tables
// of the commands, the data events and the form control.
#include "FakeMainView.h"

#include "app/MainCore.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace mainwin;
using platform::SJ;
using platform::SjisToUtf8;

namespace {

// The core and the fakes hold text as Shift-JIS, while the literals in these tests are UTF-8. U
// brings a result over to the literals' side, and SJ takes a literal the other way.
std::string U(const std::string& sjis) { return SjisToUtf8(sjis); }

// A program folder with its scripts, settings and data, and the window's core over it.
struct Program : testsupport::ProgramFolder {
    // The order of the fields matters: they are destroyed from the last to the first, so the core
    // goes before the settings and the view it was given references to or works on.
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<TMainCore> core;

    // Building the program does not start it. A test first writes its settings and data files into
    // the folder and calls Start afterwards, because FormCreate is what reads them.
    explicit Program(std::initializer_list<const char*> scripts = {"rail.pss"}) : ProgramFolder(scripts) {}
    // A test that ends without closing the window gets it closed here, in the destructor's body,
    // while the view and the settings still exist. One that closed it already is not closed a
    // second time.
    ~Program()
    {
        if (core && !core->Closed()) core->FormClose();
    }

    // Settings, data files and flags of the fake view that should affect the start have to be in
    // place before this call. The returned core stays owned by the program, and a second call
    // would replace it.
    TMainCore& Start()
    {
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->FormCreate();
        return *core;
    }
    // Usable only after Start, since core is null until then.
    TSiteBrowser& Browser() { return core->Browser(); }
    // The tree node at a path of captions (UTF-8, "\" between them); none when missing.
    TTreeNode* Node(const std::string& utf8Path) { return view.FindNode(utf8Path); }
    // Moves the selection in the fake tree and then raises the change event by hand. The assertion
    // on a missing node leaves only this function: the failure is recorded, but the test goes on
    // with the old selection.
    void Select(const std::string& utf8Path)
    {
        TTreeNode* n = Node(utf8Path);
        ASSERT_NE(n, nullptr) << utf8Path;
        view.tree.Select(n);
        Browser().TreeView1Change(n);
    }
    // Gives the captions in the order of the rows, so that one comparison checks the contents, the
    // number and the sorting of the list.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> out;
        for (const TListRow& r : view.Rows()) out.push_back(U(r.Caption));
        return out;
    }
    // A missing node gives an empty list, just as a node without children does. Where that
    // difference matters, look the node up with Node as well.
    std::vector<std::string> Children(const std::string& utf8Path)
    {
        std::vector<std::string> out;
        if (TTreeNode* n = Node(utf8Path))
            for (int i = 0; i < n->ChildCount(); ++i) out.push_back(U(n->Child(i)->Caption()));
        return out;
    }
    // Searches everything the fake user interface has shown for a part of a text. The part is
    // turned into Shift-JIS first because the messages are compared byte by byte in that encoding.
    bool Shown(const std::string& utf8Part) const
    {
        const std::string part = SJ(utf8Part);
        return std::any_of(ui.shown.begin(), ui.shown.end(), [&](const std::string& s) { return s.find(part) != s.npos; });
    }
    // Runs f once, from the message loop, when the server has received a request.
    void OnRequest(std::function<void()> f)
    {
        // The flag is shared because a std::function may be copied, and all copies have to agree
        // on whether f has run. It is set before f is called, so that a message loop entered again
        // from within f does not start f a second time.
        auto once = std::make_shared<bool>(false);
        ui.onPump = [this, once, f = std::move(f)] {
            // Waiting for a request puts f in the middle of a run, with the script inside its
            // fetch. Requests are counted over the server's whole life, so after an earlier fetch
            // f would run at the first pump.
            if (*once || server.RequestCount() == 0) return;
            *once = true;
            f();
        };
    }
};

// Tree paths begin with the caption of the root node. The keys of the favourites leave that
// caption out and begin with the site, as in 鉄道サイト\本線 (上り)\A駅 上り.
const char* kRail = "時刻表サイト\\鉄道サイト";
const char* kMain = "時刻表サイト\\鉄道サイト\\本線 (上り)";

// A database: the railway's attached nodes, a node a link made under the main line
// with an item, and a site whose script is not loaded.
std::string Database(const Program& p)
{
    // The id of an N row is hexadecimal, while parents and the node numbers of D rows are decimal.
    // N00000101 is node 257 under 256 (hexadecimal 100), D:257 is therefore an item of the main
    // line, D:272 one of the link node 110, and D:289 one of node 121. That makes three items, a
    // count several tests rely on.
    return "N00000100,0,鉄道サイト,-1,1\r\n"
           "N00000101,256,\"本線 (上り)\",2,1\r\n"
           "N00000110,257,リンク先,2,0,0," + p.Url("/line/branch.html") + "\r\n"
           "N00000120,0,廃止サイト,-1,1\r\n"
           "N00000121,288,廃止線,2,0,0,http://old.invalid/\r\n"
           "D:257,0,\"A駅 上り\",1,2004/01/01,http://x.invalid/tt/a_up.html,4,0,\r\n"
           "D:272,0,奥の駅,1,2004/01/01,http://x.invalid/tt/deep.html,4,0,\r\n"
           "D:289,0,廃止駅,1,2004/01/01,http://old.invalid/tt/1.html,4,0,\r\n";
}

} // namespace

// ---- Start-up and shut-down

TEST(MainStartUp, EveryStepRunsInOrderWhenOneInTheMiddleFails)
{
    Program p({"rail.pss", "bus.pss"});
    // These values come back further down: the first INTERNET field at the end of the bus line's
    // caption, the 7 as HTTPCache and the 2 as the list style.
    p.Ini("USERAGENT=Test/1\r\nINTERNET=kato,,,,7,\r\nLISTSTYLE=2\r\n");
    // Has to be set before Start, because the view's steps run inside FormCreate.
    p.view.failOn = "CreateInfoForm";
    TMainCore& core = p.Start();
    // The failure is shown, and every step after it ran.
    EXPECT_TRUE(p.Shown("失敗: CreateInfoForm"));
    // Comparing the whole list pins the order and also that no step runs twice. The failing step
    // is in it too, since the view notes a call even when that call fails.
    EXPECT_EQ(p.view.calls, (std::vector<std::string>{"SetCaption", "SetPlacement", "SetHelpFile", "CreateInfoForm",
                                                       "SetWordWrap", "SetNotesVisible", "SetFindHistory",
                                                       "ShowListStyle", "AcceptFileDrops", "SetExportEntries"}));
    EXPECT_EQ(U(p.view.caption), "Morvesta5 on SORBEL (v.5.0.0)");
    EXPECT_EQ(p.view.helpFile, p.dir.Sjis("Morva5.chm"));
    EXPECT_EQ(core.ScriptCall.GetInt(TIntSelector::ScriptCount), 2);
    EXPECT_EQ(p.view.listStyle, 2);
    // The template variables were known when the scripts compiled and attached.
    EXPECT_NE(p.Node("時刻表サイト\\バス会社\\循環線kato"), nullptr);
    EXPECT_NE(p.Node(kMain), nullptr);
    // Two scripts are loaded, but only one export entry is expected, the bus script's.
    EXPECT_EQ(p.view.exportEntries, (std::vector<std::pair<std::string, int>>{{SJ("バス"), 0}}));
    EXPECT_EQ(core.ScriptCall.HTTPCache, 7);
    EXPECT_GT(core.Holidays.RuleCount(), 0);
    // The root is selected and lists the (no) favourites.
    EXPECT_EQ(p.view.tree.Selected(), core.Browser().TreeRoot());
    EXPECT_EQ(core.States()[Index(TCmd::StopBtn)].Enabled, false);
}

// The files are looked for twice, once before the close and once after it, so that the test shows
// shut-down creating them and not the start.
TEST(MainStartUp, FirstStartWithAnEmptyDataFolderCreatesTheFourFilesAtShutDown)
{
    Program p;
    TMainCore& core = p.Start();
    EXPECT_EQ(core.Favorites.Count(), 0);
    EXPECT_EQ(core.MergeRules.Count(), 0);
    EXPECT_EQ(p.Children("時刻表サイト"), (std::vector<std::string>{"鉄道サイト"}));
    EXPECT_EQ(p.Children(kRail), (std::vector<std::string>{"本線 (上り)", "支線", "山線"}));
    for (const char* f : {"data/Morva5.eki", "data/Morva5.fav", "data/Morva5.lst", "data/AutoMerge.lst"})
        EXPECT_FALSE(p.Exists(f)) << f;
    // FormCloseQuery answers whether the window may close, and on the way it writes the data files
    // and the settings.
    EXPECT_TRUE(core.FormCloseQuery());
    for (const char* f : {"data/Morva5.eki", "data/Morva5.fav", "data/Morva5.lst", "data/AutoMerge.lst"})
        EXPECT_TRUE(p.Exists(f)) << f;
    EXPECT_TRUE(p.Exists("morva5.ini"));
}

// Saves killed midway left their hidden temporary files in the data folder: the start
// removes them, and nothing else there.
TEST(MainStartUp, TemporaryFilesOfInterruptedSavesInTheDataFolderAreRemoved)
{
    Program p;
    // Such a name is a dot, the name of a data file and .mvtmp- with a number. The two names to be
    // kept each miss one part, the first the .mvtmp- ending and the second the leading dot, so a
    // looser pattern would delete one of them.
    const std::vector<std::string> stale = {"data/.Morva5.fav.mvtmp-0", "data/.Morva5.lst.mvtmp-3",
                                            "data/.AutoMerge.lst.mvtmp-1"};
    const std::vector<std::string> kept = {"data/.Morva5.fav.tmp", "data/Morva5.fav.mvtmp-0"};
    for (const std::string& f : stale) p.dir.Write(f, "half a file");
    for (const std::string& f : kept) p.dir.Write(f, "not ours");
    p.Start();
    for (const std::string& f : stale) EXPECT_FALSE(p.Exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(p.Exists(f)) << f;
}

// The settings file is written at shut-down by the window, which shows a failure; the
// close goes on.
TEST(MainShutDown, ASettingsFileThatCannotBeWrittenIsShown)
{
    Program p;
    p.Ini("LISTSTYLE=1\r\n");
    // The start still reads a proper settings file. Only after that is it replaced by a folder, so
    // the failure belongs to the shut-down alone.
    TMainCore& core = p.Start();
    // A folder in the file's place: the settings cannot be written, the data files can.
    std::filesystem::remove(p.dir.Path() + "morva5.ini");
    std::filesystem::create_directory(p.dir.Path() + "morva5.ini");
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_TRUE(core.Closed());
    // An assertion rather than an expectation, because the next lines read the first message and
    // would go out of bounds if there were none.
    ASSERT_EQ(p.ui.messages.size(), 1u);
    // rfind with position 0 tests the beginning of the text: the message starts with this line,
    // and the detail, with the name of the file, follows after the line break.
    EXPECT_EQ(p.ui.messages[0].rfind(SJ("設定を保存できません!") + "\r\n", 0), 0u) << U(p.ui.messages[0]);
    EXPECT_NE(p.ui.messages[0].find("morva5.ini"), std::string::npos);
    EXPECT_TRUE(p.Exists("data/Morva5.eki"));
}

TEST(MainStartUp, SwitchesLayoutAndLastNodeComeFromTheSettingsAndGoBack)
{
    Program p;
    // LISTSTYLE=7 is beyond the four styles and is taken modulo 4, so it is used, and later saved,
    // as 3. In FINDHIST the commas separate the texts, and the one holding a space is in quotes.
    // The last four numbers of WINDOWINFO become the bounds of the window.
    p.Ini("WORDWRAP=1\r\nEDITNOTE=1\r\nLISTSTYLE=7\r\nMKSYMBOL=1\r\nCACHE=0\r\nFINDHIST=駅,\"A 駅\"\r\n"
          "LASTNODE=時刻表サイト\\鉄道サイト\\支線\r\nHTTPFORM=10,20,610,420\r\nWINDOWINFO=0,5,6,805,606\r\n");
    TMainCore& core = p.Start();
    EXPECT_TRUE(core.Checked(TCmd::MemoWrap));
    EXPECT_TRUE(p.view.wordWrap);
    EXPECT_TRUE(core.Checked(TCmd::DestEdit));
    EXPECT_TRUE(p.view.notes);
    EXPECT_TRUE(core.Checked(TCmd::MarkSymbol));
    EXPECT_FALSE(core.Checked(TCmd::CacheEnable));
    EXPECT_TRUE(core.Checked(TCmd::MarkLocal)); // absent: its default
    // The save filter follows the switches: with MarkSymbol on it offers text files. The test of
    // the switches further down shows it offering .tbl files once MarkNoSym has taken over.
    EXPECT_EQ(U(core.SaveFilter()), "テキスト(*.txt)|*.txt");
    EXPECT_EQ(p.view.listStyle, 3);
    EXPECT_TRUE(core.Checked(TCmd::N_I3));
    EXPECT_EQ(p.view.findHistory, (std::vector<std::string>{SJ("駅"), SJ("A 駅")}));
    EXPECT_EQ(U(TSiteBrowser::GetNodePath(p.view.tree.Selected())), "時刻表サイト\\鉄道サイト\\支線");
    EXPECT_EQ(p.view.infoBounds, (TRect{10, 20, 610, 420}));
    EXPECT_EQ(p.view.placement.Bounds, (TRect{5, 6, 805, 606}));

    // The window is moved after the start, so the saved WINDOWINFO has to come from the view at
    // the time of closing and not from the value that was read.
    p.view.placement = {{30, 40, 930, 740}, TWindowState::Normal};
    ASSERT_TRUE(core.FormCloseQuery());
    // Each expected line carries its line end, so a value that merely begins the same way does not
    // match: LISTSTYLE=3 would not be found in LISTSTYLE=30. The order of the lines is not
    // checked.
    const std::string ini = U(p.Read("morva5.ini"));
    for (const char* line : {"WORDWRAP=1\r\n", "EDITNOTE=1\r\n", "LISTSTYLE=3\r\n", "MKSYMBOL=1\r\n", "CACHE=0\r\n",
                             "LASTNODE=時刻表サイト\\鉄道サイト\\支線\r\n", "HTTPFORM=10,20,610,420\r\n",
                             "WINDOWINFO=0,30,40,930,740\r\n", "FINDHIST=駅,\"A 駅\"\r\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

// The first two parts of the path exist and only the last is missing. The selection falls back to
// the root, not to the nearest node that is still there.
TEST(MainStartUp, ALastNodeThatIsGoneLeavesTheRootSelected)
{
    Program p;
    p.Ini("LASTNODE=時刻表サイト\\鉄道サイト\\もう無い線\r\n");
    TMainCore& core = p.Start();
    EXPECT_EQ(p.view.tree.Selected(), core.Browser().TreeRoot());
}

TEST(MainStartUp, DatabaseFavouritesAndListsAreReadAndWrittenBack)
{
    Program p;
    // The program has to exist before its database text can be built, because the link node's
    // address comes from this program's own loopback server.
    p.Data("Morva5.eki", Database(p));
    p.Data("Morva5.fav", "鉄道サイト\\本線 (上り)\\a駅 上り\r\n"); // keys compare ignoring case
    p.Data("AutoMerge.lst", "東京,中央線-東京\r\n");
    p.Data("Morva5.lst", "三鷹:5\r\n");
    TMainCore& core = p.Start();
    EXPECT_EQ(core.MergeRules.Count(), 1);
    EXPECT_EQ(core.Tables.StationList.Count(), 1);
    // The root lists the favourite, marked.
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り"}));
    EXPECT_EQ(p.view.Rows()[0].StateIndex, TListRow::kFavoriteState);
    // The first number counts the rows listed and the second the items of the whole database: one
    // favourite out of three.
    EXPECT_EQ(U(p.view.status[1]), "1/ 3 項目");
    // The attached nodes were found again by name: the link node and its item survive.
    EXPECT_EQ(p.Children(kMain), (std::vector<std::string>{"リンク先"}));
    ASSERT_TRUE(core.FormCloseQuery());
    // The key goes back with the small a it was read with, although the item it matched is spelt
    // with a capital A.
    EXPECT_EQ(U(p.Read("data/Morva5.fav")), "鉄道サイト\\本線 (上り)\\a駅 上り\r\n");
    EXPECT_EQ(U(p.Read("data/AutoMerge.lst")), "東京,中央線-東京\r\n");
    const std::string eki = U(p.Read("data/Morva5.eki"));
    // The second field of a D row is the item's mark. The database was given 0 there, and the
    // favourite's key turned it into 2.
    EXPECT_NE(eki.find("D:257,2,\"A駅 上り\""), std::string::npos) << eki;
    EXPECT_NE(eki.find("N00000110,257,リンク先"), std::string::npos) << eki;
}

// The favourites list decides what is marked, not the database. Marks that no key of the list
// accounts for are cleared at the start.
TEST(MainStartUp, WithoutFavouritesEveryMarkOfTheDatabaseIsCleared)
{
    for (const char* favourites : {"", "鉄道サイト\\本線 (上り)\\ほかの駅\r\n"}) {
        Program p;
        std::string eki = Database(p);
        // Each searched text is 8 characters long, as is its replacement, so only the mark
        // changes. If the rows of Database no longer held these texts, find would give npos and
        // replace would throw. Two different marks are used so that clearing is not tied to one
        // value.
        eki.replace(eki.find("D:257,0,"), 8, "D:257,2,");
        eki.replace(eki.find("D:272,0,"), 8, "D:272,5,");
        p.Data("Morva5.eki", eki);
        if (*favourites) p.Data("Morva5.fav", favourites);
        TMainCore& core = p.Start();
        for (int i = 0; i < core.UrlData.Count(); ++i) EXPECT_EQ(core.UrlData.Item(i).Mark, 0) << i << favourites;
        // A key that matches no item marks nothing but stays in the list, so a favourite outlives
        // the absence of its item.
        EXPECT_EQ(core.Favorites.Count(), *favourites ? 1 : 0);
    }
}

TEST(MainStartUp, AListFileThatCannotBeReadIsNotWrittenOver)
{
    Program p;
    ::mkdir((p.dir.Path() + "data").c_str(), 0755);
    const std::string fav = p.dir.Path() + "data/Morva5.fav";
    // Reading this file from its start touches address 0 of the process, which is not mapped, so
    // the read fails after a successful open. Taking away the read permission would not do, since
    // it does not hold back a test run as root.
    ASSERT_EQ(::symlink("/proc/self/mem", fav.c_str()), 0); // there, but reading it fails
    p.Data("AutoMerge.lst", "駅,線\r\n");
    TMainCore& core = p.Start();
    EXPECT_TRUE(p.Shown("データが読込めません!"));
    // The failure has to be remembered until shut-down: the list in memory is empty, and writing
    // it would wipe out what the file holds.
    EXPECT_TRUE(core.FavoritesFile.Unreadable);
    ASSERT_TRUE(core.FormCloseQuery());
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. Had the file been written by
    // replacing it, there would be a regular file here instead of a link.
    ASSERT_EQ(::lstat(fav.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // not replaced by an empty list
    // The damage stays with the one list; the other is read and written as usual.
    EXPECT_EQ(U(p.Read("data/AutoMerge.lst")), "駅,線\r\n");
}

// A list file in another encoding is not read as Shift-JIS lines and is left as it
// is at shut-down; a Shift-JIS one with LF ends is read and written back with CR LF.
TEST(MainStartUp, AListFileThatIsNotShiftJisTextIsReportedAndLeftAsItIs)
{
    // The lengths are given because the text contains zero bytes, at which a plain literal would
    // end. The byte order mark is a literal of its own, as an A right after \xFE would be taken
    // for another hexadecimal digit.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("A\0\r\0\n\0B\0\r\0\n\0", 12);
    // The three bad files are 16-bit text, Shift-JIS cut off in the middle of a character, and a
    // line with a zero byte inside. The good file beside each is a different one every time, so
    // that each of the three lists is tried once as the bad and once as the good one.
    const struct {
        const char* file;
        std::string bytes;
        const char* other; // a list file with LF ends beside it
    } cases[] = {
        {"data/Morva5.fav", utf16, "data/Morva5.lst"},
        {"data/Morva5.lst", std::string("\x8E\x4F\x91\xEA:5\r\n\x8E", 9), "data/AutoMerge.lst"}, // a lead byte alone
        {"data/AutoMerge.lst", std::string("a,b\r\nc\0,d\r\n", 12), "data/Morva5.fav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Program p;
        p.dir.Write(c.file, c.bytes);
        // Ends in a lone LF. Finding CR LF there after the close shows that this list was read and
        // written anew, while the bad one has to match byte for byte.
        p.dir.Write(c.other, "\x8E\x4F,a\n");
        TMainCore& core = p.Start();
        EXPECT_TRUE(p.Shown("Shift-JIS のテキストではないので読込まず、終了時にも書き換えません"));
        EXPECT_TRUE(p.Shown(U(p.dir.Sjis(c.file))));
        ASSERT_TRUE(core.FormCloseQuery());
        EXPECT_EQ(p.Read(c.file), c.bytes);
        EXPECT_EQ(p.Read(c.other), "\x8E\x4F,a\r\n");
    }
}

// Bad lines of the colour names are named as the holiday file's are.
TEST(MainStartUp, BadLinesOfTheColourNamesAreReported)
{
    Program p;
    p.dir.Write("colortable.def", "red\tFF0000\r\nblue\t00GG00\r\ngreen\t00FF00\r\ngray\tx\r\n");
    p.Start();
    EXPECT_TRUE(p.Shown("色の定義の読めない行を飛ばしました: colortable.def 2, 4"));
}

TEST(MainStartUp, AnUnreadableScriptIsReportedAndTheOthersLoad)
{
    Program p({"rail.pss", "bus.pss"});
    const std::string bad = p.dir.Path() + "libs/aaa.pss";
    // Uses the same kind of link as the list file that cannot be read: it is found in the folder
    // but fails on reading. The count of 2 shows that it is reported and not counted as a script.
    ASSERT_EQ(::symlink("/proc/self/mem", bad.c_str()), 0);
    TMainCore& core = p.Start();
    EXPECT_TRUE(p.Shown("aaa.pss"));
    EXPECT_EQ(core.ScriptCall.GetInt(TIntSelector::ScriptCount), 2);
}

TEST(MainStartUp, IgnoredScriptsAreNotLoaded)
{
    Program p({"rail.pss", "bus.pss"});
    // The name is in capitals while the file is bus.pss, so names are compared ignoring case. The
    // comma at the end adds nothing to the list.
    p.Ini("IGNORES=BUS.PSS,\r\n");
    TMainCore& core = p.Start();
    EXPECT_EQ(core.ScriptCall.GetInt(TIntSelector::ScriptCount), 1);
    EXPECT_EQ(p.Node("時刻表サイト\\バス会社"), nullptr);
}

// ---- Attaching the sites

TEST(MainAttach, AFailingScriptIsSkippedAndAnEndlessOneIsCutOff)
{
    // The two troublesome scripts are loaded along with a good one, so that the test sees whether
    // their trouble spreads to the railway's nodes.
    Program p({"broken.pss", "endless.pss", "rail.pss"});
    TMainCore& core = p.Start();
    EXPECT_TRUE(p.Shown("スクリプト(故障)のサイトを登録できません"));
    EXPECT_TRUE(p.Shown("リストの添字が負です"));
    EXPECT_TRUE(p.Shown("スクリプト(無限)のサイトが多すぎるので 10000 件で打ち切りました"));
    // What the failing script named before it failed stays; the others attach; the tree stands.
    EXPECT_EQ(p.Children("時刻表サイト"), (std::vector<std::string>{"故障サイト", "無限サイト", "鉄道サイト"}));
    // The run was cut off at 10000 entries and yet left a single child, so naming the same station
    // again does not add another node.
    EXPECT_EQ(p.Children("時刻表サイト\\無限サイト"), (std::vector<std::string>{"同じ駅"}));
    EXPECT_EQ(p.Children(kRail).size(), 3u);
    // Both a failure and a cut-off have to give the busy state back, or the commands would stay
    // refused after the start.
    EXPECT_FALSE(core.Busy());
}

// ---- The tree and the list

TEST(MainBrowser, PathsAndSelectingByPath)
{
    Program p;
    TMainCore& core = p.Start();
    TTreeNode* main = p.Node(kMain);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(U(TSiteBrowser::GetNodePath(main)), kMain);
    EXPECT_EQ(TSiteBrowser::GetNodePath(nullptr), "");
    core.Browser().SelectNodeByPath(SJ(kMain));
    EXPECT_EQ(p.view.tree.Selected(), main);
    // Neither of these two paths names a node, and the check after them finds the main line still
    // selected. Captions have to match in full, and a path that leads nowhere leaves the selection
    // as it was.
    core.Browser().SelectNodeByPath(SJ("時刻表サイト\\鉄道"));        // a prefix of a caption only
    core.Browser().SelectNodeByPath(SJ("時刻表サイト\\鉄道サイト\\")); // a trailing separator
    EXPECT_EQ(p.view.tree.Selected(), main);
}

TEST(MainBrowser, OnlyTheRootAndTheSearchNodeListAcrossNodes)
{
    Program p;
    // A node of the database with the favourites' icon lists its own items.
    p.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000130,256,星の線,0,0,0,\r\n"
                         "D:304,0,星の駅,1,2004/01/01,http://x.invalid/s.html,4,0,\r\n"
                         "D:304,2,印の駅,1,2004/01/01,http://x.invalid/m.html,4,0,\r\n");
    p.Data("Morva5.fav", "鉄道サイト\\星の線\\印の駅\r\n");
    TMainCore& core = p.Start();
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"印の駅"}));
    p.Select("時刻表サイト\\鉄道サイト\\星の線");
    // The node lists both items, marked or not, where the root before it listed only the marked
    // one. The file has them in the other order, so the list is sorted by caption.
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"印の駅", "星の駅"}));
    EXPECT_EQ(U(p.view.Rows()[0].TreeName), "鉄道サイト\\星の線");
    // The node comes from the database and not from a script, but the status bar still names the
    // script of the site it lies under.
    EXPECT_EQ(U(core.View().Status(kPanelScript)), "鉄道");
    EXPECT_EQ(U(p.view.status[1]), "2/ 2 項目");
}

TEST(MainBrowser, AFolderOfSavedFilesListsTheSaveFoldersTables)
{
    Program p;
    p.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000130,256,CSV,2,0,3,\r\n");
    // Three of the four are tables. The one in the subfolder has its ending in capitals, so the
    // search goes into subfolders and ignores the case of the ending; d.doc has to be left out.
    for (const char* f : {"save/a.tbl", "save/sub/b.TXT", "save/c.cfg", "save/d.doc"}) p.dir.Write(f, "x");
    p.Ini("SAVEDIR=" + platform::SjisToUtf8(p.dir.Sjis("save")) + "\r\n");
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\鉄道サイト\\CSV");
    std::vector<std::string> files = p.Captions();
    // A folder gives its entries in no fixed order, so the captions are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.tbl", "b.TXT", "c.cfg"}));
    for (const TListRow& r : p.view.Rows()) {
        // These rows have no database item behind them. Their URL field holds the path of the file
        // instead, which is why it can be tested for existence.
        EXPECT_FALSE(r.Item);
        EXPECT_EQ(r.ImageIndex, kSavedFileImage);
        EXPECT_EQ(U(r.TreeName), "鉄道サイト\\CSV");
        EXPECT_TRUE(platform::FileExists(r.URL)) << r.URL;
    }
    EXPECT_TRUE(p.view.State(TCmd::Export1).Visible);
    EXPECT_TRUE(p.view.State(TCmd::N17).Visible);
    EXPECT_FALSE(p.view.State(TCmd::Refresh1).Enabled);
    EXPECT_EQ(U(p.view.captions[TCmd::Export1]), "CSV 形式で保存");
    // A saved file is no item: nothing to open, mark or copy.
    p.view.selected = {0};
    core.Browser().ListView1SelectItem(0, true);
    EXPECT_FALSE(p.view.State(TCmd::MarkAction).Enabled);
    // The export commands belong to the kind of node, so going to an ordinary node has to hide
    // them again.
    p.Select(kRail);
    EXPECT_FALSE(p.view.State(TCmd::Export1).Visible);
}

TEST(MainBrowser, ListStyleTakesTheNumberModuloFour)
{
    Program p;
    TMainCore& core = p.Start();
    // The result is never negative: -1 gives 3, where the % operator of C++ alone would give -1.
    // The last case leaves style 0 behind, from which the button below steps on to 1.
    const std::pair<int, int> cases[] = {{0, 0}, {3, 3}, {7, 3}, {-1, 3}, {4, 0}};
    for (auto [given, style] : cases) {
        core.Browser().SetListStyle(given);
        EXPECT_EQ(p.view.listStyle, style) << given;
    }
    core.Execute(TCmd::ListBtn); // the button steps on
    EXPECT_EQ(p.view.listStyle, 1);
    core.Execute(TCmd::N_I2);
    EXPECT_EQ(p.view.listStyle, 2);
    EXPECT_TRUE(core.Checked(TCmd::N_I2));
    EXPECT_FALSE(core.Checked(TCmd::N_I0));
}

TEST(MainBrowser, ColumnClicksSortDescendingThenAscending)
{
    Program p;
    // The captions mix small and capital letters on purpose. Compared by plain byte values the
    // small b would come after C, whereas the list has it between A and C.
    p.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000130,256,線,2,0,0,\r\n"
                         "D:304,0,b,1,2004/01/01,http://x.invalid/2,4,0,\r\n"
                         "D:304,0,A,1,2004/01/01,http://x.invalid/3,4,0,\r\n"
                         "D:304,0,C,1,2004/01/01,http://x.invalid/1,4,0,\r\n");
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\鉄道サイト\\線");
    ASSERT_EQ(p.Captions(), (std::vector<std::string>{"A", "b", "C"}));
    p.view.selected = {0}; // "A"
    // The list starts out ascending, so the first click on the caption column turns it round, and
    // the next click turns it back.
    core.Browser().ListView1ColumnClick(0);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"C", "b", "A"}));
    // Row A moved from index 0 to index 2, and the selected index has to move with it, or the next
    // command would work on another item.
    EXPECT_EQ(p.view.selected, (std::vector<int>{2})); // the selection stays on its row
    core.Browser().ListView1ColumnClick(0);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A", "b", "C"}));
    // The addresses end in 3 for A, 2 for b and 1 for C, so descending by address gives A, b, C. A
    // column clicked for the first time starts with descending, whatever the last column was
    // doing.
    core.Browser().ListView1ColumnClick(1); // by URL, descending
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A", "b", "C"}));
}

TEST(MainBrowser, CompareTextFoldsOnlyAsciiLetters)
{
    auto row = [](const std::string& caption) {
        TListRow r;
        r.Caption = caption;
        return r;
    };
    // Two cases fix the direction of the fold. Z comes after a, though its byte 5A is lower than
    // 61, so letters are folded. The bracket, 5B, also comes after a, which holds only when a is
    // turned into A (41) and not the other way round.
    struct Case {
        std::string a, b;
        int sign;
    };
    // ヂ (83 61) and ア (83 41) differ in a trail byte that a letter fold would merge.
    const Case cases[] = {{"abc", "ABC", 0}, {"a", "B", -1}, {"Z", "a", 1}, {"ab", "a", 1},
                          {SJ("ヂ"), SJ("ア"), 1}, {"[", "a", 1}};
    for (const Case& c : cases) {
        // The third argument is the column and the fourth the direction. Only the sign of the
        // result has a meaning, so it is reduced to -1, 0 or 1 before the comparison.
        const int r = TSiteBrowser::ListView1Compare(row(c.a), row(c.b), 0, 0);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << U(c.a) << " " << U(c.b);
        const int d = TSiteBrowser::ListView1Compare(row(c.a), row(c.b), 0, 1);
        // The other direction has to give exactly the opposite sign, with equal texts still equal.
        // A sort needs that to be consistent.
        EXPECT_EQ((d > 0) - (d < 0), -c.sign);
    }
}

TEST(MainBrowser, SelectingAnItemShowsItsAddressAndEnablesItsCommands)
{
    Program p;
    p.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000130,256,線,2,0,0,\r\n"
                         "D:304,0,リンク,0,2004/01/01,http://x.invalid/l,2,0,\r\n"
                         "D:304,0,駅,1,2004/01/01,http://x.invalid/t,4,3,上り\r\n");
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\鉄道サイト\\線");
    EXPECT_FALSE(p.view.State(TCmd::OpenPage).Enabled);
    // The selection is first set in the fake view and the event then raised by hand. The handler
    // gets one row, while the commands go by what the view says is selected.
    p.view.selected = {1};
    core.Browser().ListView1SelectItem(1, true);
    // The item's last field is appended to the address in brackets. This goes to the status bar
    // only; the copied address below has nothing added.
    EXPECT_EQ(p.view.status[kPanelText], "http://x.invalid/t(" + SJ("上り") + ")");
    EXPECT_EQ(p.view.images[TCmd::MakeTable], 4);
    EXPECT_EQ(U(p.view.listHint), "鉄道サイト\\線");
    for (TCmd id : {TCmd::OpenPage, TCmd::MarkAction, TCmd::URL1}) EXPECT_TRUE(p.view.State(id).Enabled);
    p.view.selected = {0};
    core.Browser().ListView1SelectItem(0, true);
    // The picture on the MakeTable button tells what it would fetch: 4 for the timetable selected
    // before and 1 for this link.
    EXPECT_EQ(p.view.images[TCmd::MakeTable], 1);
    core.Execute(TCmd::URL1);
    EXPECT_EQ(p.ui.clipboard, "http://x.invalid/l");
    // Ctrl+A arrives as the character with code 1. The return value says that the key was taken
    // care of.
    EXPECT_TRUE(core.Browser().ListView1KeyPress(1)); // Ctrl+A
    EXPECT_EQ(p.view.selected, (std::vector<int>{0, 1}));
}

TEST(MainBrowser, OnlyHttpAndHttpsAddressesAreOpened)
{
    Program p;
    // The node's own address is a file address too, so the OpenSite after the loop has to be
    // refused just like the second and third items.
    p.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000130,256,線,2,0,0,file:///etc\r\n"
                         "D:304,0,ウェブ,1,2004/01/01,HTTPS://x.invalid/t,4,0,\r\n"
                         "D:304,0,手元,1,2004/01/01,file:///etc/passwd,4,0,\r\n"
                         "D:304,0,宛先,1,2004/01/01,someone@x.invalid,4,0,\r\n");
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\鉄道サイト\\線");
    for (int row = 0; row < 3; ++row) {
        p.view.selected = {row};
        core.Browser().ListView1SelectItem(row, true);
        core.Execute(TCmd::OpenPage);
    }
    core.Execute(TCmd::OpenSite);
    // Of the three items and the node only one address got through. The scheme is compared
    // ignoring case, and the address is passed on as it was written.
    EXPECT_EQ(p.view.opened, (std::vector<std::string>{"HTTPS://x.invalid/t"}));
    p.Select(kMain);
    core.Execute(TCmd::OpenSite);
    EXPECT_EQ(p.view.opened.back(), p.Url("/line/main.html"));
}

// ---- Search

TEST(MainSearch, HitsHistoryAndTheResultNode)
{
    Program p({"bus.pss"});
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\バス会社\\循環線");
    core.Execute(TCmd::AllRefresh); // 一丁目 (a timetable) and 支線一覧 (links)
    ASSERT_EQ(p.Captions().size(), 2u);
    // The blanks around the text are dropped before the search, as the caption of the result node
    // and the history show.
    p.view.findText = SJ("  一丁  ");
    // Without a hit the search still makes its result node and selects it, with an empty list. The
    // station found by the next command is a timetable, which a search for links leaves out.
    core.Execute(TCmd::N39); // links only
    EXPECT_TRUE(p.Captions().empty());
    TTreeNode* result = core.Browser().SearchNode();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(U(result->Caption()), "【 一丁 】の検索結果");
    EXPECT_EQ(p.view.tree.Selected(), result);
    EXPECT_EQ(U(p.view.status[1]), "0/ 2 項目");
    core.Execute(TCmd::N40); // all
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"一丁目"}));
    // Later searches fill the same node again and change its caption, so the pointer taken above
    // stays usable to the end of the test.
    EXPECT_EQ(core.Browser().SearchNode(), result); // reused
    p.view.findText = SJ("線");
    core.Execute(TCmd::N15); // timetables only
    EXPECT_TRUE(p.Captions().empty());
    core.Execute(TCmd::N39);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"支線一覧"}));
    EXPECT_EQ(U(result->Caption()), "【 線 】の検索結果");
    // The newest text comes first, and a text that was searched twice is kept once. The text
    // stored is the trimmed one.
    EXPECT_EQ(p.view.findHistory, (std::vector<std::string>{SJ("線"), SJ("一丁")}));
    EXPECT_EQ(core.Browser().FindType(), 2);
    EXPECT_TRUE(core.Checked(TCmd::N39));
    EXPECT_FALSE(core.Checked(TCmd::N40));
}

TEST(MainSearch, HistoryKeepsTenTextsAndNoCaseTwins)
{
    Program p;
    TMainCore& core = p.Start();
    // A joins a as the same text, so the letters a to k make eleven entries. With room for ten the
    // oldest, a, drops out, and k down to b remain.
    for (const char* t : {"a", "A", "", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}) {
        p.view.findText = t;
        core.Execute(TCmd::GoFind);
    }
    EXPECT_EQ(p.view.findHistory, (std::vector<std::string>{"k", "j", "i", "h", "g", "f", "e", "d", "c", "b"}));
    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_NE(p.Read("morva5.ini").find("FINDHIST=k,j,i,h,g,f,e,d,c,b\r\n"), std::string::npos);
}

// ---- Favourites

TEST(MainFavorites, MarkingListsAtTheRootAndClearingRemovesEveryMark)
{
    Program p;
    TMainCore& core = p.Start();
    p.Select(kMain);
    core.Execute(TCmd::AllRefresh);
    ASSERT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り", "B駅 上り"}));
    // The command works on all the selected rows, so both stations are marked by one call.
    p.view.selected = {0, 1};
    core.Browser().ListView1SelectItem(1, true);
    core.Execute(TCmd::MarkAction);
    EXPECT_EQ(p.view.Rows()[1].StateIndex, TListRow::kFavoriteState);
    EXPECT_EQ(core.Favorites.Items(),
              (std::vector<std::string>{SJ("鉄道サイト\\本線 (上り)\\A駅 上り"), SJ("鉄道サイト\\本線 (上り)\\B駅 上り")}));
    p.view.selected = {1};
    // The same command takes a mark away again. Only the second row is selected now, so the first
    // station keeps its mark.
    core.Execute(TCmd::MarkAction); // off again
    EXPECT_EQ(core.Favorites.Count(), 1);
    p.Select("時刻表サイト");
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り"}));
    // Both places are cleared, the list of keys and the marks of the items. The root, selected at
    // this moment, has to show it straight away.
    core.Execute(TCmd::ClearFavorit);
    EXPECT_TRUE(p.Captions().empty());
    EXPECT_EQ(core.Favorites.Count(), 0);
}

// ---- Refresh

TEST(MainRefresh, PageLinksBecomeTheNodesItems)
{
    Program p;
    TMainCore& core = p.Start();
    p.Select(kMain);
    EXPECT_TRUE(p.view.State(TCmd::AllRefresh).Enabled);
    core.Execute(TCmd::AllRefresh);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り", "B駅 上り"}));
    EXPECT_EQ(p.view.Rows()[0].URL, p.Url("/tt/a_up.html"));
    // One refresh means one request, for the node's own page; the timetables that page links to
    // are not fetched.
    ASSERT_EQ(p.server.RequestCount(), 1u);
    EXPECT_EQ(p.server.Requests()[0].target, "/line/main.html");
    EXPECT_EQ(U(p.view.status[0]), "鉄道");
    EXPECT_EQ(U(p.view.status[1]), "2/ 2 項目");
    EXPECT_FALSE(core.Busy());
    // Every entry into the busy display has to be matched by an exit; a depth above 0 would leave
    // the window looking busy.
    EXPECT_EQ(p.ui.busyDepth, 0);
    // The site information of the node's script reached the timetable model.
    EXPECT_EQ(U(core.Tables.SiteInfo.SiteName), "鉄道サイト");
}

TEST(MainRefresh, AFailedRefreshPutsTheItemsAndChildNodesBack)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    TMainCore& core = p.Start();
    p.Select(kMain);
    ASSERT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り"}));
    p.failPages = true;
    // The browser is called directly because the exception is meant to leave it. The old items and
    // child nodes have to be back before it does, as nothing further up knows of them.
    EXPECT_THROW(core.Browser().RefreshNode(false), platform::Exception);
    EXPECT_EQ(U(TSiteBrowser::GetNodePath(p.view.tree.Selected())), kMain);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り"}));
    EXPECT_EQ(p.Children(kMain), (std::vector<std::string>{"リンク先"}));
    // Counts the items of the child node and of the other site as well, so the restored branch is
    // complete and has no doubles.
    EXPECT_EQ(core.UrlData.Count(), 3);
    EXPECT_FALSE(core.Busy());
    // Once the page reads again, the refresh replaces them.
    p.failPages = false;
    core.Execute(TCmd::AllRefresh);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り", "B駅 上り"}));
    EXPECT_TRUE(p.Children(kMain).empty());
}

TEST(MainRefresh, StopDuringAStalledFetchPutsTheItemsBackAndLeavesTheTextView)
{
    Program p;
    p.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000103,256,山線,2,1\r\n"
                         "D:259,0,山の駅,1,2004/01/01,http://x.invalid/m,4,0,\r\n");
    TMainCore& core = p.Start();
    core.View().SetMemoText("listing");
    p.Select("時刻表サイト\\鉄道サイト\\山線");
    // Starts as false, so the expectation below fails if the request never comes and the function
    // never runs.
    bool stopEnabled = false;
    // Runs from the message loop while the script waits for the page, just as a click on the
    // button would. The stop is executed inside the very call of AllRefresh that it is meant to
    // end.
    p.OnRequest([&] {
        stopEnabled = p.view.State(TCmd::StopBtn).Enabled;
        EXPECT_FALSE(p.view.State(TCmd::AllRefresh).Enabled);
        core.Execute(TCmd::StopBtn);
    });
    // A steady clock does not jump when the system time is set. The limit of ten seconds is
    // generous; it only separates a stop that ends the wait from a fetch that goes on hanging.
    const auto started = std::chrono::steady_clock::now();
    core.Execute(TCmd::AllRefresh);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(stopEnabled);
    EXPECT_EQ(core.ScriptCall.GetState(), TRunState::rsStopped);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"山の駅"}));
    // The stop message belongs in the status bar here, since no conversion is running. In the text
    // view it would have replaced the listing.
    EXPECT_EQ(p.view.memo, "listing");
    EXPECT_EQ(U(p.view.status[kPanelText]), "処理を中断しました");
    EXPECT_FALSE(p.view.State(TCmd::StopBtn).Enabled);
}

TEST(MainRefresh, APageThatArrivesWhileADialogIsOpenIsKept)
{
    // A modal dialog opened during a run holds the message loop inside the request's
    // wait; the page the transfer finished meanwhile is not taken for a time-out.
    Program p;
    TMainCore& core = p.Start();
    p.Select(kMain);
    // An inactivity time-out far above the loopback's answer time, and a dialog open
    // for longer than it.
    core.ScriptCall.Manager().GetExecMgr().HTTP().TimeOut = std::chrono::milliseconds(400);
    // Sleeps inside the message loop for 800 ms, twice the time-out of 400 ms. When the wait gets
    // control back its time is long over, but the page has arrived, so the finished transfer has
    // to count before the clock does.
    p.OnRequest([] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); });
    core.Execute(TCmd::AllRefresh);
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"A駅 上り", "B駅 上り"}));
    EXPECT_FALSE(p.Shown("読めません"));
}

TEST(MainRefresh, ANodeMadeForAPageOfLinksIsFilledThroughItsSitesScript)
{
    Program p;
    TMainCore& core = p.Start();
    TDataInfo link;
    link.Name = SJ("支線の駅");
    link.URL = p.Url("/line/branch.html");
    // Builds the node directly in the URL data, as a link on a page would, without a script having
    // named it.
    TTreeNode* child = core.UrlData.Nodes().AddChildNode(p.Node(kMain), link);
    ASSERT_NE(child, nullptr);
    core.Browser().ExpandNodeLinks(child, false);
    p.Select("時刻表サイト\\鉄道サイト\\本線 (上り)\\支線の駅");
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"C駅"}));
    // The node still has no site entry of its own, so its page was read by way of the script of
    // the site above it.
    EXPECT_EQ(child->Data()->SiteIndex, -1);
    EXPECT_EQ(p.ui.busyDepth, 0);
}

TEST(MainRefresh, ANodeWhoseScriptIsNotLoadedKeepsItsItems)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\廃止サイト\\廃止線");
    EXPECT_FALSE(p.view.State(TCmd::AllRefresh).Enabled); // its site has no script
    EXPECT_TRUE(p.view.State(TCmd::Refreshed).Enabled);   // but an address
    core.Execute(TCmd::Refreshed);
    EXPECT_TRUE(p.Shown("スクリプト(廃止サイト)が組込まれていません"));
    EXPECT_EQ(p.Captions(), (std::vector<std::string>{"廃止駅"}));
    // The refresh is refused before anything is sent, so the old items never leave the node.
    EXPECT_EQ(p.server.RequestCount(), 0u);
}

TEST(MainRefresh, ASiteRootNamesItsSitesAgainAndDropsWhatLinksMade)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    TMainCore& core = p.Start();
    p.Select(kRail);
    core.Execute(TCmd::AllRefresh);
    // The nodes below were made anew, so the selection is compared by its path rather than by a
    // pointer taken earlier.
    EXPECT_EQ(U(TSiteBrowser::GetNodePath(p.view.tree.Selected())), kRail);
    EXPECT_TRUE(static_cast<TPlainTreeNode*>(p.view.tree.Selected())->Expanded());
    EXPECT_EQ(p.Children(kRail), (std::vector<std::string>{"本線 (上り)", "支線", "山線"}));
    EXPECT_TRUE(p.Children(kMain).empty());
    // The other site and its items stay.
    EXPECT_NE(p.Node("時刻表サイト\\廃止サイト\\廃止線"), nullptr);
    // Three items less those of the main line and of its link node leave the one of the other
    // site.
    EXPECT_EQ(core.UrlData.Count(), 1);
}

TEST(MainRefresh, AScriptThatHidesTheWindowGetsItShownAgain)
{
    Program p({"bus.pss"});
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\バス会社\\循環線");
    core.Execute(TCmd::AllRefresh);
    // The 2 is the script's own request during the run, and the 1 after it brings the window back.
    EXPECT_EQ(p.view.shownAs, (std::vector<int>{2, 1}));
}

// ---- Deleting, tidying, resetting

TEST(MainTidy, DeleteAsksAndRemovesOnlyNodesNotMadeByAScript)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    TMainCore& core = p.Start();
    p.Select(kMain);
    EXPECT_FALSE(p.view.State(TCmd::Delete1).Enabled); // attached
    // Executing a disabled command has no effect, so the node stays even when the command is
    // called without its menu.
    core.Execute(TCmd::Delete1);
    EXPECT_NE(p.Node(kMain), nullptr);
    p.Select("時刻表サイト\\鉄道サイト\\本線 (上り)\\リンク先");
    // The answer is queued before the command, because the question is asked and answered inside
    // Execute.
    p.ui.dlgAnswers = {platform::DlgResult::No};
    core.Execute(TCmd::Delete1);
    EXPECT_TRUE(p.Shown("リンク先 以下のデータは全て消えます！\r\nほんとにいい？"));
    EXPECT_EQ(p.Children(kMain).size(), 1u);
    p.ui.dlgAnswers = {platform::DlgResult::Yes};
    core.Execute(TCmd::Delete1);
    EXPECT_TRUE(p.Children(kMain).empty());
    EXPECT_EQ(U(TSiteBrowser::GetNodePath(p.view.tree.Selected())), kMain); // the parent is selected
    EXPECT_EQ(core.UrlData.Count(), 2);                                      // its item went with it
}

// The selected node is itself among those removed, so the selection has to move to a node that
// remains, which is the root. Its one item goes with it, and 3 - 1 = 2 are left.
TEST(MainTidy, ArrangeRemovesTheSitesOfScriptsNotLoaded)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\廃止サイト\\廃止線");
    core.Execute(TCmd::ArrangeAction);
    EXPECT_EQ(p.Children("時刻表サイト"), (std::vector<std::string>{"鉄道サイト"}));
    EXPECT_EQ(core.UrlData.Count(), 2);
    EXPECT_EQ(p.view.tree.Selected(), core.Browser().TreeRoot());
}

TEST(MainTidy, ResetAttachesTheSitesAnewAndKeepsTheFavourites)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    p.Data("Morva5.fav", "鉄道サイト\\本線 (上り)\\A駅 上り\r\n");
    TMainCore& core = p.Start();
    core.Execute(TCmd::InitData);
    EXPECT_EQ(core.UrlData.Count(), 0);
    EXPECT_EQ(p.Children("時刻表サイト"), (std::vector<std::string>{"鉄道サイト"}));
    EXPECT_EQ(p.Children(kRail).size(), 3u);
    // The key stays although no item is left for it to mark; it can match again once a refresh has
    // brought the station back.
    EXPECT_EQ(core.Favorites.Count(), 1);
    EXPECT_EQ(p.view.tree.Selected(), core.Browser().TreeRoot());
}

// ---- The busy state and closing

TEST(MainBusy, CommandsThatStartARunOrFreeItemsAreRefusedDuringARun)
{
    Program p;
    p.Data("Morva5.eki", Database(p));
    TMainCore& core = p.Start();
    p.Select(kMain);
    std::vector<bool> enabledDuring;
    // The results are gathered in the order of the ids, to be compared as one row afterwards: the
    // first six are off during the run, while stopping, saving the URL data and a plain switch
    // stay on.
    p.OnRequest([&] {
        for (TCmd id : {TCmd::AllRefresh, TCmd::InitData, TCmd::ArrangeAction, TCmd::AppEnd, TCmd::LeftPanel,
                        TCmd::MainPanel, TCmd::StopBtn, TCmd::SaveAction, TCmd::MarkLocal})
            enabledDuring.push_back(p.view.State(id).Enabled);
        // Asks for the reset while the refresh is still using the nodes. It has to be turned down
        // with a message, since freeing them here would pull them from under the running script.
        core.Execute(TCmd::InitData);
    });
    core.Execute(TCmd::AllRefresh);
    EXPECT_EQ(enabledDuring, (std::vector<bool>{false, false, false, false, false, false, true, true, true}));
    EXPECT_TRUE(p.Shown("スクリプトの実行中です"));
    EXPECT_EQ(p.Children(kRail).size(), 3u); // nothing was reset
    EXPECT_TRUE(p.view.State(TCmd::AppEnd).Enabled);
}

TEST(MainBusy, ClosingDuringARunStopsItAndClosesOnceItHasUnwound)
{
    Program p;
    TMainCore& core = p.Start();
    p.Select("時刻表サイト\\鉄道サイト\\山線");
    // Both start with the value that is not expected, so the test also fails if the function never
    // ran.
    bool mayClose = true;
    bool savedDuring = true;
    p.OnRequest([&] {
        // A close during a run is answered with no. It stops the run instead and leaves a note to
        // close, which is posted to the view once, after the run has unwound.
        mayClose = core.FormCloseQuery();
        savedDuring = p.Exists("data/Morva5.eki");
    });
    core.Execute(TCmd::AllRefresh);
    EXPECT_FALSE(mayClose);
    EXPECT_FALSE(savedDuring);
    EXPECT_EQ(core.ScriptCall.GetState(), TRunState::rsStopped);
    EXPECT_EQ(p.view.closesPosted, 1);
    // Nothing is written until the second query, when no script is changing the data any more.
    EXPECT_FALSE(p.Exists("data/Morva5.eki"));
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_TRUE(p.Exists("data/Morva5.eki"));
}

// ---- The shell's commands

TEST(MainShell, CacheEraseAsksThenDeletesAndEmptiesTheStatusText)
{
    Program p({});
    TMainCore& core = p.Start(); // no script: the program's cache folder all the same
    auto cached = [&](const char* name) { return p.Exists(std::string("data/cache/") + name); };
    p.dir.Write("data/cache/old", "x");
    p.view.status[kPanelText] = "url";
    p.ui.dlgAnswers = {platform::DlgResult::No};
    core.Execute(TCmd::EraseCache);
    EXPECT_TRUE(p.Shown("キャッシュファイルを削除します\r\nよろしいですか？"));
    EXPECT_TRUE(cached("old"));
    // The status text is emptied even though the answer was no and the file is still there.
    EXPECT_EQ(p.view.status[kPanelText], "");
    core.Execute(TCmd::N8); // seven days and older: a new file stays
    EXPECT_TRUE(p.Shown("古くなったキャッシュファイルを削除します"));
    EXPECT_TRUE(cached("old"));
    p.ui.dlgAnswers = {platform::DlgResult::Yes};
    core.Execute(TCmd::EraseCache);
    EXPECT_FALSE(cached("old"));
}

TEST(MainShell, StopOutsideAConversionWritesToTheStatusBar)
{
    Program p;
    TMainCore& core = p.Start();
    core.View().SetMemoText("unsaved listing");
    core.StopBtnClick();
    EXPECT_EQ(p.view.memo, "unsaved listing");
    EXPECT_EQ(U(p.view.status[kPanelText]), "処理を中断しました");
    // This flag alone decides where the message goes. With it set, the text view is the place, and
    // the listing in it is replaced.
    core.ConversionRun = true;
    core.StopBtnClick();
    EXPECT_EQ(U(p.view.memo), "処理を中断しました");
}

TEST(MainShell, HelpAboutAndTheFaqPage)
{
    Program p;
    // Set before the start, so that the core finds a help file; the next test shows the help
    // command disabled without one.
    p.view.helpExists = true;
    TMainCore& core = p.Start();
    core.Execute(TCmd::HelpAction);
    core.Execute(TCmd::WHelpAction);
    core.Execute(TCmd::DispVersion);
    core.Execute(TCmd::N16);
    EXPECT_EQ(p.view.helpTopics, (std::vector<std::string>{"overview.html"}));
    EXPECT_EQ(p.view.scriptHelps, 1);
    EXPECT_EQ(p.view.abouts, 1);
    EXPECT_EQ(p.view.opened, (std::vector<std::string>{"https://faq.example.org/"}));
    core.N16Click(0); // no home page: nothing
    EXPECT_EQ(p.view.opened.size(), 1u);
}

TEST(MainShell, WithoutAHelpFileHelpIsDisabled)
{
    Program p;
    TMainCore& core = p.Start();
    EXPECT_FALSE(p.view.State(TCmd::HelpAction).Enabled);
    core.Execute(TCmd::HelpAction);
    EXPECT_TRUE(p.view.helpTopics.empty());
}

TEST(MainShell, SwitchesToggleAndTheTwoAbbreviationSwitchesExcludeEachOther)
{
    Program p;
    TMainCore& core = p.Start();
    core.Execute(TCmd::MarkSymbol);
    EXPECT_TRUE(core.Checked(TCmd::MarkSymbol));
    EXPECT_EQ(U(core.SaveFilter()), "テキスト(*.txt)|*.txt");
    // Switching this one on switches MarkSymbol off, and the save filter changes along with it.
    core.Execute(TCmd::MarkNoSym);
    EXPECT_TRUE(core.Checked(TCmd::MarkNoSym));
    EXPECT_FALSE(core.Checked(TCmd::MarkSymbol));
    EXPECT_EQ(U(core.SaveFilter()), "テーブル(*.tbl)|*.tbl");
    // The switch reaches the settings and the timetable model in the same step, so the next table
    // already follows it.
    core.Execute(TCmd::ExchgAction);
    EXPECT_TRUE(core.Settings().Norikae);
    EXPECT_TRUE(core.Tables.AddTransferNotes);
    core.Execute(TCmd::MemoWrap);
    EXPECT_TRUE(p.view.wordWrap);
    core.Execute(TCmd::DestEdit);
    EXPECT_TRUE(p.view.notes);
    // A command that is not built yet does nothing.
    for (const TCommandInfo& c : Commands()) {
        if (c.Wired != TWired::Later) continue;
        core.Execute(c.Id);
        EXPECT_FALSE(p.view.State(c.Id).Enabled) << c.Name;
    }
}

// ---- The host's events

TEST(MainEvents, DataControlOperations)
{
    Program p;
    TMainCore& core = p.Start();
    // Gives the operations below an existing node to store into; 99999 stands for one that does
    // not exist.
    core.UrlData.Nodes().Add([] {
        TNodeInfo n;
        n.Id = 300;
        n.ParentId = 256;
        n.Name = "L";
        return n;
    }());
    auto put = [&](int field, TValue v) { EXPECT_EQ(core.ScriptPutData(field, v), 0); };
    struct Step {
        TDataCtrlOp op;
        int32_t operand, result;
    };
    // Clears the current item first, so that it holds only the three fields put into it next. Put
    // then stores that item.
    EXPECT_EQ(core.ScriptDataCtrl(int(TDataCtrlOp::Clr), {}), 0);
    put(1, StrValue("S"));
    put(3, StrValue("http://u/"));
    put(2, IntValue(1));
    const int before = core.UrlData.Count();
    // The steps build on each other, so their order counts. The new item gets the index before,
    // and the count is one higher after it. It is the same at the end, so Del and Remv with 300
    // take nothing away.
    const Step steps[] = {
        {TDataCtrlOp::Put, 300, before}, // the index of the stored item
        {TDataCtrlOp::Count, 0, before + 1},
        {TDataCtrlOp::Sort, 0, 1},
        {TDataCtrlOp::Del, 300, 0},
        {TDataCtrlOp::Remv, 300, 0},
        {TDataCtrlOp::Get, 99999, 0}, // no such node
        {TDataCtrlOp::Count, 0, before + 1},
    };
    for (const Step& s : steps) EXPECT_EQ(core.ScriptDataCtrl(int(s.op), IntValue(s.operand)), s.result) << int(s.op);
    // Numbers outside the known operations give 0 and do not raise an error in the script.
    EXPECT_EQ(core.ScriptDataCtrl(7, IntValue(0)), 0);
    EXPECT_EQ(core.ScriptDataCtrl(-1, IntValue(0)), 0);
    // Starts as a number, so that finding a string afterwards proves the call wrote to it.
    TValue got = IntValue(5);
    core.ScriptGetData(1, got);
    EXPECT_EQ(got.VType, TValueKind::Str); // GET of a missing node left the empty item
    EXPECT_EQ(got.S.str(), "");
}

TEST(MainEvents, FormControlKindsAndStatusTexts)
{
    Program p;
    TMainCore& core = p.Start();
    // Of the seven kinds only 0 to 4 reach the view; -1 and 5, just outside the range, are
    // dropped.
    for (int kind : {-1, 0, 1, 2, 3, 4, 5}) core.ScriptFormCtrl(kind);
    EXPECT_EQ(p.view.shownAs, (std::vector<int>{0, 1, 2, 3, 4}));
    core.ScriptHTTPMesg("a", "b");
    core.ScriptHTTPInfo(3, "c");
    core.ScriptHTTPDone("http://u/", "doc", "raw");
    EXPECT_EQ(p.view.status[0], "a");
    EXPECT_EQ(p.view.status[1], "b");
    EXPECT_EQ(p.view.status[2], "http://u/");
    EXPECT_EQ(p.view.status[3], "c");
    ASSERT_EQ(p.view.fetched.size(), 1u);
    // Only the beginning is compared, the document and the raw text in that order; whatever the
    // view notes after them is left open.
    EXPECT_EQ(p.view.fetched[0].rfind("doc|raw|", 0), 0u);
}

// ---- Hostile input

TEST(MainHostile, OddAnswersAndAMessyDatabaseBreakNothingElse)
{
    Program p({"odd.pss", "rail.pss"});
    // The ids 200 and 201 are 512 and 513 in decimal, so each of these two nodes names the other
    // as its parent. The further rows have a parent and a node that do not exist, a quote that is
    // never closed, and a caption with a line break inside its quotes.
    p.Data("Morva5.eki", "garbage\r\nN00000100,0,鉄道サイト,-1,1\r\n"
                         "N00000200,513,輪A,2,0,0,\r\nN00000201,512,輪B,2,0,0,http://x.invalid/\r\n" // a loop
                         "N00000202,9999,迷子の親,2,0,0,\r\n"
                         "D:99999,0,迷子の項目,1,2004/01/01,http://x.invalid/1,4,0,\r\n"
                         "D:512,0,\"閉じない,1,2004/01/01\r\n"
                         "D:256,0,\"改\r\n行\",1,2004/01/01,http://x.invalid/2,4,0,\r\n");
    TMainCore& core = p.Start();
    ASSERT_NE(p.Node(kRail), nullptr);
    EXPECT_NE(p.Node("時刻表サイト\\奇妙な,サイト"), nullptr);
    // Every node (by path: a refresh may build the tree anew): selected, refreshed,
    // opened, its first item marked.
    std::vector<std::string> paths;
    // Walks the tree with a stack of its own, starting from the node that holds the root. That
    // starting node has no place in a path and is left out of the list.
    std::vector<TTreeNode*> stack{&p.view.tree.Items()};
    while (!stack.empty()) {
        TTreeNode* n = stack.back();
        stack.pop_back();
        if (n != &p.view.tree.Items() && U(n->Caption()) != "山線") // that page never answers
            paths.push_back(TSiteBrowser::GetNodePath(n));
        for (int i = 0; i < n->ChildCount(); ++i) stack.push_back(n->Child(i));
    }
    for (const std::string& path : paths) {
        core.Browser().SelectNodeByPath(path);
        core.Execute(TCmd::OpenSite);
        try {
            core.Execute(TCmd::AllRefresh);
        } catch (const platform::Exception&) {
            // a page that fails is the default handler's to show
        }
        core.Browser().SelectNodeByPath(path);
        // Row 0 is selected even when the list is empty, so the commands after it also have to
        // cope with a row that is not there.
        p.view.selected = {0};
        core.Browser().ListView1SelectItem(0, true);
        core.Execute(TCmd::MarkAction);
        core.Execute(TCmd::OpenPage);
    }
    for (const std::string& url : p.view.opened) EXPECT_TRUE(IsWebAddress(url)) << url;
    // These characters have a meaning in paths, in the quoted lists of the settings file or in
    // format strings. The texts end up in the result node's caption and in the saved history.
    for (const char* text : {"\\", "\"", ",", "%s%n"}) {
        p.view.findText = text;
        core.Execute(TCmd::GoFind);
    }
    for (const char* path : {"", "\\", "時刻表サイト\\", "\\時刻表サイト"}) core.Browser().SelectNodeByPath(path);
    ASSERT_TRUE(core.FormCloseQuery());
    // What was written reads back.
    Program again({"odd.pss", "rail.pss"});
    // The files are copied into a second program's folder before it starts, so it reads exactly
    // what the first one wrote. Equal counts then mean that no row was lost or split on the way.
    for (const char* f : {"data/Morva5.eki", "data/Morva5.fav", "morva5.ini"}) again.dir.Write(f, p.Read(f));
    TMainCore& next = again.Start();
    EXPECT_EQ(next.UrlData.Count(), core.UrlData.Count());
    EXPECT_EQ(next.Favorites.Count(), core.Favorites.Count());
}

// ---- The enabling rules

TEST(MainCommands, TheTableHoldsEveryActionOfTheWindow)
{
    EXPECT_EQ(kActionCount, 37u);
    int actions = 0;
    // A comparison counts as 1 or 0, so this adds up the entries that are actions; entries of
    // other kinds in the table are passed over.
    for (const TCommandInfo& c : Commands()) actions += c.Kind == TCmdKind::Action;
    EXPECT_EQ(actions, 37);
    struct Row {
        TCmd id;
        const char *caption, *shortcut;
        bool enabled;
    };
    const Row rows[] = {
        {TCmd::MakeTable, "データ取得(&G)", "Ctrl+G", false}, {TCmd::SaveAll, "全てのテーブルを保存(&A)", "Ctrl+A", false},
        {TCmd::CopyData, "テーブルをコピー(&C)", "Ctrl+C", false}, {TCmd::AllRefresh, "最新の情報に更新(&R)", "Ctrl+R", true},
        {TCmd::HelpAction, "ヘルプ目次(&C)", "F1", true},         {TCmd::ShowMap, "地図を開く", "Ctrl+Shift+M", false},
        {TCmd::SaveAction, "URLを保存", "", true},                 {TCmd::AllUpdate, "全ての更新チェック", "", false},
    };
    for (const Row& r : rows) {
        const TCommandInfo& c = Command(r.id);
        EXPECT_STREQ(c.Caption, r.caption);
        EXPECT_STREQ(c.ShortCut, r.shortcut);
        EXPECT_EQ((c.Flags & cmdflag::StartsEnabled) != 0, r.enabled) << c.Name;
    }
    // A command may have a second caption for the menu; for this one it differs from the caption
    // compared above.
    EXPECT_STREQ(Command(TCmd::SaveAction).MenuCaption, "URLデータを保存");
    EXPECT_STREQ(Command(TCmd::MergeAction).MenuCaption, "自動結合を有効に");
}

TEST(MainCommands, EnablingIsAFunctionOfTheState)
{
    // The starting point is a state in which most of the tested commands are allowed. Each case
    // changes one condition of it, or two for the exports, so a wrong result points to the rule
    // that broke.
    TMainState idle;
    idle.NodeRecord = idle.NodeURL = idle.NodeScript = true;
    idle.SelectedItems = 2;
    idle.HelpAvailable = true;
    struct Case {
        const char* what;
        std::function<void(TMainState&)> change;
        TCmd id;
        bool enabled;
    };
    // Busy and Running are different conditions: the exit is off while busy but stays on during a
    // debugger run, whereas the reset and the tidy are held by the debugger run too.
    const Case cases[] = {
        {"node with a script", [](TMainState&) {}, TCmd::AllRefresh, true},
        {"node without a script", [](TMainState& s) { s.NodeScript = false; }, TCmd::AllRefresh, false},
        {"node without a script still has its address", [](TMainState& s) { s.NodeScript = false; }, TCmd::Refreshed, true},
        {"no address", [](TMainState& s) { s.NodeURL = false; }, TCmd::OpenSite, false},
        {"attached nodes are not deleted", [](TMainState& s) { s.NodeAttached = true; }, TCmd::Delete1, false},
        {"folder of saved files", [](TMainState& s) { s.NodeSavedFiles = true; }, TCmd::Refresh1, false},
        {"nothing selected", [](TMainState& s) { s.SelectedItems = 0; }, TCmd::MarkAction, false},
        {"busy", [](TMainState& s) { s.Busy = true; }, TCmd::AppEnd, false},
        {"busy", [](TMainState& s) { s.Busy = true; }, TCmd::StopBtn, true},
        {"busy keeps the switches", [](TMainState& s) { s.Busy = true; }, TCmd::MarkLocal, true},
        {"busy keeps saving the URL data", [](TMainState& s) { s.Busy = true; }, TCmd::SaveAction, true},
        {"a debugger run holds the reset", [](TMainState& s) { s.Running = true; }, TCmd::InitData, false},
        {"a debugger run holds the tidy", [](TMainState& s) { s.Running = true; }, TCmd::ArrangeAction, false},
        {"a debugger run leaves the exit", [](TMainState& s) { s.Running = true; }, TCmd::AppEnd, true},
        {"idle", [](TMainState&) {}, TCmd::StopBtn, false},
        {"no help file", [](TMainState& s) { s.HelpAvailable = false; }, TCmd::HelpAction, false},
        {"tables to save", [](TMainState& s) { s.Tabs = 3; }, TCmd::SaveTable, true},
        {"nothing to save", [](TMainState& s) { s.Tabs = 0; }, TCmd::SaveAll, false},
        {"export entries and tables", [](TMainState& s) { s.Tabs = 1; s.ExportEntries = 1; }, TCmd::ExportAction, true},
        {"no export entry", [](TMainState& s) { s.Tabs = 1; s.ExportEntries = 0; }, TCmd::ExportAction, false},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that the change of one case does not carry over into the next.
        TMainState s = idle;
        c.change(s);
        EXPECT_EQ(CommandStates(s)[Index(c.id)].Enabled, c.enabled) << c.what << " " << Command(c.id).Name;
    }
    // Whether a command is shown is decided apart from whether it is enabled. The two export
    // entries depend on the folder of saved files, and the debug menu on its own flag.
    TMainState folder = idle;
    folder.NodeSavedFiles = true;
    EXPECT_TRUE(CommandStates(folder)[Index(TCmd::Export1)].Visible);
    EXPECT_FALSE(CommandStates(idle)[Index(TCmd::N17)].Visible);
    TMainState debugMenu = idle;
    debugMenu.DebugMenu = true;
    EXPECT_TRUE(CommandStates(debugMenu)[Index(TCmd::N_Debug)].Visible);
    EXPECT_FALSE(CommandStates(idle)[Index(TCmd::N_Debug)].Visible);
}
