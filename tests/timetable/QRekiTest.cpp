// Old-calendar tests: new moons, solar terms, 土用 periods and old-calendar dates
// against published values, the months of 2032-2035 (a leap 11th month in 2033), and
// the two series pinned to values worked out independently from their tables.
#include "timetable/QReki.h"

#include "platform/DateTime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using platform::EncodeDate;
using platform::TDateTime;

namespace {

struct Ymd {
    int y, m, d;
};

TDateTime D(Ymd v) { return EncodeDate(v.y, v.m, v.d); }
// CalcNewMoon and CalcChu count in day numbers, while Calc and DateToTermOrDoyo take a TDateTime.
// The offset is all that separates the two scales, and mixing them would shift a result by that
// many days.
double DayNumber(Ymd v) { return D(v) + kDayNumberOffset; }

std::string Show(Ymd v) { return std::to_string(v.y) + "-" + std::to_string(v.m) + "-" + std::to_string(v.d); }

// The way back from a day number to a civil date, for failure messages.
std::string ShowCivil(double dayNumber)
{
    platform::DateParts p = platform::DecodeDate(dayNumber - kDayNumberOffset);
    return Show({p.year, p.month, p.day});
}

// A civil day with the old date expected for it. The old year can lag behind the civil one:
// 2024-01-01 is day 20 of month 11 of 2023.
struct OldDate {
    Ymd civil;
    int year, month, day;
    bool leap;
};

} // namespace

TEST(QReki, OldNewYearDays)
{
    // 旧正月: the civil day of old-calendar 1/1.
    const Ymd cases[] = {
        {1900, 1, 31}, {1901, 2, 19}, {1912, 2, 18}, {1949, 1, 29}, {1950, 2, 17}, {1985, 2, 20},
        {1990, 1, 27}, {2000, 2, 5},  {2007, 2, 18}, {2012, 1, 23}, {2019, 2, 5},  {2020, 1, 25},
        {2021, 2, 12}, {2022, 2, 1},  {2023, 1, 22}, {2024, 2, 10}, {2025, 1, 29}, {2026, 2, 17},
        {2030, 2, 3},  {2050, 1, 23}, {2100, 2, 9},
    };
    for (const Ymd& c : cases) {
        TKyureki k;
        k.Calc(D(c));
        EXPECT_EQ(k.Year, c.y) << Show(c);
        EXPECT_EQ(k.Month, 1) << Show(c);
        EXPECT_EQ(k.Day, 1) << Show(c);
        EXPECT_FALSE(k.Leap) << Show(c);
        // One day back with the same converter must land in month 12 of the year before, so the
        // year changes exactly here and nothing kept from the first call may leak into the second.
        k.Calc(D(c) - 1);
        EXPECT_EQ(k.Month, 12) << Show(c);
        EXPECT_EQ(k.Year, c.y - 1) << Show(c);
    }
}

TEST(QReki, OldCalendarDates)
{
    const OldDate cases[] = {
        {{2024, 8, 18}, 2024, 7, 15, false},  // 旧盆
        {{2024, 9, 17}, 2024, 8, 15, false},  // 十五夜
        {{2025, 1, 28}, 2024, 12, 29, false}, // 大晦日 of the old year
        {{2024, 1, 1}, 2023, 11, 20, false},  // month 11 in January: the year before
        {{2023, 12, 13}, 2023, 11, 1, false},
        {{2020, 5, 22}, 2020, 4, 30, false},
        {{2020, 5, 23}, 2020, 4, 1, true},    // 閏4月
        {{2020, 6, 20}, 2020, 4, 29, true},
        {{2020, 6, 21}, 2020, 5, 1, false},
        {{2023, 3, 22}, 2023, 2, 1, true},    // 閏2月
        {{2023, 4, 19}, 2023, 2, 29, true},
        {{2023, 4, 20}, 2023, 3, 1, false},
        {{2025, 7, 25}, 2025, 6, 1, true},    // 閏6月
        {{2025, 8, 22}, 2025, 6, 29, true},
        {{2025, 8, 23}, 2025, 7, 1, false},
        {{1984, 11, 23}, 1984, 10, 1, true},  // 閏10月
    };
    for (const OldDate& c : cases) {
        TKyureki k;
        k.Calc(D(c.civil));
        EXPECT_EQ(k.Year, c.year) << Show(c.civil);
        EXPECT_EQ(k.Month, c.month) << Show(c.civil);
        EXPECT_EQ(k.Day, c.day) << Show(c.civil);
        EXPECT_EQ(k.Leap, c.leap) << Show(c.civil);
        // Indexes 0 to 2 repeat year, month and day. Index 3 is 0 for the leap rows as well, so
        // the leap flag can be read only from Leap.
        EXPECT_EQ(k[0], c.year);
        EXPECT_EQ(k[1], c.month);
        EXPECT_EQ(k[2], c.day);
        EXPECT_EQ(k[3], 0);
        // Date keeps the civil day that was passed in, not the old-calendar one.
        EXPECT_EQ(k.Date, D(c.civil));
    }
}

