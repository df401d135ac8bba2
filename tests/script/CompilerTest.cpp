// Script files and declarations: header, templates, INCLUDE, CONST/VAR/#DEFINE,
// routines and their frames, line numbering, Shift-JIS sources.
#include "CompileHelper.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using compiletest::CompileSjis;
using compiletest::CompileText;
using platform::SJ;

namespace {

// Pins the third outcome besides success and error: ok is false, nothing is raised, and not even
// the instructions that open every script are emitted.
TEST(Compile, TextNotBeginningWithScriptCompilesToNothing)
{
    auto r = CompileText("PROGRAM t; { x := 1 }.");
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(r->raised);
    EXPECT_FALSE(r->error);
    EXPECT_TRUE(r->shown.empty());
    EXPECT_EQ(r->code.Count(), 0);
}

TEST(Compile, CodeStartsWithTheHostReturnAndEndsWithHalt)
{
    auto r = CompileText("SCRIPT t;\r\n{ }.");
    ASSERT_TRUE(r->ok);
    // Addresses 0 to 2 are the fixed opening. The body is empty, so the entry address 3 is already
    // the final HALT.
    EXPECT_EQ(r->Listing(), (std::vector<std::string>{"BRK #0", "NOP", "HALT", "HALT"}));
    EXPECT_EQ(r->unit.EntryAddress, 3);
    // The first 10 slots are taken before any script variable exists, which is why globals start
    // at slot 10 throughout these tests.
    EXPECT_EQ(r->unit.GlobalSize, 10);
    EXPECT_EQ(r->syms.Root()->Size, 3);
    EXPECT_EQ(r->unit.CompileLine, 1);
}

TEST(Compile, PredefinedSymbols)
{
    auto r = CompileText("SCRIPT t; { }.", {}, 0, {"%USER%", "%PASS%"});
    ASSERT_TRUE(r->ok);
    // System variables have one-character names, and the position of the character in
    // kSystemVarChars is its slot.
    for (int i = 0; i < kSystemVarCount; ++i) {
        const TSymRec* s = r->syms.Find(std::string(1, kSystemVarChars[static_cast<size_t>(i)]));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Kind, TSymKind::Sys);
        EXPECT_EQ(s->Address, i);
    }
    // Template variables take the slots after the first 10, in the order of the list passed in,
    // which brings GlobalSize to 12.
    EXPECT_EQ(r->syms.Find("%USER%")->Address, 10);
    EXPECT_EQ(r->syms.Find("%PASS%")->Address, 11);
    EXPECT_EQ(r->syms.Find("#")->Address, -3);
    // For a constant, Address holds the value itself and not a slot.
    EXPECT_EQ(r->syms.Find("TRUE")->Address, -1);
    EXPECT_EQ(r->syms.Find("@C_DATESECONDS")->Address, 86400);
    EXPECT_EQ(r->syms.Find("RESULT")->Kind, TSymKind::Result);
    EXPECT_EQ(r->syms.Find("$(")->Type, TSymType::Args);
    EXPECT_EQ(r->syms.Find("$[")->Type, TSymType::Array);
    EXPECT_EQ(r->unit.GlobalSize, 12);
}

// The script writes both names with percent signs while the list gives the first without them;
// both must resolve to the slots of the list and not become new globals.
TEST(Compile, TemplateVariablesFoundWithOrWithoutPercentSigns)
{
    auto r = CompileText("SCRIPT t; { a := %USER% + %PASS% }.", {}, 0, {"USER", "%PASS%"});
    ASSERT_TRUE(r->ok) << r->Message();
    // USER slot 10, %PASS% slot 11, a slot 12.
    EXPECT_EQ(r->Body(), (std::vector<std::string>{"LDD &A, [10]", "ADD &A, [11]", "STD &A, [12]"}));
}

