// Holiday rules: reading the rules file, matching a rule to a date, and the holidays of
// a date with the substitute (振替休日) and in-between (国民の休日) holidays.
//
// Rule words (Words[0..6] hold words 1..7):
//   1  bits 28-30 category, 26-27 shift mode, 0-7 excluded days (0x80 national holiday)
//   2  bits 0-11 month mask (0x800 January), 12-13 date mode, 15 old calendar; mode 1
//      week of the year in bits 0-6, 2 odd weeks, 3 even weeks
//   3  bit 31 clear: day mask (bit 30 day 1 .. bit 0 day 31); set: bits 28-30 kind,
//      25-27 variant, values V 0-4, Z 0-3, S 4-6, Z6 6-10, K 8-11, L 11-19, B 20-24
//   4  weekday mask (0x40 Sunday .. 0x01 Saturday)
//   5  valid from YYYYMM;  6  valid to YYYYMM (YYYY00: to its December)
//   7  bits 30-31 year mode, 0-15 N, 16-27 M (every M-th year after valid-from skipped)
#include "timetable/xCalendar.h"

#include "common/StrCsv.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::TDateTime;

namespace {

// Rule word 1.
constexpr uint32_t Category(uint32_t w1) { return (w1 >> 28) & 7; }
constexpr uint32_t ShiftMode(uint32_t w1) { return (w1 >> 26) & 3; }
constexpr uint32_t Excluded(uint32_t w1) { return w1 & 0xFF; }
constexpr uint32_t kExNational = 0x80;

// Rule word 2.
constexpr uint32_t kMonthMask = 0xFFF;
constexpr uint32_t kMonthJanuary = 0x800;
constexpr uint32_t kOldCalendar = 0x8000;
constexpr uint32_t DateMode(uint32_t w2) { return (w2 >> 12) & 3; }
constexpr uint32_t WeekNumber(uint32_t w2) { return w2 & 0x7F; }
enum DateModes : uint32_t { kByMonth = 0, kWeekOfYear = 1, kOddWeeks = 2, kEvenWeeks = 3 };

// Rule word 3.
constexpr uint32_t kSpecialDay = 0x80000000;
constexpr uint32_t DayMask(uint32_t w3) { return w3 & 0x7FFFFFFF; }
constexpr uint32_t Kind(uint32_t w3) { return (w3 >> 28) & 7; }
constexpr uint32_t Variant(uint32_t w3) { return (w3 >> 25) & 7; }
constexpr uint32_t ValueV(uint32_t w3) { return w3 & 0x1F; }
constexpr uint32_t ValueZ(uint32_t w3) { return w3 & 0xF; }
constexpr uint32_t ValueS(uint32_t w3) { return (w3 >> 4) & 7; }
constexpr uint32_t ValueZ6(uint32_t w3) { return (w3 >> 6) & 0x1F; }
constexpr uint32_t ValueK(uint32_t w3) { return (w3 >> 8) & 0xF; }
constexpr uint32_t ValueL(uint32_t w3) { return (w3 >> 11) & 0x1FF; }
constexpr uint32_t ValueB(uint32_t w3) { return (w3 >> 20) & 0x1F; }
enum Kinds : uint32_t {
    kMonthDay = 0,   // variant 0 last day, 7 weekday within the last seven days
    kNthWeekday = 1, // week of the month in V, weekday in word 4
    kPeriod = 2,     // L days from day B of the first month of the mask
    kSolarTerm = 4,  // variant 0 on, 1 K days before, 2 K days after term V
    kZodiac = 5,     // zodiac Z; variant 1 first, 2 last of its month
    kDoyo = 6,       // within a 土用 period
};

// Rule word 7.
constexpr uint32_t YearMode(uint32_t w7) { return w7 >> 30; }
constexpr uint32_t EveryNth(uint32_t w7) { return w7 & 0xFFFF; }
constexpr uint32_t SkipMth(uint32_t w7) { return (w7 >> 16) & 0xFFF; }
enum YearModes : uint32_t { kEveryYear = 0, kEvenYears = 1, kOddYears = 2, kNthYears = 3 };

constexpr int kSunday = 1;
constexpr int kMonday = 2;
constexpr int kZodiacCount = 12;
// Neither walk (back over holidays, or over excluded days) goes further than a year.
constexpr int kMaxWalkDays = 366;
// The law's start dates for the substitute and in-between holidays.
constexpr uint32_t kSubstituteFrom = 197303; // later than this
constexpr int kNewSubstituteYear = 2007;
constexpr int kInBetweenYear = 1986;

// DayOfWeek counts from 1 for Sunday, so Sunday gives 0x40 and Saturday (7) gives 0x01. These are
// the bits of rule word 4 and of the excluded days in word 1, so the result can be ANDed with
// either.
uint32_t WeekdayBit(TDateTime date) { return 0x40u >> (platform::DayOfWeek(date) - 1); }

int ZodiacIndex(TDateTime date)
{
    // The remainder of a negative count is negative in C++, so kZodiacCount is added and the
    // remainder taken again. A floored date of 3 gives -1, then 11, and the result stays within 0
    // to 11.
    long long days = static_cast<long long>(std::floor(date)) - 4;
    return static_cast<int>(((days % kZodiacCount) + kZodiacCount) % kZodiacCount);
}

double DayNumber(TDateTime date) { return std::floor(date) + kDayNumberOffset; }

// Month bit of a month (1 = January = 0x800).
constexpr uint32_t MonthBit(int month) { return kMonthJanuary >> (month - 1); }

// Day 1 tests bit 30 and day 31 bit 0. The range check comes first because it keeps the shift
// count between 0 and 30.
bool InDayMask(uint32_t mask, int day) { return day >= 1 && day <= 31 && (mask & (1u << (31 - day))); }

constexpr size_t kMaxCachedDays = 4000; // a listing of a year and its neighbours, many times over
constexpr int kMinRuleFieldsWithoutNote = 8;

// A value that is no day (not a number, far outside the calendar) gets a key of its own.
int64_t DayKey(TDateTime date)
{
    constexpr double kFar = 1e15;
    // The comparison is negated so that a NaN, which compares false with everything, also takes
    // this branch. Converting such a value to an integer would be undefined.
    if (!(std::fabs(date) < kFar)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::floor(date));
}

const std::string& SubstituteName()
{
    static const std::string name = platform::SJ("振替休日");
    return name;
}

} // namespace

