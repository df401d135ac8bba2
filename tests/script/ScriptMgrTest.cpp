// The script manager over real script files in a temporary libs folder.
#include "script/ScriptMgr.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using platform::SJ;

// A script named name with FUNCTION F returning body's result.
std::string Script(const std::string& name, const std::string& body, const std::string& decls = "")
{
    return "SCRIPT " + name + ";\r\n" + decls + "FUNCTION F: STRING;\r\n{\r\n" + body + "\r\n}\r\n{ }.\r\n";
}

// Callbacks land in events as short texts, so a test can compare kinds and order at once. mgr is
// declared after ui and dir, so it is destroyed before the folder it reads from.
struct Fixture {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    TScriptMgr mgr;
    std::vector<std::string> events;

    Fixture()
    {
        // The manager gets the folder above libs/, which matches Write putting the files under
        // "libs/". The path ends in a separator, as the FullPath check appends "libs/x.pss"
        // directly.
        mgr.SetFolders(dir.Sjis());
        // The handlers capture this, so a Fixture has to stay where it was built; a copy's
        // handlers would still write to the first one's events.
        mgr.OnCompiled = [this] { events.push_back("compiled"); };
        mgr.OnCompileError = [this](int s, int l) {
            events.push_back("error " + std::to_string(s) + " " + std::to_string(l));
        };
        mgr.OnChanged = [this](const std::string& n) { events.push_back("changed " + n); };
        mgr.OnBreakLine = [this](int line, int) { events.push_back("break " + std::to_string(line)); };
        mgr.OnTerminate = [this] { events.push_back("terminate"); };
    }
    void Write(const std::string& file, const std::string& bytes) { dir.Write("libs/" + file, bytes); }
    std::string Call(const std::string& name, std::vector<TValue> args = {})
    {
        // "?" is a marker no test script returns. A test that expects "" therefore also proves
        // that CallFunction wrote the result, even where the call was refused or stopped.
        std::string r = "?";
        mgr.CallFunction(name, args, r);
        return r;
    }
};

TEST(ScriptMgr, ScriptFilesSplitIntoCrLfLines)
{
    struct Row {
        std::string in, want;
    };
    // Literals such as "\x1a" "abc" are split because a hex escape would swallow the letters a to
    // f after it. The last row has 5C, the backslash code, as second byte of both Shift-JIS
    // characters, and it must pass unchanged.
    const Row rows[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},          // a lone LF ends a line
        {"a\rb", "a\r\nb\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},       // LF then CR: two line ends
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"a\r\nb\x1a" "c\r\nd", "a\r\nb\r\n"}, // Ctrl-Z ends the file
        {"\x1a" "abc", ""},
        {"\x95\x5c\r\n\x83\x5c", "\x95\x5c\r\n\x83\x5c\r\n"},
    };
    for (const Row& r : rows) EXPECT_EQ(ScriptSourceFromBytes(r.in), r.want) << r.in;
}

TEST(ScriptMgr, LinuxLineEndsCompileLineByLine)
{
    Fixture f;
    // The // comment makes this case sharp: if a lone LF did not end the line, the comment would
    // run on over the function and F would not exist.
    f.Write("lf.pss", "SCRIPT LF;\n// comment\nFUNCTION F: STRING;\n{\n  result := 'ok';\n}\n{ }.\n");
    f.mgr.LoadFromFile("lf.pss");
    EXPECT_EQ(f.events, (std::vector<std::string>{"compiled"}));
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::Name), "LF");
    EXPECT_EQ(f.Call("F"), "ok");
}

TEST(ScriptMgr, SameDeclaredNameIsNumberedUntilFree)
{
    Fixture f;
    for (const char* file : {"a.pss", "b.pss", "c.pss"}) {
        // a takes ABC; b finds it taken and becomes ABC1; c finds ABC and ABC1 taken and becomes
        // ABC2.
        f.Write(file, Script("ABC", "result := 1;"));
        f.mgr.LoadFromFile(file);
    }
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::AllNames), "ABC,ABC1,ABC2,");
    // Recompiling the middle one keeps its number.
    f.mgr.SetCurrentIndex(1);
    // The source still declares plain ABC, so the name has to be settled again. If the script's
    // own entry counted as taken, the search would pass ABC1 and ABC2 and end at ABC3.
    f.mgr.Compile();
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::AllNames), "ABC,ABC1,ABC2,");
}