// A template becomes a list of items: the first holds the text before any field and has slot -1,
// and each later item holds one field with the text that follows it. Two fields, the empty ${} and
// the leading text give the four items of ROW.
TEST(Compile, RecordTemplatesDeclareTheirFields)
{
    auto r = CompileText("SCRIPT t;\r\nROW[]:-\r\n<td>${Name}</td><td>${_}</td>${}\r\n-::\r\n"
                         "LAST[]:-\r\n${Tail}");
    // The second template runs to the end of the text, so nothing is left to compile.
    EXPECT_TRUE(r->raised);
    EXPECT_EQ(r->Message(), "プログラムがピリオドで終了していません");
    // The compile stopped with an error, but the symbols live in the result, so the templates read
    // before it can still be examined.
    const TListNode* row = r->syms.FindTemplate("ROW");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->Items.size(), 4u);
    EXPECT_EQ(row->Items[0].Slot, -1);
    // The script spells the field Name; symbols are stored in upper case, so it is looked up as
    // NAME.
    EXPECT_EQ(row->Items[1].Slot, r->syms.Find("NAME")->Address);
    EXPECT_EQ(r->syms.Find("NAME")->Kind, TSymKind::Var);
    EXPECT_EQ(row->Items[2].Slot, 0); // "_" is the system variable of slot 0
    EXPECT_EQ(row->Items[3].Slot, -1);
    const TSymRec* sym = r->syms.Find("ROW");
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->Kind, TSymKind::Const);
    EXPECT_EQ(sym->Type, TSymType::Name);
    // The template's symbol is a constant whose Address is a string number, and that string is the
    // template's own name.
    EXPECT_EQ(r->syms.GetString(sym->Address), "ROW");
    const TListNode* last = r->syms.FindTemplate("LAST");
    ASSERT_NE(last, nullptr);
    // The item keeps the spelling of the source, unlike the upper-case symbol made from it.
    EXPECT_EQ(last->Items.back().Name, "Tail");
}

TEST(Compile, TemplateLinesAreCountedInTheLineIndexes)
{
    auto r = CompileText("SCRIPT t;\r\nROW[]:-\r\n<a>${X}\r\n</a>\r\n-::\r\n{ x := ; y z }.");
    EXPECT_TRUE(r->raised);
    EXPECT_EQ(r->ErrorLine(), 5);
}

TEST(Compile, ConstArraysAndScalars)
{
    auto r = CompileText("SCRIPT t; CONST A[3] = (1, 'b'); N = 5; S = \"s\"; { }.");
    ASSERT_TRUE(r->ok) << r->Message();
    const TSymRec* a = r->syms.Find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Size, 3);
    // Only two values are given for three elements; the missing one is filled with 0.
    EXPECT_EQ(r->syms.ValueText(*a), "1,\"b\",0,");
    EXPECT_EQ(r->syms.Find("N")->Address, 5);
    // Address is a number in the string table here, whereas for N it is the value 5.
    EXPECT_EQ(r->syms.GetString(r->syms.Find("S")->Address), "s");
}

// Globals: g takes slot 10 and h slots 11 to 14, so the size becomes 15. In the frame, slot 0
// stays reserved, l takes 1 and m takes 2 and 3, hence SAVE &CPP, #4.
TEST(Compile, VarSectionsGiveGlobalsAndFrameSlots)
{
    auto r = CompileText("SCRIPT t; VAR g, h[4]; PROCEDURE p; VAR l; m[2]; { } { }.");
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->syms.Find("G")->Address, 10);
    EXPECT_EQ(r->syms.Find("H")->Address, 11);
    EXPECT_EQ(r->unit.GlobalSize, 15);
    // L and M belong to P, so P has to be the current scope before they are looked up.
    r->syms.SetCurrentScope(r->syms.Find("P"));
    EXPECT_EQ(r->syms.Find("L")->Kind, TSymKind::Stack);
    EXPECT_EQ(r->syms.Find("L")->Address, 1);
    EXPECT_EQ(r->syms.Find("M")->Address, 2);
    EXPECT_EQ(r->Listing(3, 4), (std::vector<std::string>{"SAVE &CPP, #4"}));
}

// EXPORT is accepted both with and without a semicolon after it, and (...) declares a routine with
// a variable argument list.
TEST(Compile, RoutinesArgumentsResultTypesAndExport)
{
    auto r = CompileText("SCRIPT t; FUNCTION s(a, b): STRING; EXPORT; { } FUNCTION v(...): BOOLEAN; { } "
                         "PROCEDURE q; EXPORT { } { }.");
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->syms.Find("S")->Type, TSymType::Str);
    EXPECT_EQ(r->syms.Find("S")->Export, 1);
    EXPECT_EQ(r->syms.Find("V")->Type, TSymType::Bool);
    EXPECT_EQ(r->syms.Find("Q")->Type, TSymType::None);
    // V is not exported and must be absent; the others appear in order of declaration, each ending
    // with a line break.
    EXPECT_EQ(r->syms.ExportListText(), "S\r\nQ\r\n");
    r->syms.SetCurrentScope(r->syms.Find("S"));
    EXPECT_EQ(r->syms.Find("B")->Kind, TSymKind::Args);
    // Arguments are numbered from 0, so the second one has address 1.
    EXPECT_EQ(r->syms.Find("B")->Address, 1);
}