THolidayCategory HolidayCategory(const THolidayData& rule)
{
    return static_cast<THolidayCategory>(Category(rule.Words[0]));
}

TShiftMode HolidayShiftMode(const THolidayData& rule) { return static_cast<TShiftMode>(ShiftMode(rule.Words[0])); }

bool IsNationalHoliday(const THolidayData& rule)
{
    // A category 0 rule that goes by week of the year does not count as national. FindHolidays
    // treats it as an ordinary rule, and it takes no part in substitute or in-between days.
    return Category(rule.Words[0]) == 0 && DateMode(rule.Words[1]) == kByMonth;
}

const std::string& HolidayCategoryName(THolidayCategory category)
{
    static const std::array<std::string, 8> names{
        platform::SJ("祝日"), platform::SJ("休日"), platform::SJ("定期"),   platform::SJ("行事"),
        platform::SJ("記念日"), platform::SJ("一般"), platform::SJ("年数付"), platform::SJ("特殊"),
    };
    // The mask keeps the index inside the array for whatever value the enum carries. The order of
    // the names is that of the category numbers.
    return names[static_cast<size_t>(category) & 7];
}

const std::string& ShiftModeName(TShiftMode mode)
{
    static const std::array<std::string, 4> names{platform::SJ("－"), ">>", "<<", "!!"};
    return names[static_cast<size_t>(mode) & 3];
}

// ---------------------------------------------------------------------------------------
// TOldCalendarCache

const TKyureki& TOldCalendarCache::At(TDateTime day)
{
    // The entry is made first and filled only if it is new, so each day is calculated once while
    // it stays cached. The returned reference points into days_ and ends when Trim empties it.
    auto [it, added] = days_.try_emplace(DayKey(day));
    if (added) {
        calculator_.Calc(std::floor(day));
        it->second = calculator_;
    }
    return it->second;
}

void TOldCalendarCache::Trim()
{
    // Everything is dropped at once, so no reference returned by At may still be in use here.
    // FindHolidays calls this before it starts matching.
    if (days_.size() > kMaxCachedDays) days_.clear();
}

// ---------------------------------------------------------------------------------------
// THolidayOp

