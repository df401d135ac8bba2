// CSV records: typed getters and adders, the "Z" sort, escaping and the lenient readers.
#include "common/StrCsv.h"

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using platform::SJ;

namespace {

// Goes through the comma text rules, so quotes are resolved and blanks around a field are lost.
// Where the exact bytes of a field matter, a test builds its record with One instead.
TStringCSV Record(std::string_view line)
{
    TStringCSV r;
    r.SetCommaText(line);
    return r;
}

// Field 0 of a record holding just that field (so blanks and commas survive).
TStringCSV One(std::string field)
{
    TStringCSV r;
    r.Add(std::move(field));
    return r;
}

// The three indexes are one below the list, one just past its end and one far beyond. A missing
// field gives the zero value of the getter's type and raises nothing, even from GetHexOrInt, which
// does raise on malformed text.
TEST(StringCSV, MissingFieldsReadAsEmpty)
{
    TStringCSV r = Record("a");
    for (int index : {-1, 1, 100}) {
        EXPECT_EQ(r.GetField(index), "");
        EXPECT_EQ(r.GetInt(index), 0);
        EXPECT_EQ(r.GetNumberAfterColon(index), 0);
        EXPECT_EQ(r.GetTextBeforeColon(index), "");
        EXPECT_EQ(r.GetHexOrInt(index), 0);
        EXPECT_FALSE(r.GetBool(index));
        EXPECT_EQ(r.GetDate(index), 0.0);
    }
}

// Reading takes an optional minus and the digits behind it, and stops at the first other byte. A
// plus sign or a leading blank therefore stops it at once and gives 0. 4294967297 is 2^32 + 1, so
// it wraps to 1.
TEST(StringCSV, GetInt)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"42", 42}, {"-12abc", -12}, {"+5", 0}, {" 5", 0}, {"", 0}, {"-", 0},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", INT_MIN},  // wraps in 32 bits
        {"4294967297", 1},
        {"12" + SJ("表"), 12},
    };
    for (const auto& [field, value] : cases) EXPECT_EQ(One(field).GetInt(0), value) << field;
}

// Both getters split at the first colon. In "key:-7:9" the text is "key" and the number is -7,
// because the second colon ends the digits. Without a colon both come back empty, so "23" gives 0
// and not 23.
TEST(StringCSV, ColonFields)
{
    struct Case {
        std::string field;
        int32_t after;
        std::string before;
    };
    const std::vector<Case> cases = {
        {"A:23", 23, "A"},
        {"23", 0, ""},
        {"key:-7:9", -7, "key"},
        {":5", 5, ""},
        {"x:", 0, "x"},
        {SJ("表:1"), 1, SJ("表")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(One(c.field).GetNumberAfterColon(0), c.after) << c.field;
        EXPECT_EQ(One(c.field).GetTextBeforeColon(0), c.before) << c.field;
    }
}

// The whole field has to match: "true" in any letter case, or exactly "1". Nothing is trimmed and
// no number is evaluated, so " true", "01" and "-1" are false.
TEST(StringCSV, GetBool)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"true", true}, {"TRUE", true}, {"tRuE", true}, {"1", true},
        {" true", false}, {"yes", false}, {"01", false}, {"-1", false}, {"", false}, {"truex", false},
    };
    for (const auto& [field, value] : cases) EXPECT_EQ(One(field).GetBool(0), value) << field;
}

// AddHex writes the given letter and eight upper-case digits, padded with zeros. Reading gives the
// same 32 bits as a signed number, so FFFFFFFF comes back as -1 and ABCDEF01 as a negative value.
TEST(StringCSV, HexFieldsRoundTrip)
{
    TStringCSV r;
    EXPECT_EQ(r.AddHex(26, 'N'), 0);
    EXPECT_EQ(r.AddHex(static_cast<uint32_t>(-1), 'N'), 1);
    EXPECT_EQ(r.AddHex(0xABCDEF01u, 'x'), 2);
    EXPECT_EQ(r.GetCommaText(), "N0000001A,NFFFFFFFF,xABCDEF01");
    EXPECT_EQ(r.GetHexOrInt(0), 26);
    EXPECT_EQ(r.GetHexOrInt(1), -1);
    EXPECT_EQ(r.GetHexOrInt(2), static_cast<int32_t>(0xABCDEF01u));
}

