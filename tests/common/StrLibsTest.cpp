// StrLibs: list classes, Shift-JIS text routines, Unix seconds and RFC 822 dates, file lists.
#include "common/StrLibs.h"

#include "common/RegExpr.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <vector>

using platform::EncodeDate;
using platform::EncodeTime;
using platform::SJ;

namespace {

// Unix seconds of a local date and time, the way the program counts them.
TUnixTime Unix(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0)
{
    // Counts local time as it stands, with no zone shift: local midnight on 2 January 1970 is
    // 86400. The +0900 offset comes in only when RFC 822 text is read or written.
    return DateTimeToUnix(EncodeDate(y, m, d) + EncodeTime(hh, nn, ss));
}

// ---- Lists

TEST(IntStack, StackQueueAndArray)
{
    TIntStack s;
    // An empty list answers -1, the same as a stored -1 would, so only Count tells the two apart.
    EXPECT_EQ(s.Pop(), -1);
    EXPECT_EQ(s.Shift(), -1);
    EXPECT_EQ(s.Push(10), 0);
    EXPECT_EQ(s.Push(-20), 1);
    EXPECT_EQ(s.Push(30), 2);
    EXPECT_EQ(s.GetItem(1), -20);
    // Reading outside the list gives 0, and the writes below at 3 and -1 are ignored without
    // growing it, so Count stays 3.
    EXPECT_EQ(s.GetItem(-1), 0);
    EXPECT_EQ(s.GetItem(3), 0);
    s.SetItem(3, 99);
    s.SetItem(-1, 99);
    s.SetItem(0, 11);
    EXPECT_EQ(s.Count(), 3);
    // Shift takes from the front and Pop from the back. The list is 11, -20, 30 here, so 11 leaves
    // first, then 30.
    EXPECT_EQ(s.Shift(), 11);
    EXPECT_EQ(s.Pop(), 30);
    EXPECT_EQ(s.Pop(), -20);
    EXPECT_EQ(s.Count(), 0);
}

// Items are 32 bits wide and are compared as signed 64-bit values. A stored -1 thus matches -1 but
// not 4294967295, which has the same low 32 bits.
TEST(IntStack, ItemsWidenWithTheirSign)
{
    TIntStack s;
    s.Push(INT_MIN);
    s.Push(-1);
    s.Push(7);
    EXPECT_EQ(s.GetItem(0), static_cast<int64_t>(INT_MIN));
    EXPECT_EQ(IndexOfInt64(s, -1), 1);
    EXPECT_EQ(IndexOfInt64(s, 0xFFFFFFFFLL), -1); // not the unsigned reading
    EXPECT_EQ(IndexOfInt64(s, 7), 2);
    EXPECT_EQ(IndexOfInt64(s, 8), -1);
}

// The argument selects descending order. The case of the letters is ignored for the order only,
// and the lines keep their spelling.
TEST(TextString, SortTextIgnoresCase)
{
    TTextString t;
    for (const char* s : {"b", "A", "c"}) t.Add(s);
    t.SortText(false);
    EXPECT_EQ(t.Items(), (std::vector<std::string>{"A", "b", "c"}));
    t.SortText(true);
    EXPECT_EQ(t.Items(), (std::vector<std::string>{"c", "b", "A"}));
}

// Full-width letters fold as ASCII ones do, which puts Ａ before ｂ. The empty line comes first and
// the kana follow the letters.
TEST(TextString, SortTextFoldsFullWidthLettersAndOrdersKana)
{
    TTextString t;
    for (std::string s : {SJ("ｂ"), SJ("Ａ"), SJ("う"), SJ("あ"), std::string("")}) t.Add(s);
    t.SortText(false);
    EXPECT_EQ(t.Items(), (std::vector<std::string>{"", SJ("Ａ"), SJ("ｂ"), SJ("あ"), SJ("う")}));
    TTextString empty;
    empty.SortText(true);
    EXPECT_EQ(empty.Count(), 0);
}

// Lines equal but for case: the quicksort's own (unstable) order, not a stable one.
TEST(TextString, SortTextKeepsTheQuicksortOrderOfEqualLines)
{
    TTextString t;
    // A stable sort would leave a, A, B, b. The expected order differs from that, so exchanging
    // the algorithm for a stable one fails this test even though it sorts correctly.
    for (const char* s : {"a", "B", "A", "b"}) t.Add(s);
    t.SortText(false);
    EXPECT_EQ(t.Items(), (std::vector<std::string>{"A", "a", "b", "B"}));
}

// 131 and 300 share no factor, so the stepping adds each line exactly once in scattered order. The
// numbers all have four digits, so text order is number order. The descending sort then starts
// from an already sorted list.
TEST(TextString, SortTextManyLinesBothWays)
{
    TTextString t;
    std::vector<std::string> want;
    for (int i = 0; i < 300; ++i) want.push_back("k" + std::to_string(1000 + i));
    for (int i = 0; i < 300; ++i) t.Add(want[static_cast<size_t>((i * 131) % 300)]);
    t.SortText(false);
    EXPECT_EQ(t.Items(), want);
    t.SortText(true);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(t.Items(), want);
}

// ---- Text routines

TEST(StrHash64, Values)
{
    EXPECT_EQ(StrHash64(""), 0u);
    EXPECT_EQ(StrHash64("x"), 0x78u << 4);
    // The arithmetic is 61 << 4 = 610, doubled to C20, then XOR with 62 << 4 = 620, which gives
    // A00, all in hex. The order of the characters therefore matters.
    EXPECT_EQ(StrHash64("ab"), 0xA00u);
    std::string alphabet3;
    // Bits reach the upper end only in a long text, so the short strings above do not touch the
    // folding.
    for (int k = 0; k < 3; ++k)
        for (char c = 'A'; c <= 'Z'; ++c) alphabet3 += c;
    EXPECT_EQ(StrHash64(alphabet3), 0x4fee0e13e4748000ull); // bit 58 folds back into bit 0
    EXPECT_EQ(StrHash64(std::string("ab\0cd", 5)), 0xA00u); // NUL-terminated
}

// Six digits must not produce a comma in front, neither at the start nor behind the minus sign.
// INT_MIN has no positive counterpart in 32 bits, so its digits cannot be had by plain negation in
// that type.
TEST(FormatThousands, Groups)
{
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "0"}, {-1, "-1"}, {999, "999"}, {1000, "1,000"}, {-12345678, "-12,345,678"},
        {1234567, "1,234,567"}, {100000, "100,000"}, {INT_MIN, "-2,147,483,648"}, {INT_MAX, "2,147,483,647"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(FormatThousands(v), text);
}

// Bit 0x20 is ignored in all bytes and not just in letters, so "@" (40) matches "`" (60). An empty
// prefix fits any text, and a prefix longer than the text does not fit.
TEST(StrBeginsText, FoldsBit0x20)
{
    struct Case {
        std::string s, prefix;
        bool begins;
    };
    const std::vector<Case> cases = {
        {"Content-Type: text", "content-type:", true},
        {"abc", "", true},
        {"", "", true},
        {"ab", "abc", false},
        {"@x", "`", true},
        {"abc", "abd", false},
        {SJ("表示"), SJ("表"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(StrBeginsText(c.s, c.prefix), c.begins) << c.s << " / " << c.prefix;
}

// A byte search gives what std::string_view::find gives: every start place, in texts
// long enough to be sifted in blocks of 16 and at their last places, for subs of
// one byte, a few, and more than a block, an empty one, and starts past the end.
TEST(FindBytes, AgreesWithFindEverywhere)
{
    // The text is 114 bytes long: 70 of a repeating pattern, then two tags around a run of twenty
    // "a". The sub of twenty-one "a" makes a near miss, since it agrees with the run until its
    // last byte.
    std::string text;
    for (int k = 0; k < 70; ++k) text += "ab<\\"[k % 4];
    text += "<a href=\"x\">" + std::string(20, 'a') + "<a href=\"y\">";
    const std::string subs[] = {"", "a", ">", "<a", "ab", "b<\\a", "<a href=\"", "\">",
                                std::string(20, 'a'), std::string(21, 'a'), "\"y\">", "zz"};
    for (const std::string& sub : subs)
        for (size_t from = 0; from <= text.size() + 2; ++from)
            for (size_t end : {text.size(), text.size() - 1, size_t{17}, size_t{0}}) {
                // The view is cut short while the string goes on behind it, so a match that would
                // run over the cut must not be reported.
                const std::string_view t = std::string_view(text).substr(0, end);
                // ASSERT leaves the test at the first mismatch, which keeps one fault from being
                // printed for thousands of the 5616 combinations.
                ASSERT_EQ(FindBytes(t, sub, from), t.find(sub, from)) << sub << " from " << from << " in " << end;
            }
}

TEST(StrPosText, FindsOnlyAtCharacterBoundaries)
{
    struct Case {
        std::string s, sub;
        size_t pos;
    };
    constexpr size_t npos = std::string::npos;
    const std::vector<Case> cases = {
        {SJ("ｱ表示"), "\\", npos},
        {SJ("ｱ表示\\"), "\\", 5},
        {SJ("ソ") + "\\", "\\", 2},
        {SJ("ポ|"), "|", 2},
        {SJ("ー"), "[", npos},
        {SJ("ーa["), "[", 3},
        {SJ("ヂA"), "a", 2},      // 83 61: the trail byte is no "a"
        {SJ("ヂ"), "A", npos},
        {"ABCdef", "cD", 2},
        {"abc", "", 0},
        {"abc", "abcd", npos},
        {"", "x", npos},
        {SJ("表示表示"), SJ("示"), 2},
        {SJ("ァ"), "@", npos},             // 83 40
        {SJ("ァ@"), "@", 2},
        {SJ("ツ") + "c", "c", 2},           // 83 63
    };
    for (const Case& c : cases) EXPECT_EQ(StrPosText(c.s, c.sub), c.pos) << c.s << " / " << c.sub;
}

// The first entry that begins the text wins, even if a later one is longer. With "A" in front,
// "AREA" can never be reached, so a table must list longer words before their own beginnings.
TEST(IndexOfTextPrefix, TableOrderDecides)
{
    const std::string_view shortFirst[] = {"A", "AREA"};
    const std::string_view longFirst[] = {"AREA", "A"};
    EXPECT_EQ(IndexOfTextPrefix("AREA SHAPE", shortFirst, 1), 0);
    EXPECT_EQ(IndexOfTextPrefix("area shape", longFirst, 1), 0);
    EXPECT_EQ(IndexOfTextPrefix("ARX", longFirst, 1), 1);
    EXPECT_EQ(IndexOfTextPrefix("ARX", longFirst, 0), -1); // High bounds the search
    EXPECT_EQ(IndexOfTextPrefix("B", longFirst, 1), -1);
    // A High beyond the table is cut to its last entry, and a negative one leaves nothing to
    // search.
    EXPECT_EQ(IndexOfTextPrefix("AREA", longFirst, 99), 0);
    EXPECT_EQ(IndexOfTextPrefix("AREA", longFirst, -1), -1);
}

// An empty start mark means the beginning of the text and an empty end mark its end, while a mark
// that is given but not found yields an empty result. The end mark is searched only behind the
// start mark, and the result is trimmed. Marks match whole characters, so the 5B in ー does not end
// the text at "[".
TEST(ExtractBetween, Cases)
{
    struct Case {
        std::string text, start, end, result;
    };
    const std::vector<Case> cases = {
        {"<b> bold </b> rest", "<b>", "</b>", "bold"},
        {"<b>x</b>", "<i>", "</b>", ""},
        {"<b>x</b>", "<b>", "</i>", ""},
        {" \t whole text \r\n", "", "", "whole text"},
        {"a=1;b=2;", "b=", ";", "2"},
        {"key: value", "key:", "", "value"},
        {"x</b>y</b>", "", "</b>", "x"},
        {"end<b>", "<b>", "", ""},
        {"<B>x</B><b>y</b>", "<b>", "</b>", "y"},  // case-sensitive
        {SJ("表abc\\def/"), "\\", "/", "def"},   // the 5C inside 表 is no mark
        {SJ("aー[b["), "a", "[", SJ("ー")},
        {SJ("aー[b["), "a", "b[", SJ("ー") + "["},
        {SJ("ソ\\x\\"), "\\", "\\", "x"},
        {SJ("<ァ>@x@"), "@", "@", "x"},          // 83 40
        {SJ("ポ|a|"), "|", "|", "a"},            // 83 7C
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.result) << c.text;
}

// The limit counts bytes, but a double-byte character that begins inside it is kept whole, so the
// cut can run one byte over: 1 gives all of 表 and 3 gives both characters. The cut comes before CR
// LF is turned into ¶, which is why a limit of 3 leaves only a CR of "ab" CR LF.
TEST(LeftSummary, Cases)
{
    struct Case {
        std::string text;
        int n;
        std::string result;
    };
    const std::string two = SJ("表示");
    const std::vector<Case> cases = {
        {two, 1, SJ("表")},
        {two, 2, SJ("表")},
        {two, 3, two},
        {two, 100, two},
        {"abcdef", 3, "abc"},
        {"ab\r\ncd", 10, "ab" + SJ("¶") + "cd"},
        {"ab\r\n", 4, "ab" + SJ("¶")},
        {"ab\r\n", 3, "ab"}, // the cut leaves a lone CR, trimmed
        {"  x  ", 10, "x"},
        {"abc", 0, ""},
        {"abc", -5, ""},
        {"a\x95", 10, "a\x95"}, // lone lead byte at the end
        {"a" + SJ("表"), 2, "a" + SJ("表")},
    };
    for (const Case& c : cases) EXPECT_EQ(LeftSummary(c.text, c.n), c.result) << c.text << " " << c.n;
}

// The full-width blank is 81 40, but those two bytes count only where a character starts. In 81 81
// 40 the first two form one character and the 40 is an "@", so looking at just the last two bytes
// would trim wrongly.
TEST(TrimMB, Cases)
{
    const std::string fw = "\x81\x40"; // full-width blank
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fw + " x " + fw, "x"},
        {"\t\r\n x\t", "x"},
        {fw + fw, ""},
        {"", ""},
        {"a" + fw + "b", "a" + fw + "b"},
        {"\x01x\x01", "\x01x\x01"},               // other controls stay
        {"\x81\x81\x40", "\x81\x81\x40"},         // 81 81 is one character, then "@"
        {"x\x81", "x\x81"},                       // lone lead byte
        {SJ("ー") + fw, SJ("ー")},
        {"\x81\x41 ", "\x81\x41"},                // 81 41 is an ordinary character
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TrimMB(in), out) << in;
}

// An empty path stays empty, since a backslash alone would turn it into the root folder. A slash
// at the end counts as a separator too. The last byte of 表 is 5C but belongs to the character, so
// a real backslash is still added.
TEST(AddBackslash, Cases)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"a", "a\\"},
        {"a\\", "a\\"},
        {"data/", "data/"},
        {SJ("表"), SJ("表") + "\\"},   // trail byte 0x5C is no backslash
        {SJ("ソ"), SJ("ソ") + "\\"},
        {SJ("ソ") + "\\", SJ("ソ") + "\\"},
        {"\x95", "\x95\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AddBackslash(in), out) << in;
}

// ---- Dates

TEST(UnixTime, ConvertsBothWays)
{
    EXPECT_EQ(DateTimeToUnix(0.0), 0u);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0u);
    EXPECT_EQ(Unix(1970, 1, 2), 86400u);
    EXPECT_EQ(Unix(2026, 12, 6, 9), 1796547600u);
    // Zero stands for no date in both directions. Midnight on 1 January 1970 also converts to 0,
    // so that one moment comes back as date 0.0 and not as itself.
    EXPECT_EQ(UnixToDateTime(0), 0.0);
    EXPECT_EQ(UnixToDateTime(86400), EncodeDate(1970, 1, 2));
    for (TUnixTime s : {1u, 59u, 1796547600u, 2147483648u, 4294967295u})
        EXPECT_EQ(DateTimeToUnix(UnixToDateTime(s)), s) << s;
}

