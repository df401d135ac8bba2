// Holiday rules: the rules file, the test of one rule against a date, and the holidays
// of a date with the substitute and in-between holidays the law adds.
#pragma once

#include "platform/DateTime.h"
#include "timetable/QReki.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// One rule. Words[0] .. Words[6] are rule words 1 to 7 of the rules file.
struct THolidayData {
    uint32_t Flags = 0;
    std::array<uint32_t, 7> Words{};
    std::string Name;
    std::string Note;
};

// Rule word 1: category, shift mode and excluded days.
enum class THolidayCategory : uint32_t { Holiday, Rest, Regular, Event, Anniversary, General, Years, Special };
enum class TShiftMode : uint32_t {
    None,     // observed on its day whatever day that is
    Later,    // on an excluded day: the next day that is not
    Earlier,  // on an excluded day: the last day before that is not
    Dropped,  // not observed on an excluded day
};

THolidayCategory HolidayCategory(const THolidayData& rule);
TShiftMode HolidayShiftMode(const THolidayData& rule);
// Category 0 with date mode 0: takes part in the substitute and in-between rules.
bool IsNationalHoliday(const THolidayData& rule);
// Display names: 祝日 休日 定期 行事 記念日 一般 年数付 特殊, and "－" ">>" "<<" "!!".
const std::string& HolidayCategoryName(THolidayCategory category);
const std::string& ShiftModeName(TShiftMode mode);

// Old-calendar dates by day, each converted once; shared by the rules of a listing.
class TOldCalendarCache {
public:
    // The conversion of the day; valid until the next Trim.
    const TKyureki& At(platform::TDateTime day);
    // Forgets everything when more than a few years of days are kept.
    void Trim();

private:
    TKyureki calculator_; // keeps the month tables of the last years it converted
    std::unordered_map<int64_t, TKyureki> days_;
};

// Tests rules against one date.
class THolidayOp {
public:
    // Old-calendar dates come from the cache when one is given (it must outlive the op).
    explicit THolidayOp(TOldCalendarCache* calendar = nullptr) : calendar_(calendar) {}
    void SetDate(platform::TDateTime date);

    platform::TDateTime Date = 0;
    int Year = 0, Month = 0, Day = 0;
    uint32_t YearMonth = 0; // YYYYMM
    int DaysInMonth = 0;
    int WeekOfYear = 0;     // 1 = 1 to 7 January

    const THolidayData* Rule = nullptr; // the rule under test
    bool Match() const;
    bool Match(const THolidayData& rule);

private:
    // Old-calendar (month, leap, day) of the date, computed when a rule first asks.
    const TKyureki& OldCalendar() const;
    // The month of a day in either calendar, leap flag included.
    std::pair<int, bool> MonthOf(platform::TDateTime date, bool oldCalendar) const;
    bool MatchSpecialDay(const THolidayData& rule, int month, int day) const;
    bool MatchPeriod(const THolidayData& rule) const;
    // The variant test of a period rule on the day offset days after its start.
    bool InPeriod(const THolidayData& rule, double offset) const;
    bool MatchZodiacDay(const THolidayData& rule) const;
    bool MatchDoyo(const THolidayData& rule) const;

    double dayNumber_ = 0;
    uint32_t weekdayBit_ = 0;
    int zodiac_ = 0;
    mutable std::optional<TKyureki> old_;
    TOldCalendarCache* calendar_ = nullptr;
};

// The rules and the holidays found for the current date.
class THolidays {
public:
    THolidays();
    // Copies and moves take the rules; the found list stays with the object that found it.
    THolidays(const THolidays& other);
    THolidays(THolidays&& other) noexcept;
    THolidays& operator=(const THolidays& other);
    THolidays& operator=(THolidays&& other) noexcept;

    // Clear, then the rules of the file (CP932 path) when it exists, sorted. Returns the
    // numbers (from 1) of the rule lines it skipped: fewer than eight fields, or a rule
    // word that is no number. A file that exists but can't be read raises EFileError.
    std::vector<int> LoadFromFile(std::string_view sjisPath);
    void Clear();
    // Replaces a rule of the same category, valid-from word and name; else appends.
    int AddRule(THolidayData rule);
    void Sort();

    int RuleCount() const { return static_cast<int>(rules_.size()); }
    const THolidayData& Rule(int index) const { return rules_.at(static_cast<size_t>(index)); }

    // Finds the holidays of the date into the found list.
    void SetDate(platform::TDateTime date);
    int HolidayCount() const { return static_cast<int>(found_.size()); }
    const THolidayData* GetHoliday(int index) const;

    // The first national-holiday rule, in list order, matching the date; nullptr when none.
    const THolidayData* NationalHolidayOn(platform::TDateTime date) const;

    // "$" hexadecimal, "%" binary, "&" octal, else decimal; stops at the first non-digit.
    static uint32_t ParseNumber(std::string_view text);
    // Whether ParseNumber reads the whole text: empty, or a prefix and nothing but digits.
    static bool IsNumber(std::string_view text);

private:
    enum class Extra { None, Substitute, InBetween };
    // What is known of one day under the current rules, filled as it is asked for.
    struct DayState {
        bool nationalKnown = false;
        std::vector<const THolidayData*> national; // matching national rules, list order
        int8_t holiday = -1;                       // national, substitute or in-between
    };
    DayState& StateOf(platform::TDateTime date) const;
    const std::vector<const THolidayData*>& NationalRulesOn(platform::TDateTime date) const;
    // The first national rule of the day that has a shift mode; nullptr when none.
    const THolidayData* ShiftedNationalHolidayOn(platform::TDateTime date) const;
    // Forgets the day states and the rule index (the rules changed or moved).
    void RulesChanged();
    void FindHolidays(platform::TDateTime date);
    // The substitute or in-between holiday of a day that has no national holiday.
    Extra ExtraHolidayOn(platform::TDateTime date, std::string* substituteName) const;
    bool IsHoliday(platform::TDateTime date) const;
    bool IsExcludedDay(platform::TDateTime date, uint32_t excluded) const;
    bool MovedOnto(const THolidayData& rule, platform::TDateTime date) const;

    std::vector<THolidayData> rules_;
    // Category, valid-from word and name of each rule to its index; rebuilt when empty.
    std::unordered_map<std::string, size_t> ruleIndex_;
    mutable TOldCalendarCache calendar_;
    mutable std::unordered_map<int64_t, DayState> days_;
    THolidayOp op_{&calendar_};
    std::vector<const THolidayData*> found_;
    THolidayData substitute_;
    THolidayData inBetween_;
};
