// Compiled scripts run on the machine: one row per script text and the text the
// host call of its function F returns, through every family of built-ins.
#include "script/SExec.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// decls holds what must stand before F, such as a template, a constant or another function. A body
// may also use names that are not declared, as some rows do with r, t or k.
struct Row {
    const char* name;
    std::string decls; // UTF-8, between the header and the function
    std::string body;  // UTF-8 statements of FUNCTION F
    std::string want;  // UTF-8
};

// Runs F with the pump after every every-th instruction (after every one, the
// machine runs no fused group).
std::string RunF(const Row& r, unsigned every)
{
    testsupport::FakeUI ui;
    // Set before the run, since it decides which path the machine takes.
    ui.pumpEvery = every;
    TExecManager m;
    m.Source = platform::SJ("SCRIPT t;\r\n" + r.decls + "\r\nFUNCTION F: STRING;\r\nVAR a, b, c, i, n, s, v;\r\n{\r\n" +
                            r.body + "\r\n}\r\n{ }.");
    TCompiler compiler;
    try {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(m.Compile(compiler)) << r.name;
    } catch (const std::exception& e) {
        // Error texts of the compiler are Shift-JIS and are converted for the test log. Returning
        // "?" lets the remaining rows run.
        ADD_FAILURE() << r.name << ": " << platform::SjisToUtf8(e.what());
        return "?";
    }
    m.PrepareRun();
    const std::string result = m.CallFunction("F", {});
    EXPECT_EQ(m.RunState, TRunState::rsEnded) << r.name;
    // The stack must be back at the end of the globals. A loop left by BREAK or a call that did
    // not clear its frame would show here even if the result were right.
    EXPECT_EQ(m.SPP, m.GlobalSize) << r.name;
    return platform::SjisToUtf8(result);
}