// The count before 1970 is negative, where cutting off the fraction would go the wrong way. For
// 1960 the base is -315619200, and 0.4 seconds later is -315619199.6: rounding gives the base
// again, cutting would give one second more.
TEST(UnixTime, RoundsToTheNearestSecond)
{
    // Before 1970 as well: the seconds are negative there and wrap.
    for (int year : {2000, 1960}) {
        const double day = EncodeDate(year, 1, 1);
        const TUnixTime base = Unix(year, 1, 1);
        EXPECT_EQ(DateTimeToUnix(day + 0.4 / 86400), base) << year;
        EXPECT_EQ(DateTimeToUnix(day + 0.6 / 86400), base + 1) << year;
        EXPECT_EQ(DateTimeToUnix(day - 0.4 / 86400), base) << year;
        EXPECT_EQ(DateTimeToUnix(day - 0.6 / 86400), base - 1) << year;
    }
    EXPECT_EQ(Unix(1960, 1, 1), static_cast<TUnixTime>(-315619200LL));
}

// The count is taken modulo 2^32. The last second that fits is 06:28:15 on 7 February 2106, and
// the next one is 0 again, the value that reads as no date.
TEST(UnixTime, WrapsAsUnsigned32Bits)
{
    EXPECT_EQ(Unix(1969, 12, 31), static_cast<TUnixTime>(-86400));
    EXPECT_EQ(Unix(1900, 1, 1), static_cast<TUnixTime>(-2208988800LL));
    EXPECT_EQ(Unix(2106, 2, 7, 6, 28, 15), 4294967295u);
    EXPECT_EQ(Unix(2106, 2, 7, 6, 28, 16), 0u);
    EXPECT_EQ(Unix(2106, 2, 7, 6, 28, 17), 1u);
    // 23295 is 6 * 3600 + 28 * 60 + 15. The fraction of a day is not exact in binary, hence the
    // comparison with a tolerance.
    EXPECT_DOUBLE_EQ(UnixToDateTime(4294967295u), EncodeDate(2106, 2, 7) + 23295.0 / 86400);
}

