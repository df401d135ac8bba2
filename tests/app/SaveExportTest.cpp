// Saving, export, listings, holiday lists and script update without a display: the
// texts for the viewer byte for byte, the batch save with its overwrite answers, the
// export through a site script, and the update stager over a real libs/ folder.
#include "FakeMainView.h"

#include "app/MainCore.h"
#include "app/SaveExport.h"
#include "app/ScriptUpdate.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace mainwin;
using platform::DlgResult;
using platform::SJ;

namespace {

// The program's texts are Shift_JIS while the literals in this source are UTF-8. Comparing through
// this keeps the expectations as plain literals and makes a failure readable.
std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }

THolidays ShippedHolidays()
{
    // MORVA_RESOURCES comes from the build. The joined path is converted because LoadFromFile is
    // given its path in Shift_JIS throughout these tests.
    THolidays h;
    h.LoadFromFile(platform::Utf8ToSjis(std::string(MORVA_RESOURCES) + "/Morva.hol"));
    return h;
}

// ---- The viewer's texts

TEST(HolidayText, AYearWithSubstituteHolidaysByteForByte)
{
    THolidays h = ShippedHolidays();
    // Month and day are each padded with a blank to two places and every line ends in CR LF. The
    // 振替休日 lines follow holidays that fall on a Sunday: 2/11, 5/5, 8/11, 9/22 and 11/3 are Sundays
    // in 2024. For 5/5 the substitute is Monday 5/6.
    const std::string expected = SJ(";2024年祝日データ\r\n[HOL]\r\n"
                                    " 1/ 1:元日\r\n"
                                    " 1/ 8:成人の日\r\n"
                                    " 2/11:建国記念の日\r\n"
                                    " 2/12:振替休日\r\n"
                                    " 2/23:天皇誕生日\r\n"
                                    " 3/20:春分の日\r\n"
                                    " 4/29:昭和の日\r\n"
                                    " 5/ 3:憲法記念日\r\n"
                                    " 5/ 4:みどりの日\r\n"
                                    " 5/ 5:こどもの日\r\n"
                                    " 5/ 6:振替休日\r\n"
                                    " 7/15:海の日\r\n"
                                    " 8/11:山の日\r\n"
                                    " 8/12:振替休日\r\n"
                                    " 9/16:敬老の日\r\n"
                                    " 9/22:秋分の日\r\n"
                                    " 9/23:振替休日\r\n"
                                    "10/14:スポーツの日\r\n"
                                    "11/ 3:文化の日\r\n"
                                    "11/ 4:振替休日\r\n"
                                    "11/23:勤労感謝の日\r\n");
    // The first comparison is there for a readable message. The second pins the Shift_JIS bytes
    // themselves, which the conversion to UTF-8 could hide a difference in.
    EXPECT_EQ(U(MakeHolidayText(h, 2024)), U(expected));
    EXPECT_EQ(MakeHolidayText(h, 2024), expected);
}

TEST(HolidayText, AnOldCalendarRuleOfAUserFileAndTwoNamesOnOneDay)
{
    testsupport::TempDir dir;
    // 旧暦1月1日 (2024-02-10) and two events on 1 May.
    dir.Write("user.hol", SJ("; 利用者の規則\r\n"
                             "$30000000,$8800,$40000000,$00,202401,202412,$00000000,旧正月,\r\n"
                             "$30000000,$0080,$40000000,$00,202401,202412,$00000000,甲,\r\n"
                             "$30000000,$0080,$40000000,$00,202401,202412,$00000000,乙,\r\n"));
    THolidays h;
    h.LoadFromFile(dir.Sjis("user.hol"));
    // Rules that meet on one day share one line, their names joined without a separator. The later
    // rule of the file stands first, so 甲 followed by 乙 gives 乙甲.
    EXPECT_EQ(U(MakeHolidayText(h, 2024)), ";2024年祝日データ\r\n[HOL]\r\n 2/10:旧正月\r\n 5/ 1:乙甲\r\n");
}

TEST(HolidayText, AYearWithoutAnyHolidayIsEmpty)
{
    THolidays h = ShippedHolidays();
    // With no holiday in the year even the heading and the [HOL] line are left out. The holiday
    // command depends on this: an empty text is what turns its copy command off.
    EXPECT_EQ(MakeHolidayText(h, 1900), "");
    THolidays none;
    EXPECT_EQ(MakeHolidayText(none, 2024), "");
}

TEST(CfgText, HeadingSortedLinesAndTheHolidayList)
{
    // The lines go in in the reverse of the expected order, so the result shows that MakeCfgText
    // sorts them itself.
    TStringList listing;
    listing.Add(SJ("中町-市役所.tbl\t:中町 市役所方面"));
    listing.Add(SJ("b.tbl\t: B"));
    listing.Add(SJ("A.tbl\t: A"));
    EXPECT_EQ(U(MakeCfgText(listing, true, SJ(";2024年祝日データ\r\n[HOL]\r\n 1/ 1:元日\r\n"))),
              ";Velmuir 環境ファイル\r\nA.tbl\t: A\r\nb.tbl\t: B\r\n中町-市役所.tbl\t:中町 市役所方面\r\n"
              "\r\n;2024年祝日データ\r\n[HOL]\r\n 1/ 1:元日\r\n");
    // With the flag off the third argument is dropped, together with the blank line that would
    // separate it from the listing.
    EXPECT_EQ(U(MakeCfgText(listing, false, "ignored")),
              ";Velmuir 環境ファイル\r\nA.tbl\t: A\r\nb.tbl\t: B\r\n中町-市役所.tbl\t:中町 市役所方面\r\n");
}

TEST(CfgText, ListingLinesOfEachCommand)
{
    // The folder is cut off at the last separator, be it a slash or a backslash. SaveAll puts a
    // blank after the colon and the other two kinds do not, so the kind cannot be swapped without
    // changing the listing's bytes.
    EXPECT_EQ(ListingLine(TListingKind::SaveAll, "/tmp/out/a.tbl", "A"), "a.tbl\t: A");
    EXPECT_EQ(ListingLine(TListingKind::AutoSave, "C:\\out\\a.tbl", "A"), "a.tbl\t:A");
    EXPECT_EQ(ListingLine(TListingKind::Export, "a.tbl", "A"), "a.tbl\t:A");
    // 表 is 95 5C: its trail byte is no separator.
    EXPECT_EQ(U(ListingLine(TListingKind::Export, SJ("/x/表.tbl"), "A")), "表.tbl\t:A");
}