// Numbers are chosen so that a wrong step shows. In the row with more pairs than are kept, s runs
// from 01 to 20: nine values lie below '10' and six are at least '15', so one pass adds 609 and
// two passes give 1218. In the row where s grows in place, 'b' is below 'bb' but 'bc' is not, so a
// comparison result kept from the first round would give 3 instead of 1. FMTSTR pads with zeros in
// front of the sign, so -12 becomes 00-12.
const Row kRows[] = {
    // The machine: arithmetic, text and the ordered comparison of texts.
    {"sum loop", "", "n := 0; FOR i := 1 TO 10 DO n := n + i; result := n;", "55"},
    {"text plus number", "", "result := 1 + '2';", "12"},
    {"texts ordered", "", "IF 'a' < 'b' THEN result := 'lt' ELSE result := 'ge';", "lt"},
    {"texts ordered back", "", "IF 'b' > 'a' THEN result := 'gt' ELSE result := 'le';", "gt"},
    {"text minus", "", "result := 'aBcb' - 'b';", "ac"},
    {"texts ordered as one grows in place", "",
     "s := 'b'; n := 0; FOR i := 1 TO 3 DO { IF s < 'bb' THEN n := n + 1; s := s + 'c' }; result := n;", "1"},
    {"texts ordered, more pairs than are kept", "",
     "n := 0; FOR v := 1 TO 2 DO FOR i := 1 TO 20 DO { s := INT2STR(i, 2); IF '10' > s THEN n := n + 1;"
     " IF s >= '15' THEN n := n + 100 }; result := n;", "1218"},
    {"text grown while a copy holds it", "", "s := 'ab'; v := s; s := s + 'x' + s; result := v + '|' + s;", "ab|abxab"},
    {"text plus itself", "", "s := 'ab'; s := s + s; result := s + s;", "abababab"},
    {"while", "", "n := 1; WHILE n < 100 DO n := n * 3; result := n;", "243"},
    {"function writes its own argument", "FUNCTION twice(n); { n := n * 2; result := n }",
     "result := twice(4);", "8"},
    {"expand", "", "s := 'x'; result := EXPANDSTR('<%s%>\\t|');", "<x>\t|"},
    // String built-ins.
    {"substr", "", "result := SUBSTR('abcde', 3, 2);", "cd"},
    {"textpos", "", "result := TEXTPOS('表', 'ab表');", "3"},
    {"replace all", "", "result := REPLACE('a-b-c', '-', '+', 1);", "a+b+c"},
    {"int2str", "", "result := INT2STR(7, 3);", "007"},
    {"int2str negative width", "", "result := INT2STR(42, -3);", "42"},
    {"constant at the integer limit", "CONST K = 2147483647;", "result := K;", "2147483647"},
    {"trim upper", "", "result := UPPER(TRIM('  ab '));", "AB"},
    {"strconv", "", "result := STRCONV(3, '１２ＡＢ');", "12AB"},
    {"regexpr", "", "result := REGEXPR('\\d+', 'tel 0123 x');", "0123"},
    {"wrapstr", "", "result := WRAPSTR('x<b>in</b>y', '<b>', '</b>');", "in"},
    {"textline", "", "result := TEXTLINE(\"a\\nb\\nc\", 1);", "b"},
    {"linecount", "", "result := LINECOUNT(\"a\\nb\\n\");", "2"},
    {"textgrep", "", "result := TEXTGREP('b', \"ab\\ncd\\nbb\");", "ab\r\nbb"},
    {"split", "", "s := SPLIT(',', 'x,y', a, b); result := a + '|' + b;", "x|y"},
    {"split the rest into itself", "",
     "r := 'a<>b<>c'; s := ''; WHILE r <> '' DO { SPLIT('<>', r, a, r); s := s + a + ';' }; result := s;", "a;b;c;"},
    {"split keeps the text it was given", "",
     "t := 'k=v'; r := t; SPLIT('=', r, a, r); result := t + '|' + a + '|' + r;", "k=v|k|v"},
    // List built-ins through FOREACH.
    {"foreach lines", "", "s := ''; FOREACH v IN @LINES[\"a\\nb\\nc\"] DO s := s + v + ';'; result := s;", "a;b;c;"},
    {"foreach split", "", "s := ''; FOREACH v IN @SPLIT[',', 'p,q'] DO s := s + v; result := s;", "pq"},
    {"foreach keeps each element and number it handed out", "",
     "s := ''; k := ''; q := ''; FOREACH v IN @SPLIT[',', 'ab,cd,ef'] DO { s := s + k + q + '|'; k := v; q := $% };"
     " result := s + k + q;",
     "|ab1|cd2|ef3"},
    {"clip keeps each field it handed out", "ROW[]:-\r\n<i>${STA}</i>\r\n-::\r\n",
     "a := '<i>Kyoto</i><i>Osaka</i><i>Nara</i>'; s := ''; p := '';"
     " FOREACH v IN @CLIP[ROW, a] DO { s := s + p + '|'; p := STA }; result := s + p;",
     "|Kyoto|Osaka|Nara"},
    {"foreach csv", "", "n := 0; FOREACH v IN @CSV['a,b,\"c d\"'] DO n := n + 1; result := n;", "3"},
    {"foreach break", "", "n := 0; FOREACH v IN @LINES[\"1\\n2\\n3\"] DO { n := n + 1; BREAK }; result := n;", "1"},
    {"clip row template trims its fields", "ROW[]:-\r\n<tr>${TIME},${STA}</tr>\r\n-::\r\n",
     "a := '<tr> 6:05 ,Kyoto</tr>'; s := ''; FOREACH v IN @CLIP[ROW, a] DO s := s + '[' + TIME + '|' + STA + ']';"
     " result := s;",
     "[6:05|Kyoto]"},
    // General and extended built-ins.
    {"fmtstr", "", "result := FMTSTR('%05d/%-3s|', -12, 'ab');", "00-12/ab |"},
    {"csv field", "", "result := CSV('a,b,c', 2);", "c"},
    {"shiftcsv", "", "result := SHIFTCSV('a,b,c');", "b,c"},
    {"exchgcsv", "", "result := EXCHGCSV('a,b,c', 0, 2);", "c,b,a"},
    {"csvcount", "", "result := CSVCOUNT('a,b,c');", "3"},
    {"sortcsv", "", "result := SORTCSV('b,A,c');", "A,b,c"},
    {"findcsv", "", "result := FINDCSV('a,B,c', 'b');", "1"},
    {"extractnum", "", "result := EXTRACTNUM('12時34分', '99');", "1234"},
    {"timeitem", "", "result := M5TIMEITEM('a', 'b', 'c');", "<a>{b}c"},
    {"colorstr hex", "", "result := M5COLORSTR(4, '255,128,0');", "FF8000"},
    {"colorstr digits", "", "result := M5COLORSTR(3, '1,22,255');", "001022255"},
    {"colorstr colons", "", "result := M5COLORSTR(2, '1,2,3');", "1:2:3"},
    {"decodeurl", "", "result := DECODEURL('a%20b');", "a b"},
};