TEST(ScriptMgr, NumberingLooksAgainAfterEachRename)
{
    Fixture f;
    // The load order makes the case: ABC1 stands before ABC in the list, so a single pass
    // downwards would have gone by ABC1 before it became the candidate for c.
    f.Write("a.pss", Script("ABC1", "result := 1;"));
    f.Write("b.pss", Script("ABC", "result := 1;"));
    f.Write("c.pss", Script("ABC", "result := 1;"));
    for (const char* file : {"a.pss", "b.pss", "c.pss"}) f.mgr.LoadFromFile(file);
    // c meets ABC (candidate ABC1), then ABC1 is taken too: ABC2.
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::AllNames), "ABC1,ABC,ABC2,");
}

TEST(ScriptMgr, LoadingAFileAgainReplacesItsScript)
{
    Fixture f;
    f.Write("x.pss", Script("X", "result := 'one';"));
    f.Write("y.pss", Script("Y", "result := 'y';"));
    f.mgr.LoadFromFile("x.pss");
    f.mgr.LoadFromFile("y.pss");
    f.Write("x.pss", Script("X", "result := 'two';"));
    f.events.clear();
    // Y is current here, being loaded last. The reload takes the place of the old X, so the count
    // stays 2, and makes X current again.
    f.mgr.LoadFromFile("x.pss");
    EXPECT_EQ(f.mgr.Count(), 2);
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::Name), "X");
    EXPECT_EQ(f.events, (std::vector<std::string>{"compiled"})); // no OnChanged
    EXPECT_EQ(f.Call("F"), "two");
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::RelPath), "x.pss");
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::FullPath), f.dir.Sjis() + "libs/x.pss");
    EXPECT_EQ(f.mgr.GetScriptNameOfFile("y.pss"), "Y");
    EXPECT_EQ(f.mgr.GetScriptNameOfFile("z.pss"), "");
}

TEST(ScriptMgr, UnreadableFileRaisesAndChangesNothing)
{
    Fixture f;
    f.Write("x.pss", Script("X", "result := 1;"));
    f.mgr.LoadFromFile("x.pss");
    // The read has to fail before the list is touched, which is why the count and the current
    // script are checked afterwards.
    EXPECT_THROW(f.mgr.LoadFromFile("missing.pss"), platform::EFileError);
    EXPECT_EQ(f.mgr.Count(), 1);
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::Name), "X");
}

TEST(ScriptMgr, CompileErrorIsShownReportedAndTheScriptStays)
{
    Fixture f;
    f.Write("bad.pss", "SCRIPT BAD;\r\nFUNCTION F: STRING;\r\n{\r\n  result := (1;\r\n}\r\n{ }.\r\n");
    f.mgr.LoadFromFile("bad.pss");
    ASSERT_EQ(f.events.size(), 1u);
    const std::string source = f.mgr.GetInfo(TScriptInfo::Source);
    // The first semicolon followed by a line end and a closing brace is the one after "(1". The
    // two earlier semicolons are followed by FUNCTION and by an opening brace. The offset is 13 +
    // 21 + 3 + 14 = 51, so the event reads "error 51 1".
    const size_t at = source.find(";\r\n}");
    EXPECT_EQ(f.events[0], "error " + std::to_string(at) + " 1");
    EXPECT_EQ(f.mgr.Count(), 1);
    EXPECT_EQ(f.ui.shown, std::vector<std::string>{"dialog:" + SJ("構文エラー: BAD\r\n3行目:閉じ括弧 );")});
    // Compiling again gives the same error as data, shown once more.
    f.events.clear();
    const TCompileReport report = f.mgr.Compile();
    EXPECT_FALSE(report.Compiled);
    // ASSERT leaves the test here if there is no error, since the lines below dereference it.
    ASSERT_TRUE(report.Error);
    EXPECT_EQ(report.Error->Text, SJ("閉じ括弧 );"));
    EXPECT_EQ(report.Error->ScriptName, "BAD");
    // Counted from 0: SCRIPT 0, FUNCTION 1, the opening brace 2, the open parenthesis 3. The
    // dialog shows the same number.
    EXPECT_EQ(report.Error->Line, 3);
    EXPECT_EQ(report.Error->Start, static_cast<int>(at));
    EXPECT_EQ(report.Error->Length, 1);
    EXPECT_EQ(f.events.size(), 1u);
    // ui.shown was not cleared with events, so it holds the dialog of the load and that of this
    // compile.
    EXPECT_EQ(f.ui.shown.size(), 2u);
}