// Walks month by month and collects the leap months. Every month must have 29 or 30 days
// and follow the one before (the next number, or the same number as its leap month).
TEST(QReki, LeapMonthsAcrossTwoCenturies)
{
    // A leap month carries the number of the month before it, and start is its first civil day.
    struct Leap {
        int year, month;
        Ymd start;
    };
    const std::vector<Leap> expected = {
        {1900, 8, {1900, 9, 24}},  {1903, 5, {1903, 6, 25}},  {1906, 4, {1906, 5, 23}},
        {1909, 2, {1909, 3, 22}},  {1911, 6, {1911, 7, 26}},  {1914, 5, {1914, 6, 24}},
        {1917, 2, {1917, 3, 23}},  {1919, 7, {1919, 8, 26}},  {1922, 5, {1922, 6, 25}},
        {1925, 4, {1925, 5, 23}},  {1928, 2, {1928, 3, 22}},  {1930, 6, {1930, 7, 26}},
        {1933, 5, {1933, 6, 23}},  {1936, 3, {1936, 4, 21}},  {1938, 7, {1938, 8, 25}},
        {1941, 6, {1941, 7, 24}},  {1944, 4, {1944, 5, 22}},  {1947, 2, {1947, 3, 23}},
        {1949, 7, {1949, 8, 24}},  {1952, 5, {1952, 6, 22}},  {1955, 3, {1955, 4, 22}},
        {1957, 8, {1957, 9, 24}},  {1960, 6, {1960, 7, 24}},  {1963, 4, {1963, 5, 23}},
        {1966, 3, {1966, 4, 21}},  {1968, 7, {1968, 8, 24}},  {1971, 5, {1971, 6, 23}},
        {1974, 4, {1974, 5, 22}},  {1976, 8, {1976, 9, 24}},  {1979, 6, {1979, 7, 24}},
        {1982, 4, {1982, 5, 23}},  {1984, 10, {1984, 11, 23}}, {1987, 6, {1987, 7, 26}},
        {1990, 5, {1990, 6, 23}},  {1993, 3, {1993, 4, 22}},  {1995, 8, {1995, 9, 25}},
        {1998, 5, {1998, 6, 24}},  {2001, 4, {2001, 5, 23}},  {2004, 2, {2004, 3, 21}},
        {2006, 7, {2006, 8, 24}},  {2009, 5, {2009, 6, 23}},  {2012, 3, {2012, 4, 21}},
        {2014, 9, {2014, 10, 24}}, {2017, 5, {2017, 6, 24}},  {2020, 4, {2020, 5, 23}},
        {2023, 2, {2023, 3, 22}},  {2025, 6, {2025, 7, 25}},  {2028, 5, {2028, 6, 23}},
        {2031, 3, {2031, 4, 22}},  {2033, 11, {2033, 12, 22}},
        {2036, 6, {2036, 7, 23}},  {2039, 5, {2039, 6, 22}},  {2042, 2, {2042, 3, 22}},
        {2044, 7, {2044, 8, 23}},  {2047, 5, {2047, 6, 23}},  {2050, 3, {2050, 4, 21}},
        {2052, 8, {2052, 9, 23}},  {2055, 6, {2055, 7, 24}},  {2058, 4, {2058, 5, 22}},
        {2061, 3, {2061, 4, 20}},  {2063, 7, {2063, 8, 24}},  {2066, 5, {2066, 6, 23}},
        {2069, 4, {2069, 5, 21}},  {2071, 8, {2071, 9, 24}},  {2074, 6, {2074, 7, 24}},
        {2077, 4, {2077, 5, 22}},  {2080, 3, {2080, 4, 20}},  {2082, 7, {2082, 8, 24}},
        {2085, 5, {2085, 6, 22}},  {2088, 4, {2088, 5, 21}},  {2090, 8, {2090, 9, 24}},
        {2093, 6, {2093, 7, 23}},  {2096, 4, {2096, 5, 22}},
    };

    std::vector<Leap> found;
    // Steps from one month start to the next and uses only the converter's own answers to find
    // each length. A failing ASSERT leaves just this lambda; the test then goes on to compare what
    // was found so far.
    auto walk = [&](Ymd firstNewYear, int lastYear) {
        TKyureki k;
        TDateTime start = D(firstNewYear);
        k.Calc(start);
        // The walk needs the first day of a month to begin with, since all offsets below count
        // from it.
        ASSERT_EQ(k.Day, 1);
        int number = k.Month;
        bool leap = k.Leap;
        while (platform::DecodeDate(start).year <= lastYear) {
            // The month ends after day 29 or day 30.
            k.Calc(start + 28);
            ASSERT_EQ(k.Day, 29) << ShowCivil(start + kDayNumberOffset);
            k.Calc(start + 29);
            // Offset 29 is the thirtieth day. If the converter already says day 1 there, the month
            // had 29 days and k stands on the next month's first day.
            const int length = k.Day == 1 ? 29 : 30;
            // A 30-day month needs one more step, so that after either branch k holds the first
            // day of the next month, which the checks below rely on.
            if (length == 30) {
                ASSERT_EQ(k.Day, 30) << ShowCivil(start + kDayNumberOffset);
                k.Calc(start + 30);
                ASSERT_EQ(k.Day, 1) << ShowCivil(start + kDayNumberOffset);
            }
            // A leap month repeats the number before it; otherwise the number goes up by one, and
            // 12 wraps to 1 because 12 % 12 + 1 is 1.
            const int expectedNumber = k.Leap ? number : number % 12 + 1;
            ASSERT_EQ(k.Month, expectedNumber) << ShowCivil(start + length + kDayNumberOffset);
            // Two leap months may not follow each other.
            ASSERT_FALSE(k.Leap && leap) << ShowCivil(start + length + kDayNumberOffset);
            // The start moves on before a leap month is recorded, so the entry gets the leap
            // month's own first day and not that of the month before.
            start += length;
            number = k.Month;
            leap = k.Leap;
            if (leap) {
                platform::DateParts p = platform::DecodeDate(start);
                found.push_back({k.Year, k.Month, {p.year, p.month, p.day}});
            }
        }
    };
    // 1900-01-31 is an old New Year's Day, so the walk begins at 1/1. The limit applies to the
    // civil year in which a month starts, and 2097 itself is included.
    walk({1900, 1, 31}, 2097);

    // The sizes must agree before the loop indexes both lists. One leap month too many or too few
    // stops the test here instead of shifting every later comparison.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].year, expected[i].year) << Show(expected[i].start);
        EXPECT_EQ(found[i].month, expected[i].month) << Show(expected[i].start);
        EXPECT_EQ(D(found[i].start), D(expected[i].start)) << Show(expected[i].start);
    }
}