// A leading letter marks the rest as hex, whichever letter it is, and "0x" works as well. A
// negative decimal loses its sign here, so fields written by AddInt need GetInt to read them back.
TEST(StringCSV, GetHexOrIntReadsDecimalAndPrefixedHex)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"123", 123}, {"0x1f", 31}, {"0X1F", 31}, {"N7fffffff", INT_MAX}, {"N80000000", INT_MIN},
        {"2147483647", INT_MAX}, {"Z1", 1}, {" 5", 5},
        {"-5", 5}, // the sign is taken for the prefix letter
    };
    for (const auto& [field, value] : cases) EXPECT_EQ(One(field).GetHexOrInt(0), value) << field;
}

// Unlike GetInt, this getter accepts no trailing bytes, not even a blank, and no value wider than
// 32 bits. The message quotes the text after the prefix letter was turned into "$", so "Nzz" is
// reported as "$zz". Text that starts with a digit is quoted unchanged.
TEST(StringCSV, GetHexOrIntFailsOnMalformedNumbers)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12x", "12x"},
        {"2147483648", "2147483648"},
        {"N123456789", "$123456789"},  // nine digits
        {"Nzz", "$zz"},
        {"N", "$"},
        {"N1 ", "$1 "},
        {"1 2", "1 2"},
    };
    for (const auto& [field, shown] : cases) {
        try {
            One(field).GetHexOrInt(0);
            // Without this a field that was read without an exception would let the test pass.
            ADD_FAILURE() << field << " was read";
        } catch (const platform::EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + shown + SJ("' は整数ではありません"));
        }
    }
}

// The repairing split: NUL bytes dropped, glued text kept in its field, and a word of
// what it found; a sound line splits exactly as the comma text does.
TEST(StringCSV, SetCommaTextRepairedMendsAndTells)
{
    using F = TStringCSV;
    struct Case { std::string line; std::vector<std::string> fields; unsigned flaws; };
    // The explicit lengths keep the embedded NUL bytes, where a plain literal would end at the
    // first one. Text behind a closing quote is taken as it stands, quotes included, up to the
    // next separator: "ab"c"d" gives abc"d". An unclosed quote keeps the commas up to the end of
    // the line. Flaws add up as bits, as the last case shows with three at once.
    const Case cases[] = {
        {"a,\"b c\",,\"d\"\"e\"", {"a", "b c", "", "d\"e"}, 0},
        {"  a , b c,", {"a", "b", "c"}, 0},
        {"\"\"", {""}, 0},
        {"", {}, 0},
        {"x,\"" + SJ("表ソ") + "\"," + SJ("ポ"), {"x", SJ("表ソ"), SJ("ポ")}, 0},
        {"\"a\r\nb\",c", {"a\r\nb", "c"}, 0},
        {std::string("a\0b,c\0", 7), {"ab", "c"}, F::kNul},
        {std::string("\"x\0y\",z", 8), {"xy", "z"}, F::kNul},
        {"D:1,\"name\"tail,url", {"D:1", "nametail", "url"}, F::kGlued},
        {"\"ab\"c\"d\" e", {"abc\"d\"", "e"}, F::kGlued},
        {"a,\"open, to the end", {"a", "open, to the end"}, F::kUnclosed},
        {"a\r\nb", {"a", "b"}, F::kBareBreak},
        {std::string("\"q\"z\0\r\n", 7), {"qz"}, F::kNul | F::kGlued | F::kBareBreak},
    };
    for (const Case& c : cases) {
        TStringCSV r;
        EXPECT_EQ(r.SetCommaTextRepaired(c.line), c.flaws) << c.line;
        EXPECT_EQ(r.Items(), c.fields) << c.line;
        // Only sound lines are compared with the plain split, since the two may differ on a
        // damaged one.
        if (c.flaws == 0) {
            EXPECT_EQ(r.Items(), Record(c.line).Items()) << c.line;
        }
    }
}