TEST(ScriptMgr, ScriptThatFailedToCompileIsNeverRun)
{
    Fixture f;
    // F compiles before the error further down; its code is not whole.
    const std::string good = "SCRIPT HALF;\r\nFUNCTION F: STRING;\r\n{\r\n  result := 'ran';\r\n}\r\n";
    f.Write("half.pss", good + "FUNCTION G: STRING;\r\n{\r\n  result := (1;\r\n}\r\n{ }.\r\n");
    f.mgr.LoadFromFile("half.pss");
    ASSERT_EQ(f.ui.shown.size(), 1u);
    f.events.clear();
    EXPECT_FALSE(f.mgr.FunctionExists("F"));
    EXPECT_EQ(f.Call("F"), "");
    EXPECT_NE(f.mgr.GetExecMgr().RunState, TRunState::rsEnded);
    EXPECT_FALSE(f.mgr.IsRunning());
    f.mgr.Execute(TRunState::rsRun);
    EXPECT_EQ(f.events, std::vector<std::string>{});
    // Mended, it runs again.
    f.mgr.SetInfo(TScriptInfo::Source, good + "{ }.\r\n");
    EXPECT_TRUE(f.mgr.FunctionExists("F"));
    EXPECT_EQ(f.Call("F"), "ran");
}

TEST(ScriptMgr, FailedCompileClearsTheRecordNodes)
{
    Fixture f;
    f.Write("x.pss", Script("X", "result := 1;"));
    f.mgr.LoadFromFile("x.pss");
    TExecManager& exec = f.mgr.GetExecMgr();
    // A node is put in first so that the count of 0 at the end shows a real clearing.
    exec.Nodes().AddNode(nullptr);
    // Written straight into the engine's Source, so the broken text is not compiled until Compile
    // is called below.
    exec.Source = "SCRIPT X;\r\n{ x := ( }.\r\n";
    EXPECT_TRUE(f.mgr.Compile().Error);
    EXPECT_EQ(exec.Nodes().Count(), 0);
}