void THolidayOp::SetDate(TDateTime date)
{
    // Match reads the fields set here and does not work out the date itself, so SetDate has to
    // come first. The time of day is dropped.
    Date = std::floor(date);
    platform::DateParts p = platform::DecodeDate(Date);
    Year = p.year;
    Month = p.month;
    Day = p.day;
    // The form of rule words 5 and 6: March 2007 becomes 200703 and can be compared with them as a
    // plain number.
    YearMonth = static_cast<uint32_t>(Year * 100 + Month);
    DaysInMonth = platform::DaysInMonth(Year, Month);
    // The old-calendar result held here belongs to the previous date. Without the reset
    // OldCalendar would go on returning it.
    old_.reset();
    if (Year == 0) { // no date (outside years 1..9999): no rule matches
        WeekOfYear = 0;
        dayNumber_ = 0;
        weekdayBit_ = 0;
        zodiac_ = 0;
        return;
    }
    // Weeks are counted in sevens from 1 January, whatever its weekday: 1 to 7 January are week 1,
    // 8 January is week 2 and 31 December is week 53.
    WeekOfYear = static_cast<int>(Date - platform::EncodeDate(Year, 1, 1)) / 7 + 1;
    dayNumber_ = DayNumber(Date);
    weekdayBit_ = WeekdayBit(Date);
    zodiac_ = ZodiacIndex(Date);
}

const TKyureki& THolidayOp::OldCalendar() const
{
    // With a shared cache the result comes from there. Otherwise it is calculated on first use and
    // held in old_ until the next SetDate, so rules that don't need the old calendar cost nothing.
    if (calendar_) return calendar_->At(Date);
    if (!old_) {
        old_.emplace();
        old_->Calc(Date);
    }
    return *old_;
}

// The leap flag is returned with the month so that a leap month and the regular month of the same
// number compare as different months. MatchZodiacDay relies on this.
std::pair<int, bool> THolidayOp::MonthOf(TDateTime date, bool oldCalendar) const
{
    if (!oldCalendar) return {platform::DecodeDate(date).month, false};
    if (calendar_) {
        const TKyureki& k = calendar_->At(date);
        return {k.Month, k.Leap};
    }
    TKyureki k;
    k.Calc(std::floor(date));
    return {k.Month, k.Leap};
}

bool THolidayOp::Match(const THolidayData& rule)
{
    // Only a pointer is kept. Calling Match() without an argument later tests this same rule,
    // which must still exist then.
    Rule = &rule;
    return Match();
}

bool THolidayOp::Match() const
{
    // The tests run from validity range through year and month or week to the day, and the first
    // that fails ends the match. Year 0 means SetDate was given no usable date.
    if (!Rule || Year == 0) return false;
    const THolidayData& rule = *Rule;
    const uint32_t w2 = rule.Words[1], w3 = rule.Words[2], w7 = rule.Words[6];

    // Valid range; YYYY00 runs to the December of that year.
    uint64_t validTo = rule.Words[5];
    // 200700 becomes 200712. A word of 0 becomes 12, which is below the YearMonth of each real
    // date, so such a rule matches nothing. The 64-bit type keeps the addition from wrapping.
    if (validTo % 100 == 0) validTo += 12;
    if (YearMonth < rule.Words[4] || YearMonth > validTo) return false;

    // Year mode and the skipped years.
    const long long sinceFrom = static_cast<long long>(Year) - rule.Words[4] / 100;
    // The range test has passed, so sinceFrom is zero or more from here on.
    switch (YearMode(w7)) {
    case kEvenYears:
        if (Year % 2 != 0) return false;
        break;
    case kOddYears:
        if (Year % 2 == 0) return false;
        break;
    case kNthYears:
        // Counting starts at the valid-from year: from 2000 with N = 4 the rule holds in 2000,
        // 2004 and 2008. The test for 0 must come first, as it guards the division.
        if (EveryNth(w7) == 0 || sinceFrom % EveryNth(w7) != 0) return false;
        break;
    default: break;
    }
    // From 2000 with M = 4, the years 2004 and 2008 are left out. The valid-from year itself has a
    // remainder of 0 too, and sinceFrom > 0 keeps it in.
    if (SkipMth(w7) > 0 && sinceFrom > 0 && sinceFrom % SkipMth(w7) == 0) return false;

    // Month or week of the year; old-calendar rules read the old month and day.
    int month = Month, day = Day;
    bool leap = false;
    if (w2 & kOldCalendar) {
        month = OldCalendar().Month;
        day = OldCalendar().Day;
        leap = OldCalendar().Leap;
    }
    const bool special = (w3 & kSpecialDay) != 0;
    switch (DateMode(w2)) {
    case kByMonth: {
        const uint32_t mask = w2 & kMonthMask;
        // For a period the month mask tells where it starts, not which months it covers. It is
        // exempt from the month test, since one starting in December may reach into January.
        // MatchPeriod reads the mask itself.
        const bool period = special && Kind(w3) == kPeriod;
        // Particular months mean the regular month; every month takes leap months in.
        if (!period && mask != 0 && (!(mask & MonthBit(month)) || (leap && mask != kMonthMask))) return false;
        break;
    }
    case kWeekOfYear:
        if (static_cast<uint32_t>(WeekOfYear) != WeekNumber(w2)) return false;
        break;
    case kOddWeeks:
        if (WeekOfYear % 2 == 0) return false;
        break;
    case kEvenWeeks:
        if (WeekOfYear % 2 != 0) return false;
        break;
    }

    // An empty day mask takes every day that passed the tests above. For an old-calendar rule, day
    // is the old-calendar day here.
    if (!special) return DayMask(w3) == 0 || InDayMask(DayMask(w3), day);
    return MatchSpecialDay(rule, month, day);
}

