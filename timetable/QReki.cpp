// The old lunisolar calendar: low-precision solar (14 terms) and lunar (61 terms) series,
// the middle-term and new-moon searches, and the month table with its leap month.
//
// Day numbers are Japan time: the whole part is a civil day starting at local midnight.
// The searches work in universal time internally (fraction less 9 hours) and give back
// Japan time. Comparisons between middle terms and new moons are on whole days.
#include "timetable/QReki.h"

#include <array>
#include <cmath>

namespace {

constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerCentury = 36525.0;
constexpr double kJstOffset = 0.375;          // nine hours, in days
constexpr double kDayStartToJ2000 = 2451544.875; // n - this: days from J2000.0 at n's midnight
constexpr double kOneSecond = 1.0 / 86400.0;
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kTropicalYear = 365.2;
constexpr double kSynodicMonth = 29.530589;
// Guards the middle-term iteration; it converges in a handful of rounds.
constexpr int kMaxChuRounds = 100;
constexpr int kNewMoonRestartRound = 15;
constexpr int kNewMoonGiveUpRound = 30;
constexpr double kShortestMonth = 26;     // new moons this close are one found twice
constexpr double kWinterSolstice = 270;

// Day number of a Gregorian date; any year, so the spans around years 1 and 9999 have one.
long long DayNumberOf(long long year, int month, int day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    constexpr long long kUnixEpochDate = 25569; // 1970-01-01, in days from 1899-12-30
    return era * 146097 + doe - 719468 + kUnixEpochDate + static_cast<long long>(kDayNumberOffset);
}

struct Term {
    double a, b, c; // c * cos(a * T + b)
};

constexpr std::array<Term, 14> kSunTerms{{
    {31557, 161, 0.0004},
    {29930, 48, 0.0004},
    {2281, 221, 0.0005},
    {155, 118, 0.0005},
    {33718, 316, 0.0006},
    {9038, 64, 0.0007},
    {3035, 110, 0.0007},
    {65929, 45, 0.0007},
    {22519, 352, 0.0013},
    {45038, 254, 0.0015},
    {445267, 208, 0.0018},
    {19, 159, 0.0018},
    {32964, 158, 0.0020},
    {71998.1, 265.1, 0.0200},
}};

constexpr std::array<Term, 61> kMoonTerms{{
    {2322131, 191, 0.0003},     {4067, 70, 0.0003},          {549197, 220, 0.0003},
    {1808933, 58, 0.0003},      {349472, 337, 0.0003},       {381404, 354, 0.0003},
    {958465, 340, 0.0003},      {12006, 187, 0.0004},        {39871, 223, 0.0004},
    {509131, 242, 0.0005},      {1745069, 24, 0.0005},       {1908795, 90, 0.0005},
    {2258267, 156, 0.0006},     {111869, 38, 0.0006},        {27864, 127, 0.0007},
    {485333, 186, 0.0007},      {405201, 50, 0.0007},        {790672, 114, 0.0007},
    {1403732, 98, 0.0008},      {858602, 129, 0.0009},       {1920802, 186, 0.0011},
    {1267871, 249, 0.0012},     {1856938, 152, 0.0016},      {401329, 274, 0.0018},
    {341337, 16, 0.0021},       {71998, 85, 0.0021},         {990397, 357, 0.0021},
    {818536, 151, 0.0022},      {922466, 163, 0.0023},       {99863, 122, 0.0024},
    {1379739, 17, 0.0026},      {918399, 182, 0.0027},       {1934, 145, 0.0028},
    {541062, 259, 0.0037},      {1781068, 21, 0.0038},       {133, 29, 0.004},
    {1844932, 56, 0.004},       {1331734, 283, 0.004},       {481266, 205, 0.005},
    {31932, 107, 0.0052},       {926533, 323, 0.0068},       {449334, 188, 0.0079},
    {826671, 111, 0.0085},      {1431597, 315, 0.01},        {1303870, 246, 0.0107},
    {489205, 142, 0.011},       {1443603, 52, 0.0125},       {75870, 41, 0.0154},
    {513197.9, 222.5, 0.0304},  {445267.1, 27.9, 0.0347},    {441199.8, 47.4, 0.0409},
    {854535.2, 148.2, 0.0458},  {1367733.1, 280.7, 0.0533},  {377336.3, 13.2, 0.0571},
    {63863.5, 124.2, 0.0588},   {966404, 276.5, 0.1144},     {35999.05, 87.53, 0.1851},
    {954397.74, 179.93, 0.2136}, {890534.22, 145.7, 0.6583}, {413335.35, 10.74, 1.274},
    {477198.868, 44.963, 6.2888},
}};

double Int(double x) { return std::trunc(x); }

// Into 0..360 by whole turns; a negative angle a becomes 360 less the normalised -a.
double Normalize(double angle)
{
    if (angle < 0) {
        double a = -angle;
        return 360.0 - (a - 360.0 * std::floor(a / 360.0));
    }
    return angle - 360.0 * std::floor(angle / 360.0);
}

// Julian centuries from J2000.0 of a universal-time day split into whole part and fraction.
double Centuries(double whole, double fraction)
{
    return (whole - kJ2000) / kDaysPerCentury + (fraction + 0.5) / kDaysPerCentury;
}

double SeriesSum(const Term* terms, size_t count, double t)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += terms[i].c * std::cos(kDegree * Normalize(terms[i].a * t + terms[i].b));
    return sum;
}

