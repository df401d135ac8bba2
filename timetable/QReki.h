// The old lunisolar calendar: sun and moon longitudes by low-precision series, middle
// solar terms and new moons by iteration, old-calendar dates, solar terms and 土用 periods.
#pragma once

#include "platform/DateTime.h"

#include <array>
#include <cstdint>

// Day number of a date: whole days since 1899-12-30 plus this (Japan time, day start).
constexpr double kDayNumberOffset = 2415018.0;

// Apparent ecliptic longitudes in degrees (0..360) at T Julian centuries from J2000.0.
double SunLongitude(double t);
double MoonLongitude(double t);

// One conversion to the old calendar.
class TKyureki {
public:
    platform::TDateTime Date = 0; // the date last converted
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
    bool Leap = false;
    int32_t Term = -1;          // solar-term index of the date, or -1
    double ChuLongitude = 0;    // longitude of the middle term found last

    // Last moment at or before day number n when the sun's longitude was a multiple of
    // step degrees; returns its whole day and keeps the multiple in ChuLongitude.
    double CalcChu(double step, double n);
    // The new moon at or before day number n, with its time of day.
    double CalcNewMoon(double n);
    // Converts a date to the old calendar and fills the fields; a value outside years
    // 1..9999 (or not a number) gives Year, Month and Day 0.
    void Calc(platform::TDateTime date);

    // Year, Month, Day by index 0, 1, 2; 0 for any other index.
    int32_t operator[](int index) const;

private:
    // As CalcChu, but the exact moment (day number with fraction).
    double CalcChuMoment(double step, double n);
    // The new moon after the one at m.
    double NextNewMoon(double m);
    // The new moon that starts the month holding the winter solstice of a civil year;
    // the solstice's moment goes to *solstice.
    double SolsticeMonthMoon(int year, double* solstice);

    // The months from the winter-solstice month of one year up to that of the next.
    struct MonthRow {
        double start = 0; // day number of day 1
        int32_t number = 0;
        bool leap = false;
    };
    struct Span {
        int32_t year = 0; // civil year of the first month's winter solstice; 0: none
        double end = 0;   // start of the next year's winter-solstice month
        int32_t count = 0;
        std::array<MonthRow, 13> months{};
    };
    const Span& SpanOf(int year);
    // The last spans computed; a span depends on its year alone, so they are kept.
    std::array<Span, 2> spans_{};
};

// Index of the solar term on day number n (0 = spring equinox, 15 degrees apart), or -1.
int SolarTermIndex(double n);
// 土用 period of day number n: 1 before spring, 2 summer, 3 autumn, 4 winter; -1 outside.
int DoyoSeason(double n);
// SolarTermIndex (mode 0) or DoyoSeason (mode 1) of the date's day; 0 for other modes.
int DateToTermOrDoyo(platform::TDateTime date, int mode);