// A table of broken scripts compiled with no dialog: the error as data. `at` is the
// offending token as it stands in the source (its first occurrence).
TEST(ScriptMgr, SilentCompileGivesTheErrorAsData)
{
    Fixture f;
    struct Row {
        std::string source; // UTF-8
        std::string message;
        int line;
        std::string at;
    };
    // The message names the full path inside the temporary folder, so it can't be a fixed text.
    // The folder is in Shift-JIS and the table in UTF-8, hence the conversion.
    const std::string missing = platform::SjisToUtf8(f.mgr.LibsFolder()) + "none.pss が見つかりません！";
    const Row rows[] = {
        {"SCRIPT 123;\r\n{ }.", "不正なプログラム名", 1, "123"},
        {"SCRIPT t\r\n{ x := (1; }.", "閉じ括弧 );", 1, ";"},
        {"SCRIPT t;\r\n\r\n{ oops 1 }.", "不正な位置に変数 oops があります", 2, "1"},
        {"SCRIPT t;\r\n{\r\n  x := 99999999999;\r\n}.", "'99999999999' は整数ではありません", 2, "99999999999"},
        {"SCRIPT t;\r\nINCLUDE 'none.pss';\r\n{ }.", missing, 1, "'none.pss'"},
        {"SCRIPT t;\r\nVAR 表ソ;\r\nVAR 表ソ ;\r\n{ }.", "表ソ の二重定義です！", 2, "表ソ "},
        {"SCRIPT t;\r\n{ }", "プログラムがピリオドで終了していません", 1, ""},
        // Sizes past the stack's limit.
        {"SCRIPT t;\r\nVAR A[2147483647];\r\n{ }.", "A はスタックの上限を超えます！", 1, "2147483647"},
        {"SCRIPT t;\r\nCONST K[2147483647] = (1);\r\n{ }.", "K はスタックの上限を超えます！", 1, "2147483647"},
        {"SCRIPT t;\r\nPROCEDURE p;\r\nVAR big[1048576];\r\n{ }\r\n{ }.", "big はスタックの上限を超えます！", 2,
         "1048576"},
        // 10 system variables, then A: one slot more than the limit.
        {"SCRIPT t;\r\nVAR A[1000000], B[48567];\r\n{ }.", "B はスタックの上限を超えます！", 1, "48567"},
    };
    for (const Row& r : rows) {
        // Start and Length count Shift-JIS bytes, so the row is converted before searching. "表ソ "
        // is 5 bytes here but 7 in UTF-8. Its trailing space picks the second declaration, as a
        // semicolon follows the first, and counts in the length.
        const std::string src = SJ(r.source);
        const TCompileReport report = f.mgr.CompileText(src);
        EXPECT_FALSE(report.Compiled) << r.source;
        ASSERT_TRUE(report.Error) << r.source;
        EXPECT_EQ(platform::SjisToUtf8(report.Error->Text), r.message) << r.source;
        EXPECT_EQ(report.Error->Line, r.line) << r.source;
        const std::string at = SJ(r.at);
        // An empty at stands for the end of the source: the error starts just behind the last byte
        // and has length 0.
        const size_t start = r.at.empty() ? src.size() : src.find(at);
        EXPECT_EQ(report.Error->Start, static_cast<int>(start)) << r.source;
        EXPECT_EQ(report.Error->Length, static_cast<int>(at.size())) << r.source;
        EXPECT_TRUE(report.IncludeErrors.empty()) << r.source;
    }
    // Nothing was shown, raised or loaded.
    EXPECT_TRUE(f.ui.shown.empty());
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.mgr.Count(), 0);
}

TEST(ScriptMgr, SilentCompileOfGoodAndNonScripts)
{
    Fixture f;
    // Sizes up to the stack's limit, and numbers at the integer limit.
    for (const char* src : {"SCRIPT t;\r\nVAR A[1000000], B[48566];\r\n{ }.",
                            "SCRIPT t;\r\nPROCEDURE p;\r\nVAR big[1048575];\r\n{ }\r\n{ }.",
                            "SCRIPT t;\r\nCONST N = 2147483647;\r\n{ x := N + 0 }."}) {
        const TCompileReport r = f.mgr.CompileText(src);
        EXPECT_TRUE(r.Compiled) << src << (r.Error ? platform::SjisToUtf8(r.Error->Text) : "");
    }
    // The name must be known before the compile, or %USER% in the source would not resolve. It is
    // given without the percent signs, which the manager adds.
    f.mgr.SetTemplateVar("USER", StrValue("u"));
    const TCompileReport good = f.mgr.CompileText(Script("OK", "result := %USER%;"));
    EXPECT_TRUE(good.Compiled);
    EXPECT_FALSE(good.Error);
    // Text that doesn't open with SCRIPT is neither compiled nor an error, so a caller can't
    // conclude from Compiled being false that Error is set.
    const TCompileReport none = f.mgr.CompileText("PROGRAM x; { }.");
    EXPECT_FALSE(none.Compiled);
    EXPECT_FALSE(none.Error);
    EXPECT_TRUE(f.ui.shown.empty());
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.mgr.Count(), 0);
}