// Each adder returns the index of the field it appended. AddDate drops the time of day, here 0.75,
// and pads the year to four digits, so year 987 is written as 0987.
TEST(StringCSV, AddersAppendAndReturnTheirIndex)
{
    TStringCSV r;
    EXPECT_EQ(r.AddInt(-5), 0);
    EXPECT_EQ(r.AddInt(INT_MIN), 1);
    EXPECT_EQ(r.AddDate(platform::EncodeDate(2026, 3, 9) + 0.75), 2);
    EXPECT_EQ(r.AddDate(platform::EncodeDate(987, 12, 1)), 3);
    EXPECT_EQ(r.GetCommaText(), "-5,-2147483648,2026/03/09,0987/12/01");
}

// Pins the clock to noon on 15 July 2031, because a date given as month and day takes its year
// from the clock. Without it the expected values would change with the year the tests run in.
class StringCSVDates : public ::testing::Test {
protected:
    platform::ScopedClock clock_{platform::EncodeDate(2031, 7, 15) + 0.5};
};

// A year below 1900 becomes 1900 and one above 2100 becomes 2000, while month 13 and day 40 each
// become 1. Text behind the third number is ignored. Fewer than two numbers give 0, which stands
// for no date.
TEST_F(StringCSVDates, GetDate)
{
    using platform::EncodeDate;
    const std::vector<std::pair<std::string, double>> cases = {
        {"2026/2/3", EncodeDate(2026, 2, 3)},
        {"2026.02.03", EncodeDate(2026, 2, 3)},
        {"2.3", EncodeDate(2031, 2, 3)},
        {"12/31", EncodeDate(2031, 12, 31)},
        {"1850/1/1", EncodeDate(1900, 1, 1)},
        {"2150/1/1", EncodeDate(2000, 1, 1)},
        {"2026/13/40", EncodeDate(2026, 1, 1)},
        {"2026/12/14/", EncodeDate(2026, 12, 14)},
        {"2026/12/14/9", EncodeDate(2026, 12, 14)},
        {"2026/12/14 10:00", EncodeDate(2026, 12, 14)},
        {"3", 0},
        {"", 0},
        {"3/", 0},
        {"x2026/1/1", 0},
    };
    for (const auto& [field, value] : cases) EXPECT_EQ(One(field).GetDate(0), value) << field;
}

// The limits applied to month and day are just 12 and 31, so 30 February gets past them and fails
// when the date is encoded. "2/29" fails because the pinned year 2031 is no leap year; with 2028
// written out the same day is read.
TEST_F(StringCSVDates, GetDateFailsForADayTheMonthLacks)
{
    for (const char* field : {"2026/2/30", "2/29", "2026/4/31"}) {
        try {
            One(field).GetDate(0);
            ADD_FAILURE() << field << " was read";
        } catch (const platform::EConvertError& e) {
            EXPECT_EQ(e.Message(), SJ("日付に変換できない値が渡されました"));
        }
    }
    EXPECT_EQ(One("2028/2/29").GetDate(0), platform::EncodeDate(2028, 2, 29));
}

// The keys are compared without regard to case, so the capitalised fields do not simply go last:
// "zoo" falls between ZBanana and ZZebra. The prefix exists only in the comparison and the fields
// keep their text.
TEST(StringCSV, SortPutsCapitalisedFieldsBehindAsIfPrefixedWithZ)
{
    TStringCSV r = Record("Zebra,apple,Banana,,cherry,zoo,Apple");
    r.Sort();
    // Keys: ZZebra apple ZBanana "" cherry zoo ZApple.
    EXPECT_EQ(r.GetCommaText(), ",apple,cherry,Apple,Banana,zoo,Zebra");
}

TEST(StringCSV, SortHandlesTinyAndJapaneseLists)
{
    TStringCSV empty;
    empty.Sort();
    EXPECT_EQ(empty.Count(), 0);

    TStringCSV r = Record(SJ("う,あ,い"));
    r.Sort();
    EXPECT_EQ(r.GetCommaText(), SJ("あ,い,う"));
}

TEST(StringCSV, SortOrdersManyFields)
{
    TStringCSV r;
    // 7919 and 500 share no factor, so the product runs through each remainder from 0 to 499 once.
    // Adding 1000 gives all numbers four digits, which makes text order the same as numeric order.
    for (int i = 0; i < 500; ++i) r.AddInt((i * 7919) % 500 + 1000);
    r.Sort();
    for (int i = 0; i < 500; ++i) EXPECT_EQ(r.GetInt(i), 1000 + i);
}

