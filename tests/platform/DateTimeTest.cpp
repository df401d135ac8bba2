// Date-time core: the day count, calendar rules, day of week and the injectable clock.
#include "platform/DateTime.h"

#include "platform/Errors.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <vector>

using namespace platform;

namespace {

// Checks date-time values held as a double, where the whole part counts days from 1899-12-30 and
// the fraction is the time of day. Encoding is pinned to fixed day numbers first, so later tests
// can build their inputs with EncodeDate and EncodeTime and decode them again. Values outside
// years 1 to 9999 must decode to zeros, and impossible dates must be refused on encoding. The
// clock is read both fixed and running.
TEST(DateTime, KnownDayNumbers)
{
    struct Case {
        int y, m, d;
        double value;
    };
    // The 61 for 1900-03-01 pins 1900 as a common year: January 1 is day 2, and 2 + 31 + 28 = 61.
    const std::vector<Case> cases = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1900, 3, 1, 61},
        {1970, 1, 1, 25569}, {2000, 1, 1, 36526}, {2026, 12, 6, 46362}, {1, 1, 1, -693593},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
        DateParts p = DecodeDate(c.value);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
    }
}

TEST(DateTime, EveryDayFrom1900To2100RoundTrips)
{
    // The running count must match each encoded day, so a skipped or repeated day stops the test
    // at the first date it touches.
    double expected = EncodeDate(1900, 1, 1);
    for (int y = 1900; y <= 2100; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                ASSERT_EQ(EncodeDate(y, m, d), expected) << y << "-" << m << "-" << d;
                DateParts p = DecodeDate(expected + 0.999);
                ASSERT_TRUE(p.year == y && p.month == m && p.day == d) << y << "-" << m << "-" << d;
                expected += 1;
            }
}

TEST(DateTime, ValuesOutsideTheCalendarDecodeAsNoDate)
{
    EXPECT_EQ(DecodeDate(EncodeDate(9999, 12, 31) + 0.5).year, 9999);
    EXPECT_EQ(DecodeDate(EncodeDate(1, 1, 1)).year, 1);
    // The range ends one whole day past the last date: 9999-12-31 plus 0.5 still decodes, while
    // plus 1.0 gives zeros.
    for (double v : {1e300, -1e300, EncodeDate(9999, 12, 31) + 1.0, EncodeDate(1, 1, 1) - 1.0, std::nan(""),
                     HUGE_VAL, -HUGE_VAL}) {
        DateParts p = DecodeDate(v);
        EXPECT_TRUE(p.year == 0 && p.month == 0 && p.day == 0) << v;
        int dow = DayOfWeek(v);
        EXPECT_TRUE(dow >= 1 && dow <= 7) << v;
    }
    TimeParts t = DecodeTime(std::nan(""));
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(DecodeTime(1e300).hour, 0);
}

// Before day 0 the whole day is the value toward zero and the time of day the
// fraction's magnitude, so date and time read together give the value.
TEST(DateTime, ValuesBeforeDayZero)
{
    struct Row { double value; int y, m, d, hour, minute, dow; };
    // -1.25 is day -1, 1899-12-29, with 0.25 of a day, so 06:00; rounding down would give day -2
    // and the wrong date.
    const Row rows[] = {
        {-1.25, 1899, 12, 29, 6, 0, 6},  {-0.5, 1899, 12, 30, 12, 0, 7}, {-1.0, 1899, 12, 29, 0, 0, 6},
        {-2.75, 1899, 12, 28, 18, 0, 5}, {0.25, 1899, 12, 30, 6, 0, 7},
        {EncodeDate(1, 1, 1) - 0.5, 1, 1, 1, 12, 0, 2},
    };
    for (const Row& r : rows) {
        const DateParts p = DecodeDate(r.value);
        const TimeParts t = DecodeTime(r.value);
        EXPECT_EQ((std::array<int, 5>{p.year, p.month, p.day, t.hour, t.minute}),
                  (std::array<int, 5>{r.y, r.m, r.d, r.hour, r.minute})) << r.value;
        EXPECT_EQ(DayOfWeek(r.value), r.dow) << r.value;
    }
}