// An error inside an INCLUDE file is shown like any other; the compile of the
// including script goes on behind the INCLUDE statement.
TEST(ScriptMgr, IncludeErrorIsShownAndTheCompileGoesOn)
{
    Fixture f;
    f.Write("inc.pss", "PROCEDURE q; { oops oops }\r\n");
    const std::string src = "SCRIPT MAIN;\r\n\r\nINCLUDE 'inc.pss';\r\nFUNCTION F: STRING;\r\n{ result := 'on'; }\r\n{ }.\r\n";
    f.Write("main.pss", src);
    f.mgr.LoadFromFile("main.pss");
    EXPECT_EQ(f.ui.shown,
              std::vector<std::string>{"dialog:" + SJ("構文エラー: MAIN\r\n2行目:不正な位置に変数 oops があります")});
    EXPECT_EQ(f.events, std::vector<std::string>{"compiled"});
    EXPECT_EQ(f.Call("F"), "on");

    f.ui.shown.clear();
    const TCompileReport report = f.mgr.CompileText(src);
    EXPECT_TRUE(report.Compiled);
    EXPECT_FALSE(report.Error);
    ASSERT_EQ(report.IncludeErrors.size(), 1u);
    const TSyntaxError& e = report.IncludeErrors[0];
    EXPECT_EQ(e.Text, SJ("不正な位置に変数 oops があります"));
    EXPECT_EQ(e.ScriptName, "MAIN");
    EXPECT_EQ(e.Line, 2); // the INCLUDE statement's line
    EXPECT_EQ(e.Start, static_cast<int>(src.find("'inc.pss'")));
    // The quotes belong to the token: 7 characters of inc.pss plus 2.
    EXPECT_EQ(e.Length, 9);
    EXPECT_TRUE(f.ui.shown.empty());

    // A later error in the script itself stops it; the INCLUDE error comes along.
    const TCompileReport both = f.mgr.CompileText("SCRIPT MAIN;\r\nINCLUDE 'inc.pss';\r\n{ x := ( }.\r\n");
    EXPECT_FALSE(both.Compiled);
    ASSERT_TRUE(both.Error);
    // The message ends in the token found where the parenthesis was due: a brace here, a semicolon
    // in the earlier cases.
    EXPECT_EQ(both.Error->Text, SJ("閉じ括弧 )}"));
    EXPECT_EQ(both.IncludeErrors.size(), 1u);
}

// SLEEP and the delay of CLIPBOARD wait in slices, letting the message loop run,
// so a Stop from the window ends them: here the first turn of the loop inside the
// wait presses Stop.
TEST(ScriptMgr, StopEndsALongSleep)
{
    for (const char* wait : {"SLEEP(20000)", "CLIPBOARD(20000, 'x')"}) {
        Fixture f;
        f.Write("s.pss", Script("S", std::string(wait) + "; result := 'after';"));
        f.mgr.LoadFromFile("s.pss");
        TExecManager& exec = f.mgr.GetExecMgr();
        // PC already stands behind the instruction being carried out, so the built-in that waits
        // is at PC - 1. The test for PC > 0 keeps the index from going below the code.
        auto waiting = [&] { return exec.PC > 0 && exec.Code().At(exec.PC - 1).OpCode == TOpCode::XBLT; };
        int stops = 0;
        f.ui.onPump = [&] {
            // The loop may also turn outside the wait, so Stop is pressed on the first turn inside
            // it. The short circuit leaves stops at 0 until then, which lets the check below prove
            // that the wait was reached.
            if (waiting() && stops++ == 0) f.mgr.Stop();
        };
        f.events.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(f.Call("F"), "") << wait;
        // The wait asks for 20 seconds; ending within 5 shows that it was cut short.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << wait;
        EXPECT_GE(stops, 1) << wait;
        EXPECT_EQ(exec.RunState, TRunState::rsStopped) << wait;
        ASSERT_EQ(f.events.size(), 1u) << wait; // the stop's OnBreakLine
        EXPECT_EQ(f.events[0].rfind("break ", 0), 0u) << wait;
    }
}

TEST(ScriptMgr, ShortSleepRunsOnAndPumpsMeanwhile)
{
    Fixture f;
    f.Write("s.pss", Script("S", "SLEEP(250); result := 'after';"));
    f.mgr.LoadFromFile("s.pss");
    TExecManager& exec = f.mgr.GetExecMgr();
    int turns = 0;
    f.ui.onPump = [&] {
        if (exec.PC > 0 && exec.Code().At(exec.PC - 1).OpCode == TOpCode::XBLT) ++turns;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.Call("F"), "after");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // 250 ms in such slices takes at least three: 100 + 100 + 50.
    EXPECT_GE(turns, 3); // slices of at most 100 ms
}

