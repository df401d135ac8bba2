// Departures of one timetable (TTimeItem) and the day masks and time words they carry.
//
// Day mask: one byte, bit 0x80 Monday down to 0x02 Sunday, 0x01 holidays.
// Time word: hour * 256 + minute; hours 0-3 are stored as 24-27 (the service day before).
#pragma once

#include "timetable/BaseList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TMarkItem;

using TDayMask = uint8_t;
using TTimeWord = uint16_t;

constexpr int kLateNightHours = 4;   // hours below this belong to the day before
constexpr int kMaxStoredHour = 27;
constexpr int kMaxMinute = 59;

constexpr TTimeWord MakeTimeWord(int hour, int minute) { return static_cast<TTimeWord>(hour * 256 + minute); }
constexpr int TimeHour(TTimeWord t) { return t >> 8; }
constexpr int TimeMinute(TTimeWord t) { return t & 0xFF; }

// OR of every day name and day phrase found in the text; 0 when it names no day.
TDayMask DayMaskFromText(std::string_view text);
// The first phrase with exactly this mask, else the day names of its bits ("土曜日曜").
std::string DayMaskToPhrase(TDayMask mask);
// The tags of the set bits from 0x80 down ("[SAT][SUN][HOL]").
std::string DayMaskToTags(TDayMask mask);

// One departure.
struct TTimeRec {
    TDayMask Mask = 0;
    std::string Types; // resolved train type, line and plain marks, "<特急>[Ｂ]◇★[..]"
    std::string Dests; // resolved destination marks, "{無印}"
    std::string Raw;   // the mark prefix as read in front of the minute
    TTimeWord Time = 0;
};

// From the first open to the next close after it, both included, trimmed; empty when
// either is missing.
std::string ExtractToken(std::string_view text, std::string_view open, std::string_view close);
// Bracketed tokens equal to old, and plain runs beginning with old, become new.
std::string ReplaceMarkToken(std::string_view text, std::string_view oldText, std::string_view newText);
// Whether the departure uses the bracketed mark, default destination and type included.
bool RowUsesMark(const TTimeRec& row, std::string_view mark);

class TTimeItem;

// The records of one departure list by raw prefix and time, so that reading or merging
// many rows never searches the whole list for each. Holds the first record of a key.
class TRowIndex {
public:
    TRowIndex() = default;
    // Every record of the list, in list order, with room for more.
    explicit TRowIndex(TTimeItem& times, size_t more = 0);

    TTimeRec* Find(std::string_view raw, TTimeWord time) const;
    // Files the record unless one of its key is filed already.
    void Add(TTimeRec& rec);
    void Clear()
    {
        slots_ = {};
        used_ = 0;
    }

private:
    // Open addressing over a power-of-two table at most half full: one look-up reads
    // one slot run and the records whose hash agrees, and filing allocates nothing.
    struct TSlot {
        uint64_t hash = 0;
        TTimeRec* rec = nullptr;
    };
    void Reserve(size_t count);
    size_t SlotOf(uint64_t hash, TTimeWord time, std::string_view raw) const;

    std::vector<TSlot> slots_;
    size_t used_ = 0;
};

class TTimeItem : public TBaseList<TTimeRec> {
public:
    using TBaseList::TBaseList;

    std::string Title;          // written above each day block
    TDayMask CurrentMask = 0;   // stamps the records of the following time rows

    const TTimeRec* Row(int index) const { return At(index); }

    void SetDayMask(std::string_view text) { CurrentMask = DayMaskFromText(text); }
    // One time row as comma text: the hour, then minutes each after optional marks.
    void ParseRow(std::string_view text);
    // ParseRow without the sort; earlier departures are found through rows, which must
    // hold every record of the list. The reader keeps one index per table and sorts
    // once, when the table is closed.
    void ReadRow(std::string_view text, TRowIndex& rows);
    int FindRow(std::string_view raw, TTimeWord time) const;
    void SortRows();
    // Departures of equal raw prefix and time are one: the masks are ORed.
    void MergeFrom(const TTimeItem& other);
    // Departures of equal time, train types and destinations are one: the masks are
    // ORed. For merging two tables, whose marks have been made to agree beforehand.
    void MergeTrains(const TTimeItem& other);
    void Assign(const TTimeItem& other);
    // The records of other move here, replacing these, in their order; other keeps none.
    void TakeRows(TTimeItem& other)
    {
        if (&other == this) return;
        items_ = std::move(other.items_);
        other.items_.clear();
    }
    // Appends a record as it is (no merge, no sort).
    TTimeRec& AddRow(TTimeRec rec) { return AddRecord(std::move(rec)); }

    // Fills Types and Dests of every record from Raw against the legend.
    void ResolveMarks(TMarkItem& marks);
    // ResolveMarks when no record needs a mark the legend lacks: then the result is the
    // same in any order of the records. False, with the records as they were, when one
    // does.
    bool ResolveKnownMarks(TMarkItem& marks);
    void AddDefaultMarks(std::string_view meaning);
    // "[abbr]" in front of the types of every record without that tag; the text of a
    // "★[..]" token is no tag.
    void AddLinePrefix(std::string_view abbr);
    void RenameMarks(std::string_view oldMark, std::string_view newMark);
    bool AnyRowUsesMark(std::string_view mark) const;
    void DeleteRowsWithMark(std::string_view mark);

    std::string GetDumpText() const;

private:
    void AddDeparture(std::string raw, TTimeWord time, TRowIndex& rows);
};