TEST(YearBox, OnlyYearsFrom1To9999)
{
    struct Case {
        const char* text = "";
        int year = 0; // 0: refused
    };
    // Blanks around the number are accepted, as " 1 " shows. Signs, exponents, trailing letters
    // and full-width digits are refused, and so is an empty box.
    const Case cases[] = {{"2024", 2024}, {" 1 ", 1}, {"9999", 9999}, {"0", 0},     {"10000", 0},
                          {"-5", 0},      {"20x4", 0}, {"", 0},       {"２０２４", 0}, {"1e3", 0}};
    for (const Case& c : cases) {
        // A refused text comes back as an empty optional, which value_or turns into the 0 that
        // marks refusal in the table.
        const std::optional<int> year = ParseYear(SJ(c.text));
        EXPECT_EQ(year.value_or(0), c.year) << c.text;
    }
}

TEST(Paths, AJoinedNameStaysInsideTheFolder)
{
    struct Case {
        const char* folder = "";
        const char* name = "";
        const char* path = "";
    };
    // The separator follows the style of the folder and is not doubled when the folder already
    // ends in one. In the name each slash or backslash becomes "_", and so does the dot that opens
    // a part: "../a.tbl" turns into "_." + "_" + "a.tbl". An empty name becomes "_". 表 and ソ both
    // end in the byte 5C in Shift_JIS and must come through whole.
    const Case cases[] = {
        {"/out", "a.tbl", "/out/a.tbl"},
        {"/out/", "a.tbl", "/out/a.tbl"},
        {"C:\\out", "a.tbl", "C:\\out\\a.tbl"},
        {"/out", "../a.tbl", "/out/_._a.tbl"},
        {"/out", "..\\..\\etc\\x", "/out/_.__._etc_x"},
        {"/out", "a/b.tbl", "/out/a_b.tbl"},
        {"/out", "..", "/out/_."},
        {"/out", ".", "/out/_"},
        {"/out", "", "/out/_"},
        {"/out", "表ソ.tbl", "/out/表ソ.tbl"},
    };
    for (const Case& c : cases) EXPECT_EQ(U(JoinInFolder(SJ(c.folder), SJ(c.name))), c.path) << c.name;
    // The same names are checked once more by rule instead of by exact text: the last part of the
    // path is not ".." and holds no slash.
    for (const Case& c : cases) {
        const std::string name = U(FileNameOf(JoinInFolder(SJ(c.folder), SJ(c.name))));
        EXPECT_NE(name, "..");
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

// ---- The commands over a program folder

// A program with the railway's script, two tables converted and the CFG listing on.
struct Saving : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    // Declared after view and settings, which its constructor receives. Members are destroyed in
    // reverse order, so the core goes while both still exist.
    std::unique_ptr<TMainCore> core;
    testsupport::TempDir out;

    explicit Saving(std::initializer_list<const char*> scripts = {"rail.pss"}) : ProgramFolder(scripts) {}
    ~Saving()
    {
        // A test may have closed the core itself or may not have called Start yet. The core is
        // closed here otherwise, also when a failed ASSERT leaves the test early.
        if (core && !core->Closed()) core->FormClose();
    }
    TMainCore& Start(bool withTables = true)
    {
        // The core is made here and not in the constructor, so that a test or a derived fixture
        // can put its scripts into libs/ first. Until this has run, core is null and S() must not
        // be called.
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->FormCreate();
        // The two fixtures give table 0 and table 1 in this order, and the tabs are rebuilt from
        // them. The script update tests pass false, as they need no tables.
        if (withTables) {
            core->Tables.ParseText(testsupport::ReadFixture("tt/golden/basic.in"));
            core->Tables.ParseText(testsupport::ReadFixture("tt/golden/bus.in"));
            core->Conversion().RebuildTableTabs();
            view.memo.clear(); // what the commands write shows against an empty text view
        }
        // CFG1 is a toggle. Executing it without the test would switch the listing off if the
        // settings had it on already.
        if (!core->Checked(TCmd::CFG1)) core->Execute(TCmd::CFG1);
        core->UpdateCommands();
        return *core;
    }
    TSaveExport& S() { return core->Saving(); }
    // Tests compare this string with SaveFolder(), so the two must agree to the last character, a
    // trailing separator included.
    std::string OutFolder() const { return out.Sjis(""); }
    std::string OutPath(const std::string& utf8Name) const { return out.Sjis(utf8Name); }
    int Questions() const
    {
        // Counts the overwrite questions among everything the fake UI has shown, told by their
        // text from other dialogs. The count covers the life of the fixture: it adds up over
        // several commands and is not reset between them.
        return static_cast<int>(std::count_if(ui.shown.begin(), ui.shown.end(), [](const std::string& s) {
            return s.starts_with("dialog:") && s.find(SJ("ファイルが既にあります")) != std::string::npos;
        }));
    }
};

// File names of table 0 and table 1 as the batch commands write them, kept in UTF-8. Convert them
// with SJ before searching for them in a text of the program.
const char* kShinjuku = "新宿-八王子.TBL";
const char* kNakamachi = "中町-市役所.TBL";

TEST(AutoSave, WritesEveryTableIntoTheFolderAndMakesTheListing)
{
    Saving p;
    TMainCore& core = p.Start();
    ASSERT_EQ(core.Tables.Count(), 2);
    // The answer of the folder dialog. Both files go there, and SaveFolder() holds it afterwards.
    p.ui.folderAnswers.push_back({true, p.OutFolder()});
    core.Execute(TCmd::AutoSave);
    EXPECT_EQ(p.out.Read(kShinjuku), core.Tables.GetOutputText(0));
    EXPECT_EQ(p.out.Read(kNakamachi), core.Tables.GetOutputText(1));
    EXPECT_EQ(core.SaveFolder(), p.OutFolder());
    const std::string memo = U(p.view.memo);
    // Table 1 has no caption here, so its line ends right after the colon. The empty line that
    // follows separates the file lines from the holiday list.
    EXPECT_TRUE(memo.starts_with(";Velmuir 環境ファイル\r\n" + std::string(kShinjuku) + "\t:" +
                                 U(core.Tables.GetItemCaption(0, false)) + "\r\n" + kNakamachi + "\t:\r\n\r\n"))
        << memo;
    EXPECT_NE(memo.find("\r\n\r\n;"), std::string::npos) << memo;
    EXPECT_NE(memo.find("[HOL]\r\n"), std::string::npos);
    // The listing is shown: the save dialog no longer proposes the last table's name.
    EXPECT_EQ(p.S().SaveFileName(), "");
}

TEST(AutoSave, OverwriteAnswersYesNoCancelAndAll)
{
    struct Case {
        const char* name = "";
        std::vector<DlgResult> answers;
        std::vector<std::pair<bool, std::string>> saveDialogs; // after "いいえ"
        std::vector<std::string> written;                      // files that hold a table afterwards
        bool listing = false;
        int questions = 0;
    };
    // "No" leads to a save dialog for that table. Cancelling that dialog skips the one table and
    // the command goes on, so the listing is still made. "Cancel" at the question ends the whole
    // command: what was written before stays, and there is no listing. "All" answers the second
    // question as well, hence one question for two files.
    const std::vector<Case> cases = {
        {"yes", {DlgResult::Yes, DlgResult::Yes}, {}, {kShinjuku, kNakamachi}, true, 2},
        {"no then dialog, no then cancelled dialog", {DlgResult::No, DlgResult::No}, {{true, "other.tbl"}, {false, ""}},
         {"other.tbl"}, true, 2},
        {"cancel", {DlgResult::Cancel}, {}, {}, false, 1},
        {"yes then cancel", {DlgResult::Yes, DlgResult::Cancel}, {}, {kShinjuku}, false, 2},
        {"all", {DlgResult::All}, {}, {kShinjuku, kNakamachi}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saving p;
        TMainCore& core = p.Start();
        // Both targets exist, so each table raises the question. The content "old" later tells a
        // file left alone from one that now holds a table.
        p.out.Write(kShinjuku, "old");
        p.out.Write(kNakamachi, "old");
        for (DlgResult a : c.answers) p.ui.dlgAnswers.push_back(a);
        for (const auto& [ok, name] : c.saveDialogs) p.ui.saveAnswers.push_back({ok, ok ? p.OutPath(name) : ""});
        // With P_SaveAs on and P_SaveDlg off the command writes to the folder set below and opens
        // no folder dialog, so the queued answers meet the overwrite questions alone.
        core.SetChecked(TCmd::P_SaveAs, true);
        core.SetChecked(TCmd::P_SaveDlg, false);
        core.SetSaveFolder(p.OutFolder());
        core.Execute(TCmd::AutoSave);
        EXPECT_EQ(p.Questions(), c.questions);
        for (const char* name : {kShinjuku, kNakamachi, "other.tbl"}) {
            const bool expected = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            const bool exists = platform::FileExists(p.OutPath(name));
            EXPECT_EQ(exists && p.out.Read(name) != "old", expected) << name;
        }
        // Start emptied the text view, so text in it can only be the listing.
        EXPECT_EQ(!p.view.memo.empty(), c.listing);
        if (c.listing) {
            TStringList lines;
            lines.SetText(p.view.memo);
            // lines[0] is the heading and lines[1] the first file. When one file was written it is
            // that one, other.tbl in the second case. With both written, 新宿 sorts before 中町.
            EXPECT_EQ(U(lines[1]).substr(0, U(lines[1]).find('\t')), c.written.size() == 1 ? c.written[0] :
                                                                            std::string(kShinjuku));
        }
    }
}

TEST(AutoSave, AllLastsOneCommandOnly)
{
    Saving p;
    TMainCore& core = p.Start();
    core.SetSaveFolder(p.OutFolder());
    core.SetChecked(TCmd::P_SaveDlg, false);
    core.SetChecked(TCmd::P_SaveAs, true);
    p.out.Write(kShinjuku, "old");
    p.out.Write(kNakamachi, "old");
    p.ui.dlgAnswers = {DlgResult::All};
    core.Execute(TCmd::AutoSave);
    EXPECT_EQ(p.Questions(), 1);
    // The files still exist, so both raise the question again. Questions() counts on from the
    // first run: 1 + 2 = 3. Had the earlier "All" lasted, the count would have stayed at 1.
    p.ui.dlgAnswers = {DlgResult::Yes, DlgResult::Yes};
    core.Execute(TCmd::AutoSave);
    EXPECT_EQ(p.Questions(), 3); // asked again for both files
}

TEST(AutoSave, TheDialogItemAsksForTheFolderAndCancelEndsTheCommand)
{
    Saving p;
    TMainCore& core = p.Start();
    core.SetSaveFolder(p.OutFolder());
    // Executing the item does more than check it: it unchecks P_SaveAs and starts the batch save
    // at once. No folder answer is queued, which the fake UI treats as a cancelled dialog.
    core.Execute(TCmd::P_SaveDlg); // checked: ask every time
    EXPECT_TRUE(core.Checked(TCmd::P_SaveDlg));
    EXPECT_FALSE(core.Checked(TCmd::P_SaveAs));
    EXPECT_FALSE(platform::FileExists(p.OutPath(kShinjuku))); // the folder dialog was cancelled
    EXPECT_EQ(p.view.memo, "");
    // Opening the popup refreshes the caption of P_SaveAs from the save folder, and shows a fixed
    // text when there is none. That is why it is called again after the folder is cleared.
    p.S().SavePopupPopup();
    EXPECT_EQ(p.view.captions[TCmd::P_SaveAs], p.OutFolder());
    core.SetSaveFolder("");
    p.S().SavePopupPopup();
    EXPECT_EQ(U(p.view.captions[TCmd::P_SaveAs]), "(未登録)");
}

TEST(AutoSave, WithoutCfgTheTextViewStaysAndAFailedWriteLeavesTheOldFile)
{
    Saving p;
    TMainCore& core = p.Start();
    core.Execute(TCmd::CFG1); // off
    EXPECT_FALSE(core.Settings().MakeCfg);
    // A marker text: it must outlast the command, since without CFG the batch save leaves the text
    // view alone.
    p.view.memo = "table text";
    core.SetSaveFolder(p.OutFolder());
    core.SetChecked(TCmd::P_SaveDlg, false);
    core.Execute(TCmd::AutoSave);
    EXPECT_EQ(p.view.memo, "table text");
    // The text view still shows the current table: the dialog proposes its name again.
    EXPECT_EQ(p.S().SaveFileName(), core.Tables.GetFileName(0));
    EXPECT_TRUE(platform::FileExists(p.OutPath(kShinjuku)));

    // The first run has created the files, so this one would ask about them. "All" takes it past
    // the question to the write that fails.
    p.ui.dlgAnswers = {DlgResult::All};
    // Lets each write fail with "no space left" while it is in scope. It is declared after p and
    // so destroyed before it, which keeps the closing of the core outside the hook.
    platform::ScopedWriteHook full([](uint64_t) { return ENOSPC; });
    EXPECT_THROW(core.Execute(TCmd::AutoSave), platform::EFileError);
    // The file holds the whole text of the first run: the failed write has neither shortened nor
    // removed it.
    EXPECT_EQ(p.out.Read(kShinjuku), core.Tables.GetOutputText(0));
}

TEST(SaveAll, OneDialogPerTableAndItsListingLines)
{
    Saving p;
    TMainCore& core = p.Start();
    // Leaves the holiday list out, so that the text view can be compared as a whole.
    core.Settings().NoCfgHoliday = true;
    p.ui.saveAnswers = {{true, p.OutPath("one.tbl")}, {true, p.OutPath("two.tbl")}};
    core.Execute(TCmd::SaveAll);
    EXPECT_EQ(p.out.Read("one.tbl"), core.Tables.GetOutputText(0));
    EXPECT_EQ(p.out.Read("two.tbl"), core.Tables.GetOutputText(1));
    EXPECT_EQ(U(p.view.memo), ";Velmuir 環境ファイル\r\none.tbl\t: " + U(core.Tables.GetItemText(0, 5)) +
                                  "\r\ntwo.tbl\t: " + U(core.Tables.GetItemText(1, 5)) + "\r\n");
    EXPECT_EQ(core.SaveFolder(), p.OutFolder());

    // Cancel at the second table: the first stays written, no listing.
    p.view.memo = "kept";
    // A cancelled save dialog ends SaveAll, whereas in the batch save the dialog after a "No"
    // skips just its table.
    p.ui.saveAnswers = {{true, p.OutPath("three.tbl")}, {false, ""}};
    core.Execute(TCmd::SaveAll);
    EXPECT_TRUE(platform::FileExists(p.OutPath("three.tbl")));
    EXPECT_EQ(p.view.memo, "kept");
}

TEST(BatchSave, TheCaptionAndHintsNameTheShownTabAfterwards)
{
    struct Row {
        TCmd cmd;
        bool cfg;
        const char* what;
    };
    for (const Row& r : {Row{TCmd::SaveAll, true, "save all"}, Row{TCmd::SaveAll, false, "save all, no listing"},
                         Row{TCmd::AutoSave, true, "batch save"}, Row{TCmd::AutoSave, false, "batch save, no listing"}}) {
        Saving p;
        TMainCore& core = p.Start();
        if (!r.cfg) core.Execute(TCmd::CFG1);
        ASSERT_EQ(core.Conversion().CurrentTab(), 0) << r.what;
        const std::string heading = core.Tables.GetItemText(0, 0);
        // Guards the label check below. If both tables had the same text here, a label left over
        // from the last saved table would pass for that of the shown one.
        ASSERT_NE(core.Tables.GetItemText(1, 5), core.Tables.GetItemText(0, 5));
        // Answers for both commands are queued in each round. SaveAll takes the save dialogs and
        // the batch save takes the folder, while the other queue stays unused.
        p.ui.saveAnswers = {{true, p.OutPath("one.tbl")}, {true, p.OutPath("two.tbl")}};
        p.ui.folderAnswers.push_back({true, p.OutFolder()});
        core.Execute(r.cmd);
        // The second table must have been written, or the command would not have moved past the
        // shown tab and the checks below would prove nothing.
        ASSERT_TRUE(platform::FileExists(r.cmd == TCmd::SaveAll ? p.OutPath("two.tbl") : p.OutPath(kNakamachi)))
            << r.what;
        EXPECT_EQ(U(p.view.timeLabel), U(core.Tables.GetItemText(0, 5))) << r.what;
        EXPECT_EQ(U(p.view.hints[TCmd::SaveTable]), U(heading + SJ("を保存する"))) << r.what;
        EXPECT_EQ(U(p.view.hints[TCmd::CopyData]), U(heading + SJ("をクリップボードにコピー"))) << r.what;
        // After a listing the text view shows no table, so no name is proposed. Without one it
        // still shows table 0, and that table's name is proposed again.
        EXPECT_EQ(p.S().SaveFileName(), r.cfg ? std::string() : core.Tables.GetFileName(0)) << r.what;
    }
}

TEST(SaveTable, WritesTheTextViewWithCrLfAndFollowsTheFolder)
{
    Saving p;
    TMainCore& core = p.Start();
    // The name the dialog proposes never leads out of its folder.
    p.S().SetSaveFileName("../../x.tbl");
    EXPECT_EQ(p.S().SaveFileName(), "_.__._x.tbl");
    p.S().SetSaveFileName("");
    EXPECT_EQ(p.S().SaveFileName(), "");
    // The three lines end in LF, in CR LF and in nothing. The file must have CR LF after each of
    // them, the last one included.
    p.view.memo = SJ("一行目\n二行目\r\n三行目");
    p.ui.saveAnswers = {{true, p.OutPath("memo.tbl")}};
    core.Execute(TCmd::SaveTable);
    EXPECT_EQ(U(p.out.Read("memo.tbl")), "一行目\r\n二行目\r\n三行目\r\n");
    EXPECT_EQ(core.SaveFolder(), p.OutFolder());
    EXPECT_EQ(U(p.view.hints[TCmd::OpenExplorer]), "\"" + U(p.OutFolder()) + "\" をエクスプローラで開く");
    EXPECT_TRUE(core.States()[Index(TCmd::OpenExplorer)].Enabled);
    core.Execute(TCmd::OpenExplorer);
    EXPECT_EQ(p.view.openedFolders, std::vector<std::string>{p.OutFolder()});
    // A name typed without an extension gets the filter's.
    p.ui.saveAnswers = {{true, p.OutPath("plain")}};
    core.Execute(TCmd::SaveTable);
    EXPECT_TRUE(platform::FileExists(p.OutPath("plain.tbl")));
    // After this command the extension added to a bare name is .txt instead of .tbl, so "short" is
    // saved as short.txt.
    core.Execute(TCmd::MarkSymbol);
    p.ui.saveAnswers = {{true, p.OutPath("short")}};
    core.Execute(TCmd::SaveTable);
    EXPECT_TRUE(platform::FileExists(p.OutPath("short.txt")));
}

TEST(HolidayCommand, ThisYearAndAnAskedYearRefusingANonYear)
{
    Saving p;
    TMainCore& core = p.Start();
    // Fixes today to 1 June 2024, so that the command for the current year has a known result.
    platform::SetClock([] { return platform::EncodeDate(2024, 6, 1); });
    core.Execute(TCmd::N20);
    EXPECT_TRUE(U(p.view.memo).starts_with(";2024年祝日データ\r\n[HOL]\r\n")) << U(p.view.memo);
    // The list can be copied even without a table; a year without holidays cannot.
    EXPECT_TRUE(core.States()[Index(TCmd::CopyData)].Enabled);
    // Year 1 is accepted by the year check but has no holidays. The text view is therefore
    // emptied, and the copy command goes off with it.
    p.ui.inputAnswers = {{true, "1"}};
    core.Execute(TCmd::S2);
    EXPECT_EQ(p.view.memo, "");
    EXPECT_FALSE(core.States()[Index(TCmd::CopyData)].Enabled);
    p.ui.inputAnswers = {{true, "2025"}};
    core.Execute(TCmd::S2);
    EXPECT_TRUE(U(p.view.memo).starts_with(";2025年祝日データ")) << U(p.view.memo);
    EXPECT_TRUE(std::find(p.ui.shown.begin(), p.ui.shown.end(), SJ("input:休日リスト作成|作成する年：")) !=
                p.ui.shown.end());
    // A refused year brings the message and leaves the list of 2025 in the text view.
    p.ui.inputAnswers = {{true, "20x5"}};
    core.Execute(TCmd::S2);
    EXPECT_TRUE(U(p.view.memo).starts_with(";2025年祝日データ"));
    ASSERT_FALSE(p.ui.messages.empty());
    EXPECT_EQ(U(p.ui.messages.back()), "年は 1 から 9999 までの数で指定してください");
    // An empty function puts the real clock back. The setting belongs to the whole process and
    // would otherwise reach the tests that run after this one.
    platform::SetClock({});
}

// ---- Export

// A script that writes what it was given; its answer and site flags are set per test.
std::string ExportScript(const char* answer, const char* flags)
{
    // The script saves i|title|body to the path it is given, so the file shows just what the host
    // passed. flags becomes the second field of SITEINFO and answer the function's result. Both
    // are pasted in as they are and must not contain a quote.
    return SJ(std::string("SCRIPT 出力;\r\nCONST\r\n  SITEINFO = '出力サイト,") + flags +
              ",0,http://127.0.0.1/,,';\r\n"
              "FUNCTION MzExportData(i, path, title, body): STRING;\r\n{\r\n"
              "  SAVEF(path, INT2STR(i) + '|' + title + '|' + body);\r\n"
              "  result := '" + answer + "';\r\n}\r\n{ }.\r\n");
}

struct Export : Saving {
    explicit Export(const char* answer = "0", const char* flags = "0") : Saving({"rail.pss"})
    {
        // Written while the fixture is built, because the scripts are loaded in Start.
        dir.Write("libs/export.pss", ExportScript(answer, flags));
    }
};

TEST(ExportData, EachTableThroughTheScriptInsideTheBusyState)
{
    Export p;
    TMainCore& core = p.Start();
    ASSERT_EQ(p.view.exportEntries.size(), 1u);
    EXPECT_EQ(U(p.view.exportEntries[0].first), "出力");
    // A caption with a double quote is doubled inside the title.
    core.Tables.GetItem(0).Caption = SJ("新宿 \"快速\"");
    bool busyInRun = false;
    // Samples the busy state each time the command pumps messages. The values are joined with
    // "or", so it is enough that one pump falls inside the export.
    p.ui.onPump = [&] { busyInRun = busyInRun || core.Busy(); };
    p.ui.folderAnswers.push_back({true, p.OutFolder()});
    p.S().ExportEntryClick(p.view.exportEntries[0].first);
    EXPECT_TRUE(busyInRun);
    EXPECT_FALSE(core.Busy());
    // The title is the caption in double quotes, a comma and the table's key. Inner quotes are
    // doubled, so 新宿 "快速" arrives as "新宿 ""快速""".
    EXPECT_EQ(U(p.out.Read(kShinjuku)), "0|\"新宿 \"\"快速\"\"\"," + U(core.Tables.GetItemKey(0)) + "|" +
                                            U(core.Tables.GetBodyText(0)));
    EXPECT_EQ(U(p.out.Read(kNakamachi)).substr(0, 2), "1|");
    EXPECT_TRUE(U(p.view.memo).starts_with(";Velmuir 環境ファイル\r\n" + std::string(kShinjuku) + "\t:"));
}

TEST(ExportData, AnAnswerOtherThanZeroEndsSilentlyAndSiteFlagsStopTheListing)
{
    {
        // The script saves its file before it answers, so the first table is on disk although its
        // answer "1" ends the export. The second table is not reached, and neither a listing nor a
        // message appears.
        Export p("1", "0");
        TMainCore& core = p.Start();
        p.ui.folderAnswers.push_back({true, p.OutFolder()});
        core.Saving().ExportEntryClick(p.view.exportEntries.at(0).first);
        EXPECT_TRUE(platform::FileExists(p.OutPath(kShinjuku)));
        EXPECT_FALSE(platform::FileExists(p.OutPath(kNakamachi)));
        EXPECT_EQ(p.view.memo, "");
        EXPECT_TRUE(p.ui.messages.empty());
    }
    {
        // Both tables are answered with "0" and written. The flags field alone keeps the listing
        // away.
        Export p("0", "2");
        TMainCore& core = p.Start();
        p.ui.folderAnswers.push_back({true, p.OutFolder()});
        core.Saving().ExportEntryClick(p.view.exportEntries.at(0).first);
        EXPECT_TRUE(platform::FileExists(p.OutPath(kNakamachi)));
        EXPECT_EQ(p.view.memo, "");
    }
}

TEST(ExportData, AnEntryNamesItsScriptAndOverwriteNoSkipsTheTable)
{
    Export p;
    TMainCore& core = p.Start();
    p.out.Write(kShinjuku, "old");
    // Here "No" skips the table without a save dialog, unlike in the batch save. The answers are
    // queued before the unknown name is tried, and that call shows nothing and so leaves them for
    // the real one.
    p.ui.dlgAnswers = {DlgResult::No};
    p.ui.folderAnswers.push_back({true, p.OutFolder()});
    // The entry carries the name: an unknown name exports nothing.
    core.Saving().ExportEntryClick(SJ("ない"));
    EXPECT_TRUE(p.ui.shown.empty());
    core.Saving().ExportEntryClick(SJ("出力"));
    EXPECT_EQ(p.out.Read(kShinjuku), "old");
    EXPECT_TRUE(platform::FileExists(p.OutPath(kNakamachi)));
    // Each file line of the listing holds one tab and the holiday list has none, so the tabs count
    // the listed tables: the skipped one is missing.
    EXPECT_EQ(std::count(p.view.memo.begin(), p.view.memo.end(), '\t'), 1);
}

TEST(ExportData, AScriptErrorIsToldAndWhatWasExportedIsListed)
{
    Saving p;
    // The save fails for i = 1 alone. Table 0 is answered with "0" without writing a file and is
    // still listed, so the listing goes by the answers of the script and not by files on disk.
    p.dir.Write("libs/export.pss", SJ("SCRIPT 出力;\r\nCONST\r\n  SITEINFO = '出力サイト,0,0,http://127.0.0.1/,,';\r\n"
                                      "FUNCTION MzExportData(i, path, title, body): STRING;\r\n{\r\n"
                                      "  IF i = 1 THEN SAVEF(@LIBFOLDER + 'none/x.txt', 'x');\r\n  result := '0';\r\n}\r\n{ }.\r\n"));
    TMainCore& core = p.Start();
    p.ui.folderAnswers.push_back({true, p.OutFolder()});
    core.Saving().ExportEntryClick(SJ("出力"));
    ASSERT_FALSE(p.ui.messages.empty());
    EXPECT_EQ(U(p.ui.messages.back()), "エクスポートに失敗したようです！");
    EXPECT_FALSE(core.Busy());
    EXPECT_EQ(std::count(p.view.memo.begin(), p.view.memo.end(), '\t'), 1); // the first table
    EXPECT_NE(p.view.memo.find(SJ(kShinjuku)), std::string::npos);
}

// ---- Script update

const char* kGoodScript = "SCRIPT 新版;\r\n{ }.\r\n";
// The assignment has no value and the block is not closed, so this text does not compile.
const char* kBadScript = "SCRIPT 壊れ;\r\n{ x := ;\r\n";

// A script whose update writes the three files named, then answers answer.
std::string UpdateScript(const std::string& writes, const char* answer)
{
    // writes is put into the body of MzAutoUpdate as script statements. The whole text is
    // converted here, so writes must still be UTF-8. The answer "-1" asks for a restart.
    return SJ("SCRIPT 更新;\r\nFUNCTION MzAutoUpdate(a, b, c, d): STRING;\r\n{\r\n" + writes + "  result := '" +
              answer + "';\r\n}\r\n{ }.\r\n");
}

std::string WriteLib(const std::string& name, const std::string& text)
{
    // The text has to fit into a script literal on one line, so CR is dropped and LF becomes a
    // blank: "SCRIPT 新版;\r\n{ }.\r\n" is installed as "SCRIPT 新版; { }. ". Tests must expect that
    // form. A single quote in the text would end the literal early.
    std::string quoted;
    for (char ch : text) {
        if (ch == '\r') continue;
        if (ch == '\n') {
            quoted += " ";
            continue;
        }
        quoted += ch;
    }
    return "  SAVEF(@LIBFOLDER + '" + name + "', '" + quoted + "');\r\n";
}

TEST(UpdateStager, NotesListsCompilesAndSettles)
{
    testsupport::TempDir libs;
    libs.Write("keep.pss", kGoodScript);
    libs.Write("change.pss", kGoodScript);
    libs.Write("gone.pss", kGoodScript);
    libs.Write("note.txt", "a note");
    TScriptCall host;
    TScriptUpdateStager stager(libs.Sjis(""));
    // Note must run before the folder is touched: Changes compares against the state it recorded,
    // and Settle restores from it.
    ASSERT_TRUE(stager.Note());
    libs.Write("change.pss", SJ("SCRIPT 変更;\r\n{ }.\r\n"));
    libs.Write("new.pss", SJ(kBadScript));
    platform::DeleteFile(libs.Sjis("gone.pss"));
    const std::vector<TUpdateEntry> entries = stager.Changes(host);
    // note.txt was not touched and is not listed. The removed file comes last, although its name
    // sorts before new.pss.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "change.pss");
    EXPECT_EQ(entries[0].Change, TUpdateChange::Changed);
    EXPECT_TRUE(entries[0].Compiles);
    // Size and hash are taken over the Shift_JIS bytes of the file, not over the UTF-8 literal.
    EXPECT_EQ(entries[0].Size, SJ("SCRIPT 変更;\r\n{ }.\r\n").size());
    EXPECT_EQ(entries[0].Sha256, Sha256Hex(SJ("SCRIPT 変更;\r\n{ }.\r\n")));
    EXPECT_EQ(entries[1].Name, "new.pss");
    EXPECT_EQ(entries[1].Change, TUpdateChange::New);
    EXPECT_FALSE(entries[1].Compiles);
    EXPECT_FALSE(entries[1].Error.empty());
    EXPECT_EQ(entries[2].Name, "gone.pss");
    EXPECT_EQ(entries[2].Change, TUpdateChange::Removed);
    // All confirmed: the one that does not compile is taken out again.
    EXPECT_EQ(stager.Settle(entries, {true, true, false}), 1);
    EXPECT_EQ(U(libs.Read("change.pss")), "SCRIPT 変更;\r\n{ }.\r\n");
    EXPECT_FALSE(platform::FileExists(libs.Sjis("new.pss")));
    EXPECT_EQ(libs.Read("gone.pss"), kGoodScript);
    EXPECT_EQ(libs.Read("note.txt"), "a note");
    // The standard SHA-256 example for "abc", which ties the hashes above to a known value and to
    // lower-case hex.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The libs folder as name -> bytes.
std::map<std::string, std::string> LibFiles(const testsupport::ProgramFolder& p)
{
    std::map<std::string, std::string> out;
    for (const platform::DirEntry& e : platform::ListDirectory(p.dir.Sjis("libs/*"), platform::faArchive))
        out[e.name] = *platform::ReadWholeFile(p.dir.Sjis("libs/" + e.name));
    return out;
}

TEST(ScriptUpdate, AChangedScriptConfirmedIsInstalled)
{
    Saving p;
    p.dir.Write("libs/upd.pss", UpdateScript(WriteLib("rail.pss", kGoodScript), "-1"));
    TMainCore& core = p.Start(false);
    ASSERT_TRUE(core.States()[Index(TCmd::AllUpdate)].Enabled);
    // The reply needs one flag for each listed entry, in the same order.
    p.view.confirmUpdate = [](const std::vector<TUpdateEntry>& e) { return std::vector<bool>(e.size(), true); };
    core.Execute(TCmd::AllUpdate);
    ASSERT_EQ(p.view.updateLists.size(), 1u);
    ASSERT_EQ(p.view.updateLists[0].size(), 1u);
    EXPECT_EQ(p.view.updateLists[0][0].Name, "rail.pss");
    EXPECT_TRUE(p.view.updateLists[0][0].Compiles);
    // The line breaks have become blanks in WriteLib, which is why this is not kGoodScript itself.
    EXPECT_EQ(p.Read("libs/rail.pss"), SJ("SCRIPT 新版; { }. "));
    EXPECT_EQ(U(p.ui.messages.back()), "スクリプトを更新したので再実行してください!");
    EXPECT_EQ(p.view.closesPosted, 1);
    EXPECT_FALSE(core.Busy());
}

TEST(ScriptUpdate, AConfirmedUpdateWritesRenamesAndDeletesInLibsAndNoOtherRunDoes)
{
    Saving p;
    p.dir.Write("libs/old.pss", SJ(kGoodScript));
    p.dir.Write("libs/gone.txt", "gone");
    p.dir.Write("libs/upd.pss",
                SJ("SCRIPT 更新;\r\nFUNCTION MzAutoUpdate(a, b, c, d): STRING;\r\n{\r\n"
                   "  SAVEF(@LIBFOLDER + 'new.pss', 'SCRIPT 新規; { }.');\r\n"
                   "  RENAMEFILE(@LIBFOLDER + 'old.pss', @LIBFOLDER + 'renamed.pss');\r\n"
                   "  DELETEFILE(@LIBFOLDER + 'gone.txt');\r\n  result := '-1';\r\n}\r\n"
                   "FUNCTION Plant(a): STRING;\r\n{\r\n"
                   "  SAVEF(@LIBFOLDER + 'planted.pss', 'SCRIPT 植え; { }.');\r\n  result := '0';\r\n}\r\n{ }.\r\n"));
    TMainCore& core = p.Start(false);
    p.view.confirmUpdate = [](const std::vector<TUpdateEntry>& e) { return std::vector<bool>(e.size(), true); };
    core.Execute(TCmd::AllUpdate);
    ASSERT_EQ(p.view.updateLists.size(), 1u);
    std::map<std::string, TUpdateChange> listed;
    // Collected in a map so that the check does not depend on the order of the list. A rename has
    // no kind of its own: it shows as old.pss removed and renamed.pss new.
    for (const TUpdateEntry& e : p.view.updateLists[0]) listed[e.Name] = e.Change;
    EXPECT_EQ(listed, (std::map<std::string, TUpdateChange>{{"gone.txt", TUpdateChange::Removed},
                                                            {"new.pss", TUpdateChange::New},
                                                            {"old.pss", TUpdateChange::Removed},
                                                            {"renamed.pss", TUpdateChange::New}}));
    auto libs = LibFiles(p);
    EXPECT_EQ(U(libs["new.pss"]), "SCRIPT 新規; { }.");
    EXPECT_EQ(libs["renamed.pss"], SJ(kGoodScript));
    // Asked with count because operator[] would add empty entries for the missing names, and the
    // comparison of the whole folder at the end would then fail.
    EXPECT_EQ(libs.count("old.pss") + libs.count("gone.txt"), 0u);
    EXPECT_EQ(p.view.closesPosted, 1);
    // Once the update is over, the same script's other entries find libs/ read-only.
    try {
        // The call has to throw. If it returns, the next line reports the failure, and the final
        // comparison shows whether planted.pss or another change got into the folder.
        std::string result;
        core.ScriptCall.CallFunction("Plant", {StrValue("")}, result);
        ADD_FAILURE() << "planted";
    } catch (const std::exception& e) {
        EXPECT_TRUE(U(e.what()).starts_with("プログラムのデータファイルは書き換えられません: ")) << U(e.what());
    }
    EXPECT_EQ(LibFiles(p), libs);
}

TEST(ScriptUpdate, RefusedOrNotCompilingLeavesLibsAsItWas)
{
    struct Case {
        const char* name = "";
        std::string text;
        bool confirm = false;
    };
    const Case cases[] = {{"refused", kGoodScript, false}, {"does not compile", kBadScript, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saving p;
        // Each case overwrites an existing script and adds a new one, so leaving libs/ as it was
        // takes both ways back: restoring rail.pss and deleting added.pss.
        p.dir.Write("libs/upd.pss", UpdateScript(WriteLib("rail.pss", c.text) + WriteLib("added.pss", c.text), "-1"));
        TMainCore& core = p.Start(false);
        // Taken after Start and right before the command, so that a difference can only come from
        // the update.
        const auto before = LibFiles(p);
        p.view.confirmUpdate = [&](const std::vector<TUpdateEntry>& e) { return std::vector<bool>(e.size(), c.confirm); };
        core.Execute(TCmd::AllUpdate);
        ASSERT_EQ(p.view.updateLists.size(), 1u);
        // Both files are listed even when they do not compile. A confirmation alone does not
        // install them.
        EXPECT_EQ(p.view.updateLists[0].size(), 2u);
        EXPECT_EQ(LibFiles(p), before);
        // Nothing installed: no restart asked for, though the script answered "-1".
        EXPECT_EQ(p.view.closesPosted, 0);
        EXPECT_TRUE(p.ui.messages.empty());
    }
}

TEST(ScriptUpdate, AFailingUpdateKeepsTheRestartOfTheOthers)
{
    Saving p;
    // Loaded in name order: "a" fails, "b" answers -1.
    p.dir.Write("libs/a.pss", SJ("SCRIPT 甲;\r\nFUNCTION MzAutoUpdate(a, b, c, d): STRING;\r\n{\r\n"
                                 "  SAVEF(@LIBFOLDER + 'none/x.txt', 'x');\r\n  result := '0';\r\n}\r\n{ }.\r\n"));
    // Answers "-1" without writing a file. The restart is still asked for, unlike in the test
    // above, where changes were listed and none was installed.
    p.dir.Write("libs/b.pss", UpdateScript("", "-1"));
    TMainCore& core = p.Start(false);
    core.Execute(TCmd::AllUpdate);
    EXPECT_TRUE(p.view.updateLists.empty()); // nothing changed: nothing to confirm
    ASSERT_FALSE(p.ui.messages.empty());
    EXPECT_EQ(U(p.ui.messages.back()), "スクリプトを更新したので再実行してください!");
    // The failure of the first script is told in a dialog of its own, while the restart text is
    // the last plain message.
    EXPECT_TRUE(std::any_of(p.ui.shown.begin(), p.ui.shown.end(), [](const std::string& s) { return s.starts_with("dialog:"); }));
    EXPECT_EQ(p.view.closesPosted, 1);
}

// ---- The tree's commands: export into a folder of saved files, update of one node's script

// A site with a folder of saved files; its script exports tables and updates itself.
struct NodeSite : Saving {
    NodeSite() : Saving({})
    {
        dir.Write("libs/exp.pss",
                  SJ("SCRIPT 表出力;\r\nCONST\r\n  SITEINFO = '表出力サイト,1,0,http://127.0.0.1/,,';\r\n"
                     "FUNCTION MzAttachSite(i): STRING;\r\n{\r\n"
                     "  IF i = 0 THEN result := '-1,表出力サイト,-1,http://127.0.0.1/' ELSE result := '';\r\n}\r\n"
                     "FUNCTION MzExportTable(site, i, path, title, body): STRING;\r\n{\r\n"
                     "  SAVEF(path, INT2STR(site) + '|' + INT2STR(i) + '|' + title);\r\n  result := '0';\r\n}\r\n"
                     "FUNCTION MzAutoUpdate(a, b, c, d): STRING;\r\n{\r\n"
                     "  SAVEF(@LIBFOLDER + 'extra.pss', 'SCRIPT 追加; { }.');\r\n  result := '-1';\r\n}\r\n{ }.\r\n"));
        // The second line of this data puts the CSV node below the site, and the tests select it
        // by its path in the tree.
        Data("Morva5.eki", "N00000100,0,表出力サイト,-1,1\r\nN00000130,256,CSV,2,0,3,\r\n");
    }
    void Select(const std::string& utf8Path)
    {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with the old
        // selection. The change handler is called by hand after the selection, and the command
        // states are refreshed last because they depend on the selected node.
        TTreeNode* n = view.FindNode(utf8Path);
        ASSERT_NE(n, nullptr) << utf8Path;
        view.tree.Select(n);
        core->Browser().TreeView1Change(n);
        core->UpdateCommands();
    }
};

TEST(Export1, EveryTableThroughTheNodesScriptWithItsSiteIndex)
{
    NodeSite p;
    TMainCore& core = p.Start();
    core.Settings().NameToPis = true;
    p.Select("時刻表サイト\\表出力サイト\\CSV");
    ASSERT_TRUE(p.view.State(TCmd::Export1).Enabled);
    p.ui.folderAnswers.push_back({true, p.OutFolder()});
    core.Execute(TCmd::Export1);
    const std::string site = std::to_string(core.ScriptCall.SiteIndex);
    // The script writes site|i|title and no body. The title has the same form as in the other
    // export: the quoted caption, a comma and the key.
    EXPECT_EQ(U(p.out.Read(kShinjuku)), site + "|0|\"" + U(core.Tables.GetItemCaption(0, true)) + "\"," +
                                            U(core.Tables.GetItemKey(0)));
    // The length of the site index plus 3 covers the index and "|1|", whatever number of digits
    // the index has.
    EXPECT_EQ(U(p.out.Read(kNakamachi)).substr(0, site.size() + 3), site + "|1|");
    // The listing whatever the site flags, with the tables' captions.
    EXPECT_TRUE(U(p.view.memo).starts_with(";Velmuir 環境ファイル\r\n" + std::string(kShinjuku) + "\t:" +
                                           U(core.Tables.GetItemText(0, 5)) + "\r\n"))
        << U(p.view.memo);
    EXPECT_FALSE(core.Busy());
}

TEST(UpdateAction, TheSelectedNodesScriptUpdatesAsConfirmed)
{
    NodeSite p;
    TMainCore& core = p.Start(false);
    p.Select("時刻表サイト\\表出力サイト");
    ASSERT_TRUE(p.view.State(TCmd::UpdateAction).Enabled);
    p.view.confirmUpdate = [](const std::vector<TUpdateEntry>& e) { return std::vector<bool>(e.size(), true); };
    // Drops what starting and selecting the node may have recorded, so that the check below sees
    // the command's own clearing.
    p.view.infoCleared.clear();
    core.Execute(TCmd::UpdateAction);
    EXPECT_EQ(p.view.infoCleared, (std::vector<int>{kInfoRawText, kInfoOutput}));
    ASSERT_EQ(p.view.updateLists.size(), 1u);
    // The script writes extra.pss and nothing else, so one entry is offered. Once confirmed it is
    // in libs/ and the program is asked to close for the restart.
    ASSERT_EQ(p.view.updateLists[0].size(), 1u);
    EXPECT_EQ(p.view.updateLists[0][0].Name, "extra.pss");
    EXPECT_EQ(p.view.updateLists[0][0].Change, TUpdateChange::New);
    EXPECT_EQ(U(p.Read("libs/extra.pss")), "SCRIPT 追加; { }.");
    EXPECT_EQ(p.view.closesPosted, 1);
    EXPECT_FALSE(core.Busy());
}

} // namespace
