// Statements and control flow: golden listings, loop tables and errors.
#include "CompileHelper.h"

#include <gtest/gtest.h>

using compiletest::CompileBody;
using compiletest::CompileText;

namespace {

// One golden row: CompileBody wraps body and decls into a script, and the resulting body must
// match code line for line. Since the body starts at address 3, the entry at index i of code is
// the instruction at address i + 3, which is what the jump targets in the listings refer to.
struct StmtCase {
    // Also becomes the test's name once its other characters are replaced, so it must stay unique
    // after that.
    const char* name;
    const char* decls;
    const char* body;
    std::vector<std::string> code; // from the entry address to the final HALT
};

// The body starts at address 3; globals at slot 10 in order of appearance.
const StmtCase kStatementCases[] = {
    {"if else", "", "IF a THEN b := 1 ELSE b := 2",
     {"LDD &A, [10]", "TST &A, #-1", "BCC EQ, 9", "LDD &A, #1", "STD &A, [11]", "JMP 11", "LDD &A, #2",
      "STD &A, [11]"}},
    {"if elsif else", "", "IF a THEN b := 1 ELSIF c THEN b := 2 ELSE b := 3",
     {"LDD &A, [10]", "TST &A, #-1", "BCC EQ, 9", "LDD &A, #1", "STD &A, [11]", "JMP 17", "LDD &A, [12]",
      "TST &A, #-1", "BCC EQ, 15", "LDD &A, #2", "STD &A, [11]", "JMP 17", "LDD &A, #3", "STD &A, [11]"}},
    {"for to", "", "FOR i := 1 TO 3 DO x := i",
     {"LDD &A, #1", "STD &A, [10]", "LDD &A, #3", "SAVE &FPP, #2", "STD &A, &FPP[1]", "CLR &FPP[0]",
      "LDD &A, [10]", "CMP &A, &FPP[1]", "BCC GT, 22", "JMP 17", "JMP 22", "JMP 19", "REST &FPP", "HALT",
      "LDD &A, [10]", "STD &A, [11]", "INC [10]", "INC &FPP[0]", "JMP 9", "REST &FPP"}},
    {"for downto", "", "FOR i := 3 DOWNTO 1 DO ;",
     {"LDD &A, #3", "STD &A, [10]", "LDD &A, #1", "SAVE &FPP, #2", "STD &A, &FPP[1]", "CLR &FPP[0]",
      "LDD &A, [10]", "CMP &A, &FPP[1]", "BCC LT, 20", "JMP 17", "JMP 20", "JMP 17", "REST &FPP", "HALT",
      "DEC [10]", "INC &FPP[0]", "JMP 9", "REST &FPP"}},
    {"while", "", "WHILE a DO a := 0",
     {"SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, [10]", "TST &A, #-1", "BCC NE, 12", "JMP 16", "JMP 14",
      "REST &FPP", "HALT", "LDD &A, #0", "STD &A, [10]", "INC &FPP[0]", "JMP 5", "REST &FPP"}},
    {"while with break and next", "", "WHILE a DO { BREAK; NEXT }",
     {"SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, [10]", "TST &A, #-1", "BCC NE, 12", "JMP 16", "JMP 14",
      "REST &FPP", "HALT", "JMP 8", "JMP 9", "INC &FPP[0]", "JMP 5", "REST &FPP"}},
    {"repeat", "", "REPEAT a := 1 b := 2; UNTIL a",
     {"SAVE &FPP, #1", "CLR &FPP[0]", "JMP 10", "JMP 18", "JMP 14", "REST &FPP", "HALT", "LDD &A, #1",
      "STD &A, [10]", "LDD &A, #2", "STD &A, [11]", "LDD &A, [10]", "INC &FPP[0]", "TST &A, #-1", "BCC EQ, 10",
      "REST &FPP"}},
    {"foreach", "", "FOREACH v IN @LINES[t] DO x := v",
     {"PUSH &LNK", "PUSH [2]", "SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, [11]", "LIST 7", "STD &A, [2]",
      "BCC FRP, 18", "JMP 24", "JMP 10", "REST &FPP", "LIST 11, [9]", "POP [2]", "POP &LNK", "HALT",
      "LIST 10, [9]", "STD &A, [10]", "INC &FPP[0]", "LDD &A, [10]", "STD &A, [12]", "JMP 10", "REST &FPP",
      "LIST 11, [9]", "POP [2]", "POP &LNK"}},
    {"foreach split default text", "", "FOREACH v IN @SPLIT[','] DO BREAK",
     {"PUSH &LNK", "PUSH [2]", "SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, ','", "PUSH &A", "LDD &B, [0]",
      "POP &A", "LIST 3", "STD &A, [2]", "BCC FRP, 21", "JMP 26", "JMP 13", "REST &FPP", "LIST 11, [12]",
      "POP [2]", "POP &LNK", "HALT", "LIST 10, [12]", "STD &A, [10]", "INC &FPP[0]", "JMP 14", "JMP 13",
      "REST &FPP", "LIST 11, [12]", "POP [2]", "POP &LNK"}},
    {"foreach index links with base", "", "FOREACH v IN @INDEXLINK[t, w, u] DO ;",
     {"PUSH &LNK", "PUSH [2]", "SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, [11]", "PUSH &A", "LDD &A, [13]",
      "LDD &B, &A", "POP &A", "LIST 1, [12]", "STD &A, [2]", "BCC FRP, 22", "JMP 26", "JMP 14", "REST &FPP",
      "LIST 11, [13]", "POP [2]", "POP &LNK", "HALT", "LIST 10, [13]", "STD &A, [10]", "INC &FPP[0]", "JMP 14",
      "REST &FPP", "LIST 11, [13]", "POP [2]", "POP &LNK"}},
    {"foreach form items with a form prefix", "", "FOREACH v IN @FORMITEMS[frm::t] DO ;",
     {"PUSH &LNK", "PUSH [2]", "SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, [11]", "LDD &B, 'frm::'", "ADD &B, &A",
      "LDD &A, &B", "LDD &B, &@URL", "LIST 12", "STD &A, [2]", "BCC FRP, 22", "JMP 26", "JMP 14", "REST &FPP",
      "LIST 11, [13]", "POP [2]", "POP &LNK", "HALT", "LIST 10, [13]", "STD &A, [10]", "INC &FPP[0]", "JMP 14",
      "REST &FPP", "LIST 11, [13]", "POP [2]", "POP &LNK"}},
    {"foreach file list", "", "FOREACH f IN @FILELIST[a, b, c] DO ;",
     {"PUSH &LNK", "PUSH [2]", "SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, [11]", "PUSH &A", "LDD &A, [12]",
      "PUSH &A", "LDD &A, [13]", "LDD &IX, &A", "POP &B", "POP &A", "LIST 14", "STD &A, [2]", "BCC FRP, 25",
      "JMP 29", "JMP 17", "REST &FPP", "LIST 11, [16]", "POP [2]", "POP &LNK", "HALT", "LIST 10, [16]",
      "STD &A, [10]", "INC &FPP[0]", "JMP 17", "REST &FPP", "LIST 11, [16]", "POP [2]", "POP &LNK"}},
    {"case", "", "CASE x OF 1, 2: a := 1; 3..5: a := 2; 'ab*': a := 3; ELSE a := 4 END",
     {"LDD &A, [10]", "CMP &A, #1", "BCC EQ, 8", "CMP &A, #2", "BCC NE, 11", "LDD &A, #1", "STD &A, [11]",
      "JMP 29", "LDD &B, &A", "NOT &B", "NOT &B", "LDD &C, &B", "MAX &C, #3", "MIN &C, #5", "CMP &B, &C",
      "BCC NE, 22", "LDD &A, #2", "STD &A, [11]", "JMP 29", "FSTR 5, 'ab*'", "BCC NE, 27", "LDD &A, #3",
      "STD &A, [11]", "JMP 29", "LDD &A, #4", "STD &A, [11]"}},
    {"array element store", "VAR G[3];", "G[1] := 5; b := 2; G[2];",
     {"LDD &A, #1", "LEA &IX, &A[10]", "PUSH &IX", "LDD &A, #5", "POP &IX", "STD &A, &IX[0]", "LDD &A, #2",
      "STD &A, [13]", "LDD &A, #2", "LEA &IX, &A[10]", "PUSH &IX", "POP &IX", "STD &A, &IX[0]"}},
    {"agent and referer", "", "@HTTP_AGENT := 'x'; @HTTP_REFER;",
     {"LDD &A, 'x'", "STD &A, &@AGN", "LDD &A, &@REF"}},
    {"read into A, halt, exit", "", "x; HALT; EXIT", {"LDD &A, [10]", "HALT", "HALT"}},
    {"begin end and empty statements", "", "BEGIN ;; a := 1 END", {"LDD &A, #1", "STD &A, [10]"}},
    {"ifdef defined", "#DEFINE DEBUG", "#IFDEF DEBUG a := 1; #ELSE a := 2; #ENDIF", {"LDD &A, #1", "STD &A, [10]"}},
    {"ifdef undefined", "", "#IFDEF DEBUG a := 1; #ELSE a := 2; #ENDIF", {"LDD &A, #2", "STD &A, [10]"}},
    {"ifndef", "", "#IFNDEF DEBUG a := 1 #ENDIF b := 2", {"LDD &A, #1", "STD &A, [10]", "LDD &A, #2",
                                                         "STD &A, [11]"}},
};

class StatementGolden : public ::testing::TestWithParam<StmtCase> {};

// Compares exact listings, so any change in the emitted code shows here. In the "if else" row, a
// zero condition takes BCC EQ, 9 to the ELSE part at address 9, while the THEN part ends with JMP
// 11, the address of the final HALT that the listing leaves out.
TEST_P(StatementGolden, CompilesToListing)
{
    // The range 3..5 in the "case" row is tested by clamping a copy of the value to 3 and 5 and
    // comparing it with the value: 7 becomes 5, differs, and BCC NE goes on to the next label.
    const StmtCase& c = GetParam();
    auto r = CompileBody(c.body, c.decls);
    // Stops here on a failed compile, whose message says more than a listing that does not match.
    ASSERT_TRUE(r->ok) << r->Message();
    // Loops carry a small jump table: BREAK goes to its first entry C, NEXT to C + 1 and EXIT to C
    // + 2. In the "while" rows C is 8, so BREAK is JMP 8 and NEXT is JMP 9, and a false condition
    // simply falls through into the BREAK entry. FOREACH pushes &LNK and slot [2] beforehand, so
    // its EXIT entry must pop them just as the normal end does.
    EXPECT_EQ(r->Body(), c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatementGolden, ::testing::ValuesIn(kStatementCases), [](const auto& info) {
    std::string n = info.param.name;
    // GoogleTest accepts only ASCII letters, digits and underscores in these names and rejects
    // duplicates: "if else" becomes "if_else", and a second row named "if-else" would clash with
    // it.
    for (char& ch : n)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
            ch = '_';
    return n;
});

// The table of the loop starts at address 9, so EXIT is the JMP 11 at address 15. From 11 on the
// code drops the loop frame, loads the result from &CPP[0], drops the routine's frame and returns.
// Without the REST &FPP the loop frame would be left behind.
TEST(Statement, ExitInsideALoopOfAFunctionPopsTheFrameAndReturns)
{
    auto r = CompileText("SCRIPT t; FUNCTION f; { WHILE 1 DO EXIT; } { }.");
    ASSERT_TRUE(r->ok) << r->Message();
    const std::vector<std::string> expected = {
        "SAVE &CPP, #1", "SAVE &FPP, #1", "CLR &FPP[0]", "LDD &A, #1", "TST &A, #-1", "BCC NE, 15", "JMP 18",
        "JMP 16", "REST &FPP", "LDD &A, &CPP[0]", "REST &CPP", "RET", "JMP 11", "INC &FPP[0]", "JMP 6",
        "REST &FPP", "LDD &A, &CPP[0]", "REST &CPP", "RET",
    };
    // The end of the range is exclusive: addresses 3 to 21 make up the whole function, 19
    // instructions.
    EXPECT_EQ(r->Listing(3, 22), expected);
}

// A procedure has no result to load, so EXIT is just REST &CPP and RET. The pair appears twice
// because the routine's regular end is emitted after the EXIT as well.
TEST(Statement, ExitInAProcedureReturns)
{
    auto r = CompileText("SCRIPT t; PROCEDURE p; { EXIT } { p; }.");
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->Listing(3, 8), (std::vector<std::string>{"SAVE &CPP, #1", "REST &CPP", "RET", "REST &CPP", "RET"}));
}

TEST(Statement, NestedLoopExitLeavesThroughTheOuterTable)
{
    auto r = CompileBody("WHILE a DO REPEAT EXIT UNTIL b");
    ASSERT_TRUE(r->ok) << r->Message();
    // The inner loop's EXIT entry pops its frame and jumps to the outer's C + 2.
    const auto body = r->Body();
    // Guards the fixed indexes below, the highest of which is 16.
    ASSERT_GT(body.size(), 16u);
    // Indexes count from the entry address, so body[9] is address 12, the target to which the
    // outer loop's condition jumps.
    EXPECT_EQ(body[9], "SAVE &FPP, #1");
    EXPECT_EQ(body[14], "REST &FPP");
    EXPECT_EQ(body[15], "JMP 10"); // outer C = 8, its EXIT entry at 10
    EXPECT_EQ(body[16], "JMP 17"); // the EXIT statement: inner C = 15, entry at 17
}

// The third argument after the source's folder, a run state of 1, turns the breaks on; with the
// default 0 the other listings have none. Lines count from 0, so a := 1 on the second line gets
// BRK #1.
TEST(Statement, StepModePlacesABreakBeforeEveryStatement)
{
    auto r = compiletest::CompileText("SCRIPT t;\r\n{ a := 1;\r\nb := 2 }.", {}, 1);
    ASSERT_TRUE(r->ok) << r->Message();
    // The last BRK #2 belongs to no statement: it stands after the second one, directly before the
    // final HALT.
    const std::vector<std::string> expected = {"BRK #1", "LDD &A, #1", "STD &A, [10]", "BRK #2", "LDD &A, #2",
                                               "STD &A, [11]", "BRK #2"};
    EXPECT_EQ(r->Body(), expected);
}

TEST(Statement, InstructionsCarryTheLineOfTheirStatement)
{
    auto r = CompileText("SCRIPT t;\r\n{ a := 1;\r\n\r\nb := 2\r\n}.");
    ASSERT_TRUE(r->ok);
    // The body occupies addresses 3 to 6, two instructions for each assignment, so the STDs are at
    // 4 and 6.
    EXPECT_EQ(r->code.At(4).Line, 1); // STD of a
    EXPECT_EQ(r->code.At(6).Line, 3); // STD of b
}

// An undeclared name becomes a global even when first seen inside a routine: q takes slot 10
// rather than a place in the frame of p, and x in the main body gets the next slot, 11.
TEST(Statement, UnknownNameAssignedInAProcedureIsItsOwnGlobalSlot)
{
    auto r = CompileText("SCRIPT t; PROCEDURE p; { q := 1 } { x := 2 }.");
    ASSERT_TRUE(r->ok);
    // Starts at 4 to pass over the SAVE &CPP at address 3 that opens the procedure.
    EXPECT_EQ(r->Listing(4, 6), (std::vector<std::string>{"LDD &A, #1", "STD &A, [10]"}));
    EXPECT_EQ(r->Body(), (std::vector<std::string>{"LDD &A, #2", "STD &A, [11]"}));
}

// One faulty script, put together by CompileBody like the golden rows, and the exact message it
// must stop with, given in UTF-8.
struct ErrorCase {
    const char* decls;
    const char* body;
    const char* message;
};

// The body stands on line 2.
const ErrorCase kStatementErrors[] = {
    {"", "IF a b := 1", "不正な条件式"},
    {"", "CASE a 1: b := 1 END", "OF が必要です"},
    {"", "CASE a OF 1: b := 1 }", "定数ではありません"},
    {"", "CASE a OF : b := 1 END", "定数ではありません"},
    {"", "CASE a OF 1..: b := 1 END", "数字が必要です"},
    {"", "CASE a OF 1: b := 1; ELSE b := 2 }", "END が必要です"},
    {"", "FOR 1 := 1 TO 2 DO ;", "変数が必要です"},
    {"", "FOR i = 1 TO 2 DO ;", ":= が必要です"},
    {"", "FOR i := 1 UPTO 2 DO ;", "TO または DOWNTO が必要です"},
    {"", "FOR i := 1 TO 2 x := 1", "DO が必要です"},
    {"", "WHILE a x := 1", "DO が必要です"},
    {"", "REPEAT a := 1 }", "UNTIL <式> が必要です"},
    {"", "REPEAT a := 1 END", "UNTIL <式> が必要です"},
    {"", "#IFNDEF X REPEAT a := 1 #ENDIF", "UNTIL <式> が必要です"},
    {"", "FOREACH 1 IN @LINES[t] DO ;", "変数が必要です"},
    {"", "FOREACH v @LINES[t] DO ;", "IN が必要です"},
    {"", "FOREACH v IN LINES[t] DO ;", "リスト関数が正しくありません"},
    {"", "FOREACH v IN GET[t] DO ;", "リスト関数が正しくありません"},
    {"", "FOREACH v IN @LINES(t) DO ;", "[ が必要です"},
    {"", "FOREACH v IN @LINES[t) DO ;", "] が必要です"},
    {"", "FOREACH v IN @LINES[t] x := 1", "DO が必要です"},
    {"", "FOREACH v IN @WRAPSTR[a] DO ;", "引数が足りません"},
    {"", "FOREACH v IN @FILELIST[a] DO ;", "パラメータエラー"},
    {"", "BREAK", "ループ外です"},
    {"PROCEDURE p; { NEXT }", "", "ループ外です"},
    {"", "x y", "不正な位置に変数 x があります"},
    {"", "true := 1", "変数以外には代入できません"},
    {"", "result := 1", "関数以外では使用不可"},
    {"", "THEN", "文法エラー"},
    {"", "IF c THEN a := 1; ELSE b := 2", "文法エラー"},
    {"", "zz[1] := 2", "zz 未定義配列は使えません"},
    {"VAR G[2];", "G[1 := 2", "閉じ括弧 ]"},
    {"VAR G[2];", "G[1] + 2", "不正な位置に変数 G があります"},
    {"CONST C[1] = (1);", "C[0] := 2", "変数以外には代入できません"},
    {"", "#IFDEF 1 #ENDIF", "ラベル名が必要です"},
    {"VAR V;", "#IFDEF V #ENDIF", "V はラベル名ではありません！"},
    {"", "@HTTP_AGENT + 1", "@HTTP_AGENT の呼出しエラー"},
};

// Each row must stop the compile with exactly one message, so the fault in a row has to be the
// first one the compiler meets.
TEST(Statement, ErrorsWithTheirLines)
{
    for (const auto& c : kStatementErrors) {
        auto r = CompileBody(c.body, c.decls);
        EXPECT_TRUE(r->raised) << c.body;
        EXPECT_EQ(r->Message(), c.message) << c.body;
        EXPECT_EQ(r->ErrorLine(), c.decls[0] && !c.body[0] ? 1 : 2) << c.body;
    }
}

// An unclosed block and an unclosed #IFDEF section end in the same message, so neither may run
// past the end of the text unnoticed.
TEST(Statement, BlockOrSectionRunningToTheEndIsAMismatch)
{
    auto block = CompileText("SCRIPT t;\r\n{ a := 1");
    EXPECT_TRUE(block->raised);
    EXPECT_EQ(block->Message(), "ブロック終端不一致");

    // X is defined so that the section is compiled rather than skipped, and the text ends while
    // both the section and the block are open.
    auto r = CompileText("SCRIPT t;\r\n#DEFINE X\r\n{ #IFDEF X a := 1");
    EXPECT_TRUE(r->raised);
    EXPECT_EQ(r->Message(), "ブロック終端不一致");
}

} // namespace