TEST(DateTime, LeapYears)
{
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2026));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2026, 2), 28);
    EXPECT_EQ(DaysInMonth(2026, 13), 0);
}

TEST(DateTime, ImpossibleDatesFail)
{
    const std::vector<std::array<int, 3>> bad = {
        {2026, 2, 29}, {2026, 4, 31}, {2026, 13, 1}, {2026, 0, 1}, {2026, 1, 0}, {10000, 1, 1}, {0, 1, 1},
    };
    for (const auto& [y, m, d] : bad) {
        TDateTime out = -1;
        EXPECT_FALSE(TryEncodeDate(y, m, d, out)) << y << "-" << m << "-" << d;
        try {
            EncodeDate(y, m, d);
            ADD_FAILURE() << y << "-" << m << "-" << d;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), SJ("日付に変換できない値が渡されました"));
        }
    }
}

TEST(DateTime, TimeOfDay)
{
    EXPECT_EQ(EncodeTime(12, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(0, 0, 0), 0.0);
    for (const auto& [h, n, s, ms] : std::vector<std::array<int, 4>>{{23, 59, 59, 999}, {9, 5, 7, 1}, {0, 0, 1, 0}}) {
        // A millisecond is no exact fraction of a day, and adding the day number 46023 rounds it
        // again, so a decoder that merely cut off the rest could return 998 for 999.
        TimeParts t = DecodeTime(EncodeDate(2026, 1, 1) + EncodeTime(h, n, s, ms));
        EXPECT_EQ(t.hour, h);
        EXPECT_EQ(t.minute, n);
        EXPECT_EQ(t.second, s);
        EXPECT_EQ(t.msec, ms);
    }
    // Just below midnight stays on the same day.
    TimeParts t = DecodeTime(EncodeDate(2026, 1, 1) + 0.9999999999);
    // The fraction is about 9 microseconds short of midnight, so rounding to whole milliseconds
    // must not carry into hour 24 or the next date.
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(DecodeDate(EncodeDate(2026, 1, 1) + 0.9999999999).day, 1);
}

TEST(DateTime, DayOfWeekSundayIsOne)
{
    EXPECT_EQ(DayOfWeek(0), 7);                         // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(1970, 1, 1)), 5);    // Thursday
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 6)), 1);   // Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 6) + 0.99), 1);
    EXPECT_EQ(DayOfWeek(EncodeDate(2027, 3, 20)), 7);   // Saturday
    EXPECT_EQ(DayOfWeek(-1), 6);                        // 1899-12-29, a Friday
    // The modulo wraps 7 back to 1, and starting at -20 takes the run of weekdays across day 0.
    for (int d = -20; d < 20; ++d) EXPECT_EQ(DayOfWeek(d + 1), DayOfWeek(d) % 7 + 1) << d;
}

TEST(DateTime, ScopedClockReplacesTheClock)
{
    const TDateTime fixed = EncodeDate(2026, 12, 6) + EncodeTime(9, 0, 0);
    {
        ScopedClock clock(fixed);
        EXPECT_EQ(Now(), fixed);
        EXPECT_EQ(Date(), EncodeDate(2026, 12, 6));
        // The fixed local time is counted as if it were UTC: (46362 - 25569) * 86400 + 9 * 3600 =
        // 1796547600.
        EXPECT_EQ(LocalUnixNow(), 1796547600);
    }
    EXPECT_NE(Now(), fixed);
}

// The machine clock is local time; tests run in Japan time.
TEST(DateTime, MachineClockIsLocalTime)
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The zone offset turns UTC seconds into local ones before the division; nine hours ahead adds
    // 32400 / 86400 = 0.375 days.
    const double expected = (static_cast<double>(t) + local.tm_gmtoff) / 86400.0 + kUnixEpochDays;
    EXPECT_NEAR(Now(), expected, 5.0 / 86400);
    EXPECT_NEAR(static_cast<double>(LocalUnixNow()), static_cast<double>(t + local.tm_gmtoff), 5.0);
}

TEST(DateTime, TickCountIsSteady)
{
    uint64_t a = TickCount();
    uint64_t b = TickCount();
    EXPECT_LE(a, b);
}

} // namespace