TEST(QReki, NewMoons)
{
    // New-moon days in Japan time.
    const Ymd cases[] = {
        {2000, 1, 7},   {2009, 7, 22},  {2012, 5, 21},  {2024, 1, 11},  {2024, 2, 10}, {2024, 3, 10},
        {2024, 4, 9},   {2024, 5, 8},   {2024, 6, 6},   {2024, 7, 6},   {2024, 8, 4},  {2024, 9, 3},
        {2024, 10, 3},  {2024, 11, 1},  {2024, 12, 1},  {2024, 12, 31}, {2025, 1, 29}, {2025, 2, 28},
        {2025, 3, 29},  {2025, 4, 28},  {2025, 5, 27},  {2025, 6, 25},  {2025, 7, 25}, {2025, 8, 23},
        {2025, 9, 22},  {2025, 10, 21}, {2025, 11, 20}, {2025, 12, 20}, {2035, 9, 2},
    };
    for (const Ymd& c : cases) {
        TKyureki k;
        const double n = DayNumber(c);
        // The search runs backwards from the moment given. Starting just before midnight catches a
        // new moon at practically any hour of day n, whereas starting from n itself could return
        // the one a month earlier. The whole part of the result is the day.
        const double moment = k.CalcNewMoon(n + 0.999);
        EXPECT_EQ(std::trunc(moment), n) << Show(c) << " got " << ShowCivil(std::trunc(moment));
        // An old month begins on the day of its new moon, so the converter has to agree with the
        // search.
        k.Calc(D(c));
        EXPECT_EQ(k.Day, 1) << Show(c);
    }
}

