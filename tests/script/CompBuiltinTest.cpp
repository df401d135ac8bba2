// Built-in calls: the code of each family, argument prefixes and refusals.
#include "CompileHelper.h"

#include <gtest/gtest.h>

using compiletest::CompileBody;

namespace {

// One source fragment and the exact listing it must compile to. In the listings #n is a constant,
// &R a register and [n] a variable slot. Slots 0 to 9 belong to the system variables, which is why
// the first name of a body lands in 10.
struct BuiltinCase {
    const char* decls;
    const char* body;
    // Order matters, because later arguments overwrite A while earlier ones wait on the stack. In
    // SUBSTR(s, 2, 3) s and 2 are pushed and 3 goes to IX; the pops then put 2 in A and s in B,
    // and SWAP leaves A = s, B = 2, IX = 3. Calls through BLT push the argument count last and
    // afterwards remove one entry more than that count: FMTSTR with two arguments ends in SUB
    // &SPP, #3.
    std::vector<std::string> code;
};

// Globals start at slot 10, in the order the names first appear.
const BuiltinCase kBuiltinCases[] = {
    {"", "MESSAGE('a')", {"LDD &A, 'a'", "WIN 0"}},
    {"", "EXITMESSAGE('a')", {"LDD &A, 'a'", "WIN 0, [1]"}},
    {"", "x := @SYSDATE", {"LDX &A, [0]", "STD &A, [10]"}},
    {"", "x := @SCRIPTNAME + @LIBFOLDER", {"LDX &A, [10]", "PUSH &A", "LDX &A, [5]", "LDD &B, &A", "POP &A",
                                           "ADD &A, &B", "STD &A, [10]"}},
    {"", "x := @VERSION;", {"LDX &A, [12]", "STD &A, [10]"}},
    {"", "x := @APPVERSION()", {"LDX &A, [11]", "STD &A, [10]"}},
    {"", "x := @HTTP_AGENT", {"LDD &A, &@AGN", "STD &A, [10]"}},
    {"", "x := @LOGCOUNT", {"DCTL 5, &A", "STD &A, [10]"}},
    // The record requests hand the host the argument in A, not the slot 0 text.
    {"", "LOGDEL(k)", {"LDD &A, [10]", "DCTL 3, &A"}},
    {"", "LOGSORT(3, 1)", {"LDD &A, #3", "PUSH &A", "LDD &A, #1", "LDD &B, &A", "POP &A", "DCTL 6, &A"}},
    {"", "x := LENGTH('abc', 'x')", {"LDD &A, 'abc'", "FSTR 11", "STD &A, [10]"}},
    {"", "x := TRIM()", {"CLR &A", "FSTR 15", "STD &A, [10]"}},
    {"", "TABLESTRIP(3)", {"LDD &A, #3", "LDD &SMR, &A"}},
    {"", "x := LOADF('f')", {"LDD &A, 'f'", "LDF &A", "STD &A, [10]"}},
    {"", "DELETEFILE('f')", {"LDD &A, 'f'", "XBLT 18"}},
    {"", "COMMANDEXEC('c', 'p')", {"LDD &A, 'c'", "PUSH &A", "LDD &A, 'p'", "LDD &B, &A", "POP &A", "XBLT 24"}},
    {"", "x := GET(u)", {"LDD &A, [11]", "CLR &B", "HTTP 0", "STD &A, [10]"}},
    {"", "x := SUBSTR(s, 2, 3)",
     {"PUSH [11]", "LDD &A, #2", "PUSH &A", "LDD &A, #3", "LDD &IX, &A", "POP &A", "POP &B", "SWAP &A, &B", "FSTR 1",
      "STD &A, [10]"}},
    {"", "SAVEF('f', t)", {"PUSH 'f'", "LDD &A, [10]", "CLR &IX", "POP &B", "SWAP &A, &B", "STF &A, &B"}},
    {"", "x := REPLACE(s, 'a', 'b')",
     {"PUSH [11]", "PUSH 'a'", "LDD &A, 'b'", "LDD &B, &A", "LDD &IX, #0", "POP &A", "FSTR 3, -&SPP[0]",
      "STD &A, [10]"}},
    {"", "x := WRAPSTR(s, 'a', 'b', 1)",
     {"PUSH [11]", "PUSH 'a'", "LDD &A, 'b'", "PUSH &A", "LDD &A, #1", "LDD &IX, &A", "POP &B", "POP &A",
      "FSTR 8, -&SPP[0]", "STD &A, [10]"}},
    {"", "x := OPENDIALOG('t', 'f')",
     {"LDD &A, 't'", "PUSH &A", "LDD &A, 'f'", "PUSH &A", "CLR &IX", "CLR &C", "POP &B", "POP &A", "WIN 3",
      "STD &A, [10]"}},
    {"", "x := INC(y)", {"INC [11]", "LDD &A, [11]", "STD &A, [10]"}},
    {"", "SWAP(a, b)", {"LDD &A, [10]", "SWAP &A, [11]", "STD &A, [10]"}},
    {"", "STRIP(a, $_)", {"FSTR 0, [10]", "FSTR 0"}}, // [0] shows as nothing
    {"", "x := MAX(a, 3, b)", {"LDD &A, [11]", "MAX &A, #3", "MAX &A, [12]", "STD &A, [10]"}},
    {"", "INIT('', a, b)", {"LDD &A, ''", "STD &A, [10]", "STD &A, [11]"}},
    {"", "x := CATSTR(',', a, b)",
     {"LDD &A, ','", "LDD &B, &A", "CLRS &A", "PUSH &B", "LDD &A, [11]", "POP &B", "PUSH &A", "PUSH &B",
      "LDD &A, [12]", "POP &B", "SWAP &A, &SPP[-1]", "ADD &A, &B", "ADD &A, -&SPP[0]", "STD &A, [10]"}},
    {"", "x := SPLIT(',', t, a, b)",
     {"LDD &A, ','", "PUSH &A", "LDD &A, [11]", "POP &B", "FSTR 24", "STD &C, [12]", "STD &A, [13]",
      "STD &A, [10]"}},
    {"", "SEPARATE(t, 9: a, b, ^K: c)",
     {"LDD &A, [10]", "CLR &IX", "FSTR 23, #0", "STD &B, [11]", "FSTR 23, #4", "STD &B, [12]", "FSTR 23, #11",
      "STD &B, [13]", "LDD &A, &IX"}},
    {"", "x := RMCSV(t, 1)", {"LDD &A, [11]", "PUSH &A", "LDD &A, #1", "LDD &B, &A", "POP &A", "XBLT 14",
                              "STD &A, [10]"}},
    {"", "x := EXTRACTCSV(t, a, , b)",
     {"LDD &A, [11]", "PUSH @[12]", "PUSH #-1", "PUSH @[13]", "PUSH #3", "BLT 111", "SUB &SPP, #4",
      "STD &A, [10]"}},
    {"CONST NAME = 1;", "PUTLOG(1, 3: 'x', NAME: y)",
     {"DCTL 2", "LDD &A, 'x'", "DSET 3, &A", "LDD &A, [10]", "DSET 1, &A", "LDD &A, #1", "DCTL 1, &A"}},
    {"", "GETLOG(1, 3: v)", {"LDD &A, #1", "DCTL 0, &A", "DGET 3, [10]"}},
    {"", "x := INPUT('c', 'p', v)",
     {"LDD &A, 'c'", "PUSH &A", "LDD &A, 'p'", "LDD &B, &A", "POP &A", "WIN 2, [11]", "STD &A, [10]"}},
    {"", "x := PAGECLIP('<a', '</a>', v)",
     {"LDD &A, '<a'", "PUSH &A", "LDD &A, '</a>'", "LDD &B, &A", "POP &A", "LDD &IX, #1", "FSTR 8, [11]",
      "STD &A, [11]", "STD &A, [10]"}},
    {"", "x := READLINK(t)", {"PUSH [11]", "LDD &A, [0]", "LDD &B, &A", "CLR &IX", "POP &A", "HTTP 3",
                              "STD &A, [10]"}},
    {"", "x := READLINK(t, p, u, 2)",
     {"PUSH [11]", "LDD &A, [12]", "PUSH &A", "LDD &A, [13]", "LDD &@URL, &A", "LDD &A, #2", "LDD &IX, &A",
      "POP &B", "POP &A", "HTTP 3", "STD &A, [10]"}},
    {"", "x := IMGSRC(t, v)", {"PUSH [11]", "LDD &B, &@URL", "POP &A", "XBLT 6, [12]", "STD &A, [10]"}},
    {"", "x := SUBMIT(frm::act, p, t, u)",
     {"LDD &A, [11]", "LDD &B, 'frm::'", "ADD &B, &A", "PUSH &B", "PUSH [12]", "LDD &A, [13]", "PUSH &A",
      "LDD &A, [14]", "LDD &@URL, &A", "POP &A", "POP &B", "SWAP &A, &SPP[-1]", "SWAP &A, &B", "HTTP 1, -&SPP[0]",
      "STD &A, [10]"}},
    {"", "x := SUBMIT(act, p)",
     {"LDD &A, [11]", "PUSH &A", "PUSH [12]", "LDD &A, [0]", "POP &B", "SWAP &A, &SPP[-1]", "SWAP &A, &B",
      "HTTP 1, -&SPP[0]", "STD &A, [10]"}},
    // The form request pops nothing: nothing was pushed for it.
    {"", "GETFORMPARAM(f, a, b, c)",
     {"LDD &A, [0]", "LDD &B, [10]", "HTTP 12", "STD &A, [11]", "STD &B, [12]", "STD &C, [13]"}},
    {"", "FMTSTR('%d', 5)", {"PUSH '%d'", "PUSH #5", "PUSH #2", "BLT 57", "SUB &SPP, #3"}},
};

TEST(Builtin, FamiliesCompileToTheirCode)
{
    for (const auto& c : kBuiltinCases) {
        // The body comes first and the declarations second, the reverse of the order in the
        // struct. Both are strings, so swapping them would still compile.
        auto r = CompileBody(c.body, c.decls);
        // ASSERT leaves the test at the first row that does not compile, so the rows after it are
        // not tried. A wrong listing below lets the loop go on.
        ASSERT_TRUE(r->ok) << c.body << ": " << r->Message();
        // Body() leaves out the closing HALT, so the expected lists end with the last instruction
        // of the fragment itself.
        EXPECT_EQ(r->Body(), c.code) << c.body;
    }
}

TEST(Builtin, ClipWithTemplateAndIndex)
{
    // The template needs lines of its own, so the whole script is written out instead of using
    // CompileBody. Its field A is met before the main block and takes slot 10, which moves x and v
    // up by one.
    auto r = compiletest::CompileText("SCRIPT t;\r\nROW[]:-\r\n<td>${A}</td>\r\n-::\r\n{ x := CLIP(ROW, v, 2) }.");
    ASSERT_TRUE(r->ok) << r->Message();
    // Slots: A 10 (the template field), x 11, v 12.
    const std::vector<std::string> expected = {
        "PUSH &LNK", "LDD &A, 'ROW'", "LDD &IX, #2", "LIST 0, [12]", "STD &A, [2]", "BCC FRZ, 10",
        "LIST 10, [7]", "LIST 11, [7]", "POP &LNK", "STD &A, [11]",
    };
    // The template is passed by its name as text in A, the index 2 in IX, and v is the operand
    // [12] of LIST 0. LNK is saved before the list operations and restored after them, and only
    // then is the result stored in x.
    EXPECT_EQ(r->Body(), expected);
}

// A fragment that must be refused, with the full message expected. The declarations are there for
// rows that need a constant of a certain type.
struct RefusalCase {
    const char* decls;
    const char* body;
    // Where a message quotes a function, it repeats the spelling of the script: Print and @clip
    // stay as typed, although names are matched without regard to case.
    const char* message;
};

// The rows go by kind of refusal: calls without a value used in an expression, @ functions used as
// statements, too few arguments, arguments of the wrong sort, and prefixes. CLIP appears twice for
// its index, because an expression such as a + 1 and a string constant are turned down with
// different messages.
const RefusalCase kBuiltinErrors[] = {
    {"", "x := MESSAGE('a')", "ここで MESSAGE は使えません"},
    {"", "x := Print(1)", "ここで Print は使えません"},
    {"", "@clip(x)", "ここで @clip は使えません"},
    {"", "@TOPICS(x)", "ここで @TOPICS は使えません"},
    {"", "@IMGSRC(x)", "ここで @IMGSRC は使えません"},
    {"", "@READLINK(x)", "ここで @READLINK は使えません"},
    {"", "@FILELIST(x, y)", "ここで @FILELIST は使えません"},
    {"", "x := SUBSTR(s, 2)", "パラメータエラー"},
    {"", "x := GET()", "パラメータエラー"},
    {"", "x := REPLACE(s, 'a')", "パラメータエラー"},
    {"", "x := SAVEDIALOG('t')", "パラメータエラー"},
    {"", "x := SPLIT(',')", "パラメータエラー"},
    {"", "x := INC(1)", "変数が必要です"},
    {"", "SWAP(a)", "変数が必要です"},
    {"", "x := MIN(a, b + 1)", "変数または定数が必要です"},
    {"", "x := CLIP(t, v, a + 1)", "変数または定数が必要です"},
    {"", "x := CLIP(t, v, 'q')", "定数が必要です"},
    {"", "GETFORMPARAM('f', a)", "フォーム名が必要です"},
    {"", "GETFORMPARAM(f, 'a')", "変数が必要です"},
    {"", "x := INPUT('c', 'p')", "引数が正しくありません！！"},
    {"", "PUTLOG(1, 'x')", "プレフィクスエラー"},
    {"", "PUTLOG(1, 3 'x')", "プレフィクス記号エラー"},
    {"", "PUTLOG(1, NOPE: 2)", "定数が必要です"},
    {"CONST S = 's';", "PUTLOG(1, S: 2)", "整数が必要です"},
    {"", "SUBMIT('a'::x, p)", "プレフィクスエラー"},
    {"", "SEPARATE(t, Q: a)", "型プレフィクスエラー"},
};

TEST(Builtin, RefusalsAndArgumentErrors)
{
    // EXPECT is used throughout, so one wrong row does not hide the others; the body is attached
    // to each failure to tell the rows apart.
    for (const auto& c : kBuiltinErrors) {
        auto r = CompileBody(c.body, c.decls);
        // `raised` is checked apart from the text, so a compile that merely ends without success
        // does not pass for a refusal.
        EXPECT_TRUE(r->raised) << c.body;
        EXPECT_EQ(r->Message(), c.message) << c.body;
        // The number is 2 for each row, with or without declarations, so CompileBody must keep the
        // body on the same line in both cases. Changing the text it wraps around the body moves
        // this number.
        EXPECT_EQ(r->ErrorLine(), 2) << c.body;
    }
}

} // namespace