// A year above 2100 becomes 2000, not 2100, and one below 1900 becomes 1900. A month or day
// outside 1 to 12 or 1 to 31 becomes 1. For 99999/2/29 this works out because 2000 is a leap year.
TEST(SafeEncodeDate, Clamps)
{
    struct Case {
        int y, m, d;
        int ey, em, ed;
    };
    const std::vector<Case> cases = {
        {2101, 12, 31, 2000, 12, 31}, {1899, 0, 0, 1900, 1, 1},  {2100, 13, 32, 2100, 1, 1},
        {1900, 1, 1, 1900, 1, 1},     {-5, -1, -1, 1900, 1, 1},  {2026, 12, 31, 2026, 12, 31},
        {99999, 2, 29, 2000, 2, 29},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeEncodeDate(c.y, c.m, c.d), EncodeDate(c.ey, c.em, c.ed)) << c.y;
    // The length of the month is not part of the clamping, so such a day raises and callers have
    // to expect the exception.
    EXPECT_THROW(SafeEncodeDate(2026, 2, 30), platform::EConvertError);
    EXPECT_THROW(SafeEncodeDate(2026, 4, 31), platform::EConvertError);
}

// A part out of range becomes 0 and carries nothing over: 12:60:05 turns into 12:00:05, not
// 13:00:05.
TEST(SafeEncodeTime, ClampsEachPartOnItsOwn)
{
    EXPECT_EQ(SafeEncodeTime(24, 60, 60), 0.0);
    EXPECT_EQ(SafeEncodeTime(23, 59, 59), EncodeTime(23, 59, 59));
    EXPECT_EQ(SafeEncodeTime(12, 60, 5), EncodeTime(12, 0, 5));
    EXPECT_EQ(SafeEncodeTime(-1, 5, 5), EncodeTime(0, 5, 5));
}