bool THolidayOp::MatchSpecialDay(const THolidayData& rule, int month, int day) const
{
    const uint32_t w3 = rule.Words[2];
    const uint32_t weekdays = rule.Words[3] & 0xFF;
    switch (Kind(w3)) {
    case kMonthDay:
        switch (Variant(w3)) {
        case 0: return Day == DaysInMonth;
        // The last seven days hold each weekday once, so this finds the last such weekday of the
        // month. With 30 days, those are the 24th to the 30th.
        case 7: return (weekdays & weekdayBit_) && Day > DaysInMonth - 7;
        default: return true;
        }
    case kNthWeekday: {
        const uint32_t weeks = ValueV(w3);
        // Days 1 to 7 give 0 and days 29 to 31 give 4. The 15th gives 2, the third week, and is
        // tested against bit 0x04 of V. A V of 0 accepts all weeks.
        const int week = (Day - 1) / 7;
        if (weeks != 0 && !(weeks & (0x10u >> week))) return false;
        return (weekdays & weekdayBit_) != 0;
    }
    case kPeriod: return MatchPeriod(rule);
    case kSolarTerm: {
        const int term = static_cast<int>(ValueV(w3));
        const double k = ValueK(w3);
        switch (Variant(w3)) {
        case 0: return SolarTermIndex(dayNumber_) == term;
        // A day K days before the term is found by looking K days ahead: with K = 3, day number
        // 100 matches if the term falls on 103. Variant 2 looks back in the same way.
        case 1: return SolarTermIndex(dayNumber_ + k) == term;
        case 2: return SolarTermIndex(dayNumber_ - k) == term;
        default: return false;
        }
    }
    case kZodiac: return MatchZodiacDay(rule);
    case kDoyo: return MatchDoyo(rule);
    default: return false; // kinds 3 and 7
    }
}

bool THolidayOp::MatchPeriod(const THolidayData& rule) const
{
    const uint32_t w3 = rule.Words[2];
    const uint32_t mask = rule.Words[1] & kMonthMask;
    int startMonth = 0;
    // With every month in the mask a period starts in each month, so the current one is tried
    // first. Otherwise the earliest month in the mask is the start and the others have no effect.
    if (mask == kMonthMask) {
        startMonth = Month;
    } else {
        for (int m = 1; m <= 12 && startMonth == 0; ++m)
            if (mask & MonthBit(m)) startMonth = m;
    }
    // No month, or no start day (B = 0): the period has no start date.
    const int startDay = static_cast<int>(ValueB(w3));
    if (startMonth == 0 || startDay == 0) return false;
    // The period that starts this year (this month for every month), or the one before,
    // which may run on past the end of its year (or month).
    for (int back = 0; back < 2; ++back) {
        // For a period of 20 days from 20 December, 5 January is before this year's start, so the
        // first pass fails. The second pass starts in the previous year, finds an offset of 16 and
        // matches.
        int year = Year, month = startMonth;
        if (back && mask != kMonthMask) {
            --year;
        } else if (back) {
            month = startMonth == 1 ? 12 : startMonth - 1;
            if (startMonth == 1) --year;
        }
        if (year < 1) continue;
        // The start day is cut to the length of the month, so a start on the 31st becomes 28 or 29
        // February.
        const TDateTime start =
            platform::EncodeDate(year, month, std::min(startDay, platform::DaysInMonth(year, month)));
        const double offset = Date - start;
        // The first day has offset 0 and the last L - 1, so a length of 0 matches nothing.
        // InPeriod can still refuse a day that lies inside the period.
        if (offset >= 0 && offset < ValueL(w3) && InPeriod(rule, offset)) return true;
    }
    return false;
}

