// Expression compiler: golden code sequences, operands, calls and their errors.
#include "CompileHelper.h"

#include <gtest/gtest.h>

using compiletest::CompileBody;
using compiletest::CompileText;

namespace {

// One row of the parameterised test: a label, the source in two parts and the listing. Jump
// targets in a listing are absolute addresses. Three fixed records (BRK, NOP, HALT) come first, so
// a body without routines starts at 3: in the ternary row, BCC EQ, 8 leads to the sixth
// instruction, LDD &A, #20.
struct GoldenCase {
    // Becomes part of the test name, so it must still differ from the other labels once its
    // punctuation has been replaced by underscores.
    const char* name;
    const char* decls;
    const char* body;
    std::vector<std::string> code; // from the entry address to the final HALT
};

// Globals start at slot 10, in the order the names first appear.
const GoldenCase kExpressionCases[] = {
    {"precedence", "", "x := 1 + 2 * 3",
     {"LDD &A, #1", "PUSH &A", "LDD &A, #2", "MUL &A, #3", "LDD &B, &A", "POP &A", "ADD &A, &B", "STD &A, [10]"}},
    {"left associative", "", "x := a - b - c", {"LDD &A, [11]", "SUB &A, [12]", "SUB &A, [13]", "STD &A, [10]"}},
    {"parentheses group right", "", "x := a - (b - c)",
     {"LDD &A, [11]", "PUSH &A", "LDD &A, [12]", "SUB &A, [13]", "LDD &B, &A", "POP &A", "SUB &A, &B",
      "STD &A, [10]"}},
    {"comparison chain", "", "x := a = b = c",
     {"LDD &A, [11]", "CMP &A, [12]", "LDZ EQ, &A", "CMP &A, [13]", "LDZ EQ, &A", "STD &A, [10]"}},
    {"comparisons", "", "x := (a <> 1) AND (a != 2) OR (a >= 3) XOR (a <= 4)",
     {"LDD &A, [11]", "CMP &A, #1", "LDZ NE, &A", "PUSH &A", "LDD &A, [11]", "CMP &A, #2", "LDZ NE, &A",
      "LDD &B, &A", "POP &A", "AND &A, &B", "PUSH &A", "LDD &A, [11]", "CMP &A, #3", "LDZ GE, &A", "LDD &B, &A",
      "POP &A", "OR &A, &B", "PUSH &A", "LDD &A, [11]", "CMP &A, #4", "LDZ LE, &A", "LDD &B, &A", "POP &A",
      "XOR &A, &B", "STD &A, [10]"}},
    {"greater and less", "", "x := a > b; y := a < 0",
     {"LDD &A, [11]", "CMP &A, [12]", "LDZ GT, &A", "STD &A, [10]", "LDD &A, [11]", "CMP &A, #0", "LDZ LT, &A",
      "STD &A, [13]"}},
    {"shifts", "", "x := y SHR 2; x := y >> 2; x := y SHL 2; x := y << 2",
     {"LDD &A, [11]", "SHR &A, #2", "STD &A, [10]", "LDD &A, [11]", "SHR &A, #2", "STD &A, [10]", "LDD &A, [11]",
      "SHL &A, #2", "STD &A, [10]", "LDD &A, [11]", "SHL &A, #2", "STD &A, [10]"}},
    {"multiplicative", "", "x := a / 2 DIV 3 MOD 4",
     {"LDD &A, [11]", "DIV &A, #2", "DIV &A, #3", "MOD &A, #4", "STD &A, [10]"}},
    {"unary", "", "x := -a; x := NOT a",
     {"LDD &A, [11]", "NEG &A", "STD &A, [10]", "LDD &A, [11]", "NOT &A", "STD &A, [10]"}},
    {"IN list, truth -1", "", "x := y IN [1, 3..5, 'a*']",
     {"LDD &A, [11]", "CMP &A, #1", "BCC EQ, 18", "LDD &B, &A", "NOT &B", "NOT &B", "LDD &C, &B", "MAX &C, #3",
      "MIN &C, #5", "CMP &B, &C", "BCC EQ, 18", "FSTR 5, 'a*'", "BCC EQ, 18", "CLR &A", "JMP 19", "LDD &A, #-1",
      "STD &A, [10]"}},
    {"ternary", "", "x := c ? 10 : 20",
     {"LDD &A, [11]", "TST &A, #-1", "BCC EQ, 8", "LDD &A, #10", "JMP 9", "LDD &A, #20", "STD &A, [10]"}},
    {"IF as ternary", "", "x := c IF 'a' : \"b\"",
     {"LDD &A, [11]", "TST &A, #-1", "BCC EQ, 8", "LDD &A, 'a'", "JMP 9", "LDD &A, \"b\"", "STD &A, [10]"}},
    {"hexadecimal", "", "x := 0x1F + 0xFFFFFFFF", {"LDD &A, #31", "ADD &A, #-1", "STD &A, [10]"}},
    {"constants", "CONST K = 7; S = 'txt';", "x := K + S + true + false + @c_dateseconds",
     {"LDD &A, #7", "ADD &A, 'txt'", "ADD &A, #-1", "ADD &A, #0", "ADD &A, #86400", "STD &A, [10]"}},
    {"system variables", "", "x := $_ + $@ + $.", {"LDD &A, [0]", "ADD &A, [1]", "ADD &A, [9]", "STD &A, [10]"}},
    {"array elements", "CONST C[2] = (1, 2); VAR G[3];", "x := C[1] + G[a] + $[2]",
     {"LDD &A, #1", "LDC &A, &A[0]", "PUSH &A", "LDD &A, [14]", "LDD &A, &A[10]", "LDD &B, &A", "POP &A",
      "ADD &A, &B", "PUSH &A", "LDD &A, #2", "ADD &A, &BPP", "LDD &A, &A[0]", "LDD &B, &A", "POP &A", "ADD &A, &B",
      "STD &A, [13]"}},
    {"capture group", "", "x := $(1)", {"LDD &A, #1", "LDX &A, #0", "STD &A, [10]"}},
    {"generic built-in", "", "FMTSTR('%d', 5)", {"PUSH '%d'", "PUSH #5", "PUSH #2", "BLT 57", "SUB &SPP, #3"}},
    {"empty factor", "", "x := ", {"CLR &A", "STD &A, [10]"}},
};

// Holds nothing of its own; it only ties the GoldenCase parameter to the test, so each row runs
// and fails as a separate test.
class ExpressionGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ExpressionGolden, CompilesToListing)
{
    const GoldenCase& c = GetParam();
    auto r = CompileBody(c.body, c.decls);
    // Stops here with the compiler's message if the source was refused, as a listing comparison
    // would then say nothing useful.
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->Body(), c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpressionGolden, ::testing::ValuesIn(kExpressionCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name. "IN list, truth -1" becomes "IN_list__truth__1".
                             // The label is copied first because the row itself is constant.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
                                     ch = '_';
                             return n;
                         });