TEST(ScriptMgr, TemplateVariablesAreKeptOnceAndAppliedOnReset)
{
    Fixture f;
    f.mgr.SetTemplateVar("USER", StrValue(("a")));
    f.mgr.SetTemplateVar("USER", StrValue(("kato")));
    f.mgr.SetTemplateVar("OTHER", StrValue(("x")));
    ASSERT_EQ(f.mgr.TemplateVars().size(), 2u);
    EXPECT_EQ(f.mgr.TemplateVars()[0].Name, "%USER%");
    f.Write("t.pss", Script("T", "g := g + 'x'; result := %USER% + g;", "VAR g;\r\n"));
    f.mgr.LoadFromFile("t.pss");
    EXPECT_EQ(f.Call("F"), "katox");
    // Without a fresh run the global survives; ApplyTemplateVars empties it again.
    f.mgr.SetTemplateVar("USER", StrValue(("sato")));
    // Without this the global would still hold 'x' from the first call and the result would be
    // "satoxx".
    f.mgr.ApplyTemplateVars();
    EXPECT_EQ(f.Call("F"), "satox");
    // An empty name empties the whole list instead of adding an entry.
    f.mgr.SetTemplateVar("", EmptyValue);
    EXPECT_TRUE(f.mgr.TemplateVars().empty());
}

TEST(ScriptMgr, RemovingTheCurrentScriptSelectsTheFirst)
{
    Fixture f;
    for (const char* n : {"A", "B", "C"}) {
        f.Write(std::string(n) + ".pss", Script(n, "result := 1;"));
        f.mgr.LoadFromFile(std::string(n) + ".pss");
    }
    f.events.clear();
    // C is current, so its removal selects A and raises "changed A". Removing B leaves the current
    // script alone and raises nothing, nor does the index 5 out of range. Removing A leaves no
    // script, hence "changed " with an empty name.
    f.mgr.RemoveByName("C");
    f.mgr.RemoveByName("B");
    f.mgr.Remove(5);
    EXPECT_TRUE(f.mgr.SelectByName("B") == false);
    f.mgr.RemoveByName("A");
    EXPECT_EQ(f.events, (std::vector<std::string>{"changed A", "changed "}));
    EXPECT_EQ(f.mgr.GetInfo(TScriptInfo::AllNames), "");
    EXPECT_EQ(f.Call("F"), "");
}

TEST(ScriptMgr, CallEventsByRunState)
{
    Fixture f;
    f.Write("t.pss", Script("T", "result := 'a';\r\nresult := 'b';"));
    f.mgr.LoadFromFile("t.pss");
    f.events.clear();
    EXPECT_EQ(f.Call("F"), "b");
    EXPECT_EQ(f.Call("NOSUCH"), "");
    // Function names match in either case, but the script name given to FunctionExistsByScript
    // must match exactly, as the lowercase "t" below shows.
    EXPECT_TRUE(f.mgr.FunctionExists("f"));
    EXPECT_FALSE(f.mgr.FunctionExists("T"));
    EXPECT_TRUE(f.mgr.FunctionExistsByScript("T", "F"));
    EXPECT_FALSE(f.mgr.FunctionExistsByScript("t", "F"));
    ASSERT_TRUE(f.mgr.GetExecMgr().ToggleBreakLine(5));
    f.mgr.ApplyTemplateVars();
    EXPECT_EQ(f.Call("F"), "");
    EXPECT_EQ(f.events, (std::vector<std::string>{"terminate", "break 5"}));
}