bool BelowOneSecond(double whole, double fraction) { return std::fabs(whole + fraction) <= kOneSecond; }

// Subtracts a correction in days from the split day, keeping the fraction non-negative.
void Correct(double days, double& whole, double& fraction, double& lastWhole, double& lastFraction)
{
    lastWhole = Int(days);
    lastFraction = days - lastWhole;
    whole -= lastWhole;
    fraction -= lastFraction;
    if (fraction < 0) {
        fraction += 1;
        whole -= 1;
    }
}

double SunAtDayStart(double n) { return SunLongitude((n - kDayStartToJ2000) / kDaysPerCentury); }

} // namespace

double SunLongitude(double t)
{
    double th = SeriesSum(kSunTerms.data(), kSunTerms.size(), t);
    double ang = Normalize(35999.05 * t + 267.52);
    th -= 0.0048 * t * std::cos(kDegree * ang);
    th += 1.9147 * std::cos(kDegree * ang);
    ang = Normalize(Normalize(36000.7695 * t) + 280.4659);
    return Normalize(th + ang);
}

double MoonLongitude(double t)
{
    double th = SeriesSum(kMoonTerms.data(), kMoonTerms.size(), t);
    double ang = Normalize(Normalize(481267.8809 * t) + 218.3162);
    return Normalize(th + ang);
}

double TKyureki::CalcChuMoment(double step, double n)
{
    double w = Int(n);
    double f = n - w - kJstOffset;
    double target = step * Int(SunLongitude(Centuries(w, f)) / step);
    double dw = 0, df = 1; // the first round always runs
    for (int round = 0; round < kMaxChuRounds && !BelowOneSecond(dw, df); ++round) {
        double diff = SunLongitude(Centuries(w, f)) - target;
        if (diff > 180)
            diff -= 360;
        else if (diff < -180)
            diff += 360;
        Correct(diff * kTropicalYear / 360.0, w, f, dw, df);
    }
    ChuLongitude = target;
    return w + f + kJstOffset;
}

double TKyureki::CalcChu(double step, double n) { return Int(CalcChuMoment(step, n)); }

double TKyureki::CalcNewMoon(double n)
{
    double w = Int(n);
    double f = n - w - kJstOffset;
    double dw = 0, df = 1;
    for (int round = 1; !BelowOneSecond(dw, df); ++round) {
        double t = Centuries(w, f);
        double sun = SunLongitude(t);
        double moon = MoonLongitude(t);
        double e = moon - sun;
        if (round == 1 && e < 0)
            e = Normalize(e);
        else if (sun >= 0 && sun <= 20 && moon >= 300)
            e = 360 - Normalize(e);
        else if (std::fabs(e) > 40)
            e = Normalize(e);
        Correct(e * kSynodicMonth / 360.0, w, f, dw, df);
        if (BelowOneSecond(dw, df)) break;
        if (round == kNewMoonRestartRound) {
            w = Int(n - 26);
            f = 0;
        } else if (round > kNewMoonGiveUpRound) {
            return n + kJstOffset;
        }
    }
    return w + f + kJstOffset;
}

double TKyureki::NextNewMoon(double m)
{
    double next = CalcNewMoon(m + 30);
    if (std::fabs(Int(m) - Int(next)) <= kShortestMonth) next = CalcNewMoon(m + 35);
    return next;
}