TEST(Expression, WorkedExampleWithFunctionTwice)
{
    // A full listing, with the fixed records at 0 to 2, the function at 3 to 9 and the main block
    // from 10. The caller saves BPP, pushes the argument 3 and the count 1, and sets BPP to SPP -
    // 2, so that &BPP[0] is the argument. After the call it drops those two entries and restores
    // BPP. The result comes back in A.
    auto r = CompileText("SCRIPT demo; VAR n; FUNCTION twice(x): INTEGER; { result := x * 2; } "
                         "{ n := twice(3); }.");
    ASSERT_TRUE(r->ok);
    const std::vector<std::string> expected = {
        "BRK #0",        "NOP",           "HALT",          "SAVE &CPP, #1", "LDD &A, &BPP[0]",
        "MUL &A, #2",    "STD &A, &CPP[0]", "LDD &A, &CPP[0]", "REST &CPP",     "RET",
        "PUSH &BPP",     "PUSH #3",       "PUSH #1",       "LDD &BPP, &SPP", "SUB &BPP, #2",
        "CALL 3",        "SUB &SPP, #2",  "POP &BPP",      "STD &A, [10]",  "HALT",
    };
    EXPECT_EQ(r->Listing(), expected);
    // Names are kept in upper case, so the lookup uses TWICE although the script writes twice.
    const TSymRec* twice = r->syms.Find("TWICE");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->Address, 3);
    // Address 3 plus size 7 gives 10, which is the entry address checked below.
    EXPECT_EQ(twice->Size, 7);
    EXPECT_EQ(twice->Type, TSymType::Int);
    EXPECT_EQ(r->syms.Root()->Size, 19);
    EXPECT_EQ(r->unit.EntryAddress, 10);
    // The size counts the ten system slots 0 to 9 as well as n in slot 10.
    EXPECT_EQ(r->unit.GlobalSize, 11);
    EXPECT_EQ(r->syms.GetScriptName(), "DEMO");
}