// The day is written without a leading zero and the zone is +0900 throughout. Zero prints as 30
// December 1899, the day of date 0.0, so the 1970 case has to use second 1.
TEST(RFC822, Writes)
{
    EXPECT_EQ(UnixToRFC822(Unix(2026, 12, 6, 9)), "Sun, 6 Dec 2026 09:00:00 +0900");
    EXPECT_EQ(UnixToRFC822(Unix(2027, 3, 20, 23, 5, 7)), "Sat, 20 Mar 2027 23:05:07 +0900");
    EXPECT_EQ(UnixToRFC822(Unix(1970, 1, 1, 0, 0, 1)), "Thu, 1 Jan 1970 00:00:01 +0900");
    EXPECT_EQ(UnixToRFC822(0), "Sat, 30 Dec 1899 00:00:00 +0900");
    EXPECT_EQ(UnixToRFC822(4294967295u), "Sun, 7 Feb 2106 06:28:15 +0900");
}

// The zone of the text is taken off and nine hours are added. 19:00 -0500 on 5 December is
// midnight GMT on the 6th, which is 09:00 local. A zone that is not numeric counts as GMT, even
// EST. Missing parts fall to the lower limits, so "Sun, 6" is 6 January 1900, and an unknown month
// is January.
TEST(RFC822, Reads)
{
    // Local 09:00 is midnight GMT, the common value of the first cases.
    const TUnixTime nine = Unix(2026, 12, 6, 9);
    struct Case {
        std::string text;
        TUnixTime value;
    };
    const std::vector<Case> cases = {
        {"Sun, 06 Dec 2026 00:00:00 GMT", nine},
        {"Sun, 06 Dec 2026 09:00:00 +0900", nine},
        {"Mon, 06 Dec 2026 09:00:00 +0900", nine},     // the day name is not checked
        {"  6 Dec 2026 12:00:00 +0900", nine + 3 * 3600},
        {"6 Dec 2026 12:00:00", nine + 12 * 3600},  // no zone: GMT
        {"Sun, 06 Dec 2026 00:00:00 EST", nine},
        {"Sun, 06 Dec 2026 00:00:00 gmt", nine},
        {"Sat, 05 Dec 2026 19:00:00 -0500", nine},
        {"Sun, 06 Dec 2026 00:00:00 +0130", nine - 5400},
        {"Sun, 06 Dec 99 00:00:00 +0900", Unix(1999, 12, 6)},
        {"Sun, 06 dec 2026 00:00:00 +0900", Unix(2026, 1, 6)},  // month names are case-sensitive
        {"Sun, 06 Xyz 2026 00:00:00 +0900", Unix(2026, 1, 6)},
        {"Sun, 6 Dec 2026 1:2 +0900", Unix(2026, 12, 6, 0, 1, 2)}, // two groups: minutes, seconds
        {"Sun, 6 Dec 2026 12h34 +0900", Unix(2026, 12, 6) + 1234},   // other bytes ignored
        {"Sun, 6 Dec 2026", Unix(2026, 12, 6, 9)},
        {"Sun, 6", Unix(1900, 1, 6, 9)},
        {"Sun, 6 Dec", Unix(1900, 12, 6, 9)},
        {"Sun, 6 De", Unix(1900, 1, 6, 9)},  // a cut month name is no month
        {"Sun, 6 Dec 20261 00:00:00 +0900", Unix(2000, 12, 6)},
        {"", 0},
        {"Sun, Dec 2026", 0},
        {"\r\n, 6 Dec 2026", 0},                         // a line end before the comma
        {"6 Dec 2026 00:00:00 +0900\r\nX, 1", Unix(2026, 12, 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(RFC822ToUnix(c.text), c.value) << c.text;
}

// The year has to stay within 1900 to 2100, as reading clamps it: a time in 2106 is written
// correctly but would be read as 2000. Zero is left out too, since it is written with the year
// 1899.
TEST(RFC822, RoundTrips)
{
    for (TUnixTime s : {Unix(2026, 12, 6, 9), Unix(2000, 2, 29, 23, 59, 59), Unix(1970, 1, 1, 0, 0, 1), Unix(2100, 12, 31, 23, 59, 59)})
        EXPECT_EQ(RFC822ToUnix(UnixToRFC822(s)), s) << UnixToRFC822(s);
}

// There are two ways to fail. 31 February passes the clamping and fails as a date, whereas a day
// or year number too large for 32 bits fails as an integer before any clamping, with the digits
// quoted in the message.
TEST(RFC822, Failures)
{
    try {
        RFC822ToUnix("Sun, 31 Feb 2026 00:00:00 GMT");
        ADD_FAILURE();
    } catch (const platform::EConvertError& e) {
        EXPECT_EQ(e.Message(), SJ("日付に変換できない値が渡されました"));
    }
    try {
        RFC822ToUnix("Sun, 99999999999 Dec 2026 00:00:00 GMT");
        ADD_FAILURE();
    } catch (const platform::EConvertError& e) {
        EXPECT_EQ(e.Message(), SJ("'99999999999' は整数ではありません"));
    }
    EXPECT_THROW(RFC822ToUnix("Sun, 6 Dec 99999999999 00:00:00 GMT"), platform::EConvertError);
}

// Upper-case letters pad with zeros and lower-case ones do not. N is the minute, because M is the
// month. A small y is the year within its century without padding, so 2005 gives 5 and 2100 gives
// 0. A backslash makes the next character literal, including a whole double-byte one, and vanishes
// at the end.
TEST(FormatUnixTime, Letters)
{
    const TUnixTime t = Unix(2026, 1, 1, 9, 5);
    const TUnixTime u = Unix(2005, 3, 4, 7, 8, 9);
    struct Case {
        std::string format;
        TUnixTime seconds;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"Y/M/D H:N", t, "2026/01/01 09:05"},
        {"Y-M-D H:N:S", u, "2005-03-04 07:08:09"},
        {"y/m/d h:n:s", u, "5/3/4 7:8:9"},
        {"\\Y\\M\\\\D", u, "YM\\04"},
        {"D\\", u, "04"},
        {"abc xz!", u, "abc xz!"},
        {SJ("ゥゴズヅ"), u, SJ("ゥゴズヅ")},   // trail bytes D, S, Y, d
        {SJ("表D日"), u, SJ("表") + "04" + SJ("日")},
        {"\\" + SJ("ゥ") + "D", u, SJ("ゥ") + "04"},
        {"Y", 0, "1899"},
        {"y", Unix(2100, 6, 1), "0"},
        {"D\x83", u, "04\x83"}, // lone lead byte at the end
        {"D\\\x83", u, "04\x83"}, // and behind a backslash
    };
    for (const Case& c : cases) EXPECT_EQ(FormatUnixTime(c.format, c.seconds), c.result) << c.format;
}

// ---- File lists

class FileListTest : public ::testing::Test {
protected:
    // The names cover the cases the lists must tell apart: an upper-case extension, a hidden file,
    // a hidden folder, nested folders, an empty one, and names with 表 and ソ, whose second byte is
    // 5C, the backslash.
    void SetUp() override
    {
        for (const char* name : {"a.txt", "b.TXT", ".hidden.txt", "note.dat", "表示.txt", "ソ表.txt", "sub/c.txt",
                                 "sub/deep/d.txt", "sub/e.dat", ".git/x.txt", "表/f.txt"})
            dir_.Write(name, "x");
        std::filesystem::create_directories(dir_.Path() + "empty");
    }

    // The folder as a program path: CP932 with backslashes.
    std::string Folder(std::string_view utf8 = {}) const
    {
        std::string p = dir_.Sjis(utf8);
        // A plain byte replacement is enough here because a slash, 2F, cannot be a trail byte in
        // CP932. The opposite direction would damage 表 and ソ.
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    }

    // The order of a folder listing is up to the platform, so tests that care only about the
    // contents compare sorted copies.
    static std::vector<std::string> Sorted(const TStringList& l)
    {
        std::vector<std::string> v = l.Items();
        std::sort(v.begin(), v.end());
        return v;
    }

    std::vector<std::string> Paths(std::initializer_list<const char*> utf8) const
    {
        std::vector<std::string> v;
        for (const char* n : utf8) v.push_back(Folder(n));
        // Sorting comes after the conversion, because Sorted orders CP932 bytes and the UTF-8
        // names may sort differently.
        std::sort(v.begin(), v.end());
        return v;
    }

    testsupport::TempDir dir_;
};

// The argument is folder and mask in one. Directory receives the folder part with its separator,
// and the items are full paths. Letter case does not matter to the mask; hidden files and
// subfolders are left out even for "*.*". Each call replaces the previous list.
TEST_F(FileListTest, ReadDirListsPlainFilesMatchingTheMask)
{
    TFileList l;
    l.ReadDir(Folder() + "*.txt");
    EXPECT_EQ(l.Directory, Folder());
    EXPECT_EQ(Sorted(l), Paths({"a.txt", "b.TXT", "表示.txt", "ソ表.txt"}));

    l.ReadDir(Folder() + "*.*");
    EXPECT_EQ(Sorted(l), Paths({"a.txt", "b.TXT", "note.dat", "表示.txt", "ソ表.txt"}));

    l.ReadDir(Folder("sub") + "\\?.*");
    EXPECT_EQ(Sorted(l), Paths({"sub/c.txt", "sub/e.dat"}));

    l.ReadDir(Folder("表") + "\\*.txt");
    // The path has 95 5C 5C before the mask. Only the second 5C is the separator, and splitting at
    // the first would cut the character in half.
    EXPECT_EQ(l.Directory, Folder("表/"));
    EXPECT_EQ(Sorted(l), Paths({"表/f.txt"}));

    // A folder written with "/", as the program folder comes from the platform.
    l.ReadDir(dir_.Sjis("sub/") + "*.txt");
    EXPECT_EQ(l.Directory, dir_.Sjis("sub/"));
    EXPECT_EQ(l.Items(), std::vector<std::string>{dir_.Sjis("sub/c.txt")});
}

TEST_F(FileListTest, ReadDirWithoutFolderPartOrFolderListsNothing)
{
    TFileList l;
    // The old entry shows that the list is emptied even if there is nothing to read. A mask
    // without a folder does not fall back to the current one, and a missing folder raises nothing.
    l.Add("stale");
    l.ReadDir("*.txt");
    EXPECT_EQ(l.Directory, "");
    EXPECT_EQ(l.Count(), 0);
    l.ReadDir(Folder("missing") + "\\*.txt");
    EXPECT_EQ(l.Count(), 0);
}

TEST_F(FileListTest, ReadTreeWalksFoldersWhenRecursive)
{
    TFileList l;
    l.ReadTree("*.TXT", Folder(), false);
    EXPECT_EQ(Sorted(l), Paths({"a.txt", "b.TXT", "表示.txt", "ソ表.txt"}));

    // Without the trailing backslash; hidden files are skipped, hidden folders walked.
    std::string folder = Folder();
    folder.pop_back();
    l.ReadTree("*.txt", folder, true);
    // The separator missing from the argument is put back, so Directory and the item paths look
    // the same either way.
    EXPECT_EQ(l.Directory, Folder());
    EXPECT_EQ(Sorted(l), Paths({"a.txt", "b.TXT", "表示.txt", "ソ表.txt", "sub/c.txt", "sub/deep/d.txt",
                                ".git/x.txt", "表/f.txt"}));

    // An empty folder name lists nothing, rather than walking the current folder or the root.
    l.ReadTree("*.*", "", true);
    EXPECT_EQ(l.Count(), 0);
}

// The listing order of the platform, with each folder's files at the point where it was met.
void ExpectedWalk(const std::string& folder, std::vector<std::string>& out)
{
    for (const platform::DirEntry& e : platform::ListDirectory(folder + "*.*", platform::faAnyFile)) {
        // These two entries lead back to the folder itself and its parent, so following them would
        // make the recursion endless.
        if (e.name == "." || e.name == "..") continue;
        // The recursion runs at the moment the folder is met, so its files land between those of
        // the parent. The hidden attribute is checked for files only, which matches ReadTree
        // walking hidden folders.
        if (e.attr & platform::faDirectory) ExpectedWalk(folder + e.name + "\\", out);
        else if (!(e.attr & platform::faHidden)) out.push_back(folder + e.name);
    }
}

// RegCaptures holds the groups of the last RegFind for the whole program. Reading a tree in
// between must not replace them, even when the mask itself has parentheses, which here still let
// all eight .txt files match.
TEST_F(FileListTest, ReadTreeLeavesTheSharedCapturesAlone)
{
    ASSERT_TRUE(RegFind("key=val", "(key)=(val)"));
    const std::vector<std::string> before = RegCaptures();
    // With no captures to begin with, the comparison at the end would prove nothing.
    ASSERT_FALSE(before.empty());
    TFileList l;
    l.ReadTree("(*).txt", Folder(), true);
    EXPECT_EQ(l.Count(), 8);
    EXPECT_EQ(RegCaptures(), before);
}

TEST_F(FileListTest, ReadTreeIsDepthFirstInListingOrder)
{
    for (const char* name : {"sub/deep/d2.txt", "sub/f.txt", "sub/g/h.txt"}) dir_.Write(name, "x");
    std::vector<std::string> want;
    ExpectedWalk(Folder("sub\\"), want);
    // Guards the reference list: if the helper found nothing, two empty lists would compare as
    // equal. The six files are c, e and f in sub, d and d2 in deep, and h in g.
    ASSERT_EQ(want.size(), 6u);
    TFileList l;
    l.ReadTree("*.*", Folder("sub"), true);
    EXPECT_EQ(l.Items(), want);
}

TEST_F(FileListTest, ReadTreeDoesNotFollowALinkBackUpTheTree)
{
    std::filesystem::create_directory_symlink(dir_.Path() + "sub", dir_.Path() + "sub/deep/up");
    TFileList l;
    l.ReadTree("d.txt", Folder("sub"), true);
    EXPECT_EQ(Sorted(l), Paths({"sub/deep/d.txt"}));
}

// Kind 0 gives the bare name and kind 1 the full path, with Directory put in front only if the
// item has no folder part of its own; a drive such as "C:" counts as one. Kind 2 gives the item as
// stored.
TEST_F(FileListTest, FileItemsAndNameList)
{
    TFileList l;
    l.Directory = Folder();
    l.Add(Folder("ソ表.txt"));
    l.Add("bare.txt");
    l.Add("C:rel.txt");
    EXPECT_EQ(l.GetFileItem(0, 0), SJ("ソ表.txt"));
    EXPECT_EQ(l.GetFileItem(1, 0), "bare.txt");
    EXPECT_EQ(l.GetFileItem(2, 0), "rel.txt");
    EXPECT_EQ(l.GetFileItem(0, 1), Folder("ソ表.txt"));
    EXPECT_EQ(l.GetFileItem(1, 1), Folder("bare.txt"));
    EXPECT_EQ(l.GetFileItem(2, 1), "C:rel.txt");
    EXPECT_EQ(l.GetFileItem(1, 2), "bare.txt");
    // A missing index reads as an empty item, so kind 1 leaves just the directory.
    EXPECT_EQ(l.GetFileItem(5, 1), Folder());
    // Each name is followed by a comma, the last one too, and an empty list gives an empty text.
    EXPECT_EQ(l.GetNameList(), SJ("ソ表.txt,bare.txt,rel.txt,"));
    l.Add("data/x.txt"); // "/" separates folders too
    EXPECT_EQ(l.GetFileItem(3, 0), "x.txt");
    EXPECT_EQ(l.GetFileItem(3, 1), "data/x.txt");
    EXPECT_EQ(TFileList().GetNameList(), "");
}

} // namespace