// Each row runs twice, once with the pump after each instruction and once after every 1000, so
// that single and fused execution must agree on the result.
TEST(ExecScript, CompiledScriptsGiveTheirResults)
{
    for (const Row& r : kRows)
        for (unsigned every : {1u, 1000u}) EXPECT_EQ(RunF(r, every), r.want) << r.name << " pump every " << every;
}

// A text past 256 MB ends the run with an error naming the line (as the debugger
// counts it, from 0: the body is line 5), before the text is built where its size
// is known first.
TEST(ExecScript, TextPastItsLimitEndsTheRun)
{
    struct Case {
        const char* name;
        std::string body;
    };
    // The limit is 268435456 bytes, so the second case is one byte over. In the last three each
    // operand fits and just the combination is too long: 140000000 twice is 280000000, and so is
    // 14000 zeros each replaced by 20000 bytes.
    const Case cases[] = {
        {"int2str width", "result := INT2STR(1, 2000000000);"},
        {"int2str just past the limit", "result := INT2STR(1, 268435457);"},
        {"sum", "s := INT2STR(1, 140000000); s := s + s; result := 'no';"},
        {"replace", "s := INT2STR(0, 14000); v := INT2STR(0, 20000); result := REPLACE(s, '0', v, 1);"},
        {"fmtstr", "s := INT2STR(1, 140000000); result := FMTSTR('%s%s', s, s);"},
    };
    for (const Case& c : cases) {
        testsupport::FakeUI ui;
        TExecManager m;
        // The empty second line keeps the count the same as in RunF: header 0, blank 1, FUNCTION
        // 2, VAR 3, brace 4, body 5.
        m.Source = platform::SJ("SCRIPT t;\r\n\r\nFUNCTION F: STRING;\r\nVAR a, b, c, i, n, s, v;\r\n{\r\n" + c.body +
                                "\r\n}\r\n{ }.");
        TCompiler compiler;
        ASSERT_TRUE(m.Compile(compiler)) << c.name;
        m.PrepareRun();
        try {
            m.CallFunction("F", {});
            // Reached when the call returns normally, which would mean that the oversized text was
            // accepted.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EExecError& e) {
            // The message is Shift-JIS and has to be converted before it is searched for the UTF-8
            // literals below.
            const std::string text = platform::SjisToUtf8(e.what());
            EXPECT_NE(text.find("テキストが長すぎます"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("(行 5)"), std::string::npos) << c.name << ": " << text;
        }
        // Register A must not be left holding a text over the limit after the error.
        EXPECT_LE(m.A.S.size(), kTextMaxBytes) << c.name;
    }
}

// A text of exactly the limit is built.
TEST(ExecScript, TextOfTheLimitIsBuilt)
{
    testsupport::FakeUI ui;
    // The first text is one byte short of the limit and the '8' fills it exactly, so a check that
    // refused the limit itself would fail here.
    EXPECT_EQ(RunF({"limit", "", "s := INT2STR(7, 268435455) + '8'; result := LENGTH(s);", "268435456"}, 1), "268435456");
}

// EXITMESSAGE ends the call at once. The 'x' already assigned must not reach the host, which gets
// an empty text, and the message itself goes to the UI.
TEST(ExecScript, ExitMessageLeavesNoResult)
{
    testsupport::FakeUI ui;
    TExecManager m;
    m.Source = "SCRIPT t;\r\nFUNCTION F: STRING;\r\n{\r\nresult := 'x';\r\nEXITMESSAGE('bye');\r\nresult := 'y';\r\n}\r\n{ }.";
    TCompiler compiler;
    ASSERT_TRUE(m.Compile(compiler));
    m.PrepareRun();
    EXPECT_EQ(m.CallFunction("F", {}), "");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"bye"});
}

