// Comma text of the string list: joining, splitting and their round trip.
#include "common/StringList.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using platform::SJ;

namespace {

TStringList ListOf(const std::vector<std::string>& items)
{
    TStringList l;
    for (const std::string& s : items) l.Add(s);
    return l;
}

struct JoinCase {
    std::vector<std::string> items;
    std::string line;
};

TEST(CommaText, Joins)
{
    const std::vector<JoinCase> cases = {
        {{}, ""},
        {{""}, "\"\""},
        {{"", ""}, ","},
        {{"a", "", "b"}, "a,,b"},
        {{"a b", "", "x,y", "say \"hi\""}, "\"a b\",,\"x,y\",\"say \"\"hi\"\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"\x01"}, "\"\x01\""},
        {{"\x7F"}, "\x7F"}, // DEL is no control character here
        {{SJ("表"), SJ("ソ"), SJ("ポ"), SJ("ー"), SJ("ヂ")}, SJ("表,ソ,ポ,ー,ヂ")},
        {{SJ("表 示")}, SJ("\"表 示\"")},
        {{"\"\""}, "\"\"\"\"\"\""},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(ListOf(c.items).GetCommaText(), c.line) << c.line;
}

TEST(CommaText, Splits)
{
    const std::vector<JoinCase> cases = {
        {{}, ""},
        {{}, "   "},
        {{""}, "\"\""},
        {{""}, ","},
        {{"a"}, "a,"},
        {{"", "a"}, ",a"},
        {{"a", "", "b"}, "a,,b"},
        {{"a", "b", "c"}, "a b,c"},
        {{"a", "b", "c"}, "  a ,\tb\r\n, c  "},
        {{"ab", "cd"}, "\"ab\"cd"},
        {{"open, quote"}, "\"open, quote"},
        {{"x\"y"}, "\"x\"\"y\""},
        {{"a"}, std::string("a\0,b", 4)}, // the line ends at NUL
        {{SJ("表"), SJ("ソ"), SJ("ポ"), SJ("ー"), SJ("ヂ")}, SJ("表,ソ,ポ,ー,ヂ")},
        {{SJ("表\" 示")}, SJ("\"表\"\" 示\"")},
        {{"a\x95"}, "a\x95"},   // lone lead byte at the end
        {{"\x95"}, "\"\x95"},  // and inside an open quote
        {{"a\x95", "b", "c\x95", "d"}, "a\x95,b c\x95\td"}, // a stray lead byte takes no delimiter
        {{"a\x95", "b"}, "\"a\x95\",b"},
    };
    for (const JoinCase& c : cases) {
        TStringList l;
        l.SetCommaText(c.line);
        EXPECT_EQ(l.Items(), c.items) << c.line;
    }
}

TEST(CommaText, AssigningReplacesTheItems)
{
    TStringList l = ListOf({"old", "items", "here"});
    l.SetCommaText("new");
    EXPECT_EQ(l.Items(), std::vector<std::string>{"new"});
}

TEST(CommaText, RoundTripsFieldsThatNeedQuotes)
{
    const std::vector<std::vector<std::string>> rows = {
        {"a b", "", "x,y", "\"\""},
        {"", "x"},
        {SJ("表示"), SJ("ソース, ポート"), SJ("ー\"ヂ\""), "\\"},
        {" lead", "trail ", "\r\n"},
        {"a b\x95", "c", "d\x95", "\x95\"\x95"}, // stray lead bytes before delimiters
    };
    for (const auto& row : rows) {
        TStringList l;
        l.SetCommaText(ListOf(row).GetCommaText());
        EXPECT_EQ(l.Items(), row) << ListOf(row).GetCommaText();
    }
}

// Empty fields at the end are lost: the last comma adds no item.
TEST(CommaText, TrailingEmptyFieldsAreLost)
{
    TStringList l;
    l.SetCommaText(ListOf({"", ""}).GetCommaText());
    EXPECT_EQ(l.Items(), std::vector<std::string>{""});
    l.SetCommaText(ListOf({"x", "", ""}).GetCommaText());
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"x", ""}));
}

TEST(StringList, LookupIgnoresCaseOfFullWidthLetters)
{
    TStringList l = ListOf({"abc", SJ("ＡＢＣ")});
    EXPECT_EQ(l.IndexOf("ABC"), 0);
    EXPECT_EQ(l.IndexOf(SJ("ａｂｃ")), 1);
    EXPECT_EQ(l.IndexOf("abd"), -1);
}

TEST(StringList, OutOfRangeAccessIsHarmless)
{
    TStringList l = ListOf({"a"});
    EXPECT_EQ(l.Get(-1), "");
    EXPECT_EQ(l.Get(1), "");
    l.Set(5, "x");
    l.Delete(-1);
    l.Exchange(0, 3);
    EXPECT_EQ(l.Items(), std::vector<std::string>{"a"});
}

TEST(StringList, TextSplitsAtEveryLineEnd)
{
    TStringList l;
    l.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(l.GetText(), "a\r\nb\r\nc\r\nd\r\n");
}

TEST(StringList, SplitterGivesTheLinesOfTheWholeText)
{
    // Random texts of line ends, NULs and letters, fed in random pieces (empty ones
    // too, a CR LF broken between two pieces): the lines of SetText on the whole.
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0'};
    std::mt19937 rng(11);
    TLineSplitter splitter;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const size_t n = rng() % 16;
        for (size_t i = 0; i < n; ++i) text += alphabet[rng() % std::size(alphabet)];
        // Some lines past the length at which a line is given room for the rest.
        if (round % 500 == 0) text.insert(rng() % (text.size() + 1), std::string(300000 + rng() % 1000, 'c'));
        if (round % 3 == 0) splitter.Expect(text.size() + rng() % 3 - 1);
        for (size_t p = 0; p <= text.size();) {
            const size_t len = std::min<size_t>(text.size() > 1000 ? 70000 : rng() % 5, text.size() - p);
            splitter.Feed(std::string_view(text).substr(p, len));
            if (p == text.size()) break;
            p += len;
        }
        TStringList whole, pieces;
        whole.SetText(text);
        pieces.Add("old");
        splitter.Finish(pieces);
        ASSERT_EQ(pieces.Items(), whole.Items()) << "round " << round;
    }
}

} // namespace

TEST(CommaText, UnquotedSplitGivesTheItemsOfSetCommaText)
{
    // Random lines of delimiters, control bytes, NULs, lead and trail bytes and stray
    // lead bytes; a line with a quote is refused with no items.
    const char alphabet[] = {'a', '5', ',', ' ', '\t', '\r', '\x01', '\0', '\x95', '\x5C', '\x81', '\x40', '\x7F', '\xFC', '\xA0', '"'};
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const size_t n = rng() % 14;
        for (size_t i = 0; i < n; ++i) line += alphabet[rng() % (round % 3 == 0 ? std::size(alphabet) : std::size(alphabet) - 1)];
        TStringList l;
        l.SetCommaText(line);
        std::vector<std::string_view> items{"stale"};
        const bool split = SplitUnquotedCommaText(line, items);
        const bool quoted = line.substr(0, line.find('\0')).find('"') != std::string::npos;
        ASSERT_EQ(split, !quoted) << testing::PrintToString(line);
        if (!split) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(std::vector<std::string>(items.begin(), items.end()), l.Items()) << testing::PrintToString(line);
    }
}