double TKyureki::SolsticeMonthMoon(int year, double* solstice)
{
    // The last solstice or equinox before the end of the year is the winter solstice.
    double w = CalcChuMoment(90, static_cast<double>(DayNumberOf(year, 12, 31)) + 1);
    for (int i = 0; i < 4 && ChuLongitude != kWinterSolstice; ++i)
        w = CalcChuMoment(90, w - 1);
    *solstice = w;
    const double day = Int(w);
    double m = CalcNewMoon(day);
    while (Int(m) > day)
        m = CalcNewMoon(m - 27);
    for (double next = NextNewMoon(m); Int(next) <= day; next = NextNewMoon(m))
        m = next;
    return m;
}

const TKyureki::Span& TKyureki::SpanOf(int year)
{
    for (const Span& s : spans_)
        if (s.year == year) return s;
    Span span;
    span.year = year;
    double solstice = 0, nextSolstice = 0;
    double moon = SolsticeMonthMoon(year, &solstice);
    span.end = Int(SolsticeMonthMoon(year + 1, &nextSolstice));

    // The new moons from the first month on, as far as the next winter-solstice month.
    span.months[0].start = Int(moon);
    span.count = 1;
    for (;;) {
        moon = NextNewMoon(moon);
        if (Int(moon) >= span.end - kShortestMonth || span.count == static_cast<int32_t>(span.months.size())) break;
        span.months[static_cast<size_t>(span.count++)].start = Int(moon);
    }

    // The middle terms of the span, from the winter solstice on (whole days).
    std::array<double, 14> terms{};
    terms[0] = solstice;
    for (size_t j = 1; j < terms.size(); ++j)
        terms[j] = CalcChuMoment(30, terms[j - 1] + 32);
    auto holdsTerm = [&](size_t i) {
        const double from = span.months[i].start;
        const double to = i + 1 < static_cast<size_t>(span.count) ? span.months[i + 1].start : span.end;
        for (double t : terms)
            if (Int(t) > from && Int(t) < to) return true;
        return false;
    };

    // Month 11 holds the winter solstice. Thirteen months up to the next one: the first
    // month without a middle term is a leap month, numbered as the month before it.
    bool leapPossible = span.count == 13;
    int number = 11;
    span.months[0].number = number;
    for (size_t i = 1; i < static_cast<size_t>(span.count); ++i) {
        if (leapPossible && !holdsTerm(i)) {
            span.months[i].number = number;
            span.months[i].leap = true;
            leapPossible = false;
            continue;
        }
        number = number % 12 + 1;
        span.months[i].number = number;
    }
    spans_[1] = spans_[0];
    spans_[0] = span;
    return spans_[0];
}

void TKyureki::Calc(platform::TDateTime date)
{
    Date = date;
    const platform::DateParts civil = platform::DecodeDate(date);
    if (civil.year == 0) {
        // Not a date (years 1..9999 only, or not a number): nothing to convert.
        Year = Month = Day = 0;
        Leap = false;
        Term = -1;
        return;
    }
    const double n = std::floor(date) + kDayNumberOffset;
    Term = SolarTermIndex(n);

    // The span from the winter-solstice month before the day to the next one.
    const Span* span = &SpanOf(civil.year - 1);
    if (n >= span->end) span = &SpanOf(civil.year);
    if (n < span->months[0].start) span = &SpanOf(civil.year - 2);

    size_t k = 0;
    for (size_t i = 1; i < static_cast<size_t>(span->count); ++i)
        if (span->months[i].start <= n) k = i;
    Month = span->months[k].number;
    Leap = span->months[k].leap;
    Day = static_cast<int32_t>(n - span->months[k].start) + 1;
    Year = civil.year;
    if (Month > 9 && Month > civil.month) --Year;
}

int32_t TKyureki::operator[](int index) const
{
    switch (index) {
    case 0: return Year;
    case 1: return Month;
    case 2: return Day;
    default: return 0;
    }
}

int SolarTermIndex(double n)
{
    int before = static_cast<int>(Int(SunAtDayStart(n) / 15));
    int after = static_cast<int>(Int(SunAtDayStart(n + 1) / 15));
    if (before == after) return -1;
    return after;
}

int DoyoSeason(double n)
{
    int l = static_cast<int>(Int(SunAtDayStart(n + 1)));
    if (l >= 297 && l < 315) return 1;
    if (l >= 27 && l < 45) return 2;
    if (l >= 117 && l < 135) return 3;
    if (l >= 207 && l < 225) return 4;
    return -1;
}

int DateToTermOrDoyo(platform::TDateTime date, int mode)
{
    const double n = std::floor(date) + kDayNumberOffset;
    switch (mode) {
    case 0: return SolarTermIndex(n);
    case 1: return DoyoSeason(n);
    default: return 0;
    }
}