TEST(ExecScript, BreakpointOnACompiledLine)
{
    testsupport::FakeUI ui;
    TExecManager m;
    m.Source = "SCRIPT t;\r\nVAR g;\r\nFUNCTION F: STRING;\r\n{\r\ng := 1;\r\ng := 2;\r\nresult := g;\r\n}\r\n{ }.";
    TCompiler compiler;
    ASSERT_TRUE(m.Compile(compiler));
    ASSERT_TRUE(m.IsCodeLine(6));
    m.ToggleBreakLine(6);
    // The breakpoint is set before PrepareRun and has to survive it.
    m.PrepareRun();
    // The call comes back at the breakpoint with F unfinished, so its return value is not looked
    // at.
    m.CallFunction("F", {});
    EXPECT_EQ(m.RunState, TRunState::rsBreak);
    EXPECT_EQ(m.CurrentLine(), 6);
    // Setting the state back to rsRun and calling Execute goes on from the stopped line without
    // stopping there again. A then holds 2, the value of the second assignment.
    m.RunState = TRunState::rsRun;
    m.Execute();
    EXPECT_EQ(m.RunState, TRunState::rsEnded);
    EXPECT_EQ(m.A.I, 2);
}

// A script's COMMANDEXEC asks each time; refused, nothing starts and the script goes
// on with its next statement.
TEST(ExecScript, CommandExecAsksAndARefusalIsAFailure)
{
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    // The fixture script finds this path in ARGS_OUT, so the file's existence tells whether the
    // command really ran.
    const std::string marker = dir.Path() + "ran.txt";
    ::setenv("ARGS_OUT", marker.c_str(), 1);
    TExecManager m;
    m.Source = "SCRIPT CMD;\r\nFUNCTION F: STRING;\r\n{\r\n"
               "result := 'before';\r\n"
               "COMMANDEXEC('" MORVA_FIXTURES "/vm/args.sh', 'x y');\r\n"
               "result := result + '|went on';\r\n}\r\n{ }.";
    TCompiler compiler;
    ASSERT_TRUE(m.Compile(compiler));
    // The refusal comes first, then the consent, on the same compiled machine. An answer
    // remembered from the first run would make the second one fail.
    for (const bool answer : {false, true}) {
        // Removed before each run, so that a file found afterwards can come from this run alone.
        std::filesystem::remove(marker);
        ui.commandAnswers.push_back(answer);
        m.PrepareRun();
        // The script's result is the same for both answers: a refusal neither ends the run nor
        // raises an error.
        EXPECT_EQ(m.CallFunction("F", {}), "before|went on");
        EXPECT_EQ(m.RunState, TRunState::rsEnded);
        EXPECT_EQ(std::filesystem::exists(marker), answer);
    }
    ::unsetenv("ARGS_OUT");
    // Two equal entries show that the question was put once per run, naming the script, the
    // command and its arguments.
    const std::vector<std::string> asked(2, "command:CMD|" MORVA_FIXTURES "/vm/args.sh|x y");
    EXPECT_EQ(ui.shown, asked);
}

} // namespace