// g is declared inside f, so its code comes first, at address 3, and calls f before the entry of f
// is known. That call must be corrected later to the address where f really starts, or it would
// land elsewhere.
TEST(Compile, RecursionAndNestedCallsOfTheParentReachTheEntry)
{
    auto r = CompileText("SCRIPT t; FUNCTION f(n); PROCEDURE g; { f(1); } "
                         "{ result := f(n) + 1; g; } { x := f(2) }.");
    ASSERT_TRUE(r->ok) << r->Message();
    const TSymRec* f = r->syms.Find("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(r->code.At(f->Address).OpCode, TOpCode::SAVE);
    std::vector<int> calls;
    // Gathers the targets in code order: the call in g, the recursion in f, the call of g from f,
    // and the one in the main body.
    for (int i = 0; i < r->code.Count(); ++i)
        if (r->code.At(i).OpCode == TOpCode::CALL)
            calls.push_back(r->code.At(i).Operand);
    // G is local to F and cannot be looked up from the root, so the scope is changed after F has
    // been found.
    r->syms.SetCurrentScope(r->syms.Find("F"));
    const int g = r->syms.Find("G")->Address;
    EXPECT_EQ(g, 3);
    EXPECT_EQ(calls, (std::vector<int>{f->Address, f->Address, g, f->Address}));
}

// DEBUG is defined, so #IFNDEF drops the first branch and only the #ELSE part yields code.
TEST(Compile, DefineAndConditionalCompilation)
{
    auto r = CompileText("SCRIPT t; #DEFINE DEBUG\r\n{ #IFNDEF DEBUG x := 1; #ELSE x := 2; #ENDIF }.");
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->Body(), (std::vector<std::string>{"LDD &A, #2", "STD &A, [10]"}));
    EXPECT_EQ(r->syms.Find("DEBUG")->Kind, TSymKind::Cpp);
}

// One complete faulty script with its message and line; unlike the rows for statements, the source
// is not wrapped in anything.
struct FileError {
    const char* source;
    const char* message;
    int line;
};

