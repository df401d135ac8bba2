// What a site script's file built-ins reach, through the host component, in a
// temporary folder holding the program folder (prog/), the save folder (save/), a
// folder outside both (outside/, also behind the link prog/link) and a folder for
// files picked in a dialog (picked/).
#include "script/ScriptClass.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::SJ;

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
                                "FUNCTION DoSavePicked(text, x): STRING;\r\n"
                                "VAR p;\r\n"
                                "{\r\n  p := SAVEDIALOG('t', 'f');\r\n  SAVEF(p, text);\r\n  result := 'ok:' + LOADF(p);\r\n}\r\n"
                                "{ }.\r\n";

struct Reach {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    TScriptCall call;
    std::string root; // the temporary folder, symbolic links resolved, with "/"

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
        fs::create_symlink(dir.Path() + "outside", dir.Path() + "prog/link");
        root = fs::canonical(dir.Path()).string() + "/";
        call.SetBasePath(dir.Sjis("prog/morva5"));
        call.SetTemplateVar("SAVEFOLDER", StrValue(dir.Sjis("save/")));
        call.LoadAllScripts();
    }
    // "ok..." from the function, or "refused: " and the error's message (UTF-8).
    std::string Run(const std::string& fn, const std::string& a, const std::string& b)
    {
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
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.Path() + folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(FileReach, EachNameIsAllowedOrRefusedNamingThePath)
{
    Reach r;
    const std::string prog = r.dir.Sjis("prog");
    struct Row {
        const char* fn;
        std::string a, b;
        const char* answer; // "ok...", or refused: the resolved path below the temporary folder, "?" for none
    };
    const Row rows[] = {
        // Relative names mean the program folder; "\" is a separator.
        {"DoSave", "out.txt", "x", "ok"},
        {"DoSave", "libs\\new.pss", "x", "ok"},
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
        SCOPED_TRACE(std::string(row.fn) + " " + platform::SjisToUtf8(row.a) + " " + platform::SjisToUtf8(row.b));
        const std::string answer = r.Run(row.fn, row.a, row.b);
        if (std::string_view(row.answer).starts_with("ok")) {
            EXPECT_EQ(answer, row.answer);
        } else {
            EXPECT_TRUE(answer.starts_with("refused: ")) << answer;
            if (std::string_view(row.answer) != "?") {
                EXPECT_NE(answer.find(": " + r.root + row.answer), std::string::npos) << answer;
            }
        }
    }
    // What was allowed landed in the program and save folders; nothing else changed.
    EXPECT_EQ(r.dir.Read("prog/out.txt"), "x");
    EXPECT_EQ(r.dir.Read("prog/libs/new.pss"), "x");
    EXPECT_EQ(r.dir.Read("prog/second.txt"), "x");
    EXPECT_TRUE(fs::is_directory(r.dir.Path() + "prog/sub/deep"));
    EXPECT_FALSE(fs::exists("out.txt")); // not the working folder
    EXPECT_EQ(r.Names("save"), (std::vector<std::string>{"more", "old.tbl", "r2.tbl"}));
    EXPECT_EQ(r.dir.Read("save/old.tbl"), "old\r\n+");
    EXPECT_EQ(r.Names("outside"), (std::vector<std::string>{"secret.txt"}));
    EXPECT_EQ(r.dir.Read("outside/secret.txt"), "secret\r\n");
    EXPECT_EQ(r.Names("prog/data"), (std::vector<std::string>{"AutoMerge.lst", "Morva5.eki", "Morva5.fav", "cache"}));
    EXPECT_EQ(r.dir.Read("prog/data/Morva5.eki"), "eki\r\n");
    EXPECT_EQ(r.dir.Read("prog/data/Morva5.fav"), "fav\r\n");
    EXPECT_EQ(r.dir.Read("prog/data/AutoMerge.lst"), "merge\r\n");
    EXPECT_EQ(r.dir.Read("prog/morva5.ini"), "KEY=1\r\n");
    EXPECT_EQ(r.dir.Read("prog/morva5"), "program");
    EXPECT_EQ(r.dir.Read("prog/a.txt"), "a\r\n");
    EXPECT_FALSE(fs::exists(r.dir.Path() + "top.txt"));
}

TEST(FileReach, AFilePickedInADialogIsReachedDuringThatRunOnly)
{
    Reach r;
    const std::string picked = r.dir.Sjis("picked/mine.txt");
    r.ui.saveAnswers.push_back({true, picked});
    EXPECT_EQ(r.Run("DoSavePicked", "mine", ""), "ok:mine\r\n");
    EXPECT_EQ(r.dir.Read("picked/mine.txt"), "mine");
    // The next run starts without it; a cancelled dialog picks nothing.
    const std::string refused = "refused: ";
    EXPECT_TRUE(r.Run("DoSave", picked, "again").starts_with(refused));
    EXPECT_TRUE(r.Run("DoLoad", picked, "").starts_with(refused));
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
    r.call.SetTemplateVar("SAVEFOLDER", StrValue(r.dir.Sjis("picked")));
    EXPECT_EQ(r.Run("DoSave", r.dir.Sjis("picked/t.tbl"), "x"), "ok");
    EXPECT_TRUE(r.Run("DoSave", r.dir.Sjis("save/t.tbl"), "x").starts_with("refused: "));
    r.call.SetTemplateVar("SAVEFOLDER", StrValue(""));
    EXPECT_TRUE(r.Run("DoSave", r.dir.Sjis("picked/u.tbl"), "x").starts_with("refused: "));
    EXPECT_EQ(r.Names("picked"), (std::vector<std::string>{"t.tbl"}));
}

} // namespace
