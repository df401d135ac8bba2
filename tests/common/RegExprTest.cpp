// Tests of the pattern matcher: search, whole-text match, the capture log, double-byte
// characters with ASCII trail bytes, and hostile patterns.
#include "common/RegExpr.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using platform::SJ;

namespace {

using Strings = std::vector<std::string>;

// One search and what it should give. A row that leaves captures out does not check the log, while
// an empty list demands that nothing was logged.
struct SearchRow {
    const char* what;
    std::string pattern;
    std::string text;
    std::optional<std::string> match; // nullopt: no match
    std::optional<Strings> captures = std::nullopt;
};

void CheckSearch(const SearchRow& r)
{
    SCOPED_TRACE(r.what);
    size_t start = 0, end = 0;
    const bool found = RegSearch(r.text, r.pattern, start, end);
    ASSERT_EQ(found, r.match.has_value());
    if (found) {
        // Both bounds are checked before substr, since a start behind the end would make the
        // unsigned length wrap round.
        ASSERT_LE(start, end);
        ASSERT_LE(end, r.text.size());
        EXPECT_EQ(r.text.substr(start, end - start), *r.match);
        EXPECT_EQ(RegExtract(r.text, r.pattern), *r.match);
    } else {
        EXPECT_EQ(start, TRegMatcher::npos);
        EXPECT_EQ(end, TRegMatcher::npos);
        EXPECT_EQ(RegExtract(r.text, r.pattern), "");
    }
    EXPECT_EQ(RegFind(r.text, r.pattern), found);
    // RegFind ran last, so this is the log of that search alone. The row has searched the same
    // text before, and entries left over from then would show up here as extra ones.
    if (r.captures) {
        EXPECT_EQ(RegCaptures(), *r.captures);
    }
}

TEST(RegExpr, EmptyAndPlain)
{
    const SearchRow rows[] = {
        {"empty pattern", "", "abc", std::nullopt},
        {"empty text", "abc", "", std::nullopt},
        {"empty text, star", "*", "", std::nullopt},
        {"empty text, dollar", "$", "", std::nullopt},
        {"literal inside", "abc", "xxabcyy", "abc"},
        {"no occurrence", "abd", "xxabcyy", std::nullopt},
        {"dollar not at the end is literal", "a$b", "xa$b", "a$b"},
        {"escaped marks are literal", R"(\(\*\?\[)", "x(*?[", "(*?["},
        {"escape letters are lower case", R"(\D\N)", "DN", "DN"},
        {"backslash at the pattern's end", "a\\", "xa\\", "a\\"},
        {"NUL ends the text", "c", std::string("ab\0cd", 5), std::nullopt},
        {"NUL ends the pattern", std::string("a\0x", 3), "ab", "a"},
        {"a star takes the rest up to a NUL", "a*", std::string("xab\0cd", 6), "ab"},
        {"a lead byte before a NUL is one character", "??", std::string("\x95\0x", 3), std::nullopt},
        {"a set stops at a NUL", "[^x]+", std::string("ab\0cd", 5), "ab"},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
}

TEST(RegExpr, AnyCharacterAndStar)
{
    // In "x*(a)b" on "xxaac" the star behind the first x tries its rest at each later position,
    // and (a) logs at 2 and at 3 before b fails. The start at 1 does the same once more, so four
    // entries are left although nothing matches. In "a*$" on "ab\r\ncd" the rest is found at 2,
    // before the CR; on "ab" position 2 is the text end, which the star does not try.
    const SearchRow rows[] = {
        {"? takes CR and LF", "a?b", "a\nb", "a\nb"},
        {"? takes a double-byte character whole", "?", SJ("表示"), SJ("表")},
        {"each ? is one character", "??", SJ("表"), std::nullopt},
        {"? fails at the end", "a?", "a", std::nullopt},
        {"leading star matches from the text start", "*abc", "xxabcyy", "xxabc"},
        {"a star at the end takes the rest", "a*", "xabc", "abc"},
        {"a star before | takes the rest", "a*|z", "xabc", "abc"},
        {"the star takes the shortest run", "a*c", "abcbc", "abc"},
        {"leading star: first position only", "*x", "abc", std::nullopt},
        {"the star's rest includes later alternatives", "a*b|c", "axc", "axc"},
        {"two stars, no end mark", "<td>*</td>*<br>", "<td>1</td><td>2</td>", std::nullopt},
        {"two stars", "<td>*</td>*<br>", "x<td>1</td><td>2</td>y<br>z", "<td>1</td><td>2</td>y<br>"},
        {"the star stops before the line end", "a*$", "ab\r\ncd", "ab"},
        {"the star's rest is not tried at the text end", "a*$", "ab", std::nullopt},
        {"the star's rest keeps its anchor, searched from each start", "a*^c", "axac", "ac"},
        {"a star's rest holding a group logs on every search", "x*(a)b", "xxaac", std::nullopt,
         Strings{"a", "a", "a", "a"}},
        {"star last in a group: up to the rest", "(a*)b", "xaab", "aab", Strings{"aa"}},
        {"star last in a group at the pattern end", "(a*)", "xay", "ay", Strings{"ay"}},
        {"star last in a group, rest not found", "(a*)b", "axc", std::nullopt, Strings{}},
        {"a group searched by its star logs on a failed attempt", "(a*)b|c", "axc", "c", Strings{"ax"}},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
}

TEST(RegExpr, AlternativesGroupsAndCaptureLog)
{
    // With (\d+)-(\d+) on "12x34-56" the start at 0 logs 12 and fails on the x, the start at 1
    // logs 2, and the start at 3 logs 34 and 56. In x((a)b)|y on "y", passing the failed
    // alternative takes the first ")" as the end of the group; the second one then ends the
    // alternatives and y is not tried.
    const SearchRow rows[] = {
        {"an alternative holding a group is passed over", "a(b)c|d", "d", "d", Strings{}},
        {"group alternatives", "x(ab|cd)y", "xcdy", "xcdy", Strings{"cd"}},
        {"failed attempts stay in the log", R"((\d+)-(\d+))", "12x34-56", "34-56", Strings{"12", "2", "34", "56"}},
        {"inner group before the outer", "((a)b)", "ab", "ab", Strings{"a", "ab"}},
        {"empty group text is not logged", "([b]-)a", "a", "a", Strings{}},
        {"groups searched by a star log twice", "(a*)(b)", "aab", "aab", Strings{"b", "aa", "b"}},
        {"the log of a failed search stays", "(a)x", "aay", std::nullopt, Strings{"a", "a"}},
        {"group without ) fails", "(ab", "ab", std::nullopt},
        {"$ before ) ends a group's alternative", "(b$)", "ab\r\n", "b", Strings{"b"}},
        {"passing a failed alternative: groups are not counted", "x((a)b)|y", "y", std::nullopt},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
}

TEST(RegExpr, EscapesOutsideSets)
{
    // A run keeps all it can take: from each start \d+ uses up the digits to the end, which leaves
    // nothing for the 5. The raw strings hold the pattern's own backslashes, while the texts are
    // ordinary literals with real control characters.
    const SearchRow rows[] = {
        {"digit run keeps all digits", R"(\d+5)", "12345", std::nullopt},
        {"hex run", R"(\x+)", "z0fAg", "0fA"},
        {"letters and underscore", R"(\a+)", "1_ab2", "_ab"},
        {"word run", R"(\w+)", "-ab_1-", "ab_1"},
        {"- is zero or more after an escape", R"(x\d-y)", "x12y", "x12y"},
        {"- may take none", R"(x\d-y)", "xy", "xy"},
        {"+ needs one", R"(x\d+y)", "xy", std::nullopt},
        {"\\n takes CR LF", R"(a\nb)", "a\r\nb", "a\r\nb"},
        {"\\n takes a lone LF", R"(a\nb)", "a\nb", "a\nb"},
        {"\\n refuses a lone CR", R"(a\nb)", "a\rb", std::nullopt},
        {"\\r and \\t", R"(\r\t)", "a\r\tb", "\r\t"},
        {"\\j refuses half-width katakana", R"(\j)", SJ("ｱ"), std::nullopt},
        {"\\j takes a double-byte character", R"(\j)", SJ("あ"), SJ("あ")},
        {"\\j run", R"(\j+)", SJ("ab漢字c"), SJ("漢字")},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
}

TEST(RegExpr, BracketSets)
{
    // Ranges compare character codes: [-c] runs from 0 to 0x63, so x (0x78) is refused and b
    // (0x62) taken. A set with "-" may take nothing, so [a-z]- matches "1" with an empty string.
    // In [^\n]+ the CR of a CR LF pair already counts as the line break, so the run over "ab\r\n"
    // stops behind b.
    const SearchRow rows[] = {
        {"] is no member", "[abc]", "]", std::nullopt},
        {"negated set takes ]", "[^abc]", "]", "]"},
        {"+ run leaves the refused character", "[a-z]+", "abc1", "abc"},
        {"- after a set is zero or one", "[a-z]-", "1", ""},
        {"negated run and a comma", "[^,]+,", "ab,c", "ab,"},
        {"run up to the text end", "[^,]+", "abc", "abc"},
        {"negated set - before a comma", "[^,]-", ",", ""},
        {"escaped ] is a member", R"([\]])", "a]", "]"},
        {"escaped ] after an early accept", R"([a\]]x)", "zax", "ax"},
        {"escaped ] after an early accept, run", R"([a\]]+)", "x]a]y", "]a]"},
        {"open range x-]", "[a-]", "Z`b", "b"},
        {"- alone ranges from 0", "[-c]", "xb", "b"},
        {"escaped - is a member, not a range", R"([a\-z]+)", "b-za", "-za"},
        {"class escapes inside", R"([\d\t]+)", "a1\t2b", "1\t2"},
        {"\\n inside takes CR LF", R"([\n])", "a\r\nb", "\r\n"},
        {"negated \\n", R"([^\n]+)", "ab\r\n", "ab"},
        {"\\j inside", R"([\j])", SJ("ｱ漢"), SJ("漢")},
        {"double-byte members", SJ("[表示]+"), SJ("x表示y"), SJ("表示")},
        {"double-byte range", SJ("[あ-ん]+"), SJ("aあいうb"), SJ("あいう")},
        {"member with trail byte ] (0x5D)", SJ("[‐x]+"), SJ("a‐x‐b"), SJ("‐x‐")},
        {"^ not first is a member", "[a^]+", "x^a", "^a"},
        {"the end of the text is refused", "a[^b]", "a", std::nullopt},
        {"unterminated set refuses", "[", "[", std::nullopt},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
}

TEST(RegExpr, LineAnchors)
{
    const SearchRow rows[] = {
        {"^ at a later line", "^b", "a\r\nb", "b"},
        {"^ not inside a line", "^b", "ab", std::nullopt},
        {"^ at the text start", "^a", "ab", "a"},
        {"~ passes leading blanks and TABs", "~b", "x\r\n \tb", "b"},
        {"^ does not pass blanks", "^b", "x\r\n b", std::nullopt},
        {"an anchored skip may reach the end", "^$", "a\r\n", ""},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
    // The row above sees only an empty match. The offset tells where it lies: at 3, behind the CR
    // LF, and not at 1, where "$" would hold as well.
    size_t start = 0, end = 0;
    ASSERT_TRUE(RegSearch("a\r\n", "^$", start, end));
    EXPECT_EQ(start, 3u);
}

// Trail bytes 0x5C, 0x7C, 0x5B, 0x40 and 0x61: 表 95 5C, ソ 83 5C, ポ 83 7C, ー 81 5B,
// ァ 83 40, ヂ 83 61.
TEST(RegExpr, TrailBytesAreNeverMarks)
{
    // Several rows would come out otherwise if a trail byte were read as a mark. In "ソ(a)" the 5C
    // would escape the bracket, and no group would be logged. In "ポ" and "xポ|y" the 7C would split
    // off an empty alternative, which matches at once with an empty string.
    const SearchRow rows[] = {
        {"backslash inside 表", R"(\\)", SJ("表"), std::nullopt},
        {"backslash behind 表", R"(\\)", SJ("表\\"), "\\"},
        {"bar inside ポ", R"(\|)", SJ("ポ"), std::nullopt},
        {"bar set inside ポ", "[|]", SJ("ポ"), std::nullopt},
        {"bracket inside ー", R"(\[)", SJ("ー"), std::nullopt},
        {"bracket set inside ー", R"([\[])", SJ("ー"), std::nullopt},
        {"at sign inside ァ", "@", SJ("ァ"), std::nullopt},
        {"letter inside ヂ", "a", SJ("ヂ"), std::nullopt},
        {"letter class inside ヂ", R"(\a)", SJ("ヂ"), std::nullopt},
        {"letter range inside ヂ", "[a-z]", SJ("ヂ"), std::nullopt},
        {"? then backslash", R"(?\\)", SJ("表"), std::nullopt},
        {"ポ in a pattern is no alternative", SJ("ポ"), "a", std::nullopt},
        {"ソ in a pattern escapes nothing", SJ("ソ(a)"), SJ("xソa"), SJ("ソa"), Strings{"a"}},
        {"表 before ] in a set", SJ("[表]+"), SJ("表表]"), SJ("表表")},
        {"skip over ポ to the next alternative", SJ("xポ|y"), "y", "y"},
        {"group close search steps over ソ", SJ("(a|ソ)b"), "ab", "ab", Strings{"a"}},
        {"text ending in a lone lead byte", "b?", "ab\x95", "b\x95"},
        {"lone lead byte in pattern and text", "\x95", "ab\x95", "\x95"},
    };
    for (const SearchRow& r : rows) CheckSearch(r);
}

TEST(RegExpr, WholeTextMatch)
{
    // match is the answer expected of RegMatch, matchText that of RegMatchText, which ignores
    // letter case.
    struct Row { const char* what; std::string text, pattern; bool match, matchText; };
    // The first alternative that matches is final: a|ab stops behind the a of "ab", so it does not
    // span the text. Case folding reaches the escape letters too: \d becomes \D, a plain D, which
    // fits "d" but not "5". For ヂ the bytes 83 61 stand against 83 41, which folding byte by byte
    // would make equal. That pattern is written as two literals because \x83A would be read as a
    // single escape.
    const Row rows[] = {
        {"match inside only", "xxabcyy", "abc", false, false},
        {"first alternative ends early", "ab", "a|ab", false, false},
        {"first alternative spans", "ab", "ab|a", true, true},
        {"star spans", "abc", "*", true, true},
        {"extension", "readme.pss", "*.PSS", false, true},
        {"extension, other case", "README.PSS", "*.pss", false, true},
        {"other extension", "readme.txt", "*.PSS", false, false},
        {"escape letters lose their meaning", "d", R"(\d)", false, true},
        {"\\d upper-cased is a D", "5", R"(\d)", true, false},
        {"full-width letters fold", SJ("ａ"), SJ("Ａ"), false, true},
        {"trail byte 0x61 is not upper-cased", SJ("ヂ"), "\x83" "A", false, false},
        {"NUL ends the text", std::string("ab\0c", 4), "ab", true, true},
        {"lone lead byte", "\x95", "?", true, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(RegMatch(r.text, r.pattern), r.match) << r.what;
        EXPECT_EQ(RegMatchText(r.text, r.pattern), r.matchText) << r.what;
    }
}

// A plain-text pattern's match with no search gives what Match gives, on texts that
// hold it at the start, inside, at the end, before a NUL and split across characters.
TEST(RegExpr, LiteralMatchAgreesWithTheSearch)
{
    // The pattern with a NUL has to be cut to "ab". "-" and "+" mean something only inside a set
    // or behind a set or class escape, so "-+." is plain text.
    const std::string patterns[] = {"abc", "a", SJ("中央"), SJ("駅") + "a", std::string("ab\0z", 4), "12:00", "-+."};
    const std::string texts[] = {
        "", "abc", "abcd", "xabc", "ab", "a", "A", std::string("abc\0d", 5), std::string("\0abc", 4),
        SJ("中央"), SJ("中央通"), SJ("ア中央"), "\x81" "abc", SJ("駅") + "a", SJ("駅") + "ab", "12:00", "12:00 ",
        "-+.", "-+.-+.", std::string("ab\0z", 4), "ab" + std::string(1, '\0'),
    };
    for (const std::string& p : patterns) {
        const auto literal = TRegMatcher::Literal(p);
        ASSERT_TRUE(literal.has_value()) << p;
        EXPECT_EQ(*literal, std::string_view(p).substr(0, p.find('\0'))) << p;
        for (const std::string& t : texts) {
            TRegMatcher m;
            // Leaves x in the log, so that the last check in this loop shows MatchLiteral emptying
            // it.
            ASSERT_TRUE(m.Find("xy", "(x)"));
            EXPECT_EQ(m.MatchLiteral(t, *literal), RegMatch(t, p)) << p << " / " << t;
            EXPECT_TRUE(m.Captures().empty());
        }
    }
    // Marks, a lone lead byte at the end, and nothing before a NUL are no plain text.
    for (const std::string& p : {std::string("a*"), std::string("a|b"), std::string("(a)"), std::string("a?"),
                                 std::string("[a]"), std::string("\\d"), std::string("^a"), std::string("~a"),
                                 std::string("a$"), std::string("a\x95"), std::string(), std::string("\0a", 2)})
        EXPECT_FALSE(TRegMatcher::Literal(p).has_value()) << p;
    // From the hook of a running search it is refused, as a search is.
    TRegMatcher m;
    // The interval of 0 and three stars over a long text without a b are there to make the search
    // reach the hook while it is still running.
    m.SetHook([&] { m.MatchLiteral("ab", "ab"); }, std::chrono::milliseconds(0));
    EXPECT_THROW(m.Find(std::string(100000, 'a'), "(a)*(a)*(a)*b"), ERegExprError);
}

TEST(RegExpr, SearchOffsets)
{
    size_t start = 0, end = 0;
    ASSERT_TRUE(RegSearch("xxabcyy", "abc", start, end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);
    ASSERT_TRUE(RegSearch("1", "[a-z]-", start, end));
    // A match of no length is still a match: both offsets are 0, not npos.
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
}

TEST(RegExpr, EachMatcherKeepsItsOwnCaptures)
{
    ASSERT_TRUE(RegFind("xy", "(x)"));
    TRegMatcher outer, inner;
    ASSERT_TRUE(outer.Find("ab", "(a)b"));
    ASSERT_TRUE(inner.Find("cd", "(c)(d)"));
    EXPECT_EQ(outer.Captures(), (Strings{"a"}));
    EXPECT_EQ(inner.Captures(), (Strings{"c", "d"}));
    EXPECT_EQ(RegCaptures(), (Strings{"x"}));

    // every search starts from an empty list
    ASSERT_FALSE(RegFind("ab", "z"));
    EXPECT_TRUE(RegCaptures().empty());
    EXPECT_EQ(&RegCaptures(), &RegDefaultMatcher().Captures());
}

TEST(RegExpr, NestingIsBounded)
{
    // Fifty to either side keeps the test off the exact depth at which a search is refused.
    const int under = kRegMaxDepth - 50;
    const int over = kRegMaxDepth + 50;
    // a chain of stars recurses once per star
    EXPECT_TRUE(RegMatch("ab", std::string(under, '*') + "b"));
    EXPECT_THROW(RegFind("ab", std::string(over, '*') + "b"), ERegExprError);
    // Far past the bound: without one, a recursion this deep could run out of stack.
    EXPECT_THROW(RegFind("ab", std::string(100000, '*') + "b"), ERegExprError);
    // nested groups recurse once per group
    EXPECT_TRUE(RegMatch("a", std::string(under, '(') + "a" + std::string(under, ')')));
    // Each of the nested groups matches the same a and logs it once.
    EXPECT_EQ(RegCaptures().size(), size_t(under));
    EXPECT_THROW(RegFind("a", std::string(over, '(') + "a" + std::string(over, ')')), ERegExprError);
    EXPECT_THROW(RegFind("a", std::string(100000, '(') + "a"), ERegExprError);
    EXPECT_TRUE(RegCaptures().empty());
    // escaped marks do not nest
    std::string escaped;
    for (int i = 0; i < over; ++i) escaped += "\\(";
    EXPECT_FALSE(RegFind("a", escaped));
    // the matcher is usable again after a refused search
    EXPECT_TRUE(RegFind("a", "(a)"));
    EXPECT_EQ(RegCaptures(), (Strings{"a"}));
    // empty texts and patterns are no match, not an error
    EXPECT_FALSE(RegFind("", std::string(over, '*')));
}

// Message of the error a search throws.
std::string LimitMessage(TRegMatcher& m, const std::string& text, const std::string& pattern)
{
    try {
        m.Find(text, pattern);
    } catch (const ERegExprError& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(RegExpr, BoundsEndWithAnErrorNamingThePattern)
{
    TRegMatcher m;
    TRegLimits limits;
    limits.captures = 1000;
    limits.steps = 200000;
    // With 0 here the step bound is 200000 for a text of whatever length.
    limits.stepsPerByte = 0;
    m.SetLimits(limits);

    // each of 30 groups takes the rest twice: 2^30 entries
    std::string row = "<tr>", pattern = "<tr>";
    // A (*) with more pattern behind it first searches that rest, then logs itself, and then the
    // rest is matched again. A row of n groups thus logs twice what n - 1 groups do, plus one: 1,
    // 3, 7 and, for ten groups, 1023, which is already past the bound of 1000.
    for (int i = 0; i < 30; ++i) {
        row += "<td>" + std::to_string(i) + "</td>";
        pattern += "<td>(*)</td>";
    }
    row += "</tr>";
    pattern += "</tr>";
    const std::string capMsg = LimitMessage(m, row, pattern);
    EXPECT_EQ(capMsg.find(SJ("パターンの取り出しが多すぎます: ")), 0u) << capMsg;
    EXPECT_NE(capMsg.find("<tr><td>(*)</td>"), std::string::npos);
    // Entries logged before the error are dropped, unlike those of a search that merely finds
    // nothing.
    EXPECT_TRUE(m.Captures().empty());

    // a run taken again from every position: quadratic in the text
    const std::string letters(20000, 'a');
    // Walked letter by letter, the runs take 20000 + 19999 + ... + 1 letters, about 200 million,
    // against 200000 steps.
    const std::string stepMsg = LimitMessage(m, letters, "[a-z]+1");
    EXPECT_EQ(stepMsg, SJ("パターンの照合が長すぎます: ") + "[a-z]+1");

    // a longer text allows more steps
    limits.stepsPerByte = 100000;
    m.SetLimits(limits);
    // Walked in the same way, this text takes about 2 million letters, still over the fixed
    // 200000; the share per byte makes room for it.
    EXPECT_FALSE(m.Find(std::string(2000, 'a'), "[a-z]+1"));
    limits.stepsPerByte = 0;
    m.SetLimits(limits);

    // a long pattern is cut in the message
    const std::string deepMsg = LimitMessage(m, "a", std::string(300, '('));
    EXPECT_EQ(deepMsg, SJ("パターンの入れ子が深すぎます: ") + std::string(100, '(') + "...");

    // still usable, and within its bounds it answers as before
    ASSERT_TRUE(m.Find("x<td>1</td>", "<td>(*)</td>"));
    EXPECT_EQ(m.Captures(), (Strings{"1"}));
}

TEST(RegExpr, HookIsCalledDuringALongSearchAndMayEndIt)
{
    TRegMatcher m;
    int calls = 0;
    // With an interval of 0 no time has to pass between calls, so the test does not depend on the
    // speed of the machine.
    m.SetHook([&] { ++calls; }, std::chrono::milliseconds(0));
    const std::string page(100000, 'a');
    EXPECT_FALSE(m.Find(page, "a*(b)"));
    EXPECT_GT(calls, 0);
    // a short search does not reach it
    calls = 0;
    EXPECT_TRUE(m.Find("ab", "a*(b)"));
    // The search is over before the matcher comes to call the hook, even with an interval of 0.
    EXPECT_EQ(calls, 0);

    // what the hook throws ends the search and reaches the caller
    struct Stopped {};
    // Stopped derives from nothing, so this also shows that the matcher lets a type it cannot know
    // pass through.
    m.SetHook([&] {
        if (++calls == 3) throw Stopped{};
    }, std::chrono::milliseconds(0));
    calls = 0;
    EXPECT_THROW(m.Find(page, "(a)*(a)*(a)*b"), Stopped);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(m.Captures().empty());
    // a search of the same matcher from the hook is refused, and ends the outer one
    m.SetHook([&] { m.Find("ab", "(a)"); }, std::chrono::milliseconds(0));
    EXPECT_THROW(m.Find(page, "(a)*(a)*(a)*b"), ERegExprError);
    EXPECT_TRUE(m.Captures().empty());
    // another matcher may search there
    TRegMatcher other;
    m.SetHook([&] { ASSERT_TRUE(other.Find("ab", "(a)")); }, std::chrono::milliseconds(0));
    EXPECT_FALSE(m.Find(page, "a*(b)"));
    // The log holds a single a however often the hook ran, since each search of the other matcher
    // starts from an empty list.
    EXPECT_EQ(other.Captures(), (Strings{"a"}));
    // and the matcher searches again as before
    m.SetHook({});
    ASSERT_TRUE(m.Find("xaby", "a(b)"));
    EXPECT_EQ(m.Captures(), (Strings{"b"}));
}

TEST(RegExpr, PatternsCutShortReadNothingBeyond)
{
    // each pattern ends inside an element; the text ends in a lone lead byte
    const std::string text = "a[b(c\\d-\x95";
    // Whether these match is left open; where one does, its span must lie within the text.
    const char* patterns[] = {"[", "[a-", "[\\", "[^", "(", "(a|", "a\\", "\\d", "*(", "(*", "a*[", "\x95", "$", "~", "^"};
    for (const char* p : patterns) {
        size_t start = 0, end = 0;
        if (RegSearch(text, p, start, end)) {
            EXPECT_LE(start, end) << p;
            EXPECT_LE(end, text.size()) << p;
        }
    }
}

} // namespace
