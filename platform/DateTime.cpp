// Civil-date arithmetic on the day count, and the injectable local clock.
#include "platform/DateTime.h"

#include "platform/Errors.h"
#include "platform/Text.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day numbers of 0001-01-01 and of the day after 9999-12-31.
constexpr double kFirstDay = -693593;
constexpr double kEndDay = 2958466;
// The whole day is the value truncated toward zero, so 0001-01-01 starts just past kFirstDay - 1.
bool InDateRange(TDateTime dt) { return dt > kFirstDay - 1 && dt < kEndDay; } // false for NaN

std::mutex g_clockMutex;
ClockFn g_clock;

TDateTime MachineNow()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    TDateTime date = static_cast<TDateTime>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + kUnixEpochDays);
    return date + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0) / 86400.0;
}

} // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
    out = static_cast<TDateTime>(DaysFromCivil(year, month, day) + kUnixEpochDays);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime out = 0;
    if (!TryEncodeDate(year, month, day, out)) throw EConvertError(SJ("日付に変換できない値が渡されました"));
    return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

DateParts DecodeDate(TDateTime dt)
{
    // Outside years 1..9999 (or not a number) there is no date: all parts 0.
    DateParts p;
    if (!InDateRange(dt)) return p;
    // the day is the whole part toward zero, the time the fraction's magnitude: -1.25 is
    // 1899-12-29 06:00
    CivilFromDays(static_cast<int64_t>(std::trunc(dt)) - kUnixEpochDays, p.year, p.month, p.day);
    return p;
}

TimeParts DecodeTime(TDateTime dt)
{
    if (!std::isfinite(dt)) return {};
    // The class library rounds to the millisecond before splitting.
    double frac = std::fabs(dt - std::trunc(dt));
    int64_t ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    TimeParts t;
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.msec = static_cast<int>(ms % 1000);
    return t;
}

int DayOfWeek(TDateTime dt)
{
    if (!InDateRange(dt)) dt = 0;
    int64_t days = static_cast<int64_t>(std::trunc(dt)); // the day DecodeDate gives
    // Day 0 (1899-12-30) was a Saturday.
    int64_t r = (days + 6) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

TDateTime Now()
{
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_clock) return g_clock();
    }
    return MachineNow();
}

TDateTime Date() { return std::floor(Now()); }

int64_t LocalUnixNow()
{
    return static_cast<int64_t>(std::llround((Now() - kUnixEpochDays) * 86400.0));
}

uint64_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetClock(ClockFn clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

} // namespace platform