TEST(QReki, MiddleTermsAndSolstices)
{
    // The step is in degrees: 90 finds equinoxes and solstices, 30 finds all middle terms. From
    // 2025-09-01 with step 30 the last multiple passed is 150, reached on 2025-08-23.
    struct Case {
        double step;
        Ymd from;
        Ymd term;
        double longitude;
    };
    const Case cases[] = {
        {90, {2024, 4, 1}, {2024, 3, 20}, 0},     // 春分
        {90, {2024, 12, 31}, {2024, 12, 21}, 270}, // 冬至
        {90, {2024, 7, 1}, {2024, 6, 21}, 90},     // 夏至
        {30, {2024, 5, 1}, {2024, 4, 19}, 30},     // 穀雨
        {30, {2025, 9, 1}, {2025, 8, 23}, 150},    // 処暑
        {30, {2000, 2, 1}, {2000, 1, 21}, 300},    // 大寒
    };
    for (const Case& c : cases) {
        TKyureki k;
        // The result is a whole day number without a time of day, so it can be compared exactly.
        EXPECT_EQ(k.CalcChu(c.step, DayNumber(c.from)), DayNumber(c.term)) << Show(c.term);
        // CalcChu leaves the longitude it found in this field, so it is read after the call.
        EXPECT_DOUBLE_EQ(k.ChuLongitude, c.longitude) << Show(c.term);
    }
}

TEST(QReki, EquinoxDays2000To2030)
{
    // The months are fixed, so only the day in March and the day in September are listed.
    struct Equinoxes {
        int year, march, september;
    };
    const Equinoxes cases[] = {
        {2000, 20, 23}, {2001, 20, 23}, {2002, 21, 23}, {2003, 21, 23}, {2004, 20, 23}, {2005, 20, 23},
        {2006, 21, 23}, {2007, 21, 23}, {2008, 20, 23}, {2009, 20, 23}, {2010, 21, 23}, {2011, 21, 23},
        {2012, 20, 22}, {2013, 20, 23}, {2014, 21, 23}, {2015, 21, 23}, {2016, 20, 22}, {2017, 20, 23},
        {2018, 21, 23}, {2019, 21, 23}, {2020, 20, 22}, {2021, 20, 23}, {2022, 21, 23}, {2023, 21, 23},
        {2024, 20, 22}, {2025, 20, 23}, {2026, 20, 23}, {2027, 21, 23}, {2028, 20, 22}, {2029, 20, 23},
        {2030, 20, 23},
    };
    for (const Equinoxes& c : cases) {
        const TDateTime spring = EncodeDate(c.year, 3, c.march);
        const TDateTime autumn = EncodeDate(c.year, 9, c.september);
        // A term is reported on its own day only, and the days on either side give -1. The terms
        // are 15 degrees apart, so the autumn equinox, half a circle after index 0, is index 12.
        EXPECT_EQ(DateToTermOrDoyo(spring, 0), 0) << c.year;
        EXPECT_EQ(DateToTermOrDoyo(spring - 1, 0), -1) << c.year;
        EXPECT_EQ(DateToTermOrDoyo(spring + 1, 0), -1) << c.year;
        EXPECT_EQ(DateToTermOrDoyo(autumn, 0), 12) << c.year;
        EXPECT_EQ(DateToTermOrDoyo(autumn - 1, 0), -1) << c.year;
        EXPECT_EQ(DateToTermOrDoyo(autumn + 1, 0), -1) << c.year;
        // Calc has to report the same term in its Term field, and on the next day set it back to
        // -1 instead of keeping the old value.
        TKyureki k;
        k.Calc(spring);
        EXPECT_EQ(k.Term, 0) << c.year;
        k.Calc(spring + 1);
        EXPECT_EQ(k.Term, -1) << c.year;
    }
}