TEST(ScriptMgr, WhileRunningOnlyStopAndSkipAreTaken)
{
    Fixture f;
    f.Write("loop.pss", Script("LOOP", "g := 0; WHILE 1 DO g := g + 1;", "VAR g;\r\n"));
    f.Write("other.pss", Script("OTHER", "result := 1;"));
    f.mgr.LoadFromFile("other.pss");
    f.mgr.LoadFromFile("loop.pss");
    int refused = 0;
    bool stopped = false;
    f.ui.onPump = [&] {
        // The script loops forever, so this callback is its one way out. Fifty turns let g grow
        // first, and stopped keeps the commands from being tried again on a later turn.
        if (stopped || f.ui.pumps < 50) return;
        EXPECT_TRUE(f.mgr.IsRunning());
        const std::function<void()> commands[] = {
            [&] { f.mgr.LoadFromFile("other.pss"); },
            [&] { f.mgr.SelectIndex(0); },
            [&] { f.mgr.Remove(1); },
            [&] { f.mgr.Compile(); },
            [&] { f.mgr.Execute(TRunState::rsRun); },
            [&] { std::string r; f.mgr.CallFunction("F", {}, r); },
            [&] { f.mgr.SetTemplateVar("USER", EmptyValue); },
        };
        for (const auto& c : commands) {
            // A try per command lets the rest run after a refusal. One that is wrongly accepted
            // throws nothing and shows up as a count below 7.
            try {
                c();
            } catch (const EScriptBusy&) {
                ++refused;
            }
        }
        stopped = true;
        f.mgr.Stop();
    };
    f.events.clear();
    EXPECT_EQ(f.Call("F"), "");
    EXPECT_EQ(refused, 7);
    EXPECT_FALSE(f.mgr.IsRunning());
    EXPECT_EQ(f.mgr.Count(), 2);
    EXPECT_EQ(f.mgr.GetExecMgr().RunState, TRunState::rsStopped);
    ASSERT_EQ(f.events.size(), 1u); // the stop's OnBreakLine only
    EXPECT_EQ(f.events[0].rfind("break ", 0), 0u);
    TValue g;
    // Globals stay readable after a stop; a value above 0 shows that the loop had really been
    // running.
    f.mgr.GetVarValue("g", g);
    EXPECT_GT(g.I, 0);
    // The next call starts fresh.
    f.ui.onPump = nullptr;
    // Nothing is running now, yet Skip still acts: it turns the stopped state into the ended one.
    f.mgr.Skip();
    EXPECT_EQ(f.mgr.GetExecMgr().RunState, TRunState::rsEnded);
}

TEST(ScriptMgr, VariableValuesByKind)
{
    Fixture f;
    f.Write("v.pss", Script("V", "g := 'set'; result := 1;",
                            "CONST N = 42; T = 'text';\r\nVAR g;\r\n"));
    f.mgr.LoadFromFile("v.pss");
    f.Call("F");
    TValue a;
    f.mgr.GetVarValue("n", a);
    EXPECT_EQ(a.VType, TValueKind::Int);
    EXPECT_EQ(a.I, 42);
    f.mgr.GetVarValue("T", a);
    EXPECT_EQ(a.VType, TValueKind::Str);
    EXPECT_EQ(a.S.str(), "text");
    f.mgr.GetVarValue("G", a);
    const TSymRec* gs = f.mgr.GetSymMgr().Find("G");
    ASSERT_TRUE(gs);
    EXPECT_EQ(a.S.str(), "set");
    // The same variable is reused and still holds 'set', so this shows that a name without a value
    // resets it instead of leaving the old content.
    f.mgr.GetVarValue("F", a); // a routine: empty
    EXPECT_EQ(a.VType, TValueKind::Empty);
    f.mgr.GetVarValue("nosuch", a);
    EXPECT_EQ(a.VType, TValueKind::Empty);
}

TEST(ScriptMgr, EngineInfo)
{
    const TEngineInfo& e = TScriptMgr::GetEngineInfo();
    EXPECT_STREQ(e.Name, "SORBEL2");
    // The version is packed as major in the bits from 12 up, minor in the next 4 and the build in
    // the low 8: 2, 5 and 15 give 0x250F, the value HostVersion returns below.
    EXPECT_EQ(e.Version >> 12, 2);
    EXPECT_EQ((e.Version >> 8) & 15, 5);
    EXPECT_EQ(e.Version & 255, 15);
    TScriptMgr m;
    EXPECT_EQ(m.HostVersion(), 0x250F);
    m.SetAppVersion("1.2");
    EXPECT_EQ(m.HostFolder(THostFolder::AppVersion), "1.2");
}

} // namespace