bool THolidayOp::InPeriod(const THolidayData& rule, double offset) const
{
    const uint32_t w3 = rule.Words[2];
    const uint32_t v = ValueV(w3);
    switch (Variant(w3)) {
    // Every V-th day counted from the start: V = 3 takes offsets 0, 3 and 6. The test for 0 guards
    // the remainder.
    case 1: return v != 0 && static_cast<uint32_t>(offset) % v == 0;
    // Compares the last digit of the day of the month: V = 5 takes the 5th, 15th and 25th, and V =
    // 0 the 10th, 20th and 30th.
    case 2: return static_cast<uint32_t>(Day % 10) == v;
    case 3: return static_cast<uint32_t>(zodiac_) == v;
    case 7: return (rule.Words[3] & weekdayBit_ & 0xFF) != 0;
    default: return true;
    }
}

bool THolidayOp::MatchZodiacDay(const THolidayData& rule) const
{
    const uint32_t w3 = rule.Words[2];
    if (static_cast<uint32_t>(zodiac_) != ValueZ(w3)) return false;
    const bool oldCalendar = (rule.Words[1] & kOldCalendar) != 0;
    const std::pair<int, bool> here = MonthOf(Date, oldCalendar);
    switch (Variant(w3)) {
    case 0: return true;
    // The same zodiac day comes back every 12 days. If the one before lies in another month, this
    // is the first of its month; variant 2 looks ahead for the last. For old-calendar rules a leap
    // month counts as a month of its own.
    case 1: return MonthOf(Date - kZodiacCount, oldCalendar) != here;
    case 2: return MonthOf(Date + kZodiacCount, oldCalendar) != here;
    default: return false;
    }
}

bool THolidayOp::MatchDoyo(const THolidayData& rule) const
{
    const uint32_t w3 = rule.Words[2];
    const int season = DoyoSeason(dayNumber_);
    if (season < 0) return false;
    const uint32_t z6 = ValueZ6(w3);
    // Here the zodiac value is stored one higher than the index, and 0 means no restriction. Z in
    // variant 4 below is stored the same way, while MatchZodiacDay compares Z with the index
    // directly.
    if (z6 != 0 && static_cast<uint32_t>(zodiac_) != z6 - 1) return false;
    switch (Variant(w3)) {
    // The day is the first of its period if the day before is outside it or in another season.
    // Variant 3 tests the day after, for the last.
    case 2: return DoyoSeason(dayNumber_ - 1) != season;
    case 3: return DoyoSeason(dayNumber_ + 1) != season;
    case 4: {
        const uint32_t z = ValueZ(w3);
        if (z != 0 && static_cast<uint32_t>(zodiac_) != z - 1) return false;
        switch (ValueS(w3)) {
        // Looks for the same zodiac day 12 days earlier. If that is no longer in this period,
        // today is the first one in it; S = 2 looks 12 days ahead for the last.
        case 1: return DoyoSeason(dayNumber_ - kZodiacCount) != season;
        case 2: return DoyoSeason(dayNumber_ + kZodiacCount) != season;
        default: return true;
        }
    }
    case 7: return (rule.Words[3] & weekdayBit_ & 0xFF) != 0;
    default: return true;
    }
}

// ---------------------------------------------------------------------------------------
// THolidays

THolidays::THolidays()
{
    // These two entries are not part of rules_. FindHolidays puts pointers to them into found_
    // when a date is a holiday without a rule of its own.
    substitute_.Name = SubstituteName();
    inBetween_.Name = platform::SJ("国民の休日");
}

// found_ and the day cache hold pointers into the other object's rules, so they are not copied.
// The copy has no found holidays until its own SetDate.
THolidays::THolidays(const THolidays& other)
    : rules_(other.rules_), substitute_(other.substitute_), inBetween_(other.inBetween_)
{
}

THolidays::THolidays(THolidays&& other) noexcept
    : rules_(std::move(other.rules_)), substitute_(other.substitute_), inBetween_(other.inBetween_)
{
    // The source is left as a usable empty list: its found pointers, rule positions and cached
    // days all refer to rules it no longer has.
    other.rules_.clear();
    other.found_.clear();
    other.RulesChanged();
}

THolidays& THolidays::operator=(const THolidays& other)
{
    if (this != &other) {
        // The pointers go before the rules they point to are replaced.
        found_.clear();
        rules_ = other.rules_;
        substitute_ = other.substitute_;
        inBetween_ = other.inBetween_;
        RulesChanged();
    }
    return *this;
}

THolidays& THolidays::operator=(THolidays&& other) noexcept
{
    if (this != &other) {
        found_.clear();
        other.found_.clear();
        rules_ = std::move(other.rules_);
        other.rules_.clear();
        other.RulesChanged();
        substitute_ = other.substitute_;
        inBetween_ = other.inBetween_;
        RulesChanged();
    }
    return *this;
}