TEST(QReki, AllTermsOf2024)
{
    // Index 0 = 春分; the terms of 2024 in calendar order, 小寒 (19) first.
    const Ymd days[24] = {
        {2024, 1, 6},  {2024, 1, 20},  {2024, 2, 4},   {2024, 2, 19},  {2024, 3, 5},   {2024, 3, 20},
        {2024, 4, 4},  {2024, 4, 19},  {2024, 5, 5},   {2024, 5, 20},  {2024, 6, 5},   {2024, 6, 21},
        {2024, 7, 6},  {2024, 7, 22},  {2024, 8, 7},   {2024, 8, 22},  {2024, 9, 7},   {2024, 9, 22},
        {2024, 10, 8}, {2024, 10, 23}, {2024, 11, 7},  {2024, 11, 22}, {2024, 12, 7},  {2024, 12, 21},
    };
    int count = 0;
    for (TDateTime d = EncodeDate(2024, 1, 1); d <= EncodeDate(2024, 12, 31); d += 1) {
        const int term = DateToTermOrDoyo(d, 0);
        if (term < 0) continue;
        // Stops before days is read past its end if too many terms are reported.
        ASSERT_LT(count, 24);
        EXPECT_EQ(d, D(days[count])) << "term " << term;
        // The year begins at index 19 and wraps after 23. The sixth term, 2024-03-20, has count 5,
        // and (19 + 5) % 24 is 0, the spring equinox; the last has count 23 and gives 18, the
        // winter solstice.
        EXPECT_EQ(term, (19 + count) % 24) << Show(days[count]);
        ++count;
    }
    // The loop can only catch a term that is wrong or too many; a missing one at the end of the
    // year shows here.
    EXPECT_EQ(count, 24);
}

TEST(QReki, DoyoPeriods)
{
    // The season runs from 1 for the period in January to 4 for the one in October, and both first
    // and last day belong to the period.
    struct Period {
        int season;
        Ymd first, last;
    };
    const Period cases[] = {
        {1, {2024, 1, 18}, {2024, 2, 3}},  {2, {2024, 4, 16}, {2024, 5, 4}},
        {3, {2024, 7, 19}, {2024, 8, 6}},  {4, {2024, 10, 20}, {2024, 11, 6}},
        {1, {2025, 1, 17}, {2025, 2, 2}},  {2, {2025, 4, 17}, {2025, 5, 4}},
        {3, {2025, 7, 19}, {2025, 8, 6}},  {4, {2025, 10, 20}, {2025, 11, 6}},
    };
    for (const Period& c : cases) {
        EXPECT_EQ(DateToTermOrDoyo(D(c.first) - 1, 1), -1) << Show(c.first);
        for (TDateTime d = D(c.first); d <= D(c.last); d += 1)
            EXPECT_EQ(DateToTermOrDoyo(d, 1), c.season) << Show(c.first);
        // The day after each period is the first day of the next season, for example 2024-02-04,
        // and no longer counts.
        EXPECT_EQ(DateToTermOrDoyo(D(c.last) + 1, 1), -1) << Show(c.last);
    }
    // Any mode besides 0 and 1 gives 0, not -1. The day chosen lies within a period but is no term
    // day, so mode 1 would give 3 and mode 0 would give -1.
    EXPECT_EQ(DateToTermOrDoyo(EncodeDate(2024, 7, 24), 2), 0);
    EXPECT_EQ(DateToTermOrDoyo(EncodeDate(2024, 7, 24), -1), 0);
}

TEST(QReki, NoDateGivesZeros)
{
    // The values are not a number, the day before the first and the day after the last date that
    // can be encoded, and one far too large to convert to a day.
    for (TDateTime bad : {std::nan(""), EncodeDate(1, 1, 1) - 1, EncodeDate(9999, 12, 31) + 1, 1e300}) {
        TKyureki k;
        // A good date goes first, so the zeros afterwards prove that the earlier result is cleared
        // and not merely that the fields began empty.
        k.Calc(EncodeDate(2024, 2, 10));
        k.Calc(bad);
        EXPECT_EQ(k.Year, 0) << bad;
        EXPECT_EQ(k.Month, 0) << bad;
        EXPECT_EQ(k.Day, 0) << bad;
        EXPECT_FALSE(k.Leap) << bad;
        EXPECT_EQ(k.Term, -1) << bad;
    }
    TKyureki k;
    // The upper limit itself is still a date and must give a real month and day.
    k.Calc(EncodeDate(9999, 12, 31));
    EXPECT_GE(k.Month, 1);
    EXPECT_GE(k.Day, 1);
}

