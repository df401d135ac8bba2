// The matcher against a plain reading of its rules on random small patterns and
// texts: the same answer, the same span and the same capture list, with outcomes
// remembered from the first step and without.
#include "common/RegExpr.h"
#include "common/RegExprPlain.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using platform::SJ;

namespace {

struct Alphabet {
    std::vector<std::string> tokens;
};

std::string Pick(std::mt19937& rng, const Alphabet& a, int maxLen)
{
    std::uniform_int_distribution<int> len(0, maxLen);
    std::uniform_int_distribution<size_t> tok(0, a.tokens.size() - 1);
    std::string s;
    for (int n = len(rng); n > 0; --n) s += a.tokens[tok(rng)];
    return s;
}

std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += std::string("<") + digits[c >> 4] + digits[c & 15] + ">";
    }
    return out;
}

void Compare(TRegMatcher& real, const std::string& text, const std::string& pattern)
{
    testsupport::PlainReg plain;
    size_t ps = 0, pe = 0, rs = 0, re = 0;
    const bool pf = plain.Search(text, pattern, ps, pe);
    bool rf = false;
    try {
        rf = real.Search(text, pattern, rs, re);
    } catch (const ERegExprError&) {
        ADD_FAILURE() << "threw for pattern " << Hex(pattern) << " text " << Hex(text);
        return;
    }
    ASSERT_EQ(rf, pf) << "pattern " << Hex(pattern) << " text " << Hex(text);
    EXPECT_EQ(rs, ps) << "pattern " << Hex(pattern) << " text " << Hex(text);
    EXPECT_EQ(re, pe) << "pattern " << Hex(pattern) << " text " << Hex(text);
    ASSERT_EQ(real.Captures(), plain.Captures()) << "pattern " << Hex(pattern) << " text " << Hex(text);
}

void RunRandom(uint32_t seed, int cases, const Alphabet& pat, int patLen, const Alphabet& txt, int txtLen,
               bool rememberAll)
{
    std::mt19937 rng(seed);
    TRegMatcher real;
    if (rememberAll) {
        TRegLimits limits;
        limits.rememberAfter = 0;
        real.SetLimits(limits);
    }
    for (int i = 0; i < cases && !testing::Test::HasFatalFailure(); ++i) {
        const std::string pattern = Pick(rng, pat, patLen);
        const std::string text = Pick(rng, txt, txtLen);
        Compare(real, text, pattern);
    }
}

const Alphabet& PatternTokens()
{
    static const Alphabet a{{"a", "b", "c", "a", "b", "*", "*", "?", "(", ")", "(", ")", "|", "[", "]", "^", "~",
                             "-", "+", "\\d", "\\j", "\\n", "\\", "$", "1", SJ("表"), SJ("ｱ"), "[^a]", "[a-c]+",
                             "\\d+", "\\d-", "\x95", "ab", "<t"}};
    return a;
}

const Alphabet& TextTokens()
{
    static const Alphabet a{{"a", "b", "c", "a", "1", "2", "\r\n", "\n", " ", SJ("表"), SJ("ｱ"), "]", "|", "\x95", "<t", "\x95<"}};
    return a;
}

// Patterns thick with stars, groups and alternatives: the shapes whose plain walk
// repeats itself.
const Alphabet& DenseTokens()
{
    static const Alphabet a{{"a", "b", "*", "(", ")", "|", "(a|b)", "(*)", "*(a)", "[ab]+", "^", "\\d+"}};
    return a;
}

// Any byte at all, NUL included, with the marks more often.
const Alphabet& AnyBytes()
{
    static const Alphabet a = [] {
        Alphabet bytes;
        for (int b = 0; b < 256; ++b) bytes.tokens.emplace_back(1, static_cast<char>(b));
        for (const char* mark : {"*", "(", ")", "|", "[", "]", "\\", "?", "^", "$", "+", "-"})
            for (int k = 0; k < 8; ++k) bytes.tokens.emplace_back(mark);
        return bytes;
    }();
    return a;
}