TEST(Expression, UnknownNameBecomesStringVariableOfTheScope)
{
    auto r = CompileText("SCRIPT t; PROCEDURE p; { y := zz; } { p; }.");
    ASSERT_TRUE(r->ok);
    // The implicit variable belongs to P, so the scope has to be switched there before the lookup.
    // Back at the root the same name must not be found, or one procedure's undeclared names would
    // leak into the rest of the script.
    r->syms.SetCurrentScope(r->syms.Find("P"));
    const TSymRec* zz = r->syms.Find("ZZ");
    ASSERT_NE(zz, nullptr);
    EXPECT_EQ(zz->Kind, TSymKind::Var);
    EXPECT_EQ(zz->Type, TSymType::Str);
    EXPECT_EQ(zz->Parent, r->syms.Find("P"));
    r->syms.SetCurrentScope(r->syms.Root());
    EXPECT_EQ(r->syms.Find("ZZ"), nullptr);
}

TEST(Expression, OperandsOfArgumentsLocalsAndLoopCount)
{
    // Arguments are addressed from BPP, counting from 0, so $1 and b are the same operand &BPP[1].
    // Slot 0 from CPP is the function result, which puts the local l in &CPP[1] and makes SAVE
    // reserve 2. $# and $% are read through CPP and FPP.
    auto r = CompileText("SCRIPT t; FUNCTION f(a, b); VAR l; { l := $1 + $# + $% + b + l; result := a; } "
                         "{ x := f(1, 2); }.");
    ASSERT_TRUE(r->ok) << r->Message();
    const std::vector<std::string> expected = {
        "SAVE &CPP, #2", "LDD &A, &BPP[1]", "ADD &A, &CPP[-3]", "ADD &A, &FPP[0]", "ADD &A, &BPP[1]",
        "ADD &A, &CPP[1]", "STD &A, &CPP[1]", "LDD &A, &BPP[0]", "STD &A, &CPP[0]", "LDD &A, &CPP[0]",
        "REST &CPP", "RET",
    };
    // Starts at 3, past the fixed records. The end is exclusive: 15 - 3 gives the twelve expected
    // entries.
    EXPECT_EQ(r->Listing(3, 15), expected);
}

TEST(Expression, WholeArrayArgumentPushesEveryElement)
{
    // Elements of the constant array are pushed as immediate values, while those of the variable
    // array are read through IX, loaded with the first slot of G, 10. The count pushed is that of
    // the elements, 4, not of the two names, so five entries are removed after the call.
    auto r = CompileText("SCRIPT t; CONST C[2] = (5, 'a'); VAR G[2]; PROCEDURE p(...); { } "
                         "{ p(C, G); }.");
    ASSERT_TRUE(r->ok) << r->Message();
    const std::vector<std::string> expected = {
        "PUSH &BPP", "PUSH #5", "PUSH 'a'", "LDD &IX, #10", "PUSH &IX[0]", "PUSH &IX[1]", "PUSH #4",
        "LDD &BPP, &SPP", "SUB &BPP, #5", "CALL 3", "SUB &SPP, #5", "POP &BPP",
    };
    EXPECT_EQ(r->Body(), expected);
}

