// Holidays and the old calendar: a year's holiday list from the shipped rules (365 days of
// FindHolidays through SetDate), the same with 500 user rules beside them, and
// old-calendar conversion of every day, year by year.
#include "timetable/QReki.h"
#include "timetable/xCalendar.h"

#include "platform/DateTime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kFirstHolidayYear = 1973;
constexpr int kHolidayYears = 58; // 1973-2030
constexpr int kFirstCalendarYear = 1900;
constexpr int kCalendarYears = 200;

// The shipped rules, found beside this source in the source tree.
std::string ShippedRules()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../resources/Morva.hol";
}

// One iteration = the holiday list of one year; the years cycle through 1973-2030.
void BM_HolidayListOfAYear(benchmark::State& state)
{
    THolidays holidays;
    holidays.LoadFromFile(ShippedRules());
    if (holidays.RuleCount() == 0) {
        state.SkipWithError("Morva.hol not found");
        return;
    }
    int i = 0;
    int found = 0;
    for (auto _ : state) {
        const int year = kFirstHolidayYear + i++ % kHolidayYears;
        const platform::TDateTime last = platform::EncodeDate(year, 12, 31);
        for (platform::TDateTime d = platform::EncodeDate(year, 1, 1); d <= last; d += 1) {
            holidays.SetDate(d);
            found += holidays.HolidayCount();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["holidays/year"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(i));
    state.SetLabel("time per year");
}
BENCHMARK(BM_HolidayListOfAYear)->Unit(benchmark::kMillisecond);

// 500 user rules of every kind: 100 old-calendar, 100 shifted (">>" and "<<", Sundays and
// national holidays excluded), 300 others (dates, weekdays, periods, terms, zodiac, 土用).
void AddUserRules(THolidays& holidays, int oldCalendar, int shifted, int others)
{
    auto add = [&](uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, int n) {
        THolidayData r;
        r.Words = {w1, w2, w3, w4, 190001, 999912, 0};
        r.Name = "user" + std::to_string(n);
        holidays.AddRule(r);
    };
    int n = 0;
    auto monthBit = [](int i) { return 0x800u >> (i % 12); };
    auto dayBit = [](int i) { return 1u << (30 - i % 28); };
    for (int i = 0; i < oldCalendar; ++i, ++n) {
        if (i % 4 == 3) // an old-calendar zodiac day, first of its month
            add(0x30000000, 0x8000 | monthBit(i), 0xD2000000 | (i % 12), 0, n);
        else
            add(0x30000000, 0x8000 | monthBit(i), dayBit(i), 0, n);
    }
    for (int i = 0; i < shifted; ++i, ++n) {
        const uint32_t mode = i % 2 ? 0x38000000 : 0x34000000;
        const uint32_t w2 = (i % 5 == 0 ? 0x8000 : 0) | monthBit(i);
        add(mode | 0xC0, w2, dayBit(i), 0, n);
    }
    for (int i = 0; i < others; ++i, ++n) {
        switch (i % 6) {
        case 0: add(0x40000000, monthBit(i), dayBit(i), 0, n); break;                  // a date
        case 1: add(0x30000000, monthBit(i), 0x90000000 | (0x10u >> (i % 5)), 0x40u >> (i % 7), n); break;
        case 2: add(0x50000000, monthBit(i), 0xA0000000 | (1u << 20) * (1 + i % 20) | (3u << 11), 0, n); break;
        case 3: add(0x30000000, 0, 0xC0000000 | (i % 24), 0, n); break;                // a solar term
        case 4: add(0x30000000, monthBit(i), 0xD0000000 | (i % 12), 0, n); break;      // zodiac days
        default: add(0x30000000, 0, 0xE0000000 | ((1 + i % 12) << 6), 0, n); break;   // 土用 days
        }
    }
    holidays.Sort();
}

// One iteration = the holiday list of one year with the shipped and the user rules.
void BM_HolidayListWith500UserRules(benchmark::State& state)
{
    THolidays holidays;
    holidays.LoadFromFile(ShippedRules());
    AddUserRules(holidays, 100, 100, 300);
    int i = 0;
    int found = 0;
    for (auto _ : state) {
        const int year = 2000 + i++ % 30;
        const platform::TDateTime last = platform::EncodeDate(year, 12, 31);
        for (platform::TDateTime d = platform::EncodeDate(year, 1, 1); d <= last; d += 1) {
            holidays.SetDate(d);
            found += holidays.HolidayCount();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["rules"] = holidays.RuleCount();
    state.counters["holidays/year"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(i));
    state.SetLabel("time per year, goal under 50 ms");
}
BENCHMARK(BM_HolidayListWith500UserRules)->Unit(benchmark::kMillisecond);

// The worst case of the old scheme: 500 old-calendar ">>" rules.
void BM_HolidayListWith500OldCalendarShiftedRules(benchmark::State& state)
{
    THolidays holidays;
    holidays.LoadFromFile(ShippedRules());
    AddUserRules(holidays, 0, 0, 0);
    for (int i = 0; i < 500; ++i) {
        THolidayData r;
        r.Words = {0x340000C0, 0x8000u | (0x800u >> (i % 12)), 1u << (30 - i % 28), 0, 190001, 999912, 0};
        r.Name = "old" + std::to_string(i);
        holidays.AddRule(r);
    }
    holidays.Sort();
    int i = 0;
    for (auto _ : state) {
        const int year = 2000 + i++ % 30;
        const platform::TDateTime last = platform::EncodeDate(year, 12, 31);
        for (platform::TDateTime d = platform::EncodeDate(year, 1, 1); d <= last; d += 1) holidays.SetDate(d);
    }
    state.SetLabel("time per year");
}
BENCHMARK(BM_HolidayListWith500OldCalendarShiftedRules)->Unit(benchmark::kMillisecond);

// Loading: distinct rules through AddRule.
void BM_AddDistinctRules(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        THolidays holidays;
        for (int i = 0; i < count; ++i) {
            THolidayData r;
            r.Words = {0x30000000, 0x800, 0x40000000, 0, 190001, 999912, 0};
            r.Name = "rule" + std::to_string(i);
            holidays.AddRule(r);
        }
        benchmark::DoNotOptimize(holidays.RuleCount());
    }
    state.SetLabel("distinct rules added");
}
BENCHMARK(BM_AddDistinctRules)->Arg(20000)->Unit(benchmark::kMillisecond);

// One iteration = every day of one year to the old calendar; years cycle through 1900-2099.
void BM_OldCalendarOfAYear(benchmark::State& state)
{
    TKyureki k;
    int i = 0;
    for (auto _ : state) {
        const int year = kFirstCalendarYear + i++ % kCalendarYears;
        const platform::TDateTime last = platform::EncodeDate(year, 12, 31);
        for (platform::TDateTime d = platform::EncodeDate(year, 1, 1); d <= last; d += 1) {
            k.Calc(d);
            benchmark::DoNotOptimize(k.Day);
        }
    }
    state.SetLabel("time per year, 1900-2099");
}
BENCHMARK(BM_OldCalendarOfAYear)->Unit(benchmark::kMillisecond)->Iterations(kCalendarYears);

} // namespace

BENCHMARK_MAIN();
