// The set of converted timetables (TTimeTable) and one timetable of it (TDataItem).
#pragma once

#include "common/StringList.h"
#include "timetable/ArriveList.h"
#include "timetable/BaseList.h"
#include "timetable/MarkItem.h"
#include "timetable/TimeConv.h"
#include "timetable/TimeItem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the selected site script's SITEINFO says; only the name and the flags are read.
struct TSiteInfo {
    std::string SiteName;
    int32_t Flags = 0;
    int32_t Value = 0;
    std::array<std::string, 3> Texts;
};

// One timetable: one site, line, station and direction.
class TDataItem {
public:
    explicit TDataItem(TTimeTable* owner = nullptr);
    TDataItem(const TDataItem&) = delete;
    TDataItem& operator=(const TDataItem&) = delete;

    std::string Memo;      // memo lines joined by CRLF
    std::string Caption;
    std::string SiteName;
    std::string Line;      // several names joined by "/" after merges
    std::string Station;   // without "駅"
    std::string Direction;
    std::string MapUrl;
    std::string Title;     // station as written, a blank, the direction
    TMarkItem Marks;
    TTimeItem Times;
    TArriveList Arrivals;

    TTimeTable* Owner() const { return owner_; }

    void Clear();
    // Copies the texts; the lists take the other's content through their own merges.
    void Assign(const TDataItem& other);
    // Arrivals, legend marks and departures of the other; the texts stay.
    void MergeFrom(const TDataItem& other);
    // "【site】,line,station駅,direction": equal keys are the same table.
    std::string GetKey() const;
    void ResolveMarks() { Times.ResolveMarks(Marks); }
    std::string GetDumpText() const;
    // The day blocks of the viewer text, titled with Title.
    std::string WriteBody();

private:
    TTimeTable* owner_;
};

// Which text of a table GetItemText returns.
enum class TItemText : int {
    Heading = 0,     // "[" station "]" direction
    Station = 1,
    Direction = 2,
    Line = 3,
    SiteName = 4,
    Caption = 5,
    Title = 6,
    PlainDirection = 7, // direction without its first parenthesised part
};

class TTimeTable {
public:
    TTimeTable();
    ~TTimeTable();
    TTimeTable(const TTimeTable&) = delete;
    TTimeTable& operator=(const TTimeTable&) = delete;

    std::array<bool, 3> SiteFlags{}; // copies of SiteInfo.Flags bits 0, 1 and 4
    TStringList Sources;             // every intermediate text added, in order
    bool UseStationList = false;     // drop arrival stations not in StationList
    TStringList StationList;         // "station[:min],line[:min],lineA-lineB[:min],..."
    TStringList ViewerConfig;
    std::string MapionPrefix;
    std::string MapfanPrefix;
    TSiteInfo SiteInfo;

    bool UseAbbreviations = false;
    bool AddTransferNotes = false;
    bool AddLocalMark = false;
    bool OmitNoMark = false;
    bool ReverseMarkOrder = false;
    bool NoAbbrInLegend = false;
    bool RebuildAbbreviations = false;
    bool AddLineOnMerge = false;
    bool AddLineToKinds = false;

    TStringList ReplaceList;

    // The table under construction while a text is read.
    TDataItem& ScratchItem() { return *scratch_; }

    int Count() const { return static_cast<int>(items_.size()); }
    bool HasItems() const { return !items_.empty(); }
    void Clear();
    void FreeItems();
    void DeleteItem(int index);
    // The table; out of range, a spare empty item (cleared first, never the scratch
    // item), so edits through it have no lasting effect.
    TDataItem& GetItem(int index);
    // The table, or an empty item out of range; changes nothing (safe from a repaint
    // while a table is being read).
    const TDataItem& ItemAt(int index) const;

