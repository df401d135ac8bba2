// What a site script's file built-ins reach, through the host component, in a
// temporary folder holding the program folder (prog/), the save folder (save/), a
// folder outside both (outside/, also behind the link prog/link) and a folder for
// files picked in a dialog (picked/).
#include "script/ScriptClass.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::SJ;

// Each function takes two parameters so that Run can call any of them the same way; x marks one
// that is ignored. Each result begins with 'ok', which keeps it apart from the "refused: " that
// Run puts before an error. LOADF's text follows "ok:", so a file holding "a\r\n" answers
// "ok:a\r\n". DoDownload answers with the number DOWNLOAD returned and then $^, as in "ok:200:"
// and the path of the saved file.
constexpr const char* kScript = "SCRIPT FILES;\r\n"
                                "FUNCTION DoSave(name, text): STRING;\r\n"
                                "{\r\n  SAVEF(name, text);\r\n  result := 'ok';\r\n}\r\n"
                                "FUNCTION DoAppend(name, text): STRING;\r\n"
                                "{\r\n  SAVEF(name, text, 1);\r\n  result := 'ok';\r\n}\r\n"
                                "FUNCTION DoLoad(name, x): STRING;\r\n"
                                "{\r\n  result := 'ok:' + LOADF(name);\r\n}\r\n"
                                "FUNCTION DoExists(name, x): STRING;\r\n"
                                "{\r\n  IF ISFILE(name) THEN result := 'ok:yes' ELSE result := 'ok:no';\r\n}\r\n"
                                "FUNCTION DoMkDir(name, x): STRING;\r\n"
                                "{\r\n  MAKEDIR(name);\r\n  result := 'ok';\r\n}\r\n"
                                "FUNCTION DoDelete(name, x): STRING;\r\n"
                                "{\r\n  DELETEFILE(name);\r\n  result := 'ok';\r\n}\r\n"
                                "FUNCTION DoRename(p1, p2): STRING;\r\n"
                                "{\r\n  RENAMEFILE(p1, p2);\r\n  result := 'ok';\r\n}\r\n"
                                "FUNCTION DoList(folder, x): STRING;\r\n"
                                "VAR item, cnt;\r\n"
                                "{\r\n  cnt := 0;\r\n  FOREACH item IN @FILELIST['*', folder] DO\r\n  {\r\n    cnt := cnt + 1;\r\n  };\r\n"
                                "  result := 'ok:' + cnt;\r\n}\r\n"
                                "FUNCTION DoDownload(url, x): STRING;\r\n"
                                "VAR n;\r\n"
                                "{\r\n  n := DOWNLOAD(url, 1);\r\n  result := 'ok:' + FMTSTR('%d', n) + ':' + $^;\r\n}\r\n"
                                "FUNCTION DoSavePicked(text, x): STRING;\r\n"
                                "VAR p;\r\n"
                                "{\r\n  p := SAVEDIALOG('t', 'f');\r\n  SAVEF(p, text);\r\n  result := 'ok:' + LOADF(p);\r\n}\r\n"
                                "{ }.\r\n";

// One folder tree and one script host for one test. The order of the members matters: they are
// destroyed in reverse, so the host goes before the folder it works in and before the fake UI.
struct Reach {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    TScriptCall call;
    std::string root; // the temporary folder, symbolic links resolved, with "/"