TEST(QReki, LongitudesStayInRange)
{
    // The time counts in centuries with 0 at J2000.0, so the loop spans about 1900 to 2100. The
    // moon makes well over a thousand turns in that time, which is why the longitudes have to be
    // brought back to 0 up to, but not including, 360.
    for (double t = -1.0; t <= 1.0; t += 0.0137) {
        const double sun = SunLongitude(t), moon = MoonLongitude(t);
        EXPECT_GE(sun, 0);
        EXPECT_LT(sun, 360);
        EXPECT_GE(moon, 0);
        EXPECT_LT(moon, 360);
    }
    // J2000.0: the sun at about 280.46 degrees, the moon at about 223 degrees.
    EXPECT_NEAR(SunLongitude(0), 280.37, 0.1);
    // These bounds are loose and only show that the series gives a sensible position; SeriesValues
    // holds the exact figures.
    EXPECT_NEAR(MoonLongitude(0), 223.3, 0.5);
}

TEST(QReki, MonthsOf2032To2035)
{
    // Numbered from one winter-solstice month (11) to the next: 2033-2034 holds 13
    // months, and the first without a middle term, from 2033-12-22, is the leap 11th.
    struct Month {
        Ymd start;
        int year, month;
        bool leap;
    };
    const Month months[] = {
        {{2032, 1, 13}, 2031, 12, false}, {{2032, 2, 11}, 2032, 1, false}, {{2032, 3, 12}, 2032, 2, false},
        {{2032, 4, 10}, 2032, 3, false}, {{2032, 5, 9}, 2032, 4, false}, {{2032, 6, 8}, 2032, 5, false},
        {{2032, 7, 7}, 2032, 6, false}, {{2032, 8, 6}, 2032, 7, false}, {{2032, 9, 5}, 2032, 8, false},
        {{2032, 10, 4}, 2032, 9, false}, {{2032, 11, 3}, 2032, 10, false}, {{2032, 12, 3}, 2032, 11, false},
        {{2033, 1, 1}, 2032, 12, false}, {{2033, 1, 31}, 2033, 1, false}, {{2033, 3, 1}, 2033, 2, false},
        {{2033, 3, 31}, 2033, 3, false}, {{2033, 4, 29}, 2033, 4, false}, {{2033, 5, 28}, 2033, 5, false},
        {{2033, 6, 27}, 2033, 6, false}, {{2033, 7, 26}, 2033, 7, false}, {{2033, 8, 25}, 2033, 8, false},
        {{2033, 9, 23}, 2033, 9, false}, {{2033, 10, 23}, 2033, 10, false}, {{2033, 11, 22}, 2033, 11, false},
        {{2033, 12, 22}, 2033, 11, true}, {{2034, 1, 20}, 2033, 12, false}, {{2034, 2, 19}, 2034, 1, false},
        {{2034, 3, 20}, 2034, 2, false}, {{2034, 4, 19}, 2034, 3, false}, {{2034, 5, 18}, 2034, 4, false},
        {{2034, 6, 16}, 2034, 5, false}, {{2034, 7, 16}, 2034, 6, false}, {{2034, 8, 14}, 2034, 7, false},
        {{2034, 9, 13}, 2034, 8, false}, {{2034, 10, 12}, 2034, 9, false}, {{2034, 11, 11}, 2034, 10, false},
        {{2034, 12, 11}, 2034, 11, false}, {{2035, 1, 10}, 2034, 12, false}, {{2035, 2, 8}, 2035, 1, false},
        {{2035, 3, 10}, 2035, 2, false}, {{2035, 4, 8}, 2035, 3, false}, {{2035, 5, 8}, 2035, 4, false},
        {{2035, 6, 6}, 2035, 5, false}, {{2035, 7, 5}, 2035, 6, false}, {{2035, 8, 4}, 2035, 7, false},
        {{2035, 9, 2}, 2035, 8, false}, {{2035, 10, 1}, 2035, 9, false}, {{2035, 10, 31}, 2035, 10, false},
        {{2035, 11, 30}, 2035, 11, false}, {{2035, 12, 29}, 2035, 12, false},
    };
    // One converter serves the whole list and moves forward and a day back in turn, so the month
    // table it keeps is used across month and year borders.
    TKyureki k;
    for (size_t i = 0; i < std::size(months); ++i) {
        const Month& m = months[i];
        k.Calc(D(m.start));
        EXPECT_EQ(k.Day, 1) << Show(m.start);
        EXPECT_EQ(k.Year, m.year) << Show(m.start);
        EXPECT_EQ(k.Month, m.month) << Show(m.start);
        EXPECT_EQ(k.Leap, m.leap) << Show(m.start);
        // The day before is the last of the month before.
        k.Calc(D(m.start) - 1);
        // The first row has no month before it in the list to compare with.
        if (i > 0) {
            EXPECT_EQ(k.Month, months[i - 1].month) << Show(m.start);
            EXPECT_EQ(k.Leap, months[i - 1].leap) << Show(m.start);
            // The last day's number is the length of that month, the distance between the two
            // starts: 2032-01-13 to 2032-02-11 is 29 days.
            EXPECT_EQ(k.Day, static_cast<int>(D(m.start) - D(months[i - 1].start))) << Show(m.start);
        }
    }
    // A fresh converter (no month table kept) on a day in the middle agrees.
    TKyureki fresh;
    // The leap month began on 2033-12-22, so 31 December is its day 10 and 5 January its day 15.
    // The old year is still 2033.
    fresh.Calc(EncodeDate(2034, 1, 5));
    EXPECT_EQ(fresh.Month, 11);
    EXPECT_TRUE(fresh.Leap);
    EXPECT_EQ(fresh.Day, 15);
    EXPECT_EQ(fresh.Year, 2033);
}