// Many messages begin with the offending token. For A[2] = (1, 2, 3) that is the 3, the first
// value beyond the declared size.
const FileError kFileErrors[] = {
    {"SCRIPT 123;\r\n{ }.", "不正なプログラム名", 1},
    {"SCRIPT\r\n\r\nx(1); { }.", "不正なプログラム名", 3},
    {"SCRIPT t;\r\n{ }", "プログラムがピリオドで終了していません", 1},
    {"SCRIPT t;\r\n\r\nROW[]:\r\n{ }.", "定義ミスです", 3},
    {"SCRIPT t;\r\nINCLUDE x;\r\n{ }.", "ファイル名が必要です", 1},
    {"SCRIPT t;\r\nCONST A = B;\r\n{ }.", "B 文字列か数値にしてね！", 1},
    {"SCRIPT t;\r\nCONST A = -1;\r\n{ }.", "- 文字列か数値にしてね！", 1},
    {"SCRIPT t;\r\nCONST A[x] = (1);\r\n{ }.", "x 数値が必要！", 1},
    {"SCRIPT t;\r\nCONST A[2 = (1);\r\n{ }.", "= ] が無い！", 1},
    {"SCRIPT t;\r\nCONST A[2] (1);\r\n{ }.", "( = が無い！", 1},
    {"SCRIPT t;\r\nCONST A[2] = 1;\r\n{ }.", "1 ( が無い！", 1},
    {"SCRIPT t;\r\nCONST A[2] = (1, 2, 3);\r\n{ }.", "3 数が合わない！", 1},
    {"SCRIPT t;\r\nCONST A[2] = (1 ;\r\n{ }.", "; ) が無い！", 1},
    {"SCRIPT t;\r\nCONST A = 1;\r\nA = 2;\r\n{ }.", "A は既に使われています！", 2},
    {"SCRIPT t;\r\nCONST A ;\r\n{ }.", ";", 1},
    {"SCRIPT t;\r\nVAR a;\r\n a;\r\n{ }.", "a の二重定義です！", 2},
    {"SCRIPT t;\r\nVAR a[x];\r\n{ }.", "x 数値が必要！", 1},
    {"SCRIPT t;\r\nVAR a[2;\r\n{ }.", "; ] が無い！", 1},
    {"SCRIPT t;\r\n#DEFINE 1\r\n{ }.", "ラベル名が必要です", 1},
    {"SCRIPT t;\r\nVAR X;\r\n#DEFINE X\r\n{ }.", "X の二重定義です！", 2},
    {"SCRIPT t;\r\nPROCEDURE 1; { }\r\n{ }.", "1 名前は定義できません！", 1},
    {"SCRIPT t;\r\nVAR p;\r\nPROCEDURE p; { }\r\n{ }.", "p は既に使われています！", 2},
    {"SCRIPT t;\r\nPROCEDURE p(a, ..x); { }\r\n{ }.", "省略形の記述ミス！", 1},
    {"SCRIPT t;\r\nPROCEDURE p(a, ...x); { }\r\n{ }.", "省略形の記述ミス！", 1},
    {"SCRIPT t;\r\nPROCEDURE p(1); { }\r\n{ }.", "変数を記述して下さい", 1},
    {"SCRIPT t;\r\nPROCEDURE p($_); { }\r\n{ }.", "システム変数は指定できまへん", 1},
    {"SCRIPT t;\r\nFUNCTION f: REAL; { }\r\n{ }.", "整数か文字列だけ！", 1},
};

TEST(Compile, DeclarationErrorsWithTheirLines)
{
    for (const auto& c : kFileErrors) {
        auto r = CompileText(c.source);
        EXPECT_TRUE(r->raised) << c.source;
        // Ends the whole test at the first row without an error, so later rows are not tried then.
        ASSERT_TRUE(r->error) << c.source;
        EXPECT_EQ(r->Message(), c.message) << c.source;
        EXPECT_EQ(r->ErrorLine(), c.line) << c.source;
    }
}

// ---- INCLUDE files in libs/.

class Include : public ::testing::Test {
protected:
    // GoogleTest creates a new fixture object for each test, so files written by one test are not
    // seen through another's dir.
    testsupport::TempDir dir;
    // Shift-JIS, as the compiler expects its paths. The trailing slash matters: the folder and the
    // file name are simply joined, as the message for a missing file shows.
    std::string libs() const { return dir.Sjis("libs/"); }
    std::unique_ptr<compiletest::Compiled> Run(const std::string& utf8)
    {
        return CompileText(utf8, libs());
    }
};

// The names in the script differ from the files in letter case and must still be found, and the
// second INCLUDE has no semicolon. An error inside a file goes into IncludeErrors and does not
// stop the including script.
TEST_F(Include, CompilesTheFileInPlaceWithTheLineOfTheStatement)
{
    dir.Write("libs/Common.PSS", "CONST K = 7;\nPROCEDURE inc2(a);\n{ result := a; }\n");
    dir.Write("libs/other.pss", "PROCEDURE hello; { MESSAGE('hi'); }\r\n");
    auto r = Run("SCRIPT t;\r\n\r\nINCLUDE 'common.pss';\r\nINCLUDE 'OTHER.pss'\r\n{ x := K }.");
    // result inside a procedure of the file is an error, shown and skipped.
    ASSERT_TRUE(r->ok) << r->Message();
    // The error abandons the rest of Common.PSS, but K, declared before it, stays usable in the
    // body below.
    EXPECT_EQ(r->IncludeMessages(), std::vector<std::string>{"関数以外では使用不可"});
    ASSERT_NE(r->syms.Find("HELLO"), nullptr);
    const int hello = r->syms.Find("HELLO")->Address;
    EXPECT_EQ(r->code.At(hello).Line, 3); // the INCLUDE 'OTHER.pss' line
    EXPECT_EQ(r->Body(), (std::vector<std::string>{"LDD &A, #7", "STD &A, [10]"}));
}