    // The tree is complete before the host sees it, because LoadAllScripts at the end needs
    // libs/files.pss on disk. The known contents written here are what the tests compare with
    // later to show that a refused call changed nothing.
    Reach()
    {
        dir.Write("prog/libs/files.pss", kScript);
        dir.Write("prog/morva5", "program");
        dir.Write("prog/morva5.ini", "KEY=1\r\n");
        dir.Write("prog/Morva.hol", "hol\r\n");
        dir.Write("prog/data/Morva5.eki", "eki\r\n");
        dir.Write("prog/data/Morva5.fav", "fav\r\n");
        dir.Write("prog/data/AutoMerge.lst", "merge\r\n");
        dir.Write("prog/a.txt", "a\r\n");
        dir.Write("save/old.tbl", "old\r\n");
        dir.Write("save/r.tbl", "r\r\n");
        dir.Write("outside/secret.txt", "secret\r\n");
        fs::create_directories(dir.Path() + "picked");
        // A name through this link looks as if it lay in the program folder but resolves to
        // outside/, so a check of the text alone would let "link/x.txt" pass.
        fs::create_symlink(dir.Path() + "outside", dir.Path() + "prog/link");
        // Refusals name the resolved path. The temporary folder may itself lie behind a link, so
        // expected paths are built on the canonical form. fs::canonical throws on a missing path,
        // hence its place after the writes.
        root = fs::canonical(dir.Path()).string() + "/";
        // The base path is the program file, not its folder. Relative names start from the folder
        // that holds it, so "out.txt" becomes prog/out.txt.
        call.SetBasePath(dir.Sjis("prog/morva5"));
        call.SetTemplateVar("SAVEFOLDER", StrValue(dir.Sjis("save/")));
        call.LoadAllScripts();
    }
    // "ok..." from the function, or "refused: " and the error's message (UTF-8).
    std::string Run(const std::string& fn, const std::string& a, const std::string& b)
    {
        // An exception becomes text, so a refusal is an answer like any other and a table of calls
        // runs on after it. Arguments go in as Shift-JIS bytes; results and messages come back as
        // UTF-8 to match the literals in the tests.
        try {
            std::string r;
            call.CallFunction(fn, {StrValue(a), StrValue(b)}, r);
            return platform::SjisToUtf8(r);
        } catch (const std::exception& e) {
            return std::string("refused: ") + platform::SjisToUtf8(e.what());
        }
    }
    std::vector<std::string> Names(const std::string& folder) const
    {
        // Lists one level only, with folders among the files. A directory iterator has no fixed
        // order, so the names are sorted before they are compared with a literal list.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.Path() + folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The rows share one Reach, and the state of the disk is checked once after the last of them. An
// answer of "ok" thus also needs its file in the right place, and a refusal needs everything
// untouched.
TEST(FileReach, EachNameIsAllowedOrRefusedNamingThePath)
{
    Reach r;
    // This has no slash at its end; rows that build on it add "\\" themselves, which also tests
    // absolute names that mix both separators.
    const std::string prog = r.dir.Sjis("prog");
    struct Row {
        const char* fn;
        // These are strings and not char pointers because one name holds a NUL:
        // std::string("data/\0x", 7) keeps 5 + 1 + 1 bytes, where a plain literal would end after
        // "data/".
        std::string a, b;
        // The first two letters choose the check: "ok" means the whole answer must match, anything
        // else is a path to look for in the refusal.
        const char* answer; // "ok...", or refused: the resolved path below the temporary folder, "?" for none
    };
    // Order counts, since later rows use what earlier ones left. In save/, t.tbl is added to
    // old.tbl and r.tbl, the folder more is made, r.tbl becomes r2.tbl and t.tbl is deleted. The
    // last row then counts 2 files, as the folder is not counted. Names match in any letter case
    // and are reported as the disk spells them: "DATA/morva5.EKI" gives prog/data/Morva5.eki. A
    // protected name need not exist yet, as data/Morva5.lst shows.
    const Row rows[] = {
        // Relative names mean the program folder; "\" is a separator.
        {"DoSave", "out.txt", "x", "ok"},
        {"DoSave", "libs\\new.pss", "x", "prog/libs/new.pss"},
        {"DoSave", prog + "\\libs\\..\\second.txt", "x", "ok"},
        {"DoLoad", "a.txt", "", "ok:a\r\n"},
        {"DoSave", r.dir.Sjis("save/t.tbl"), "x", "ok"},
        {"DoAppend", r.dir.Sjis("save/old.tbl"), "+", "ok"},
        // Absolute names, "..", "\" after the program folder and links that leave it.
        {"DoSave", r.dir.Sjis("outside/x.txt"), "x", "outside/x.txt"},
        {"DoSave", "../outside/x.txt", "x", "outside/x.txt"},
        {"DoSave", "..\\outside\\x.txt", "x", "outside/x.txt"},
        {"DoSave", prog + "\\..\\outside\\x.txt", "x", "outside/x.txt"},
        {"DoSave", "data/../../outside/x.txt", "x", "outside/x.txt"},
        {"DoSave", "link/x.txt", "x", "outside/x.txt"},
        {"DoSave", r.dir.Sjis("top.txt"), "x", "top.txt"},
        {"DoRename", std::string("data/\0x", 7), "gone", "?"}, // no name with a NUL
        {"DoLoad", r.dir.Sjis("outside/secret.txt"), "", "outside/secret.txt"},
        {"DoLoad", "link\\secret.txt", "", "outside/secret.txt"},
        {"DoExists", "../outside/secret.txt", "", "outside/secret.txt"},
        {"DoList", r.dir.Sjis("outside"), "", "outside"},
        {"DoMkDir", "../outside/new", "", "outside/new"},
        {"DoDelete", r.dir.Sjis("outside/secret.txt"), "", "outside/secret.txt"},
        {"DoRename", "a.txt", "../outside/a.txt", "outside/a.txt"},
        {"DoRename", r.dir.Sjis("outside/secret.txt"), "b.txt", "outside/secret.txt"},
        // The program's data files are read, never written, renamed or deleted.
        {"DoLoad", "data\\Morva5.eki", "", "ok:eki\r\n"},
        {"DoSave", "data\\Morva5.eki", "x", "prog/data/Morva5.eki"},
        {"DoSave", "DATA/morva5.EKI", "x", "prog/data/Morva5.eki"},
        {"DoAppend", "data/AutoMerge.lst", "x", "prog/data/AutoMerge.lst"},
        {"DoSave", "data/Morva5.lst", "x", "prog/data/Morva5.lst"},
        {"DoSave", "morva5.ini", "x", "prog/morva5.ini"},
        {"DoSave", "morva5", "x", "prog/morva5"},
        {"DoDelete", "data/Morva5.fav", "", "prog/data/Morva5.fav"},
        {"DoRename", "data/Morva5.eki", "data/old.eki", "prog/data/Morva5.eki"},
        {"DoRename", "data", "data2", "prog/data"},
        {"DoRename", "a.txt", "data/Morva5.lst", "prog/data/Morva5.lst"},
        {"DoRename", r.dir.Sjis("save"), "saved", "save"},
        // Folders, renames and deletions inside.
        {"DoMkDir", "sub\\deep", "", "ok"},
        {"DoMkDir", r.dir.Sjis("save/more"), "", "ok"},
        {"DoRename", r.dir.Sjis("save/r.tbl"), r.dir.Sjis("save/r2.tbl"), "ok"},
        {"DoDelete", r.dir.Sjis("save/t.tbl"), "", "ok"},
        {"DoExists", "data/Morva5.eki", "", "ok:yes"},
        {"DoList", r.dir.Sjis("save"), "", "ok:2"},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, converted because the names are Shift-JIS.
        SCOPED_TRACE(std::string(row.fn) + " " + platform::SjisToUtf8(row.a) + " " + platform::SjisToUtf8(row.b));
        const std::string answer = r.Run(row.fn, row.a, row.b);
        if (std::string_view(row.answer).starts_with("ok")) {
            EXPECT_EQ(answer, row.answer);
        } else {
            EXPECT_TRUE(answer.starts_with("refused: ")) << answer;
            if (std::string_view(row.answer) != "?") {
                // The wording before the path differs between kinds of refusal, so only the path
                // is looked for. The ": " in front fixes where it starts; the text after it is not
                // compared.
                EXPECT_NE(answer.find(": " + r.root + row.answer), std::string::npos) << answer;
            }
        }
    }
    // What was allowed landed in the program and save folders; nothing else changed.
    EXPECT_EQ(r.dir.Read("prog/out.txt"), "x");
    EXPECT_FALSE(fs::exists(r.dir.Path() + "prog/libs/new.pss"));
    EXPECT_EQ(r.dir.Read("prog/second.txt"), "x");
    EXPECT_TRUE(fs::is_directory(r.dir.Path() + "prog/sub/deep"));
    EXPECT_FALSE(fs::exists("out.txt")); // not the working folder
    // r.tbl is gone under its old name, t.tbl was written and then deleted, and the folder save/
    // itself could not be renamed.
    EXPECT_EQ(r.Names("save"), (std::vector<std::string>{"more", "old.tbl", "r2.tbl"}));
    // Appending adds the text directly at the end, with no line break of its own.
    EXPECT_EQ(r.dir.Read("save/old.tbl"), "old\r\n+");
    EXPECT_EQ(r.Names("outside"), (std::vector<std::string>{"secret.txt"}));
    EXPECT_EQ(r.dir.Read("outside/secret.txt"), "secret\r\n");
    // The constructor writes no "cache"; that entry appears while the host works and belongs in
    // the expected list. The refused Morva5.lst and old.eki must be absent.
    EXPECT_EQ(r.Names("prog/data"), (std::vector<std::string>{"AutoMerge.lst", "Morva5.eki", "Morva5.fav", "cache"}));
    EXPECT_EQ(r.dir.Read("prog/data/Morva5.eki"), "eki\r\n");
    EXPECT_EQ(r.dir.Read("prog/data/Morva5.fav"), "fav\r\n");
    EXPECT_EQ(r.dir.Read("prog/data/AutoMerge.lst"), "merge\r\n");
    EXPECT_EQ(r.dir.Read("prog/morva5.ini"), "KEY=1\r\n");
    EXPECT_EQ(r.dir.Read("prog/morva5"), "program");
    // Two rows tried to rename a.txt, one to outside/ and one onto a data file name; both must
    // leave it in place.
    EXPECT_EQ(r.dir.Read("prog/a.txt"), "a\r\n");
    EXPECT_FALSE(fs::exists(r.dir.Path() + "top.txt"));
}

// Picking a file in the save dialog opens that one path, outside both folders, to the run that
// showed the dialog.
TEST(FileReach, AFilePickedInADialogIsReachedDuringThatRunOnly)
{
    Reach r;
    const std::string picked = r.dir.Sjis("picked/mine.txt");
    // The fake dialog takes its answers from this queue, so each must be there before the run that
    // asks. The first part says whether the user confirmed, the second is the path.
    r.ui.saveAnswers.push_back({true, picked});
    // The file holds "mine" without a line end, yet LOADF returns "mine\r\n": it ends the last
    // line where the file does not.
    EXPECT_EQ(r.Run("DoSavePicked", "mine", ""), "ok:mine\r\n");
    EXPECT_EQ(r.dir.Read("picked/mine.txt"), "mine");
    // The next run starts without it; a cancelled dialog picks nothing.
    const std::string refused = "refused: ";
    EXPECT_TRUE(r.Run("DoSave", picked, "again").starts_with(refused));
    EXPECT_TRUE(r.Run("DoLoad", picked, "").starts_with(refused));
    // The cancelled answer still carries the path of the existing file, so a host that ignored the
    // cancel would overwrite "mine" with "x", and the check of the contents below would show it.
    r.ui.saveAnswers.push_back({false, picked});
    EXPECT_EQ(r.Run("DoSavePicked", "x", ""), "ok:"); // SAVEF of '' writes nothing
    EXPECT_EQ(r.dir.Read("picked/mine.txt"), "mine");
    // A picked data file stays unwritable.
    r.ui.saveAnswers.push_back({true, r.dir.Sjis("prog/data/Morva5.eki")});
    EXPECT_TRUE(r.Run("DoSavePicked", "x", "").starts_with(refused));
    EXPECT_EQ(r.dir.Read("prog/data/Morva5.eki"), "eki\r\n");
}

TEST(FileReach, TheSaveFolderFollowsTheHostsTemplateVariable)
{
    Reach r;
    // Set after the scripts were loaded and without a slash at the end, unlike in the constructor.
    // The next run must use the new folder and give up the old one.
    r.call.SetTemplateVar("SAVEFOLDER", StrValue(r.dir.Sjis("picked")));
    EXPECT_EQ(r.Run("DoSave", r.dir.Sjis("picked/t.tbl"), "x"), "ok");
    EXPECT_TRUE(r.Run("DoSave", r.dir.Sjis("save/t.tbl"), "x").starts_with("refused: "));
    r.call.SetTemplateVar("SAVEFOLDER", StrValue(""));
    EXPECT_TRUE(r.Run("DoSave", r.dir.Sjis("picked/u.tbl"), "x").starts_with("refused: "));
    // The refused u.tbl left no file behind, not even an empty one.
    EXPECT_EQ(r.Names("picked"), (std::vector<std::string>{"t.tbl"}));
}

// ---- The libs folder: the scripts the next start compiles and runs.

constexpr const char* kOther = "SCRIPT OTHER;\r\n{ }.\r\n";
// A complete script with a name of its own: if a write reached libs/ as a new script, PLANTED
// would turn up among the names of the next start.
constexpr const char* kPlanted = "SCRIPT PLANTED;\r\n{ }.\r\n";
// Both constants include the "refused: " that Run adds, so a test can compare a whole answer by
// appending the path. This one covers data files and, outside an update run, libs/ with what it
// holds.
constexpr const char* kDataRefused = "refused: プログラムのデータファイルは書き換えられません: ";
// Given for a folder that must stay where it is: the program folder, and in an update run libs/
// itself.
constexpr const char* kFolderRefused = "refused: このフォルダは移動も削除もできません: ";

// Reach with a second site's script and links the user made: prog/tolibs and the
// relative save/libs to libs/, save/prog to the program folder, and prog/planted.pss
// to a script libs/ does not hold yet.
struct LibsReach : Reach {
    // The base constructor has already loaded the scripts when other.pss is written, so r.call
    // started with files.pss alone. A host made later finds both.
    LibsReach()
    {
        dir.Write("prog/libs/other.pss", kOther);
        fs::create_directory_symlink(dir.Path() + "prog/libs", dir.Path() + "prog/tolibs");
        // A relative target is resolved from the folder holding the link, so this leads from save/
        // to prog/libs.
        fs::create_directory_symlink("../prog/libs", dir.Path() + "save/libs");
        fs::create_directory_symlink(dir.Path() + "prog", dir.Path() + "save/prog");
        // The target does not exist yet. A write that simply follows the link would create it
        // inside libs/.
        fs::create_symlink(dir.Path() + "prog/libs/planted.pss", dir.Path() + "prog/planted.pss");
    }
    // libs/ as its names below it -> contents ("/" for a folder).
    std::map<std::string, std::string> Libs() const
    {
        std::map<std::string, std::string> out;
        const fs::path libs = dir.Path() + "prog/libs";
        for (const auto& e : fs::recursive_directory_iterator(libs)) {
            const std::string name = fs::relative(e.path(), libs).string();
            // Folders get "/" in place of contents, so comparing two of these maps shows a file or
            // folder added, removed, renamed or rewritten.
            out[name] = e.is_directory() ? "/" : dir.Read("prog/libs/" + name);
        }
        return out;
    }
    // The script names a start over the program folder loads.
    std::string NamesAtNextStart()
    {
        // A fresh host reads the scripts from disk as a new start would, whatever r.call has in
        // memory. As in Reach, the base path has to be set before loading.
        TScriptCall next;
        next.SetBasePath(dir.Sjis("prog/morva5"));
        next.LoadAllScripts();
        std::string names;
        // A comma follows each name, the last one too: two scripts give "FILES,OTHER,".
        next.GetScriptNames(names);
        return names;
    }
};

// Tries each changing function on libs/ by direct names, other letter cases, ".." and links, then
// compares the folder and the next start with what they were.
TEST(FileReach, TheLibsFolderIsReadOnlyOutsideAnUpdateRun)
{
    LibsReach r;
    const std::string prog = r.dir.Sjis("prog"), save = r.dir.Sjis("save");
    const auto before = r.Libs();
    // These two are ASSERTs because the later comparisons mean nothing if the starting state is
    // not the expected one.
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(r.NamesAtNextStart(), "FILES,OTHER,");
    struct Row {
        const char* fn;
        std::string a, b;
        const char* refusal; // kDataRefused or kFolderRefused
        const char* path;    // the resolved path in the message, below the temporary folder
    };
    // The parts of a name that exist are reported as on disk, and a missing last part keeps the
    // script's spelling: "LIBS\\X.PSS" gives prog/libs/X.PSS, while "TOLIBS\\Other.pss" gives
    // prog/libs/other.pss. Links are followed first, so deleting "tolibs" is refused for
    // prog/libs. A rename checks both names, and when both lie in libs/ the message names the
    // source.
    const Row rows[] = {
        // Written, replaced or appended in any letter case, through "..", and links.
        {"DoSave", "libs\\x.pss", kPlanted, kDataRefused, "prog/libs/x.pss"},
        {"DoSave", "LIBS\\X.PSS", kPlanted, kDataRefused, "prog/libs/X.PSS"},
        {"DoSave", "Libs\\..\\libs\\x.pss", kPlanted, kDataRefused, "prog/libs/x.pss"},
        {"DoSave", "data\\..\\LIBS\\other.pss", kPlanted, kDataRefused, "prog/libs/other.pss"},
        {"DoSave", prog + "\\libs\\other.pss", kPlanted, kDataRefused, "prog/libs/other.pss"},
        {"DoSave", "libs/", kPlanted, kDataRefused, "prog/libs"},
        {"DoAppend", "libs\\files.pss", kPlanted, kDataRefused, "prog/libs/files.pss"},
        {"DoSave", "tolibs\\x.pss", kPlanted, kDataRefused, "prog/libs/x.pss"},
        {"DoSave", "TOLIBS\\Other.pss", kPlanted, kDataRefused, "prog/libs/other.pss"},
        {"DoSave", save + "\\libs\\x.pss", kPlanted, kDataRefused, "prog/libs/x.pss"},
        {"DoSave", save + "\\prog\\Libs\\x.pss", kPlanted, kDataRefused, "prog/libs/x.pss"},
        {"DoSave", "planted.pss", kPlanted, kDataRefused, "prog/libs/planted.pss"},
        {"DoMkDir", "libs\\sub", "", kDataRefused, "prog/libs/sub"},
        {"DoMkDir", "tolibs\\sub\\deep", "", kDataRefused, "prog/libs/sub/deep"},
        // Deleted.
        {"DoDelete", "libs\\other.pss", "", kDataRefused, "prog/libs/other.pss"},
        {"DoDelete", "LIBS\\OTHER.PSS", "", kDataRefused, "prog/libs/other.pss"},
        {"DoDelete", "tolibs\\files.pss", "", kDataRefused, "prog/libs/files.pss"},
        {"DoDelete", save + "\\libs\\other.pss", "", kDataRefused, "prog/libs/other.pss"},
        {"DoDelete", "Libs", "", kDataRefused, "prog/libs"},
        {"DoDelete", "tolibs", "", kDataRefused, "prog/libs"},
        {"DoDelete", "Libs\\..", "", kFolderRefused, "prog"},
        // Renamed away, onto, or as a whole.
        {"DoRename", "libs\\other.pss", "other.txt", kDataRefused, "prog/libs/other.pss"},
        {"DoRename", "tolibs\\other.pss", "tolibs\\x.pss", kDataRefused, "prog/libs/other.pss"},
        {"DoRename", "a.txt", "libs\\a.pss", kDataRefused, "prog/libs/a.pss"},
        {"DoRename", "a.txt", "Tolibs\\a.pss", kDataRefused, "prog/libs/a.pss"},
        {"DoRename", "a.txt", "planted.pss", kDataRefused, "prog/libs/planted.pss"},
        {"DoRename", r.dir.Sjis("save/r.tbl"), save + "\\libs\\r.pss", kDataRefused, "prog/libs/r.pss"},
        {"DoRename", "libs", "libs2", kDataRefused, "prog/libs"},
        {"DoRename", "Libs\\..", "moved", kFolderRefused, "prog"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fn) + " " + platform::SjisToUtf8(row.a) + " " + platform::SjisToUtf8(row.b));
        // The whole answer is compared, so the kind of refusal, the resolved path and the end of
        // the message must all agree.
        EXPECT_EQ(r.Run(row.fn, row.a, row.b), row.refusal + r.root + row.path);
    }
    // A file picked in a dialog gets no further.
    r.ui.saveAnswers.push_back({true, r.dir.Sjis("prog/libs/other.pss")});
    EXPECT_EQ(r.Run("DoSavePicked", kPlanted, ""), kDataRefused + r.root + "prog/libs/other.pss");
    // Reading stays allowed.
    EXPECT_EQ(r.Run("DoLoad", "LIBS\\OTHER.PSS", ""), std::string("ok:") + kOther);
    EXPECT_EQ(r.Run("DoExists", "tolibs\\files.pss", ""), "ok:yes");
    EXPECT_EQ(r.Run("DoList", "libs", ""), "ok:2");
    // libs/ is as it was, the links too, and the next start loads the same scripts.
    EXPECT_EQ(r.Libs(), before);
    EXPECT_EQ(r.dir.Read("prog/a.txt"), "a\r\n");
    EXPECT_TRUE(fs::is_symlink(r.dir.Path() + "prog/tolibs"));
    EXPECT_TRUE(fs::is_symlink(r.dir.Path() + "prog/planted.pss"));
    // fs::exists follows the link, so false means its target was never created; is_symlink above
    // looks at the link itself.
    EXPECT_FALSE(fs::exists(r.dir.Path() + "prog/planted.pss"));
    EXPECT_EQ(r.NamesAtNextStart(), "FILES,OTHER,");
}

// The switch opens what libs/ holds to writing, renaming and deleting. The data files, libs/ as a
// folder and the program folder stay closed.
TEST(FileReach, AnUpdateRunChangesTheLibsFolderAndNothingMore)
{
    LibsReach r;
    r.call.SetUpdateRun(true);
    EXPECT_EQ(r.Run("DoSave", "LIBS\\new.pss", kPlanted), "ok");
    EXPECT_EQ(r.Run("DoSave", "planted.pss", kPlanted), "ok"); // through the link into libs/
    EXPECT_EQ(r.Run("DoRename", "libs\\other.pss", "tolibs\\renamed.pss"), "ok");
    EXPECT_EQ(r.Run("DoMkDir", "libs\\sub", ""), "ok");
    // Saved only to be deleted by the next call under another letter case. It must be missing from
    // the final list.
    EXPECT_EQ(r.Run("DoSave", "libs\\gone.pss", kPlanted), "ok");
    EXPECT_EQ(r.Run("DoDelete", "Libs\\GONE.PSS", ""), "ok");
    // Still never the data files, nor libs/ itself or the program folder.
    EXPECT_EQ(r.Run("DoSave", "data\\Morva5.eki", "x"), kDataRefused + r.root + "prog/data/Morva5.eki");
    // Outside an update run the same rename is refused with kDataRefused. Here the contents may
    // change, so the refusal is the one for a folder that must stay in place.
    EXPECT_EQ(r.Run("DoRename", "libs", "libs2"), kFolderRefused + r.root + "prog/libs");
    EXPECT_EQ(r.Run("DoDelete", "tolibs", ""), kFolderRefused + r.root + "prog/libs");
    EXPECT_EQ(r.Run("DoRename", "libs\\..", "moved"), kFolderRefused + r.root + "prog");
    // The same host goes back to refusing at once, without loading its scripts again.
    r.call.SetUpdateRun(false);
    EXPECT_EQ(r.Run("DoSave", "libs\\late.pss", kPlanted), kDataRefused + r.root + "prog/libs/late.pss");
    EXPECT_EQ(r.Run("DoDelete", "libs\\new.pss", ""), kDataRefused + r.root + "prog/libs/new.pss");
    // files.pss and other.pss at first; new.pss, planted.pss and sub are added, other.pss becomes
    // renamed.pss, and gone.pss comes and goes. late.pss was refused, and so was the deletion of
    // new.pss, which leaves five entries.
    EXPECT_EQ(r.Libs(), (std::map<std::string, std::string>{{"files.pss", kScript},
                                                            {"new.pss", kPlanted},
                                                            {"planted.pss", kPlanted},
                                                            {"renamed.pss", kOther},
                                                            {"sub", "/"}}));
    // Read through the link, which shows that the save wrote to its target in libs/.
    EXPECT_EQ(r.dir.Read("prog/planted.pss"), kPlanted);
    EXPECT_EQ(r.dir.Read("prog/data/Morva5.eki"), "eki\r\n");
}

TEST(FileReach, ADownloadTakesNoLinkIntoTheLibsFolder)
{
    LibsReach r;
    testsupport::PrepareLoopbackClient();
    // The server answers any request with a valid script, so a download that got into libs/ would
    // also show at the next start.
    testsupport::LoopbackServer server([](const testsupport::SeenRequest&) { return testsupport::TextReply(kPlanted); });
    // A download is saved in prog/data under the last part of its URL. This link waits under that
    // name and leads to a file in libs/ that does not exist.
    fs::create_symlink(r.dir.Path() + "prog/libs/x.pss", r.dir.Path() + "prog/data/x.pss");
    const auto before = r.Libs();
    EXPECT_EQ(r.Run("DoDownload", server.Url("/site/x.pss"), ""), kDataRefused + r.root + "prog/libs/x.pss");
    EXPECT_EQ(r.Libs(), before);
    // The refused download must not have replaced the link with a file of its own either.
    EXPECT_TRUE(fs::is_symlink(r.dir.Path() + "prog/data/x.pss"));
    // Elsewhere in the data folder a download lands; DEL is no part of its name.
    EXPECT_EQ(r.Run("DoDownload", server.Url("/site/y\x7f.txt"), ""), "ok:200:" + r.dir.Sjis("prog/data/y.txt"));
    EXPECT_EQ(r.dir.Read("prog/data/y.txt"), kPlanted);
    EXPECT_EQ(r.NamesAtNextStart(), "FILES,OTHER,");
}

// ---- Names with control bytes

TEST(FileReach, ANameWithAControlByteIsRefused)
{
    // One Reach serves all rows, and the last row loads the file that an earlier one saved.
    Reach r;
    struct Row {
        const char* fn;
        std::string a, b;
        // A refusal here shows the name as the script gave it, not a resolved path. Each control
        // byte appears as \x and two capital hex digits, so a line feed reads \x0A and cannot
        // break the message.
        std::string answer; // "ok...", or the name as the message shows it (UTF-8)
    };
    // Control bytes are refused at the start, in the middle and at the end of a name, with no
    // trimming, and in either name of a rename. The accepted names hold 0x5C as a second byte: 表
    // is 0x95 0x5C in Shift-JIS. Reading byte by byte would take that for the separator "\" and
    // cut the name in two. A lone 0x95 before a line feed forms no character, so both bytes are
    // shown escaped.
    const Row rows[] = {
        {"DoSave", "a\nb.txt", "x", "a\\x0Ab.txt"},
        {"DoSave", "a\x1b[31m.txt", "x", "a\\x1B[31m.txt"},
        {"DoSave", "a\x7f.txt", "x", "a\\x7F.txt"},
        {"DoSave", "a\x01.txt", "x", "a\\x01.txt"},
        {"DoSave", "\tlead.txt", "x", "\\x09lead.txt"},
        {"DoSave", "end.txt\r", "x", "end.txt\\x0D"},
        {"DoSave", SJ("表") + "\x1f.txt", "x", "表\\x1F.txt"},
        {"DoSave", "\x95\n.txt", "x", "\\x95\\x0A.txt"}, // a lead byte with no trail byte
        {"DoAppend", "a.txt\n", "x", "a.txt\\x0A"},
        {"DoLoad", "a.txt\n", "", "a.txt\\x0A"},
        {"DoExists", "a\x7f.txt", "", "a\\x7F.txt"},
        {"DoMkDir", "d\x1b", "", "d\\x1B"},
        {"DoDelete", "a.txt\x01", "", "a.txt\\x01"},
        {"DoRename", "a.txt", "b\n.txt", "b\\x0A.txt"},
        {"DoRename", "a\x7f.txt", "b.txt", "a\\x7F.txt"},
        {"DoList", "data\n", "", "data\\x0A"},
        // Trail bytes 0x5C and 0x7C are parts of characters.
        {"DoSave", SJ("表.txt"), "hyo", "ok"},
        {"DoSave", SJ("ソ.txt"), "so", "ok"},
        {"DoSave", SJ("ポ") + "x.txt", "po", "ok"},
        {"DoLoad", SJ("表.txt"), "", "ok:hyo\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fn) + " " + platform::SjisToUtf8(row.a) + " " + platform::SjisToUtf8(row.b));
        const std::string answer = r.Run(row.fn, row.a, row.b);
        if (row.answer.starts_with("ok")) {
            EXPECT_EQ(answer, row.answer);
        } else {
            // Equality up to the end of the message ensures that the raw bytes appear nowhere in
            // it.
            EXPECT_EQ(answer, "refused: スクリプトが扱えない場所です: " + row.answer);
        }
    }
    // The script passed these names in Shift-JIS; on disk they are looked up in UTF-8, so this
    // also checks the conversion.
    EXPECT_EQ(r.dir.Read("prog/表.txt"), "hyo");
    EXPECT_EQ(r.dir.Read("prog/ソ.txt"), "so");
    EXPECT_EQ(r.dir.Read("prog/ポx.txt"), "po");
    // The append to "a.txt\n" and the deletion of "a.txt\x01" must not have been taken for a.txt.
    EXPECT_EQ(r.dir.Read("prog/a.txt"), "a\r\n");
    // No name in the program folder holds a control byte.
    for (const auto& e : fs::recursive_directory_iterator(r.dir.Path() + "prog")) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(std::any_of(name.begin(), name.end(), [](char c) {
            // The cast is needed where char is signed: the bytes of 表 in UTF-8 are 0x80 or above,
            // would be negative and would count as below 0x20.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) << name;
    }
}

} // namespace