// One pair serves both directions: the escape test goes from raw to escaped, the unescape test
// from escaped to raw. Not all pairs hold both ways, as "\C" reads as "C" but "C" is written
// unchanged.
struct EscapeCase {
    std::string raw;
    std::string escaped;
};

// A carriage return is dropped, so CR LF shrinks to a single \n escape. The second byte of 表 is 5C
// and must not be doubled. A stray lead byte in front of an escaped byte is lost while that byte
// is still escaped; at the end of the text it is kept.
TEST(EscapeCSV, EscapesSeparatorsAndKeepsDoubleByteCharacters)
{
    const std::vector<EscapeCase> cases = {
        {"", ""},
        {"a\tb\nc d\"e,f\\g", "a\\tb\\nc\\sd\\qe\\cf\\\\g"},
        {"line\r\nnext\rx", "line\\nnextx"},
        {"\x01\x7F", "\x01\x7F"},
        {SJ("表"), SJ("表")},
        {SJ("ソ ポ,ー\"ヂ"), SJ("ソ\\sポ\\cー\\qヂ")},
        {SJ("表") + "\\", SJ("表") + "\\\\"},
        {"\x95", "\x95"}, // lone lead byte
        {"a\x95\tb\x95 c\x95\r\n\x95\"\x95,", "a\\tb\\sc\\n\\q\\c"}, // stray lead bytes before escaped bytes
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(EscapeCSV(c.raw), c.escaped) << c.raw;
}

TEST(EscapeCSV, NulEndsTheWalkAndTheRestStaysUnescaped)
{
    // The NUL itself is lost as well: the first blank becomes \s, and the one behind the NUL stays
    // a blank.
    EXPECT_EQ(EscapeCSV(std::string("a b\0c d", 7)), std::string("a\\sbc d"));
}

// The \n escape gives CR LF, not a lone LF. An unknown escape loses its backslash and keeps the
// character, and a backslash at the very end disappears.
TEST(UnescapeCSV, Unescapes)
{
    const std::vector<EscapeCase> cases = {
        {"a,b\"c d\te", "a\\cb\\qc\\sd\\te"},
        {"\r\n", "\\n"},
        {"\\q", "\\\\q"},
        {"x", "\\x"},
        {"ab", "ab\\"},
        {"\\C", "\\\\C"},
        {"C", "\\C"}, // escape letters are lower case only
        {SJ("表t"), SJ("表t")},  // 95 5C 74: the 5C is a trail byte, not an escape
        {SJ("ソn表s"), SJ("ソn表s")},
        {SJ("表"), "\\" + SJ("表")}, // an escaped double-byte character is kept whole
        {"\x95", "\x95"},
        {"\x95", "\\\x95"}, // lone lead byte behind a backslash at the end
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(UnescapeCSV(c.escaped), c.raw) << c.escaped;
}

// Line breaks in these texts are CR LF, because escaping drops the CR and unescaping puts it back;
// a lone LF would not come back unchanged. Blanks, commas and quotes are all escaped, which leaves
// comma text nothing to quote.
TEST(EscapeCSV, RoundTripsAndNeedsNoQuotesInCommaText)
{
    const std::vector<std::string> texts = {
        "plain", "a, b", "say \"x\"", "tab\there", "multi\r\nline\r\n", "back\\slash\\",
        SJ("表示 ソース\tポー,ヂ\\"), "",
    };
    for (const std::string& t : texts) {
        std::string e = EscapeCSV(t);
        EXPECT_EQ(UnescapeCSV(e), t);
        TStringCSV r;
        r.Add(e);
        r.Add("next");
        EXPECT_EQ(r.GetCommaText().find('"'), std::string::npos) << e;
    }
}

// Only the parity of the quote bytes counts, not their position. Counting bytes is enough for
// Shift-JIS, where a trail byte is 40 or higher and cannot be the quote, 22.
TEST(QuotesBalanced, CountsQuoteBytes)
{
    EXPECT_TRUE(QuotesBalanced(""));
    EXPECT_TRUE(QuotesBalanced("a,\"b\",c"));
    EXPECT_FALSE(QuotesBalanced("a,\"b"));
    EXPECT_FALSE(QuotesBalanced("\"\"\""));
    EXPECT_TRUE(QuotesBalanced(SJ("\"表\"")));
}

// String values are escaped but PChar values are not, so the raw comma in the latter splits it
// into two fields when read back. Currency is an integer in ten-thousandths: 125000 is 12.5. None
// still writes its comma and so holds its place.
TEST(ConstsToCSV, JoinsEveryKindWithATrailingComma)
{
    const std::vector<TCsvConst> values = {
        TCsvConst::Integer(-3),
        TCsvConst::Int64(9000000000LL),
        TCsvConst::Boolean(true),
        TCsvConst::Boolean(false),
        TCsvConst::Char('x'),
        TCsvConst::Float(2.5),
        TCsvConst::Currency(125000),
        TCsvConst::String("a b,c"),
        TCsvConst::PChar("a b,c"),
        TCsvConst::Object("TStringCSV"),
        TCsvConst::Class("TFileList"),
        TCsvConst::None(),
    };
    EXPECT_EQ(ConstsToCSV(values), "-3,9000000000,1,0,x,2.5,12.5,a\\sb\\cc,a b,c,TStringCSV,TFileList,,");
    EXPECT_EQ(ConstsToCSV({}), "");
}

// Floats are written with at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. The
// exponent form starts at 1E15 and below 0.0001. INT64_MIN is among the currencies because its
// magnitude does not fit the signed type.
TEST(ConstsToCSV, GeneralNumberFormat)
{
    const std::vector<std::pair<double, std::string>> floats = {
        {0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1.5e20, "1.5E20"},
        {0.0001, "0.0001"}, {0.00001, "1E-5"}, {-2.5e-7, "-2.5E-7"}, {100, "100"},
    };
    for (const auto& [v, text] : floats) {
        std::vector<TCsvConst> one = {TCsvConst::Float(v)};
        EXPECT_EQ(ConstsToCSV(one), text + ",") << v;
    }
    const std::vector<std::pair<int64_t, std::string>> currencies = {
        {0, "0"}, {10000, "1"}, {-5, "-0.0005"}, {123456789, "12345.6789"}, {INT64_MIN, "-922337203685477.5808"},
    };
    for (const auto& [v, text] : currencies) {
        std::vector<TCsvConst> one = {TCsvConst::Currency(v)};
        EXPECT_EQ(ConstsToCSV(one), text + ",") << v;
    }
}

// The count grows with each separator passed, and by one more for a nonzero number behind the
// last. That is why "12/" and "1/0" both count 1, and "14" counts 0 although 14 is stored.
TEST(ParseDateNumbers, CountsTheNumbersRead)
{
    struct Case {
        std::string text;
        int count;
        std::array<int32_t, 3> numbers;
    };
    const std::vector<Case> cases = {
        {"12/14", 2, {12, 14, 0}},
        {"2026/12/14", 3, {2026, 12, 14}},
        {"14", 0, {14, 0, 0}},
        {"12/", 1, {12, 0, 0}},
        {"12/14/", 2, {12, 14, 0}},
        {"2026/12/14/", 3, {2026, 12, 14}},  // the fourth separator just ends the reading
        {"2026/12/14/7", 3, {2026, 12, 14}},
        {"1/0", 1, {1, 0, 0}},
        {"", 0, {0, 0, 0}},
        {"/5", 2, {0, 5, 0}},
        {"12-14", 0, {12, 0, 0}},
        {"12/14" + SJ("日"), 2, {12, 14, 0}},
        {"4294967297/1", 2, {1, 1, 0}},  // wraps in 32 bits
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the call sets all three places, with 0 for numbers it did
        // not reach.
        std::array<int32_t, 3> n{-1, -1, -1};
        EXPECT_EQ(ParseDateNumbers(c.text, "/", n), c.count) << c.text;
        EXPECT_EQ(n, c.numbers) << c.text;
    }
}

TEST(StrToDateLoose, UsesTheClockYearForMonthAndDay)
{
    platform::ScopedClock clock(platform::EncodeDate(2027, 1, 2));
    EXPECT_EQ(StrToDateLoose("3.4"), platform::EncodeDate(2027, 3, 4));
    // The dash is no date separator: reading ends there with a single number, which gives no date.
    EXPECT_EQ(StrToDateLoose("3-4"), 0.0);
}

} // namespace