void THolidays::RulesChanged()
{
    // ruleIndex_ holds positions in rules_ and days_ holds pointers into it, so both must go
    // whenever rules are moved, removed or reordered. found_ has the same problem but is not
    // cleared here; callers do that themselves.
    ruleIndex_.clear();
    days_.clear();
}

namespace {

constexpr std::string_view kNumberDigits = "0123456789ABCDEF";

// The base a number's prefix names ("$" 16, "%" 2, "&" 8, none 10); the prefix is
// taken off text.
uint32_t TakeNumberBase(std::string_view& text)
{
    uint32_t base = 10;
    switch (text.empty() ? '\0' : text.front()) {
    case '$': base = 16; break;
    case '%': base = 2; break;
    case '&': base = 8; break;
    default: return base;
    }
    text.remove_prefix(1);
    return base;
}

} // namespace

// Reading stops at the first character that is no digit of the base: "$1F" gives 31, "12x" gives
// 12 and an empty text 0. Lower-case hex digits are not taken, and values beyond 32 bits wrap.
// IsNumber tells whether the whole text was a number.
uint32_t THolidays::ParseNumber(std::string_view text)
{
    const uint32_t base = TakeNumberBase(text);
    uint32_t value = 0;
    for (char c : text) {
        const size_t digit = kNumberDigits.find(c);
        if (digit == std::string_view::npos || digit >= base) break;
        value = value * base + static_cast<uint32_t>(digit);
    }
    return value;
}

bool THolidays::IsNumber(std::string_view text)
{
    // An empty field counts as a number and is read as 0, but a prefix with no digits after it
    // does not.
    if (text.empty()) return true;
    const uint32_t base = TakeNumberBase(text);
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) {
        const size_t digit = kNumberDigits.find(c);
        return digit != std::string_view::npos && digit < base;
    });
}

void THolidays::Clear()
{
    rules_.clear();
    found_.clear();
    RulesChanged();
}

namespace {

std::string RuleKey(const THolidayData& rule)
{
    std::string key;
    // One byte of category and four of the valid-from word come before the name. As that part has
    // a fixed length, two different rules cannot run together into the same key.
    key += static_cast<char>(Category(rule.Words[0]));
    const uint32_t from = rule.Words[4];
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((from >> shift) & 0xFF);
    return key + rule.Name;
}

} // namespace

// A rule with the same category, valid-from and name as an existing one replaces it in place;
// otherwise it goes at the end. The returned index holds until the next Sort or Clear.
int THolidays::AddRule(THolidayData rule)
{
    // Adding may move the rules in memory, so all pointers to them are dropped first. ruleIndex_
    // holds positions, which stay right, and is kept.
    found_.clear();
    days_.clear();
    rule.Flags = 0;
    // The index is rebuilt on the first addition after RulesChanged emptied it, which saves
    // searching all rules on each later addition.
    if (ruleIndex_.empty())
        for (size_t i = 0; i < rules_.size(); ++i) ruleIndex_.try_emplace(RuleKey(rules_[i]), i);
    auto [it, added] = ruleIndex_.try_emplace(RuleKey(rule), rules_.size());
    if (!added) {
        rules_[it->second] = std::move(rule);
        return static_cast<int>(it->second);
    }
    rules_.push_back(std::move(rule));
    return static_cast<int>(rules_.size()) - 1;
}

void THolidays::Sort()
{
    found_.clear();
    RulesChanged();
    // The order decides more than the listing: NationalHolidayOn returns the first match in it.
    // Rules equal in all four keys keep the order they were added in.
    std::stable_sort(rules_.begin(), rules_.end(), [](const THolidayData& a, const THolidayData& b) {
        const uint32_t ca = Category(a.Words[0]), cb = Category(b.Words[0]);
        if (ca != cb) return ca < cb;
        // Inverting the mask puts earlier months first: January 0x800 becomes 0x7FF and February
        // 0x400 becomes 0xBFF. Every month becomes 0 and leads; an empty mask comes last.
        const uint32_t ma = ~a.Words[1] & kMonthMask, mb = ~b.Words[1] & kMonthMask;
        if (ma != mb) return ma < mb;
        // Larger first, because day 1 has the highest day bit. Special days have bit 31 set and so
        // come before plain day masks.
        if (a.Words[2] != b.Words[2]) return a.Words[2] > b.Words[2];
        return platform::CompareLocale(a.Name, b.Name) < 0;
    });
}

