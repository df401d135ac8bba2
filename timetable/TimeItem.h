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
// many rows never searches the whole list for each. Holds the place of the first record
// of a key; valid while the list only grows.
class TRowIndex {
public:
    TRowIndex() = default;
    // Every record of the list, in list order, with room for more.
    explicit TRowIndex(const TTimeItem& times, size_t more = 0);

    // The place of the first record of the key; -1 when none.
    int Find(const TTimeItem& times, std::string_view raw, TTimeWord time) const;
    // The place of the first record of the key; when none, files the place the next
    // record appended to times takes (the caller appends it) and gives -1.
    int FindOrFile(const TTimeItem& times, std::string_view raw, TTimeWord time);
    // Files the record at place unless one of its key is filed already.
    void Add(const TTimeItem& times, int place);
    // Empty; a small table keeps its room for the next list.
    void Clear();

private:
    // Open addressing over a power-of-two table at most half full: a slot holds a 32-bit
    // hash of the key, whose low bits give its home slot, beside the place, so that a
    // probe reads a record only when the hashes agree and growing reads none; eight
    // bytes a slot keep big tables in the cache.
    struct TSlot {
        uint32_t tag = 0;
        uint32_t place = 0; // place + 1; 0 for a free slot
    };
    void Reserve(size_t count);
    size_t SlotOf(const TTimeItem& times, uint32_t tag, TTimeWord time, std::string_view raw) const;

    std::vector<TSlot> slots_;
    size_t used_ = 0;
};

// The departures of one timetable, held by value in one block in list order.
class TTimeItem {
public:
    explicit TTimeItem(TTimeTable* owner = nullptr) : owner_(owner) {}
    TTimeItem(const TTimeItem&) = delete;
    TTimeItem& operator=(const TTimeItem&) = delete;

    std::string Title;          // written above each day block
    TDayMask CurrentMask = 0;   // stamps the records of the following time rows

    TTimeTable* Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    bool InRange(int index) const { return index >= 0 && index < Count(); }
    // nullptr for an index out of range. Records move when the list grows or is sorted.
    TTimeRec* At(int index) { return InRange(index) ? &items_[static_cast<size_t>(index)] : nullptr; }
    const TTimeRec* At(int index) const { return InRange(index) ? &items_[static_cast<size_t>(index)] : nullptr; }
    TTimeRec& operator[](int index) { return items_.at(static_cast<size_t>(index)); }
    const TTimeRec& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
    const TTimeRec* Row(int index) const { return At(index); }
    void ClearItems() { items_.clear(); }
    void DeleteRecord(int index)
    {
        if (InRange(index)) items_.erase(items_.begin() + index);
    }
    bool GetOption(int index) const { return ReadTableOption(owner_, index); }
    bool GetOption(TListOption option) const { return GetOption(static_cast<int>(option)); }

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
    // Room for count records in all.
    void Reserve(size_t count) { items_.reserve(count); }
    // Appends a record as it is (no merge, no sort).
    TTimeRec& AddRow(TTimeRec rec) { return items_.emplace_back(std::move(rec)); }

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
    friend class TRowGather; // writes each record once, in its final place

    void AddDeparture(std::string_view raw, TTimeWord time, TRowIndex& rows);

    std::vector<TTimeRec> items_;
    TTimeTable* owner_;
};

// The departures of the time rows of one table while it is read: each distinct raw
// prefix is kept once and a departure is the number of its prefix, its time and its
// mask, so that gathering, resolving and sorting a big table moves small records only
// and each departure's record is written once, in its final place.
class TRowGather {
public:
    // TTimeItem::ReadRow with the records stamped mask: a departure of a prefix and time
    // gathered already ORs its mask into the first one.
    void ReadRow(std::string_view text, TDayMask mask);
    int Count() const { return static_cast<int>(deps_.size()); }
    // Whether a departure gathered runs on some day (its mask is not empty).
    bool AnyOnDays() const;
    // The departures as TTimeItem::ReadRow would have left them in times (which is
    // emptied first), unresolved, in reading order.
    void MoveTo(TTimeItem& times) { MoveInOrder(times, nullptr); }
    // MoveTo, then SortRows.
    void MoveSortedByTime(TTimeItem& times);
    // When the legend knows every prefix (TTimeItem::ResolveKnownMarks would succeed):
    // the departures resolved and in the order SortRows gives, as ResolveKnownMarks and
    // SortRows would have left them, and true. Otherwise MoveSortedByTime, and false.
    // The marks are sorted by length either way, as ResolveKnownMarks sorts them.
    bool MoveResolved(TTimeItem& times, TMarkItem& marks);
    void Clear();

private:
    struct TDeparture {
        uint32_t raw; // number of the prefix
        TTimeWord time;
        TDayMask mask;
    };
    // MoveTo with the departures in the order of their places, or in reading order.
    void MoveInOrder(TTimeItem& times, const std::vector<uint32_t>* places);
    uint32_t PrefixNumber(std::string_view raw);
    void Add(std::string_view raw, TTimeWord time, TDayMask mask);
    size_t SlotOf(uint32_t raw, TTimeWord time) const;
    void Grow();

    std::unordered_map<std::string, uint32_t> numbers_;
    std::vector<const std::string*> prefixes_; // by number, the keys of numbers_
    const std::string* lastPrefix_ = nullptr;
    uint32_t lastNumber_ = 0;
    std::vector<TDeparture> deps_;
    // Open addressing by prefix number and time over the places of deps_ (place + 1, 0
    // for a free slot), at most half full. The departures of one prefix and hour have
    // neighbouring home slots, as a time row reads them and deps_ holds them.
    std::vector<uint32_t> slots_;
};