    void SetSiteInfo(std::string_view text);
    // SiteFlags from bits 0, 1 and 4 of SiteInfo.Flags.
    void TakeSiteFlags();
    // Merges into the first table of equal key, or appends a copy. Tables are found by
    // an index of their keys, which every operation of the set that adds, deletes or
    // merges tables keeps current; the key texts of a table in the set change only
    // through Merge.
    void AddItem(TDataItem& item);
    // AddItem for the reader's table, whose departures are unique by raw prefix and
    // time: a new table takes them rather than a copy (item keeps none), which leaves
    // the set as AddItem does. Departures already in the order SortRows gives (sorted)
    // are not sorted again.
    void AddReadItem(TDataItem& item, bool sorted = false);
    // By key, descending.
    void Sort();
    int FindStationList(std::string_view name) const;

    std::string GetItemText(int index, int kind);
    static std::string ItemText(const TDataItem& table, TItemText kind);
    std::string GetItemKey(int index) { return ItemAt(index).GetKey(); }
    std::string GetItemCaption(int index, bool full);
    std::string GetMapUrl(int index) { return ItemAt(index).MapUrl; }
    std::string GetFileName(int index);
    std::string GetDumpText(int index) { return ItemAt(index).GetDumpText(); }

    // Option by the lists' fixed index (TListOption); any other index reads false.
    bool GetOption(int index) const;

    // Intermediate texts: keeps the text behind a "サイト," line of the current site and
    // reads it, giving the number of tables the text held (added or merged); Rebuild
    // reads every kept text again and sorts.
    int AddSource(std::string_view text);
    void ParseText(std::string_view text);
    void Rebuild();
    // What the last ParseText (or AddSource) met.
    const TReadReport& LastRead() const { return lastRead_; }

    // Viewer text of one table: with the comment header, without it, legend meanings,
    // arrival station names.
    std::string BuildOutput(TDataItem& item);
    std::string GetOutputText(int index);
    std::string GetBodyText(int index);
    std::string GetLegendText(int index);
    std::string GetArriveStations(int index);

    // Folds table b into table a and deletes b; EMergeError when the stations differ.
    void Merge(int a, int b);
    // As Merge, but b stays in its place, out of the key index, so that positions hold
    // through a run of merges; RemoveItems then deletes the folded tables in one sweep.
    void MergeInPlace(int a, int b);
    // Deletes the tables at the positions given in ascending order.
    void RemoveItems(const std::vector<int>& positions);
    // Puts the tables in the order given: position p takes the table now at order[p].
    // Anything but a permutation of the positions leaves the set as it is.
    void ReorderItems(const std::vector<int>& order);
    // Moves the table at from to place to, the ones between one place over; a place out
    // of range leaves the set as it is.
    void MoveItem(int from, int to);
    // Grows by one with every change of the tables, their order or their key texts;
    // a table added counts one, a table merged into by its key none.
    uint64_t Revision() const { return revision_; }
    std::string ReplaceLine(std::string_view line) const;
    void DeleteMarkAndTimes(int index, int markIndex);
    void DeleteMark(int index, int markIndex);
    void DropUnusedMarks(int index);
    void DeleteArrival(int index, int stationIndex);
    // Both positions clamped to the list; the clamped to, -1 for an empty list.
    int MoveArrival(int index, int from, int to);

private:
    void AddTable(TDataItem& item, bool takeRows, bool sorted = false);
    void IndexTable(TDataItem& table);
    void UnindexTable(const TDataItem& table);
    void ReindexTables();
    // The first table in list order whose key is key; nullptr when none.
    TDataItem* FindTable(const std::string& key);
    // The place of the first source equal to text; -1 when none.
    int FindSource(const std::string& text);


    std::vector<std::unique_ptr<TDataItem>> items_;
    std::unordered_map<std::string, std::vector<TDataItem*>> tablesByKey_;
    int tablesRead_ = 0; // tables AddItem took, added or merged
    std::unordered_map<const TDataItem*, std::string> indexedKey_; // the key each table is filed under
    std::unique_ptr<TDataItem> scratch_;
    std::unique_ptr<TDataItem> spare_; // GetItem out of range
    std::unique_ptr<TDataItem> empty_; // ItemAt out of range; never handed out to edit
    uint64_t revision_ = 0;
    TReadReport lastRead_;
    // The hashes of Sources by place, and the places by hash; filed afresh when Sources
    // was changed from outside.
    std::vector<size_t> sourceHashes_;
    std::unordered_multimap<size_t, int> sourcesByHash_;
};