std::vector<int> THolidays::LoadFromFile(std::string_view sjisPath)
{
    // The old rules go before the file is looked at, so a missing file leaves an empty list and
    // reports no skipped lines, and a failed read leaves it empty too.
    Clear();
    std::vector<int> skipped;
    if (!platform::FileExists(sjisPath)) return skipped;
    std::optional<std::string> bytes = platform::ReadWholeFile(sjisPath);
    if (!bytes)
        throw platform::EFileError(platform::SJ("ファイル ") + std::string(sjisPath) + platform::SJ(" を開けません"));

    TStringList lines;
    lines.SetText(*bytes);
    for (int number = 1; number <= lines.Count(); ++number) {
        const std::string& raw = lines.Get(number - 1);
        size_t start = 0;
        // The cast matters for Shift-JIS: where char is signed, lead bytes would be negative,
        // compare below the space and be stripped from the line.
        while (start < raw.size() && static_cast<unsigned char>(raw[start]) <= ' ')
            ++start;
        const std::string_view line = std::string_view(raw).substr(start);
        if (line.empty() || line.front() == ';') continue;

        TStringCSV fields;
        fields.SetCommaText(std::string(line) + ",");
        THolidayData rule;
        // Seven words and the name are required; the note is optional. The loop below stops at the
        // first word that is not a number.
        bool numbers = fields.Count() >= kMinRuleFieldsWithoutNote;
        for (size_t w = 0; numbers && w < rule.Words.size(); ++w) {
            const std::string& word = fields.GetField(static_cast<int>(w));
            numbers = IsNumber(word);
            rule.Words[w] = ParseNumber(word);
        }
        if (!numbers) { // a word read as 0 would change the meaning of the rule
            skipped.push_back(number);
            continue;
        }
        rule.Name = UnescapeCSV(fields.GetField(7));
        rule.Note = fields.Count() > 8 ? UnescapeCSV(fields.GetField(8)) : std::string();
        // A later line with the same category, valid-from and name takes the place of the earlier
        // one.
        AddRule(std::move(rule));
    }
    Sort();
    return skipped;
}

const THolidayData* THolidays::GetHoliday(int index) const
{
    // The pointer refers to a rule or to one of the two built-in entries. It must not be kept
    // across a change of the rules, and the name of the substitute entry changes with the date.
    if (index < 0 || index >= HolidayCount()) return nullptr;
    return found_[static_cast<size_t>(index)];
}

THolidays::DayState& THolidays::StateOf(TDateTime date) const { return days_[DayKey(date)]; }

const std::vector<const THolidayData*>& THolidays::NationalRulesOn(TDateTime date) const
{
    DayState& state = StateOf(date);
    if (!state.nationalKnown) {
        // A separate op is used because this also runs for neighbouring days while FindHolidays
        // still has op_ set to its own date. The old-calendar cache is shared between them.
        THolidayOp op(&calendar_);
        op.SetDate(date);
        for (const THolidayData& rule : rules_)
            if (IsNationalHoliday(rule) && op.Match(rule)) state.national.push_back(&rule);
        // The flag tells a day without national holidays from one not yet looked at; the empty
        // list alone could not.
        state.nationalKnown = true;
    }
    return state.national;
}

const THolidayData* THolidays::NationalHolidayOn(TDateTime date) const
{
    const auto& national = NationalRulesOn(date);
    return national.empty() ? nullptr : national.front();
}

const THolidayData* THolidays::ShiftedNationalHolidayOn(TDateTime date) const
{
    for (const THolidayData* rule : NationalRulesOn(date))
        if (ShiftMode(rule->Words[0]) != 0) return rule;
    return nullptr;
}

THolidays::Extra THolidays::ExtraHolidayOn(TDateTime date, std::string* substituteName) const
{
    // Used only for the year and month, so it gets no calendar cache. Both callers rely on this
    // function after finding no national holiday on the date itself, which is not tested here.
    THolidayOp op;
    op.SetDate(date);
    if (op.YearMonth <= kSubstituteFrom) return Extra::None;
    const int weekday = platform::DayOfWeek(date);

    if (op.Year >= kNewSubstituteYear) {
        // Back over the run of holidays before the day: a Sunday in it moves here.
        bool before = false;
        // With national holidays on Sunday 3, Monday 4 and Tuesday 5 May, the walk from Wednesday
        // the 6th reaches the Sunday at k = 3, and the Wednesday is the substitute. The first day
        // that is no national holiday ends the walk.
        for (int k = 1; k <= kMaxWalkDays; ++k) {
            const TDateTime day = date - k;
            if (!NationalHolidayOn(day)) break;
            if (k == 1) before = true;
            if (platform::DayOfWeek(day) != kSunday) continue;
            // Any national holiday of that Sunday with a shift mode, whatever sorts first.
            if (const THolidayData* h = ShiftedNationalHolidayOn(day)) {
                if (substituteName)
                    *substituteName = weekday == kMonday ? SubstituteName()
                                                         : platform::SJ("振替(") + h->Name + ")";
                return Extra::Substitute;
            }
        }
        // Reached only when no Sunday in the run moves here, so a substitute takes precedence over
        // an in-between holiday.
        if (before && NationalHolidayOn(date + 1)) return Extra::InBetween;
        return Extra::None;
    }

    if (weekday == kSunday) return Extra::None;
    // Before 2007 both kinds need a national holiday the day before. The substitute can only be
    // the Monday right after it, and is tested before the in-between day.
    if (!NationalHolidayOn(date - 1)) return Extra::None;
    if (weekday == kMonday && ShiftedNationalHolidayOn(date - 1)) {
        if (substituteName) *substituteName = SubstituteName();
        return Extra::Substitute;
    }
    if (op.Year >= kInBetweenYear && NationalHolidayOn(date + 1)) return Extra::InBetween;
    return Extra::None;
}

