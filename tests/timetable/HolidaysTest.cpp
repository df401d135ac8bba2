// Holiday-rule tests: numbers, file reading, every rule kind, shift modes, substitute and
// in-between holidays, and the shipped rules against the holiday law 1948-2030.
#include "timetable/xCalendar.h"

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using platform::EncodeDate;
using platform::SJ;
using platform::TDateTime;

namespace {

// Plain numbers in an aggregate, so the case tables can write a date as {2024, 3, 3}; D() turns it
// into a TDateTime at the moment of the check.
struct Ymd {
    int y, m, d;
};

TDateTime D(Ymd v) { return EncodeDate(v.y, v.m, v.d); }

// The date as 2024-03-03, for failure messages: a bare TDateTime would print as a number.
std::string Show(TDateTime date)
{
    platform::DateParts p = platform::DecodeDate(date);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

std::string FixturePath(std::string_view name) { return std::string(MORVA_FIXTURES) + "/hol/" + std::string(name); }

// The found holidays' names, in found order, as UTF-8.
std::vector<std::string> Names(THolidays& holidays, TDateTime date)
{
    // SetDate must come first, since it builds the found list that HolidayCount and GetHoliday
    // read. It changes the object, which is why the helpers take THolidays by non-const reference.
    holidays.SetDate(date);
    std::vector<std::string> names;
    for (int i = 0; i < holidays.HolidayCount(); ++i)
        names.push_back(platform::SjisToUtf8(holidays.GetHoliday(i)->Name));
    // The names are copies, so they outlive the next SetDate, while the records behind GetHoliday
    // belong to the list found for this date.
    return names;
}

// Works on its own copy, so the caller's order stays as it was.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : ", ") + x;
    return "[" + s + "]";
}

// One expected day. An empty name list is a real expectation: no rule may hit that date.
struct DayCase {
    Ymd date;
    std::vector<std::string> names; // UTF-8
};

// Checks each date's found names (as a set, or in order).
void CheckDays(THolidays& holidays, const std::vector<DayCase>& cases, bool ordered = false,
               std::string_view context = {})
{
    // Without rules each case with an empty name list would pass, so a fixture that failed to load
    // has to stop here. ASSERT leaves this helper, not the calling test.
    ASSERT_GT(holidays.RuleCount(), 0) << context;
    for (const DayCase& c : cases) {
        std::vector<std::string> got = Names(holidays, D(c.date));
        std::vector<std::string> want = c.names;
        // Sorting both sides ignores order but still counts duplicates: a name found twice does
        // not equal a name expected once.
        if (!ordered) {
            got = Sorted(got);
            want = Sorted(want);
        }
        EXPECT_EQ(got, want) << context << " " << Show(D(c.date)) << ": got " << Join(got);
    }
}

// Loads a fixture and checks each date's found names.
void CheckDays(std::string_view fixture, const std::vector<DayCase>& cases, bool ordered = false)
{
    // The list of skipped lines that LoadFromFile returns is not looked at here, because fixtures
    // such as format.hol hold bad lines on purpose. RulesFrom is the strict counterpart.
    THolidays holidays;
    holidays.LoadFromFile(FixturePath(fixture));
    CheckDays(holidays, cases, ordered, fixture);
}

// Rules from rule lines written in UTF-8, read through a rules file.
THolidays RulesFrom(const std::vector<std::string>& utf8Lines)
{
    // Each line holds seven number words, a name and, after the last comma, an empty note. SJ
    // turns the UTF-8 source text into the CP932 bytes that the loader expects, and lines end in
    // CR LF as in the shipped file.
    std::string bytes;
    for (const std::string& line : utf8Lines) bytes += SJ(line) + "\r\n";
    // The folder lasts until the function returns. That is long enough, since the loader has read
    // the rules into memory by then.
    testsupport::TempDir dir;
    dir.Write("rules.hol", bytes);
    THolidays holidays;
    // An empty result means no line was skipped. A mistyped rule line in a test therefore fails
    // here rather than showing up as a missing holiday.
    EXPECT_TRUE(holidays.LoadFromFile(dir.Sjis("rules.hol")).empty());
    return holidays;
}

// Days 12 apart give the same index, as the zodiac runs through the day count in steps of twelve.
// The 4 moves the count to the start of the cycle, so the index can go straight into the low bits
// of a zodiac day word.
int Zodiac(Ymd d) { return static_cast<int>((static_cast<long long>(D(d)) - 4) % 12); }

// Writes a rule word as the rules file spells it. The capital X matters: ParseNumber knows no
// lower-case digits ("$ff" gives 0), and IsNumber would make the loader skip the whole line.
std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", v);
    return buf;
}

} // namespace

TEST(Holidays, ParseNumber)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    // The prefix picks the base: $ for 16, % for 2, & for 8, none for 10. Reading stops at the
    // first character that is no digit of that base, so "12x" gives 12 and "%102" gives binary 10,
    // which is 2. Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    const Case cases[] = {
        {"", 0},           {"0", 0},         {"12", 12},           {"12x", 12},         {"$1F", 31},
        {"$ff", 0},        {"$FFFFFFFF", 0xFFFFFFFF}, {"%101", 5}, {"%102", 2},         {"&17", 15},
        {"&8", 0},         {"$", 0},         {"-5", 0},            {"4294967297", 1},   {"$8000000C", 0x8000000C},
    };
    for (const Case& c : cases)
        EXPECT_EQ(THolidays::ParseNumber(c.text), c.value) << c.text;
}

// A good file is loaded first, so the zero count afterwards proves that loading a missing file
// drops the old rules instead of leaving them in place.
TEST(Holidays, MissingFileGivesNoRules)
{
    THolidays holidays;
    holidays.LoadFromFile(FixturePath("format.hol"));
    ASSERT_GT(holidays.RuleCount(), 0);
    holidays.LoadFromFile(FixturePath("no-such-file.hol"));
    EXPECT_EQ(holidays.RuleCount(), 0);
    holidays.SetDate(EncodeDate(2024, 1, 1));
    EXPECT_EQ(holidays.HolidayCount(), 0);
    // An index past the end of the found list gives a null pointer, not an error.
    EXPECT_EQ(holidays.GetHoliday(0), nullptr);
}