TEST(QReki, SeriesValues)
{
    struct Case {
        double t, sun, moon;
    } cases[] = {
        {-0.87, 279.738035244423, 201.167908727816}, {-0.25, 280.190039742305, 142.886815371332},
        {0.0, 280.377362498762, 223.313926725139},   {0.1234, 44.601406421527, 203.753670683282},
        {0.24, 280.554324355231, 161.898067012720},  {0.95, 281.075483056587, 217.710398362132},
    };
    // The tolerance is far below any visible effect on a date, so even a small change to a term of
    // either series fails here before it could move a month.
    for (const Case& c : cases) {
        EXPECT_NEAR(SunLongitude(c.t), c.sun, 1e-9) << c.t;
        EXPECT_NEAR(MoonLongitude(c.t), c.moon, 1e-9) << c.t;
    }
}

TEST(QReki, EveryMonthOf1900To2100)
{
    // Every old month of two centuries, its first day and number (2033 with its leap 11th
    // month): a change to any day of the calendar shows here.
    struct Start {
        // The first civil day of an old month with its number; the month's end is not stored but
        // follows from the next entry.
        TDateTime date;
        int month;
        bool leap;
    };
    std::vector<Start> starts;
    std::istringstream lines(testsupport::ReadFixture("hol/oldmonths.txt"));
    for (std::string line; std::getline(lines, line);) {
        // Blank lines and lines beginning with ";" hold no months.
        if (line.empty() || line[0] == ';') continue;
        std::istringstream words(line);
        int year = 0;
        words >> year;
        for (std::string w; words >> w;) {
            // A line is the civil year followed by one word per month start: four digits for month
            // and day, one separating character, the old month's number and an L for a leap month.
            // With 1222 in front and 11L behind, that is 22 December, leap month 11.
            const int mmdd = std::stoi(w.substr(0, 4));
            // stoi stops at the first character that is no digit, so the L does not disturb the
            // number and is read separately from the end of the word.
            starts.push_back({EncodeDate(year, mmdd / 100, mmdd % 100), std::stoi(w.substr(5)), w.back() == 'L'});
        }
    }
    // A fixture that was empty or cut short would otherwise pass with few comparisons or none. Two
    // centuries hold a little over twelve months a year, hence the size.
    ASSERT_GT(starts.size(), 2480u);
    TKyureki k;
    // The last entry only marks where the one before it ends and is not checked itself.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const Start& s = starts[i];
        const TDateTime last = starts[i + 1].date - 1;
        // The first and last day are enough: if both have the right month number and day count,
        // the border on either side is in its place.
        for (TDateTime d : {s.date, last}) {
            k.Calc(d);
            const std::string at = ShowCivil(d + kDayNumberOffset);
            ASSERT_EQ(k.Month, s.month) << at;
            ASSERT_EQ(k.Leap, s.leap) << at;
            ASSERT_EQ(k.Day, static_cast<int>(d - s.date) + 1) << at;
        }
    }
}
