// Holidays and the old calendar: a year's holiday list from the shipped rules (365 days of
// FindHolidays through SetDate), and old-calendar conversion of every day, year by year.
#include "timetable/QReki.h"
#include "timetable/xCalendar.h"

#include "platform/DateTime.h"

#include <benchmark/benchmark.h>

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