// The error strikes while q is the current scope. The compiler has to return to the root, or x
// would be created as a name inside q.
TEST_F(Include, ErrorInsideTheFileLeavesTheScopeOfTheIncludingScript)
{
    dir.Write("libs/bad.pss", "PROCEDURE q; VAR loc; { loc := 1; oops oops }\r\n");
    auto r = Run("SCRIPT t;\r\nINCLUDE 'bad.pss';\r\n{ x := 1 }.");
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_EQ(r->IncludeMessages(), std::vector<std::string>{"不正な位置に変数 oops があります"});
    const TSymRec* x = r->syms.Find("X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Parent, r->syms.Root());
    // The error position is the file name of the INCLUDE statement.
    EXPECT_EQ(r->Body(), (std::vector<std::string>{"LDD &A, #1", "STD &A, [" + std::to_string(x->Address) + "]"}));
}

// A missing file raises an error and stops the compile, unlike an error within a file that was
// found. The line is that of the INCLUDE statement.
TEST_F(Include, MissingFileEndsTheCompilation)
{
    auto r = Run("SCRIPT t;\r\nINCLUDE 'none.pss';\r\n{ }.");
    EXPECT_TRUE(r->raised);
    EXPECT_EQ(r->Message(), platform::SjisToUtf8(libs()) + "none.pss が見つかりません！");
    EXPECT_EQ(r->ErrorLine(), 1);
}

// Names that lead out of the folder get the same message as a missing file, even though
// outside.pss exists. The third name passes through the existing folder sub before climbing out.
TEST_F(Include, NeverOutsideTheScriptFolder)
{
    dir.Write("outside.pss", "VAR z;\r\n");
    dir.Write("libs/sub/in.pss", "VAR w;\r\n");
    for (const char* name : {"..\\outside.pss", "../outside.pss", "sub\\..\\..\\outside.pss", "/etc/passwd"}) {
        auto r = Run(std::string("SCRIPT t;\r\nINCLUDE '") + name + "';\r\n{ }.");
        EXPECT_TRUE(r->raised) << name;
        EXPECT_NE(r->Message().find("が見つかりません！"), std::string::npos) << name;
    }
    // A subfolder is allowed, with a backslash as separator and in any letter case.
    auto sub = Run("SCRIPT t;\r\nINCLUDE 'SUB\\in.pss';\r\n{ }.");
    EXPECT_TRUE(sub->ok) << sub->Message();
    EXPECT_NE(sub->syms.Find("W"), nullptr);
}

// The check of the name and the conversion of the path cut it at the same places:
// a "/" or "." behind a lead byte without a trail byte is seen by both, and the
// trail byte 5C of 表 and ソ is a separator to neither.
TEST_F(Include, NameCheckAndPathAgreeOnLeadBytes)
{
    // The file exists, so the first row below is refused because of its ".." and not for want of a
    // file.
    dir.Write("libs/in.pss", "VAR w;\r\n");
    dir.Write("libs/\xEF\xBF\xBD/x.pss", "VAR v;\r\n"); // the folder a lone lead byte names
    dir.Write("libs/表/ソ.pss", "VAR k;\r\n");
    struct Row {
        std::string name; // Shift-JIS bytes
        bool found;
        // A variable that only the wanted file declares, which proves that this file was the one
        // read; null where the name must be refused.
        const char* symbol;
    };
    const Row rows[] = {
        {"\x81/../in.pss", false, nullptr}, // ".." is a component, though behind a lead byte
        {"\x81/x.pss", true, "V"},
        {SJ("表\\ソ.pss"), true, "K"},
        {SJ("表/ソ.pss"), true, "K"},
    };
    for (const Row& r : rows) {
        // The names are raw Shift-JIS with lone lead bytes, which cannot be written as UTF-8, so
        // CompileText is no use here.
        auto c = compiletest::CompileSjis("SCRIPT t;\r\nINCLUDE '" + r.name + "';\r\n{ }.", libs());
        EXPECT_EQ(c->ok, r.found) << platform::SjisToUtf8(r.name) << ": " << c->Message();
        if (r.found) EXPECT_NE(c->syms.Find(r.symbol), nullptr) << platform::SjisToUtf8(r.name);
        else EXPECT_NE(c->Message().find("が見つかりません！"), std::string::npos) << c->Message();
    }
}

// ---- Shift-JIS sources and line ends.

TEST(Compile, ShiftJisTrailBytesInNamesStringsCommentsAndTemplates)
{
    // 表 95 5C and ソ 83 5C end in a backslash byte; ポ 83 7C in a bar.
    const std::string src = SJ("SCRIPT 表t;\r\n"
                               "表行[]:-\r\n<td>${表示}</td>ソ\r\n-::\r\n"
                               "// 表ソ\\\r\n"
                               "(* ポ表 *) VAR 値ソ;\r\n"
                               "{ 値ソ := '表ソ' + \"ポ\" + 表示; # 表\r\n }.");
    auto r = CompileSjis(src);
    ASSERT_TRUE(r->ok) << r->Message();
    const TSymRec* field = r->syms.Find(SJ("表示"));
    const TSymRec* var = r->syms.Find(SJ("値ソ"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(var, nullptr);
    // The letter t is turned into upper case while the trail byte 5C before it stays as it is.
    EXPECT_EQ(r->syms.GetScriptName(), SJ("表T"));
    // The item's text ends before the line break that precedes the closing -:: line.
    EXPECT_EQ(r->syms.FindTemplate(SJ("表行"))->Items[1].Text, SJ("</td>ソ"));
    // Slots are taken from the symbols because the order of allocation is not the point here; the
    // strings are shown converted to UTF-8.
    const std::vector<std::string> expected = {"LDD &A, '表ソ'", "ADD &A, \"ポ\"",
                                               "ADD &A, [" + std::to_string(field->Address) + "]",
                                               "STD &A, [" + std::to_string(var->Address) + "]"};
    EXPECT_EQ(r->Body(), expected);
}

// Lines must be counted by LF alone, so that dropping every CR changes neither the code nor the
// line stored with each instruction nor the line of an error.
TEST(Compile, LfOnlyAndCrLfSourcesGiveTheSameCodeAndLines)
{
    const std::string crlf = "SCRIPT t;\r\nVAR a;\r\n\r\n{ a := 1;\r\n  b := a + 2 }.";
    std::string lf;
    for (char c : crlf)
        if (c != '\r')
            lf += c;
    auto r1 = CompileText(crlf);
    auto r2 = CompileText(lf);
    ASSERT_TRUE(r1->ok && r2->ok);
    EXPECT_EQ(r1->Listing(), r2->Listing());
    for (int i = 0; i < r1->code.Count(); ++i)
        EXPECT_EQ(r1->code.At(i).Line, r2->code.At(i).Line) << i;
    const std::string bad = "SCRIPT t;\r\nVAR a;\r\n\r\n{ a := 1;\r\n  b := (a + 2 }.";
    std::string badLf;
    for (char c : bad)
        if (c != '\r')
            badLf += c;
    auto e1 = CompileText(bad);
    auto e2 = CompileText(badLf);
    EXPECT_EQ(e1->Message(), "閉じ括弧 )}");
    EXPECT_EQ(e1->ErrorLine(), 4);
    EXPECT_EQ(e2->ErrorLine(), 4);
}

// The unchanged fixture must compile in full; the mangling test starts from the same file.
TEST(Compile, RealisticSiteScriptFixture)
{
    const std::string src = testsupport::ReadFixture("script/site_demo.pss");
    auto r = CompileSjis(src);
    ASSERT_TRUE(r->ok) << r->Message();
    EXPECT_TRUE(r->unit.IncludeErrors.empty());
    EXPECT_EQ(r->code.At(r->code.Count() - 1).OpCode, TOpCode::HALT);
    EXPECT_NE(r->syms.Find("MZCONVMAIN"), nullptr);
    EXPECT_EQ(r->syms.Find("MZCONVMAIN")->Export, 1);
    // Every jump and call lands inside the code.
    for (int i = 0; i < r->code.Count(); ++i) {
        const TCodeRec& c = r->code.At(i);
        if (c.OpCode == TOpCode::JMP || c.OpCode == TOpCode::BCC || c.OpCode == TOpCode::CALL) {
            // Addresses 0 to 2 belong to the fixed opening, so no jump or call of the script may
            // lead there.
            EXPECT_GT(c.Operand, 2) << i;
            EXPECT_LT(c.Operand, r->code.Count()) << i;
        }
    }
}

} // namespace
