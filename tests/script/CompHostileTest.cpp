// Hostile sources: deep nesting is refused with an error, mangled scripts never
// crash or hang; every outcome is a compiled script or one syntax error.
#include "CompileHelper.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using compiletest::CompileSjis;
using compiletest::CompileText;

namespace {

std::string Repeat(const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Writes headers without bodies, so each routine is declared inside the one before it: Routines(2)
// gives "PROCEDURE p0; PROCEDURE p1; ", with p1 nested in p0.
std::string Routines(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "PROCEDURE p" + std::to_string(i) + "; ";
    return out;
}

TEST(Hostile, DeepNestingIsRefusedNotOverflowed)
{
    const std::string tooDeep = "入れ子が深すぎます";
    const int n = 100000;
    // Two of the cases are flat in the text, the chains of " + 1" and of ELSIF, yet at this length
    // they must meet the same limit as real nesting.
    const std::string cases[] = {
        "SCRIPT t; { x := " + Repeat("(", n) + "1" + Repeat(")", n) + " }.",
        "SCRIPT t; { x := " + Repeat("-", n) + "1 }.",
        "SCRIPT t; { x := 1" + Repeat(" + 1", n) + " }.",
        "SCRIPT t; { x := LENGTH(" + Repeat("LENGTH(", n) + ") }.",
        "SCRIPT t; " + Repeat("{ ", n) + Repeat("} ", n) + ".",
        "SCRIPT t; { IF a THEN b := 1" + Repeat(" ELSIF a THEN b := 1", n) + " }.",
        "SCRIPT t; " + Routines(n) + "{ }.",
        "SCRIPT t; { " + Repeat("WHILE 1 DO ", n) + "; }.",
    };
    for (const auto& src : cases) {
        auto r = CompileText(src);
        // These sources are over 100000 characters long, so a failure prints just the first 40,
        // enough to tell the cases apart.
        EXPECT_TRUE(r->raised) << src.substr(0, 40);
        EXPECT_EQ(r->Message(), tooDeep) << src.substr(0, 40);
    }
}

// The limit is exact: the deepest nesting compiles, one level more is refused. The
// body's block and statement take the levels that parentheses do not get.
TEST(Hostile, DeepestNestingCompilesAndOneMoreIsRefused)
{
    struct Row {
        const char* name;
        std::string (*source)(int depth);
        // Counts repetitions of the row's piece, not levels, which is why the offset from
        // kMaxNesting differs from row to row.
        int deepest;
    };
    const Row rows[] = {
        {"parentheses", [](int k) { return "SCRIPT t; { x := " + Repeat("(", k) + "1" + Repeat(")", k) + " }."; },
         kMaxNesting - 3},
        {"blocks", [](int k) { return "SCRIPT t; " + Repeat("{ ", k) + Repeat("} ", k) + "."; }, kMaxNesting - 1},
        {"loops", [](int k) { return "SCRIPT t; { " + Repeat("WHILE 1 DO ", k) + "; }."; }, kMaxNesting - 2},
    };
    for (const Row& r : rows) {
        auto ok = CompileText(r.source(r.deepest));
        EXPECT_TRUE(ok->ok) << r.name << ": " << ok->Message();
        auto deeper = CompileText(r.source(r.deepest + 1));
        EXPECT_FALSE(deeper->ok) << r.name;
        EXPECT_EQ(deeper->Message(), "入れ子が深すぎます") << r.name;
    }
}

TEST(Hostile, ReasonableDepthCompiles)
{
    // 50 parentheses followed by 1000 multiplications: a chain of this length must pass, unlike
    // the 100000 additions refused above.
    auto r = CompileText("SCRIPT t; { x := " + Repeat("(", 50) + "1" + Repeat(" + 1)", 50) +
                         Repeat(" * 2", 1000) + " }.");
    EXPECT_TRUE(r->ok) << r->Message();
}

TEST(Hostile, MangledScriptsCompileOrFailWithOneError)
{
    const std::string src = testsupport::ReadFixture("script/site_demo.pss");
    // The fixed seed makes every run mangle the same bytes, so a reported round number can be
    // reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::string s = src;
        // Rounds 0, 3, 6 and so on cut the text, possibly to nothing; the other 200 overwrite up
        // to four bytes, fewer when positions repeat.
        if (round % 3 == 0) {
            s.resize(rng() % s.size());
        } else {
            for (int k = 0; k < 4; ++k)
                s[rng() % s.size()] = static_cast<char>(rng() % 256);
        }
        auto r = CompileSjis(s);
        // The last alternative covers a text that no longer begins with SCRIPT: it yields no code
        // and no error.
        EXPECT_TRUE(r->ok || r->raised || r->code.Count() == 0) << round;
        EXPECT_EQ(r->raised, r->error.has_value()) << round;
        EXPECT_TRUE(r->shown.empty()) << round;
        for (int i = 0; i < r->code.Count(); ++i) {
            const TCodeRec& c = r->code.At(i);
            // Targets are checked for finished scripts only; a compile stopped by an error makes
            // no promise about the jumps emitted so far.
            if (r->ok && (c.OpCode == TOpCode::JMP || c.OpCode == TOpCode::BCC || c.OpCode == TOpCode::CALL)) {
                EXPECT_TRUE(c.Operand >= 0 && c.Operand < r->code.Count()) << round << " at " << i;
            }
        }
    }
}

TEST(Hostile, BytesThatAreNoTokens)
{
    for (const char* src : {"SCRIPT t; { x := \x01 }.", "SCRIPT t; { \x81", "SCRIPT t; { x := '\x81", "SCRIPT",
                            "SCRIPT t; ROW[]:-", "SCRIPT t; { x := $", "SCRIPT t; { FOREACH v IN @CLIP["}) {
        auto r = CompileSjis(src);
        EXPECT_FALSE(r->ok) << src;
        // Checked besides ok, because a text that compiles to nothing is also not ok but raises no
        // error.
        EXPECT_TRUE(r->raised) << src;
    }
}

} // namespace