// Short patterns of literal characters and class escapes, often nothing else: the
// shapes a search answers by looking for the literal or for the class's first
// character. Lead bytes stand alone and before digits and marks, as in bad text.
const Alphabet& LiteralTokens()
{
    static const Alphabet a{{"a", "b", "<t", "t>", SJ("表"), SJ("ソ"), SJ("ポ"), "\x95", "\x83", "]", "+", "-",
                             "\\d", "\\d+", "\\d-", "\\w+", "\\x", "\\a+", "\\j", "|", "1", "2"}};
    return a;
}

const Alphabet& LiteralTextTokens()
{
    static const Alphabet a{{"a", "b", "1", "27", "<t", "t>", SJ("表"), SJ("ソ"), SJ("ポ"), "\x95", "\x95<", "\x83" "5",
                             "\x83\x5C", " ", "\r\n", std::string(1, '\0')}};
    return a;
}

TEST(RegExprDiff, LiteralsAndClassesFirst)
{
    RunRandom(29, 20000, LiteralTokens(), 3, LiteralTextTokens(), 14, false);
    RunRandom(31, 20000, LiteralTokens(), 3, LiteralTextTokens(), 14, true);
}

TEST(RegExprDiff, RandomBytes)
{
    RunRandom(19, 8000, AnyBytes(), 7, AnyBytes(), 10, false);
    RunRandom(23, 8000, AnyBytes(), 7, AnyBytes(), 10, true);
}

TEST(RegExprDiff, RandomPatternsAsTheRulesRead)
{
    RunRandom(7, 20000, PatternTokens(), 8, TextTokens(), 12, false);
}

TEST(RegExprDiff, RandomPatternsRememberingFromTheStart)
{
    RunRandom(11, 20000, PatternTokens(), 8, TextTokens(), 12, true);
}

TEST(RegExprDiff, DensePatternsRememberingFromTheStart)
{
    RunRandom(13, 6000, DenseTokens(), 7, TextTokens(), 20, true);
}

TEST(RegExprDiff, DensePatternsAsTheRulesRead)
{
    RunRandom(17, 3000, DenseTokens(), 7, TextTokens(), 20, false);
}

} // namespace

namespace {

// A small timetable page: hours, minute links with marks, numbers in cells.
std::string SmallPage(int rows, bool nextLink)
{
    std::string p = SJ("<html><body><table>\r\n");
    for (int i = 0; i < rows; ++i) {
        p += "<tr><td class=\"h\">" + std::to_string(5 + i) + "</td><td>";
        for (int k = 0; k < 3; ++k)
            p += "<a href=\"/t/" + std::to_string(i * 3 + k) + "\">" + SJ(k % 2 ? "快" : "各") + std::to_string(k * 17 % 60)
                + "</a> ";
        p += "</td><td>" + std::to_string(i) + "</td></tr>\r\n";
    }
    if (nextLink) p += SJ("<a href=\"?p=2\">次へ</a> <a href=\"?p=2\">次のページ</a>");
    return p + "</table></body></html>\r\n";
}

// The shapes that made the plain walk slow, on pages small enough for it.
TEST(RegExprDiff, HostileShapesOnSmallPagesAsTheRulesRead)
{
    const std::string patterns[] = {"<td*>(*)</TD>", SJ("<td*(次へ)"), SJ("<td*>(\\d+)</td>*次のページ"),
                                    SJ("<td*>*</td>*(次のページ)"), SJ("<a*>*</a>*(次へ)"),
                                    "<tr>*<td>(*)</td><td>(*)</td>*</tr>", "*(a|b)*(a|b)*c",
                                    "<td class=\"h\">(\\d+)</td><td>*(<a*>(*)</a>)*</td>",
                                    "^<tr>(*)\r\n", "~*(<td>*</td>)$"};
    TRegMatcher real, rememberAll;
    TRegLimits limits;
    limits.rememberAfter = 0;
    rememberAll.SetLimits(limits);
    for (bool next : {false, true})
        for (int rows : {1, 2, 4})
            for (const std::string& pattern : patterns) {
                Compare(real, SmallPage(rows, next), pattern);
                Compare(rememberAll, SmallPage(rows, next), pattern);
            }
}

} // namespace