TEST(Holidays, FileFormat)
{
    // The returned vector has one entry for each of the six skipped lines. A bad line costs just
    // itself, and the rules around it still load.
    THolidays holidays;
    // Comments and blank lines are passed over; a line of seven fields and lines with a
    // word that is no number ("$ff", "0x..", a byte-order mark, "202401x", "$") are
    // skipped and told; the eight-field line has an empty note; one 置換 replaced another.
    EXPECT_EQ(holidays.LoadFromFile(FixturePath("format.hol")), (std::vector<int>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(holidays.RuleCount(), 7);

    struct NoteCase {
        Ymd date;
        const char* name;
        const char* note;
    };
    // The notes tell which of several lines named 置換 was found: 後の行 is the later line, which won
    // over an equal earlier one, and 種別が違う is one of another category, which stays beside it. 備考
    // followed by 二行目 shows that a note can hold a line break.
    const NoteCase cases[] = {
        {{2024, 4, 2}, "置換", "後の行"},
        {{2024, 4, 4}, "置換", "種別が違う"},
        {{2024, 4, 10}, "引用 名", "備考\r\n二行目"},
        {{2024, 1, 3}, "空の 語", "注,記"},
        {{2024, 3, 4}, "八つの欄", ""},
    };
    for (const NoteCase& c : cases) {
        holidays.SetDate(D(c.date));
        // Has to be an ASSERT: with no holiday found, GetHoliday(0) is null and the next lines
        // would read through it.
        ASSERT_EQ(holidays.HolidayCount(), 1) << Show(D(c.date));
        EXPECT_EQ(holidays.GetHoliday(0)->Name, SJ(c.name));
        EXPECT_EQ(holidays.GetHoliday(0)->Note, SJ(c.note));
        EXPECT_EQ(holidays.GetHoliday(0)->Flags, 0u);
    }
    // This overload loads the fixture into an object of its own, so the dates set above have no
    // influence here.
    CheckDays("format.hol", {
                                {{2024, 3, 3}, {"三月三日", "空の 語"}}, // decimal, binary, octal words
                                {{2024, 4, 1}, {}},                     // the replaced rule
                                {{2024, 4, 3}, {"空の 語", "置換"}},     // other valid-from kept
                                {{2024, 1, 2}, {}},
                                {{2024, 5, 3}, {"空の 語"}}, // an empty word is 0: every month
                            });
    // No skipped line makes a national holiday: the substitute days stay those of the law.
    for (int i = 0; i < holidays.RuleCount(); ++i) EXPECT_FALSE(IsNationalHoliday(holidays.Rule(i))) << i;
}

// Stricter than ParseNumber: the whole text must be a number. "12x" parses to 12 but is refused
// here, and so is a lone "$", while an empty text passes and counts as 0. The loader can thus
// accept an empty field and still report a damaged one.
TEST(Holidays, IsNumber)
{
    struct Case {
        const char* text;
        bool number;
    } cases[] = {
        {"", true},       {"0", true},     {"$1F", true},   {"%101", true}, {"&17", true},     {"$", false},
        {"$ff", false},   {"12x", false},  {"0x30", false}, {"%102", false}, {"&8", false},    {"-5", false},
        {" 1", false},    {"\xEF\xBB\xBF$1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(THolidays::IsNumber(c.text), c.number) << c.text;
}

// A rule's identity is its category (the top four bits of word 0), its valid-from month (word 4)
// and its name. The steps below change one part at a time and watch whether the rule replaces the
// first one or is added.
TEST(Holidays, AddRuleReplacesSameCategoryStartAndName)
{
    THolidays holidays;
    THolidayData a;
    a.Words = {0x30000000, 0x200, 0x10000000, 0, 202401, 202412, 0};
    a.Name = SJ("行事");
    a.Flags = 7;
    EXPECT_EQ(holidays.AddRule(a), 0);
    // The caller's 7 is not taken over: a stored rule starts with its flags at zero.
    EXPECT_EQ(holidays.Rule(0).Flags, 0u);

    THolidayData b = a;
    // The day word is not part of the identity, so this rule takes the place of the first: index 0
    // again, a count of 1, and the new word in the slot.
    b.Words[2] = 0x08000000;
    EXPECT_EQ(holidays.AddRule(b), 0); // same category, valid-from and name
    EXPECT_EQ(holidays.RuleCount(), 1);
    EXPECT_EQ(holidays.Rule(0).Words[2], 0x08000000u);

    THolidayData c = a;
    c.Words[4] = 202402;
    EXPECT_EQ(holidays.AddRule(c), 1);
    THolidayData d = a;
    d.Words[0] = 0x40000000;
    EXPECT_EQ(holidays.AddRule(d), 2);
    THolidayData e = a;
    // Index 3 is the next free one, although the category 4 rule at index 2 would sort behind this
    // category 3 rule. Indexes follow the order of the AddRule calls here, unlike the sorted order
    // after loading a file.
    e.Name = SJ("行事2");
    EXPECT_EQ(holidays.AddRule(e), 3);
    EXPECT_EQ(holidays.RuleCount(), 4);
    holidays.Clear();
    EXPECT_EQ(holidays.RuleCount(), 0);
}

TEST(Holidays, SortOrder)
{
    THolidays holidays;
    holidays.LoadFromFile(FixturePath("sort.hol"));
    // Category, then months (all-month mask first, no mask last), day word descending, name.
    const std::vector<std::string> expected = {"NFFF", "NJan1", "NJan1b", "NJan15", "NDec", "NAny", "C3"};
    // Day n is bit 31 - n of the day word, so day 1 is 0x40000000 and day 15 is 0x00010000.
    // Descending day words therefore put the earlier day first. The ASSERT also keeps the index
    // into the expected list in range.
    ASSERT_EQ(holidays.RuleCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < holidays.RuleCount(); ++i)
        EXPECT_EQ(holidays.Rule(i).Name, expected[static_cast<size_t>(i)]) << i;
}

// Word 0 packs the category into its top four bits and the shift mode into the two bits below:
// 0x04000000 is Later, 0x08000000 Earlier, both together Dropped, neither None.
TEST(Holidays, RuleWordOneFields)
{
    THolidays holidays;
    holidays.LoadFromFile(FixturePath("shift.hol"));
    struct Case {
        const char* name;
        THolidayCategory category;
        TShiftMode shift;
        const char* shiftName;
        bool national;
    };
    const Case cases[] = {
        {"憲法記念日", THolidayCategory::Holiday, TShiftMode::Later, ">>", true},
        {"後送り", THolidayCategory::Event, TShiftMode::Later, ">>", false},
        {"前倒し", THolidayCategory::Event, TShiftMode::Earlier, "<<", false},
        {"取りやめ", THolidayCategory::Event, TShiftMode::Dropped, "!!", false},
        {"そのまま", THolidayCategory::Event, TShiftMode::None, "－", false},
    };
    for (const Case& c : cases) {
        // Searched by name, because loading sorts the rules and the place in the file says nothing
        // about the index. The pointer stays good as long as the rule list is not changed.
        const THolidayData* rule = nullptr;
        for (int i = 0; i < holidays.RuleCount(); ++i)
            if (holidays.Rule(i).Name == SJ(c.name)) rule = &holidays.Rule(i);
        ASSERT_NE(rule, nullptr) << c.name;
        EXPECT_EQ(HolidayCategory(*rule), c.category) << c.name;
        EXPECT_EQ(HolidayShiftMode(*rule), c.shift) << c.name;
        EXPECT_EQ(ShiftModeName(HolidayShiftMode(*rule)), SJ(c.shiftName)) << c.name;
        EXPECT_EQ(IsNationalHoliday(*rule), c.national) << c.name;
    }
    EXPECT_EQ(HolidayCategoryName(THolidayCategory::Event), SJ("行事"));
    EXPECT_EQ(HolidayCategoryName(THolidayCategory::Special), SJ("特殊"));
}

TEST(Holidays, OpDateFields)
{
    THolidayOp op;
    // The added 0.75 is six in the evening. The time of day has to go, or the comparison with a
    // whole date would fail.
    op.SetDate(EncodeDate(2024, 2, 29) + 0.75);
    EXPECT_EQ(op.Date, EncodeDate(2024, 2, 29));
    EXPECT_EQ(op.Year, 2024);
    EXPECT_EQ(op.Month, 2);
    EXPECT_EQ(op.Day, 29);
    EXPECT_EQ(op.YearMonth, 202402u);
    EXPECT_EQ(op.DaysInMonth, 29);
    // 29 February is day 60 of the year, and 59 / 7 + 1 = 9. Weeks turn on Monday: Sunday 7
    // January 2024 still belongs to week 1 and the 8th opens week 2. 1 January 2024 is itself a
    // Monday, so these dates say nothing about a year that starts in mid-week.
    EXPECT_EQ(op.WeekOfYear, 9);
    op.SetDate(EncodeDate(2024, 1, 7));
    EXPECT_EQ(op.WeekOfYear, 1);
    op.SetDate(EncodeDate(2024, 1, 8));
    EXPECT_EQ(op.WeekOfYear, 2);
    EXPECT_FALSE(op.Match()); // no rule under test
}

TEST(Holidays, RuleKinds)
{
    // Many rules are live at once, so each row also proves that the unnamed ones stay away. Rows
    // next to a hit mark the edges: 連休期間 holds from 29 April to 7 May and is gone on the 8th. Odd
    // and even weeks follow WeekOfYear: 5 January 2024 lies in week 1, so it is an 奇数週金曜. 三日おき
    // hits 1, 4 and 10 August but not the 11th.
    CheckDays("kinds.hol", {
                               {{2024, 1, 1}, {"第1月曜"}},
                               {{2024, 1, 5}, {"奇数週金曜"}},
                               {{2024, 1, 8}, {"第2週"}},
                               {{2024, 1, 10}, {"第2週"}}, // 起点なし: a period without start day
                               {{2024, 1, 12}, {"第2週", "偶数週金曜"}},
                               {{2024, 1, 15}, {}},
                               {{2024, 1, 18}, {"土用入り"}},
                               {{2024, 1, 26}, {"最終金曜", "土用丑一", "偶数週金曜"}},
                               {{2024, 2, 3}, {"節分", "土用明け"}},
                               {{2024, 2, 4}, {"立春"}},
                               {{2024, 2, 10}, {"旧正月"}},
                               {{2024, 2, 23}, {"最終金曜", "偶数週金曜"}},
                               {{2024, 2, 29}, {"月末", "二月末日起点", "旧一月の月末"}},
                               {{2023, 2, 28}, {"二月末日起点"}},
                               {{2024, 3, 3}, {"ひな祭り"}},
                               {{2024, 3, 5}, {"五の日"}},
                               {{2024, 3, 15}, {"五の日", "奇数週金曜"}},
                               {{2024, 3, 19}, {"旧初午"}},
                               {{2024, 3, 20}, {}}, // 春分, but variant 3 of the term kind never applies
                               {{2024, 3, 22}, {"春分二日後", "偶数週金曜"}},
                               {{2024, 4, 10}, {"十日二十日", "第2第4水曜"}},
                               {{2024, 4, 16}, {"土用入り"}},
                               {{2024, 4, 17}, {}},
                               {{2024, 4, 19}, {"土用丑一", "偶数週金曜"}},
                               {{2024, 4, 20}, {"十日二十日"}},
                               {{2024, 4, 24}, {"第2第4水曜"}},
                               {{2024, 4, 29}, {"連休期間"}},
                               {{2024, 5, 4}, {"連休期間", "土用明け"}},
                               {{2024, 5, 6}, {"連休期間", "第1月曜"}},
                               {{2024, 5, 7}, {"連休期間"}},
                               {{2024, 5, 8}, {}},
                               {{2024, 6, 10}, {"六月毎日"}},
                               {{2024, 6, 22}, {"六月毎日"}},
                               {{2024, 6, 29}, {"六月毎日", "第5土曜"}},
                               {{2024, 7, 12}, {"七月の丑", "偶数週金曜"}},
                               {{2024, 7, 19}, {"土用入り", "奇数週金曜"}},
                               {{2024, 7, 24}, {"七月の丑", "土用丑一", "土用の丑"}},
                               {{2024, 8, 1}, {"三日おき"}},
                               {{2024, 8, 4}, {"三日おき"}},
                               {{2024, 8, 5}, {"土用二の丑", "第1月曜"}},
                               {{2024, 8, 6}, {"土用明け"}},
                               {{2024, 8, 10}, {"三日おき"}},
                               {{2024, 8, 11}, {}},
                               {{2024, 8, 18}, {"旧盆"}},
                               {{2024, 10, 20}, {"土用入り", "土用の日曜"}},
                               {{2024, 10, 27}, {"土用の日曜"}},
                               {{2024, 10, 28}, {"土用丑一"}},
                               {{2024, 11, 3}, {"土用の日曜"}},
                               {{2024, 11, 5}, {"一の酉", "酉の日"}},
                               {{2024, 11, 6}, {"土用明け"}},
                               {{2024, 11, 17}, {"酉の日"}},
                               {{2024, 11, 29}, {"終の酉", "酉の日", "最終金曜", "偶数週金曜"}},
                               {{2025, 3, 3}, {}},
                           });
}

// In word 1, $8000 switches to the old calendar and month m is bit $800 >> (m - 1), so $8100 is
// the old 4th month and $8040 the old 6th. A rule that names a month skips the leap month of the
// same number, while a mask with no month or with all months takes leap months too.
TEST(Holidays, OldCalendarMonthsAndLeapMonths)
{
    // 2020 has a leap 4th month from 2020-05-23, 2025 a leap 6th from 2025-07-25.
    THolidays holidays = RulesFrom({
        "$30000000,$8100,$00800000,$00,202001,202012,0,旧四月八日,",
        "$30000000,$8000,$00800000,$00,202001,202012,0,旧毎月八日,",
        "$30000000,$8FFF,$00800000,$00,202001,202012,0,旧全月八日,",
        "$30000000,$8040,$40000000,$00,202501,202512,0,旧六月一日,",
    });
    CheckDays(holidays, {
                            {{2020, 4, 30}, {"旧四月八日", "旧毎月八日", "旧全月八日"}},
                            {{2020, 5, 30}, {"旧毎月八日", "旧全月八日"}}, // 閏4/8
                            {{2020, 6, 28}, {"旧毎月八日", "旧全月八日"}},
                            {{2025, 6, 25}, {"旧六月一日"}},
                            {{2025, 7, 25}, {}}, // 閏6/1
                        });
}

TEST(Holidays, OldCalendarZodiacDaysTakeTheOldMonth)
{
    // 2024-04-01 is 旧2/23 and 12 days later is 旧3/5: the last of its zodiac in the old
    // month, though 2024-04-13 is still April. 2024-03-15 (旧2/6) is the first in the old
    // month, though 2024-03-03 is March too.
    const int lastZ = Zodiac({2024, 4, 1}), firstZ = Zodiac({2024, 3, 15});
    // Each old-calendar rule ($8000) has a twin with $0000 that asks for the same zodiac day in
    // the ordinary month. $D4000000 picks the last such day of the month and $D2000000 the first,
    // with the zodiac index in the low bits. The twins must hit different dates, or the
    // old-calendar flag was ignored when the month's ends were worked out.
    THolidays holidays = RulesFrom({
        "$30000000,$8000," + Hex(0xD4000000u | lastZ) + ",$00,202401,202412,0,旧月の終,",
        "$30000000,$0000," + Hex(0xD4000000u | lastZ) + ",$00,202401,202412,0,月の終,",
        "$30000000,$8000," + Hex(0xD2000000u | firstZ) + ",$00,202401,202412,0,旧月の初,",
        "$30000000,$0000," + Hex(0xD2000000u | firstZ) + ",$00,202401,202412,0,月の初,",
    });
    CheckDays(holidays, {
                            {{2024, 4, 1}, {"旧月の終"}},
                            {{2024, 4, 13}, {}},         // 旧3/5, 12 days later 旧3/17
                            {{2024, 4, 25}, {"月の終"}}, // 旧3/17, 12 days later 旧3/29 but May
                            {{2024, 3, 15}, {"旧月の初"}},
                            {{2024, 3, 3}, {"月の初"}},    // 旧1/23
                        });
}

TEST(Holidays, PeriodsRunIntoTheNextYearAndMonth)
{
    // A period word holds the start day from bit 20 and the length from bit 11. In $A1D03000 the
    // start is $1D = 29 and the length $3000 >> 11 = 6, so it runs from 29 December to 3 January.
    // $A3D03002 adds the bit $02000000 and a step of 2 in the low bits, which leaves the 29th, the
    // 31st and 2 January.
    THolidays holidays = RulesFrom({
        "$30000000,$001,$A1D03000,$00,202401,202512,0,年越し,",    // 12/29, 6 days
        "$30000000,$001,$A3D03002,$00,202401,202512,0,年越し隔日,", // the same, every 2nd day
        "$30000000,$FFF,$A1E02800,$00,202401,202412,0,月越し,",    // day 30 of every month, 5 days
        "$30000000,$800,$A0196000,$00,202401,202412,0,三百日,",    // 1 January, 300 days
    });
    // Day 30 does not exist in February, so that period starts on the month's last day: 29
    // February and five days end on 4 March. The valid range is tested against the day asked for,
    // not the period's start: 月越し from 30 December would reach 3 January, but its range ends with
    // 202412, so 1 January 2025 has 年越し alone.
    CheckDays(holidays, {
                            {{2024, 12, 28}, {}},
                            {{2024, 12, 29}, {"年越し", "年越し隔日"}},
                            {{2024, 12, 30}, {"年越し", "月越し"}},
                            {{2024, 12, 31}, {"年越し", "年越し隔日", "月越し"}},
                            {{2025, 1, 1}, {"年越し"}},
                            {{2025, 1, 2}, {"年越し", "年越し隔日"}},
                            {{2025, 1, 3}, {"年越し"}},
                            {{2025, 1, 4}, {}},
                            {{2024, 2, 3}, {"月越し", "三百日"}},   // from 30 January
                            {{2024, 2, 4}, {"三百日"}},
                            {{2024, 3, 4}, {"月越し", "三百日"}},   // from 29 February
                            {{2024, 3, 5}, {"三百日"}},
                            {{2024, 10, 26}, {"三百日"}},          // the 300th day
                            {{2024, 10, 27}, {}},
                        });
}

TEST(Holidays, WideFieldsAndTheLastWeekday)
{
    // K sits from bit 8: $A00 >> 8 = 10. Ten days after 20 March is the 30th, and nine days before
    // it the 11th. The empty 22 March catches a reading that keeps just the low three bits of K,
    // as 10 & 7 is 2.
    THolidays holidays = RulesFrom({
        "$30000000,$000,$C4000A00,$00,202401,202412,0,春分十日後,",  // K = 10
        "$30000000,$000,$C2000900,$00,202401,202412,0,春分九日前,",  // K = 9
        "$30000000,$200,$8E000000,$40,202401,202412,0,三月最終日曜,", // five Sundays, the last on the 31st
        "$30000000,$000,$E8000022,$00,202401,202412,0,土用丑終,",    // the last 丑 of each period
    });
    // The fourth Sunday, 24 March, must stay empty because a fifth follows on the 31st. For 土用丑終,
    // 19 April and 24 July stay empty because another 丑 comes 12 days later within the same
    // period, on 1 May and 5 August.
    CheckDays(holidays, {
                            {{2024, 3, 20}, {}}, // 春分
                            {{2024, 3, 30}, {"春分十日後"}},
                            {{2024, 3, 22}, {}},
                            {{2024, 3, 11}, {"春分九日前"}},
                            {{2024, 3, 18}, {}},
                            {{2024, 3, 31}, {"三月最終日曜"}},
                            {{2024, 3, 24}, {}},
                            {{2024, 1, 26}, {"土用丑終"}}, // the only one
                            {{2024, 4, 19}, {}},
                            {{2024, 5, 1}, {"土用丑終"}},
                            {{2024, 7, 24}, {}},
                            {{2024, 8, 5}, {"土用丑終"}},
                            {{2024, 10, 28}, {"土用丑終"}},
                        });
}

TEST(Holidays, CategoriesOneToSevenAreNoNationalHolidays)
{
    // 2024-03-03 is a Sunday: a national holiday there would give 3/4 a substitute and
    // move the rule that excludes holidays.
    for (uint32_t category = 1; category <= 7; ++category) {
        // Category 1 gives $14000040: move later (0x04000000) when the day is a Sunday (0x40). The
        // second rule moves off holidays (0x80) but not off Sundays, so it can stay on 3 March
        // just as long as the first rule does not count as a holiday there.
        THolidays holidays = RulesFrom({
            Hex(category << 28 | 0x04000040) + ",$200,$10000000,$00,202401,202412,0,日曜の行事,",
            "$34000080,$200,$10000000,$00,202401,202412,0,休日なら翌日,",
        });
        CheckDays(holidays,
                  {
                      {{2024, 3, 3}, {"休日なら翌日"}},
                      {{2024, 3, 4}, {"日曜の行事"}}, // moved off its Sunday, no 振替休日
                  },
                  false, std::to_string(category));
        // The same question put directly: with no national rule on the day the lookup gives null.
        EXPECT_EQ(holidays.NationalHolidayOn(EncodeDate(2024, 3, 3)), nullptr) << category;
    }
}

TEST(Holidays, YearModesAndValidRange)
{
    // Each date is the 10th, apart from one on the 11th to show the day still counts. 三年目除く is on
    // in 2000 and off 3, 6, 21 and 24 years later. The valid range is one unbroken stretch of
    // months, not a season of every year: 六月まで is missing in January 2000, starts by April 2000,
    // holds in January 2003 and ends after June 2020.
    CheckDays("years.hol", {
                               {{1999, 12, 10}, {}},
                               {{2000, 1, 10}, {"偶数年", "四年毎", "三年目除く", "年末まで"}},
                               {{2000, 4, 10}, {"偶数年", "四年毎", "三年目除く", "年末まで", "六月まで"}},
                               {{2003, 1, 10}, {"奇数年", "年末まで", "六月まで"}},
                               {{2004, 5, 10}, {"偶数年", "四年毎", "三年目除く", "年末まで", "六月まで"}},
                               {{2006, 2, 10}, {"偶数年", "年末まで", "六月まで"}},
                               {{2007, 1, 10}, {"奇数年", "三年目除く", "年末まで", "六月まで"}},
                               {{2020, 6, 10}, {"偶数年", "四年毎", "三年目除く", "年末まで", "六月まで"}},
                               {{2020, 7, 10}, {"偶数年", "四年毎", "三年目除く", "年末まで"}},
                               {{2020, 12, 10}, {"偶数年", "四年毎", "三年目除く", "年末まで"}},
                               {{2021, 1, 10}, {"奇数年"}},
                               {{2024, 3, 10}, {"偶数年", "四年毎"}},
                               {{2024, 3, 11}, {}},
                           });
}

TEST(Holidays, SubstituteAndInBetween)
{
    // From 2007 a substitute walks past further national holidays: 3 May 2009 is a Sunday, the 4th
    // and 5th are holidays themselves, so the substitute lands on Wednesday the 6th and carries
    // the name of the Sunday's holiday. One that lands on the Monday, as in 2013, is plain 振替休日.
    // The names are compared in found order here, which matters for 記念日A and 記念日B.
    CheckDays("national.hol",
              {
                  {{1970, 5, 4}, {}},              // before the substitute holiday law
                  {{1981, 5, 4}, {"振替休日"}},
                  {{1985, 5, 4}, {}},              // in-between holidays only from 1986
                  {{1986, 5, 4}, {}},              // ... and, until 2006, never on a Sunday
                  {{1988, 5, 4}, {"国民の休日"}},
                  {{1998, 5, 4}, {"振替休日"}},    // Monday after a Sunday holiday, not in-between
                  {{1997, 6, 2}, {}},              // the Sunday holiday has no shift mode
                  {{2003, 11, 2}, {}},             // a Sunday between two holidays, 2003
                  {{2008, 5, 4}, {"みどりの日"}},
                  {{2008, 5, 5}, {"こどもの日"}},
                  {{2008, 5, 6}, {"振替(みどりの日)"}},
                  {{2008, 5, 7}, {}},
                  {{2008, 6, 2}, {}},
                  {{2009, 5, 6}, {"振替(憲法記念日)"}},
                  {{2013, 5, 6}, {"振替休日"}},
                  {{2009, 9, 21}, {"敬老の日"}},
                  {{2009, 9, 22}, {"国民の休日"}},
                  {{2009, 9, 23}, {"秋分の日"}},
                  {{2014, 11, 2}, {"国民の休日"}}, // a Sunday between two holidays, 2014
                  {{2024, 6, 10}, {"記念日A", "記念日B"}},
                  // Category 0 by week is no national holiday: an ordinary rule that moves
                  // off its Sunday (the 14th) by its shift mode, with no substitute holiday.
                  {{2024, 1, 10}, {"週番号祝日"}},
                  {{2024, 1, 14}, {}},
                  {{2024, 1, 15}, {"週番号祝日"}},
                  {{2024, 1, 16}, {}},
              },
              true);
}

// 3 March 2024 is a Sunday, so the four rules for that day part: one a day back, one a day on, one
// in place, and 取りやめ nowhere. In 2025 the 3rd is a Monday and all four stay. In May 2024 the walk
// for 休日明け crosses the 3rd to the 6th, so substitute days have to be known to the walk too.
TEST(Holidays, ShiftModes)
{
    CheckDays("shift.hol", {
                               {{2024, 3, 2}, {"前倒し"}},
                               {{2024, 3, 3}, {"そのまま"}},
                               {{2024, 3, 4}, {"後送り"}},
                               {{2025, 3, 3}, {"後送り", "前倒し", "取りやめ", "そのまま"}},
                               {{2024, 5, 2}, {"休日前"}},
                               {{2024, 5, 3}, {"憲法記念日"}},
                               {{2024, 5, 5}, {"こどもの日"}},
                               {{2024, 5, 6}, {"振替休日"}},
                               // Moved past the substitute holiday as well.
                               {{2024, 5, 7}, {"休日明け"}},
                               {{2024, 5, 8}, {}},
                               {{2025, 5, 2}, {"休日前"}},
                               {{2025, 5, 6}, {"振替(みどりの日)"}},
                               {{2025, 5, 7}, {"休日明け"}},
                           });
}

// If the limit on a walk is lost, this test is likely to hang rather than report a failed check.
TEST(Holidays, WalksStopAfterAYear)
{
    // Every day but December 2023 is a national holiday: the walk back over holidays
    // and the walks over excluded days would otherwise run through all of time.
    CheckDays("endless.hol", {
                                 {{2023, 12, 1}, {}},
                                 {{2023, 12, 15}, {}},
                                 {{2023, 12, 31}, {}},
                                 {{2024, 1, 1}, {"毎日後"}},
                             });
}

TEST(Holidays, EndsOfTheCalendarAndNoDate)
{
    // The walks step past 9999-12-31 and before 0001-01-01: no rule matches there.
    CheckDays("shift.hol", {
                               {{9999, 12, 31}, {}},
                               {{9999, 5, 3}, {"憲法記念日"}},
                               {{1, 1, 1}, {}},
                           });
    // The rules themselves are good ones, so the empty result comes from the date: a value that is
    // no number or lies far outside the calendar has to give an empty list, not an exception.
    THolidays holidays;
    holidays.LoadFromFile(FixturePath("kinds.hol"));
    for (TDateTime bad : {std::nan(""), 1e12, -1e12}) {
        EXPECT_NO_THROW(holidays.SetDate(bad)) << bad;
        EXPECT_EQ(holidays.HolidayCount(), 0) << bad;
    }
}

TEST(Holidays, CopiesKeepTheRulesNotTheFoundList)
{
    // Held by pointer so that the source can be destroyed before its copies are used. A copy that
    // still pointed into the source's rules would then read freed memory.
    auto loaded = std::make_unique<THolidays>();
    loaded->LoadFromFile(FixturePath("shift.hol"));
    loaded->SetDate(EncodeDate(2024, 5, 6)); // 振替休日, the shared built-in record
    ASSERT_EQ(loaded->HolidayCount(), 1);
    THolidays copy(*loaded);
    THolidays assigned;
    assigned = *loaded;
    // Has to follow the copy and the assignment, because moving may leave the source without
    // rules.
    THolidays moved(std::move(*loaded));
    loaded.reset();
    for (THolidays* h : {&copy, &assigned, &moved}) {
        // Checked before any SetDate on the new objects: the source had one holiday found, and
        // none of that list may come along. The next two lines show that the rules did.
        EXPECT_EQ(h->HolidayCount(), 0);
        EXPECT_EQ(Names(*h, EncodeDate(2024, 5, 6)), std::vector<std::string>{"振替休日"});
        EXPECT_EQ(Names(*h, EncodeDate(2024, 5, 7)), std::vector<std::string>{"休日明け"});
    }
}

// A path that is no file counts as missing and gives no rules, whereas a file that exists but
// cannot be opened throws. Callers can thus tell the lack of a rules file from the failure to read
// one.
TEST(Holidays, FolderOrUnreadableFile)
{
    testsupport::TempDir dir;
    dir.Write("sub/x.txt", "x");
    THolidays holidays;
    holidays.LoadFromFile(dir.Sjis("sub")); // a folder is no rules file: as if missing
    EXPECT_EQ(holidays.RuleCount(), 0);

    const std::string path = dir.Write("locked.hol", testsupport::ReadFixture("hol/format.hol"));
    ::chmod(path.c_str(), 0);
    // Removing the permission bits does not stop a privileged user. If the file still opens, the
    // throw below cannot be expected, so the test is skipped instead of failing.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        GTEST_SKIP() << "running with rights that read any file";
    }
    EXPECT_THROW(holidays.LoadFromFile(dir.Sjis("locked.hol")), platform::EFileError);
}

// ---------------------------------------------------------------------------------------
// The shipped rules against a plain encoding of the holiday law.

namespace {

// platform::DayOfWeek counts from Sunday = 1 to Saturday = 7.
constexpr int kMonday = 2;
constexpr int kSunday = 1;

int NthMonday(int year, int month, int n)
{
    const int first = platform::DayOfWeek(EncodeDate(year, month, 1));
    // The distance from the 1st to the first Monday, with 7 added before the remainder so it
    // cannot go negative. January 2000 starts on a Saturday (7): (2 - 7 + 7) % 7 = 2, so the first
    // Monday is the 3rd and the second the 10th.
    return 1 + (kMonday - first + 7) % 7 + 7 * (n - 1);
}

// The published formulas for the equinox days (valid 1900-2099).
int VernalEquinoxDay(int y)
{
    // Before 1980 the year difference is negative and integer division cuts toward zero.
    // Subtracting 1983 instead of 1980 makes up for it: 1979 gives -4 / 4 = -1, the rounded-down
    // quarter, where -1 / 4 would give 0.
    if (y < 1980) return static_cast<int>(20.8357 + 0.242194 * (y - 1980) - (y - 1983) / 4);
    // For 2024: 20.8431 + 0.242194 * 44 - 11 is about 20.4996, cut to 20 March. The division by 4
    // must stay an integer one, as it counts whole leap days.
    return static_cast<int>(20.8431 + 0.242194 * (y - 1980) - (y - 1980) / 4);
}

int AutumnalEquinoxDay(int y)
{
    if (y < 1980) return static_cast<int>(23.2588 + 0.242194 * (y - 1980) - (y - 1983) / 4);
    // For 2024: 23.2488 + 10.6565 - 11 is about 22.905, cut to 22 September.
    return static_cast<int>(23.2488 + 0.242194 * (y - 1980) - (y - 1980) / 4);
}

// National holidays of a year (from 20 July 1948), UTF-8 names.
std::map<TDateTime, std::string> NationalHolidays(int y)
{
    std::map<TDateTime, std::string> h;
    // Assigns by date, so a second holiday on the same day would replace the first. The year
    // conditions below must therefore not overlap on one date.
    auto add = [&](int m, int d, const char* name) { h[EncodeDate(y, m, d)] = name; };
    add(1, 1, "元日");
    if (y <= 1999)
        add(1, 15, "成人の日");
    else
        add(1, NthMonday(y, 1, 2), "成人の日");
    if (y >= 1967) add(2, 11, "建国記念の日");
    // The birthday moves from 23 December (1989 to 2018) to 23 February (from 2020), which leaves
    // 2019 without one.
    if (y >= 2020) add(2, 23, "天皇誕生日");
    add(3, VernalEquinoxDay(y), "春分の日");
    add(4, 29, y <= 1988 ? "天皇誕生日" : y <= 2006 ? "みどりの日" : "昭和の日");
    add(5, 3, "憲法記念日");
    if (y >= 2007) add(5, 4, "みどりの日");
    add(5, 5, "こどもの日");
    if (y >= 1996 && y <= 2002) add(7, 20, "海の日");
    // 2020 and 2021 are left out here and given fixed dates below, because the Monday rule was set
    // aside in those two years. The same pattern serves 山の日 and the October holiday.
    if (y >= 2003 && y != 2020 && y != 2021) add(7, NthMonday(y, 7, 3), "海の日");
    if (y == 2020) add(7, 23, "海の日");
    if (y == 2021) add(7, 22, "海の日");
    if (y >= 2016 && y != 2020 && y != 2021) add(8, 11, "山の日");
    if (y == 2020) add(8, 10, "山の日");
    if (y == 2021) add(8, 8, "山の日");
    if (y >= 1966 && y <= 2002) add(9, 15, "敬老の日");
    if (y >= 2003) add(9, NthMonday(y, 9, 3), "敬老の日");
    add(9, AutumnalEquinoxDay(y), "秋分の日");
    if (y >= 1966 && y <= 1999) add(10, 10, "体育の日");
    if (y >= 2000 && y <= 2019) add(10, NthMonday(y, 10, 2), "体育の日");
    if (y == 2020) add(7, 24, "スポーツの日");
    if (y == 2021) add(7, 23, "スポーツの日");
    if (y >= 2022) add(10, NthMonday(y, 10, 2), "スポーツの日");
    add(11, 3, "文化の日");
    add(11, 23, "勤労感謝の日");
    if (y >= 1989 && y <= 2018) add(12, 23, "天皇誕生日");
    if (y == 2019) { // deemed national holidays by their law
        add(5, 1, "天皇の即位の日");
        add(10, 22, "即位礼正殿の儀");
    }
    // The list above is built as if the law held for the whole year. For 1948 the days before it
    // came into force are taken out again, which leaves the autumn holidays.
    if (y == 1948) std::erase_if(h, [&](const auto& kv) { return kv.first < EncodeDate(1948, 7, 20); });
    return h;
}

// Days the law made rest days without making them national holidays: they take no part
// in the substitute and in-between rules.
std::map<TDateTime, std::string> OneOffRestDays(int y)
{
    std::map<TDateTime, std::string> h;
    if (y == 1959) h[EncodeDate(1959, 4, 10)] = "皇太子明仁親王の結婚の儀";
    if (y == 1989) h[EncodeDate(1989, 2, 24)] = "昭和天皇の大喪の礼";
    if (y == 1990) h[EncodeDate(1990, 11, 12)] = "即位礼正殿の儀";
    if (y == 1993) h[EncodeDate(1993, 6, 9)] = "皇太子徳仁親王の結婚の儀";
    return h;
}

// Adds the substitute holidays (from 12 April 1973), the in-between holidays (from 1986)
// and the one-off rest days.
std::map<TDateTime, std::string> LawHolidays(int y)
{
    std::map<TDateTime, std::string> h = NationalHolidays(y);
    // A snapshot of the national holidays alone. The loops below write to h while they walk and
    // question this copy, so a substitute day never counts as a national holiday for a
    // neighbouring day.
    const std::map<TDateTime, std::string> national = h;
    auto isNational = [&](TDateTime d) { return national.count(d) > 0; };
    for (const auto& [day, name] : national) {
        if (platform::DayOfWeek(day) != kSunday || day < EncodeDate(1973, 4, 12)) continue;
        TDateTime next = day + 1;
        if (y <= 2006) {
            // Under the older rule just the following day can become a substitute. If that Monday
            // is a national holiday itself, the Sunday's holiday gets none.
            if (!isNational(next)) h[next] = "振替休日";
            continue;
        }
        // From 2007 the search goes on past holidays: for Sunday 4 May 2008 it passes the 5th and
        // stops on Tuesday the 6th, named 振替(みどりの日) because it is not a Monday.
        while (isNational(next))
            next += 1;
        h[next] = platform::DayOfWeek(next) == kMonday ? "振替休日" : "振替(" + name + ")";
    }
    if (y >= 1986) {
        // The first and last day of the year are left out because one of their neighbours lies in
        // another year, which this map does not hold.
        for (TDateTime d = EncodeDate(y, 1, 2); d < EncodeDate(y, 12, 31); d += 1) {
            // Substitute days are already in h and keep their name: Monday 4 May 1987 lies between
            // two holidays but follows a Sunday holiday, so it stays 振替休日.
            if (h.count(d) || !isNational(d - 1) || !isNational(d + 1)) continue;
            if (y <= 2006 && platform::DayOfWeek(d) == kSunday) continue;
            h[d] = "国民の休日";
        }
    }
    for (const auto& [day, name] : OneOffRestDays(y))
        EXPECT_TRUE(h.emplace(day, name).second) << Show(day);
    return h;
}

THolidays& ShippedRules()
{
    // Loaded on first use and then shared by several tests. The object keeps the last date set, so
    // a test must call SetDate, as Names does, before it reads the found list.
    static THolidays holidays = [] {
        THolidays h;
        h.LoadFromFile(std::string(MORVA_RESOURCES) + "/Morva.hol");
        return h;
    }();
    return holidays;
}

// The shipped rules and more rule lines, loaded from one file.
THolidays WithShippedRules(const std::vector<std::string>& utf8Lines)
{
    // Put into one file because a load starts from an empty rule list, so a second load would lose
    // the shipped rules. Appending works as long as the shipped file ends with a line break, which
    // FileIsCp932WithCrLf checks.
    std::string bytes = testsupport::ReadFixture("../../resources/Morva.hol");
    for (const std::string& line : utf8Lines) bytes += SJ(line) + "\r\n";
    testsupport::TempDir dir;
    dir.Write("rules.hol", bytes);
    THolidays holidays;
    EXPECT_TRUE(holidays.LoadFromFile(dir.Sjis("rules.hol")).empty());
    return holidays;
}

} // namespace

TEST(ShippedHolidays, EveryDay1948To2030FollowsTheLaw)
{
    THolidays& holidays = ShippedRules();
    // A guard against a missing or badly cut file, which would otherwise produce thousands of
    // failures below.
    ASSERT_GT(holidays.RuleCount(), 30);
    for (int y = 1948; y <= 2030; ++y) {
        const std::map<TDateTime, std::string> law = LawHolidays(y);
        int count = 0;
        for (TDateTime d = EncodeDate(y, 1, 1); d <= EncodeDate(y, 12, 31); d += 1) {
            // At most one name, since the law map has one entry per date. A day on which two
            // shipped rules hit therefore fails, even if both carry the right name.
            std::vector<std::string> want;
            if (auto it = law.find(d); it != law.end()) want.push_back(it->second);
            const std::vector<std::string> got = Names(holidays, d);
            EXPECT_EQ(got, want) << Show(d) << ": got " << Join(got);
            count += static_cast<int>(got.size());
        }
        // The daily comparison cannot see an entry of the law map that falls outside the year. The
        // totals differ in that case.
        EXPECT_EQ(count, static_cast<int>(law.size())) << y;
    }
}

TEST(ShippedHolidays, SpotDates)
{
    // These names are written out by hand and do not pass through LawHolidays, so a mistake in
    // that encoding cannot hide the same mistake in the rules.
    const std::vector<DayCase> cases = {
        {{1948, 5, 5}, {}}, // before the law
        {{1948, 9, 23}, {"秋分の日"}},
        {{1949, 1, 1}, {"元日"}},
        {{1959, 4, 10}, {"皇太子明仁親王の結婚の儀"}},
        {{1966, 2, 11}, {}},
        {{1966, 9, 15}, {"敬老の日"}},
        {{1967, 2, 11}, {"建国記念の日"}},
        {{1973, 2, 12}, {}}, // a Sunday holiday before the substitute law
        {{1973, 4, 30}, {"振替休日"}},
        {{1988, 5, 4}, {"国民の休日"}},
        {{1989, 2, 24}, {"昭和天皇の大喪の礼"}},
        {{1989, 4, 29}, {"みどりの日"}},
        {{1989, 12, 23}, {"天皇誕生日"}},
        {{1990, 11, 12}, {"即位礼正殿の儀"}},
        {{1993, 6, 9}, {"皇太子徳仁親王の結婚の儀"}},
        {{1996, 7, 20}, {"海の日"}},
        {{1999, 1, 15}, {"成人の日"}},
        {{2000, 1, 10}, {"成人の日"}},
        {{2003, 7, 21}, {"海の日"}},
        {{2006, 5, 4}, {"国民の休日"}},
        {{2007, 4, 29}, {"昭和の日"}},
        {{2007, 5, 4}, {"みどりの日"}},
        {{2008, 5, 6}, {"振替(みどりの日)"}},
        {{2015, 9, 22}, {"国民の休日"}},
        {{2016, 8, 11}, {"山の日"}},
        {{2019, 4, 29}, {"昭和の日"}},
        {{2019, 4, 30}, {"国民の休日"}},
        {{2019, 5, 1}, {"天皇の即位の日"}},
        {{2019, 5, 2}, {"国民の休日"}},
        {{2019, 5, 6}, {"振替休日"}},
        {{2019, 10, 22}, {"即位礼正殿の儀"}},
        {{2019, 12, 23}, {}},
        {{2020, 2, 23}, {"天皇誕生日"}},
        {{2020, 2, 24}, {"振替休日"}},
        {{2020, 7, 20}, {}},
        {{2020, 7, 23}, {"海の日"}},
        {{2020, 7, 24}, {"スポーツの日"}},
        {{2020, 8, 10}, {"山の日"}},
        {{2020, 8, 11}, {}},
        {{2020, 10, 12}, {}},
        {{2021, 7, 19}, {}},
        {{2021, 7, 22}, {"海の日"}},
        {{2021, 7, 23}, {"スポーツの日"}},
        {{2021, 8, 8}, {"山の日"}},
        {{2021, 8, 9}, {"振替休日"}},
        {{2021, 8, 11}, {}},
        {{2021, 10, 11}, {}},
        {{2022, 10, 10}, {"スポーツの日"}},
        {{2024, 2, 12}, {"振替休日"}},
        {{2024, 9, 23}, {"振替休日"}},
        {{2026, 9, 22}, {"国民の休日"}},
    };
    THolidays& holidays = ShippedRules();
    for (const DayCase& c : cases) {
        const std::vector<std::string> got = Names(holidays, D(c.date));
        EXPECT_EQ(got, c.names) << Show(D(c.date)) << ": got " << Join(got);
    }
}

TEST(ShippedHolidays, OneOffRestDaysAreHolidaysToShiftedRules)
{
    // Each rule falls on a one-off rest day and excludes holidays (0x80) only.
    const std::vector<std::string> extra = {
        "$34000080,$400,$00000080,$00,198901,198912,0,大喪の礼の翌日へ,",
        "$38000080,$002,$00080000,$00,199001,199012,0,即位礼の前日へ,",
        "$3C000080,$100,$00200000,$00,195901,195912,0,結婚の儀で取りやめ,",
        "$34000080,$040,$00400000,$00,199301,199312,0,結婚の儀の翌日へ,",
    };
    THolidays holidays = WithShippedRules(extra);
    // The rule for 12 November 1990 moves back to the 11th and stays there although that is a
    // Sunday, because its word lacks the Sunday bit 0x40. The 1959 rule is dropped, so the day
    // after stays empty as well.
    CheckDays(holidays, {
                            {{1989, 2, 24}, {"昭和天皇の大喪の礼"}},
                            {{1989, 2, 25}, {"大喪の礼の翌日へ"}},
                            {{1990, 11, 11}, {"即位礼の前日へ"}},
                            {{1990, 11, 12}, {"即位礼正殿の儀"}},
                            {{1990, 11, 13}, {}}, // no substitute and no in-between day
                            {{1959, 4, 10}, {"皇太子明仁親王の結婚の儀"}},
                            {{1959, 4, 11}, {}},
                            {{1993, 6, 9}, {"皇太子徳仁親王の結婚の儀"}},
                            {{1993, 6, 10}, {"結婚の儀の翌日へ"}},
                        });
    // The one-off days are found as national holidays, which is what moves the rules above. Their
    // shift mode None is what keeps a substitute from being made for them.
    for (Ymd r : {Ymd{1959, 4, 10}, Ymd{1989, 2, 24}, Ymd{1990, 11, 12}, Ymd{1993, 6, 9}}) {
        const THolidayData* h = holidays.NationalHolidayOn(D(r));
        ASSERT_NE(h, nullptr) << Show(D(r));
        EXPECT_EQ(HolidayShiftMode(*h), TShiftMode::None) << Show(D(r));
    }
}

TEST(ShippedHolidays, SubstituteComesFromAnyShiftedRuleOfTheSunday)
{
    // A second national rule without a shift mode on the same Sunday, sorting first.
    THolidays holidays = WithShippedRules({
        "$00000000,$400,$00100000,$00,200001,999912,0,紀元節,",
        "$00000000,$080,$08000000,$00,200001,999912,0,あの日,",
        "$00000000,$080,$10000000,$00,194807,999912,0,ある日,",
    });
    // On these three Sundays the first national rule found has no shift mode and would give no
    // substitute by itself. The search has to look at all national rules of the day, and the
    // substitute's name has to come from the shifted one.
    CheckDays(holidays, {
                            {{2024, 2, 11}, {"建国記念の日", "紀元節"}},
                            {{2024, 2, 12}, {"振替休日"}},
                            {{2008, 5, 4}, {"あの日", "みどりの日"}},
                            {{2008, 5, 6}, {"振替(みどりの日)"}}, // the name of the shifted rule
                            {{1987, 5, 3}, {"ある日", "憲法記念日"}},
                            {{1987, 5, 4}, {"振替休日"}}, // the rule until 2006
                        });
    // The rule that sorts first really is the one without a shift mode.
    for (Ymd d : {Ymd{2024, 2, 11}, Ymd{2008, 5, 4}, Ymd{1987, 5, 3}})
        EXPECT_EQ(HolidayShiftMode(*holidays.NationalHolidayOn(D(d))), TShiftMode::None) << Show(D(d));
}

TEST(ShippedHolidays, FileIsCp932WithCrLf)
{
    const std::string bytes = testsupport::ReadFixture("../../resources/Morva.hol");
    ASSERT_FALSE(bytes.empty());
    size_t lines = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++lines;
        // Needed before the look at the byte in front: a file that starts with a line feed would
        // otherwise read before the beginning.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(bytes[i - 1], '\r') << "line " << lines;
    }
    // The last line must be closed too, because WithShippedRules appends more rules directly
    // behind it.
    EXPECT_EQ(bytes.back(), '\n');
    // Round trip through the CP932 converter changes nothing.
    EXPECT_EQ(platform::Utf8ToSjis(platform::SjisToUtf8(bytes)), bytes);
    // These three bytes are U+FFFD, the replacement character, in UTF-8. Finding it would mean
    // that some byte of the file has no CP932 reading.
    EXPECT_EQ(platform::SjisToUtf8(bytes).find("\xEF\xBF\xBD"), std::string::npos);
}