TEST(Expression, BareCallAtStatementEnd)
{
    // A call without parentheses still pushes its count, 0, and therefore removes one entry. No
    // store follows, as the statement does not use the result.
    auto r = CompileText("SCRIPT t; FUNCTION f; { result := 1; } { f; }.");
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->Body(), (std::vector<std::string>{"PUSH &BPP", "PUSH #0", "LDD &BPP, &SPP", "SUB &BPP, #1",
                                                    "CALL 3", "SUB &SPP, #1", "POP &BPP"}));
}

// A whole script that must be refused, so the lines can be counted directly in the source text.
struct ErrorCase {
    const char* source;
    const char* message;
    // Counted from 0, the SCRIPT line being 0: an error in the line right after it is reported as
    // 1.
    int line;
};

// Lines are 0-based after the header.
const ErrorCase kExpressionErrors[] = {
    {"SCRIPT t;\r\n{ x := (1 + 2;\r\n}.", "閉じ括弧 );", 1},
    {"SCRIPT t;\r\nVAR a[2];\r\n{ x := a[1;\r\n}.", "閉じ括弧 ];", 2},
    {"SCRIPT t;\r\n{ x := zz[1] }.", "zz 未定義配列は使えません", 1},
    {"SCRIPT t;\r\n{ x := c ? 1 2 }.", ": が必要です", 1},
    {"SCRIPT t;\r\n{ x := y IN 1 }.", "[ が必要です", 1},
    {"SCRIPT t;\r\n{ x := y IN [1, \"s\"] }.", "] が必要です", 1},
    {"SCRIPT t;\r\n{ x := y IN [1..] }.", "数字が必要です", 1},
    {"SCRIPT t;\r\nPROCEDURE p;\r\n{ x := result; }\r\n{ }.", "関数以外では使用不可", 2},
    {"SCRIPT t;\r\nVAR a[3];\r\n{ x := a + 1 }.", "引数以外は使用不可", 2},
    {"SCRIPT t;\r\nVAR a[3];\r\n{ x := LENGTH(a + 1) }.", "引数以外は使用不可", 2},
    {"SCRIPT t;\r\nPROCEDURE p; { }\r\n{ x := p(1); }.", "未定義関数:p", 2},
    {"SCRIPT t;\r\n{ x := nope(1); }.", "未定義関数:nope", 1},
    {"SCRIPT t;\r\nFUNCTION Fx; { }\r\n{ Fx + 1; }.", "Fx の呼出しエラー", 2},
    {"SCRIPT t;\r\n{ x := @VERSION + 1; }.", "@VERSION の呼出しエラー", 1},
    {"SCRIPT t;\r\n{ x := LENGTH('a' ; }.", "閉じ括弧 )", 1},
    {"SCRIPT t;\r\n\r\n{ x := 99999999999; }.", "'99999999999' は整数ではありません", 2},
    {"SCRIPT t;\r\n{ x := 0x123456789; }.", "'$123456789' は整数ではありません", 1},
};

TEST(Expression, ErrorsWithTheirLines)
{
    for (const auto& c : kExpressionErrors) {
        auto r = CompileText(c.source);
        EXPECT_TRUE(r->raised) << c.source;
        // ASSERT, because the error object is dereferenced below for the script name.
        ASSERT_TRUE(r->error) << c.source;
        EXPECT_EQ(r->Message(), c.message) << c.source;
        EXPECT_EQ(r->ErrorLine(), c.line) << c.source;
        // The script name is reported in upper case although the sources write t.
        EXPECT_EQ(r->error->ScriptName, "T") << c.source;
        // The error travels only as an exception here; nothing may be shown to the user as well.
        EXPECT_TRUE(r->shown.empty()) << c.source;
    }
}

TEST(Expression, ProcedureCallAsStatementCompiles)
{
    // The refusal has to come from the second call, p 1 without parentheses. Compiling the first
    // call alone afterwards proves that p(1) is not what was turned down.
    auto r = CompileText("SCRIPT t; PROCEDURE p(a); { } { p(1); p 1; }.");
    EXPECT_TRUE(r->raised);
    auto ok = CompileText("SCRIPT t; PROCEDURE p(a); { } { p(1); }.");
    EXPECT_TRUE(ok->ok);
}

} // namespace