bool THolidays::IsHoliday(TDateTime date) const
{
    DayState& state = StateOf(date);
    // A negative value means not worked out yet. The condition is the whole of the expression
    // before the question mark, so a national holiday gives 1 without asking ExtraHolidayOn.
    if (state.holiday < 0)
        state.holiday = NationalHolidayOn(date) || ExtraHolidayOn(date, nullptr) != Extra::None ? 1 : 0;
    return StateOf(date).holiday == 1;
}

bool THolidays::IsExcludedDay(TDateTime date, uint32_t excluded) const
{
    if (WeekdayBit(date) & excluded) return true;
    // The national bit also covers substitute and in-between holidays, since IsHoliday counts
    // them.
    return (excluded & kExNational) && IsHoliday(date);
}

// A shifted rule whose own day, before (mode 1) or after (mode 2) the date, lies in the
// run of excluded days next to it.
bool THolidays::MovedOnto(const THolidayData& rule, TDateTime date) const
{
    const uint32_t excluded = Excluded(rule.Words[0]);
    // Mode 1 moves a rule to a later day, so its own day is sought backwards; mode 2 is the
    // reverse.
    const int step = ShiftMode(rule.Words[0]) == 1 ? -1 : 1;
    THolidayOp op(&calendar_);
    for (int k = 1; k <= kMaxWalkDays; ++k) {
        const TDateTime day = date + step * k;
        // With Saturday and Sunday excluded, a mode 1 rule falling on Saturday is found from
        // Monday at k = 2. A day that is not excluded ends the search before the rule is tried on
        // it, as a rule falling there would not have moved.
        if (!IsExcludedDay(day, excluded)) return false;
        op.SetDate(day);
        if (op.Match(rule)) return true;
    }
    return false;
}

void THolidays::FindHolidays(TDateTime date)
{
    found_.clear();
    date = std::floor(date);
    // Both caches are trimmed before any matching, because the steps below hold references into
    // them.
    calendar_.Trim();
    if (days_.size() > kMaxCachedDays) days_.clear();
    op_.SetDate(date);
    found_ = NationalRulesOn(date);

    if (found_.empty()) {
        std::string name;
        switch (ExtraHolidayOn(date, &name)) {
        case Extra::Substitute:
            // The entry is shared between dates, so its name is set each time: the plain one for a
            // Monday, otherwise with the moved holiday's name in brackets.
            substitute_.Name = name;
            found_.push_back(&substitute_);
            break;
        case Extra::InBetween: found_.push_back(&inBetween_); break;
        case Extra::None: break;
        }
    }

    // Taken before ordinary rules are added, so kExNational stands only for national, substitute
    // and in-between holidays and not for other rules found today.
    const uint32_t today = WeekdayBit(date) | (found_.empty() ? 0 : kExNational);
    for (const THolidayData& rule : rules_) {
        if (IsNationalHoliday(rule)) continue;
        const uint32_t excluded = Excluded(rule.Words[0]);
        const uint32_t shift = ShiftMode(rule.Words[0]);
        if (op_.Match(rule)) {
            // On an excluded day a rule with a shift mode is not listed. Modes 1 and 2 bring it up
            // on another day through MovedOnto, while mode 3 just drops it.
            if (shift == 0 || (today & excluded) == 0) found_.push_back(&rule);
            continue;
        }
        // The date must itself be free of excluded days, as a moved rule lands on the first such
        // day. A rule that already matches today went through continue above, so it is not listed
        // twice.
        if ((shift == 1 || shift == 2) && (today & excluded) == 0 && MovedOnto(rule, date))
            found_.push_back(&rule);
    }
}

void THolidays::SetDate(TDateTime date) { FindHolidays(date); }
