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

    // The last solstice or equinox and the three middle terms after it. The chain
    // steps from each term's exact moment: from its truncated day, 32 days can fall
    // short of the next term near aphelion and a leap month would be lost.
    std::array<double, 4> chuMoment{};
    std::array<double, 4> chu{};
    chuMoment[0] = CalcChuMoment(90, n);
    int firstMonth = static_cast<int>(Int(ChuLongitude / 30)) + 2;
    if (firstMonth > 12) firstMonth -= 12;
    for (size_t i = 1; i < chuMoment.size(); ++i)
        chuMoment[i] = CalcChuMoment(30, chuMoment[i - 1] + 32);
    for (size_t i = 0; i < chu.size(); ++i)
        chu[i] = Int(chuMoment[i]);

    std::array<double, 5> moon{};
    moon[0] = CalcNewMoon(chu[0]);
    for (size_t i = 1; i < moon.size(); ++i) {
        moon[i] = CalcNewMoon(moon[i - 1] + 30);
        if (std::fabs(Int(moon[i - 1]) - Int(moon[i])) <= 26) moon[i] = CalcNewMoon(moon[i - 1] + 35);
    }
    if (Int(moon[1]) <= chu[0]) {
        for (size_t i = 0; i + 1 < moon.size(); ++i)
            moon[i] = moon[i + 1];
        moon[4] = CalcNewMoon(moon[3] + 35);
    } else if (Int(moon[0]) > chu[0]) {
        for (size_t i = moon.size() - 1; i > 0; --i)
            moon[i] = moon[i - 1];
        moon[0] = CalcNewMoon(moon[0] - 27);
    }

    // Five new moons within four middle-term months: one month holds no middle term.
    bool leapPossible = Int(moon[4]) <= chu[3];
    struct MonthStart {
        double start;
        int number;
        bool leap;
    };
    std::array<MonthStart, 5> months{};
    months[0] = {Int(moon[0]), firstMonth, false};
    for (size_t i = 1; i < months.size(); ++i) {
        if (leapPossible && i != 1 && (chu[i - 1] <= Int(moon[i - 1]) || chu[i - 1] >= Int(moon[i]))) {
            months[i - 1].number = months[i - 2].number;
            months[i - 1].leap = true;
            leapPossible = false;
        }
        int number = months[i - 1].number + 1;
        if (number > 12) number -= 12;
        months[i] = {Int(moon[i]), number, false};
    }

    // The last month starting on or before the day; never before the first one.
    size_t k = months.size() - 1;
    for (size_t i = 0; i < months.size(); ++i) {
        if (n < months[i].start) {
            k = i > 0 ? i - 1 : 0;
            break;
        }
        if (n == months[i].start) {
            k = i;
            break;
        }
    }
    Month = months[k].number;
    Leap = months[k].leap;
    Day = static_cast<int32_t>(n - months[k].start) + 1;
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
