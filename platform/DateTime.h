// Date-time core: days since 1899-12-30 (fraction = time of day) on the local clock.
//
// The local clock is the machine's zone, taken to be Japan time. The clock can be
// replaced (tests install a fixed one) through SetClock.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using TDateTime = double;

constexpr int kUnixEpochDays = 25569; // 1970-01-01 as a date-time value

struct DateParts {
    int year = 0, month = 0, day = 0;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month outside 1..12
// Whole-day value of a date; false when the date does not exist (30 February).
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// Fails with EConvertError "日付に変換できない値が渡されました" for a day the month does not have.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
DateParts DecodeDate(TDateTime dt);
TimeParts DecodeTime(TDateTime dt);
// 1 = Sunday .. 7 = Saturday, as the class library counts.
int DayOfWeek(TDateTime dt);

// The current local date-time from the installed clock.
TDateTime Now();
TDateTime Date(); // today, whole day
// The local-clock seconds since 1970-01-01 00:00 local (what the program calls Unix seconds).
int64_t LocalUnixNow();
// Milliseconds of a steady clock (the stand-in for "milliseconds since the system started").
uint64_t TickCount();

// Replaces the clock; an empty function restores the machine's clock.
using ClockFn = std::function<TDateTime()>;
void SetClock(ClockFn clock);

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(TDateTime fixed) { SetClock([fixed] { return fixed; }); }
    explicit ScopedClock(ClockFn fn) { SetClock(std::move(fn)); }
    ~ScopedClock() { SetClock({}); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace platform
