// AutoMerge: automatic merging of the tables of one station by the rules of
// "AutoMerge.lst". A rule line is comma text: a station pattern (matched against the
// whole station name), then merge fields, each a target or "condition-target". Tables
// are folded, in key order, into the first table of the station whose direction occurs
// in one of the rule's fields; a later table joins it when its line contains the
// condition and its full direction the target.
#pragma once

#include "app/MainCommands.h"
#include "common/StringList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDataItem;
class TTimeTable;

namespace mainwin {

class TMainCore;

// A merge field split into its condition (empty for none) and target; nullopt-like
// Valid false when the field merges nothing.
struct TMergeField {
    bool Valid = false;
    std::string Condition;
    std::string Target;
};
TMergeField SplitMergeField(std::string_view field);

// True when the direction occurs in one of the fields taken as a whole.
bool RuleFieldContains(const TStringList& fields, std::string_view direction);

// Applies the rules to every table of the set. A station pattern the matcher gives up
// on matches nothing and is handed to badPattern.
void AutoMergeTables(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
                     const std::function<void(const std::string& pattern)>& badPattern = {});

// AutoMergeTables after every item of a batch, in work that follows the tables added
// since the last call rather than the whole set. Tables of one station merge only with
// each other, so a call sorts in the new tables and the tables merged into last time
// and applies the rules to the stations that gained a table or merged last time; any
// other station would merge nothing again. The set comes out as AutoMergeTables leaves
// it. A set changed otherwise than by added tables since the last call, or other rules
// or options, get a whole AutoMergeTables.
class TAutoMergeBatch {
public:
    void Run(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
             const std::function<void(const std::string& pattern)>& badPattern = {});
    // Sorts the set as TTimeTable::Sort does. After a Run with no change since, only the
    // tables merged into in that Run can be out of place: they alone are sorted in.
    void Sort(TTimeTable& tables);
    // The next Run starts afresh.
    void Reset() { tables_ = nullptr; }

    // A rule line taken apart.
    struct TRule {
        std::string pattern;
        std::vector<std::string> fields;
        std::vector<TMergeField> merges; // the valid fields, in order
    };

private:
    struct TEntry {
        const TDataItem* table;
        std::string sortKey;        // of the key text, descending order
        std::string plainDirection; // the direction without its part in parentheses
        bool moved;                 // added or merged into since its place was last sorted
        size_t pooled;              // its place in entries_
    };
    // A place of the set: its table's entry, sort key and station number.
    struct TPlace {
        TEntry* entry;
        std::string_view key; // the entry's sortKey, once it has one
        int station;
    };
    bool Carries(const TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo) const;
    bool Current(const TTimeTable& tables) const;
    int StationId(const std::string& station);
    void Free(const TEntry* entry);
    // The place the one added table went to when it alone moved, else -1.
    int SortIn(TTimeTable& tables, size_t firstNew);
    void Place(TTimeTable& tables, const std::vector<int>& order);

    const TTimeTable* tables_ = nullptr;
    uint64_t revision_ = 0;
    std::vector<std::string> rules_;
    std::vector<TRule> parsed_; // rules_ taken apart
    std::array<bool, 2> addLineInfo_{};
    std::vector<std::unique_ptr<TEntry>> entries_;   // one for each table of the set, in no order
    std::vector<TPlace> order_;                      // the set's tables in the set's order
    std::vector<TPlace> spare_;                      // order_'s next storage
    std::unordered_map<std::string, int> stationIds_; // every station of order_, numbered
    std::vector<std::string> stationNames_;           // by number
    std::vector<int> merging_;                       // stations that merged in the last call
    std::vector<int> listOf_;                        // by station number: its list in a call, or -1
    std::vector<int> stationCount_;                  // by station number: its tables in order_
    bool movedBefore_ = false;                       // a table before the added ones was merged into
};

// The merge commands of the main window.
class TAutoMerge {
public:
    explicit TAutoMerge(TMainCore& main) : main_(main) {}

    // The rules of MergeRules over the main window's tables; a bad station pattern is
    // told once.
    void AutoMergeTables();
    // The same during a conversion run, after each item: see TAutoMergeBatch.
    void AutoMergeNewTables();
    // The end of such a run: the tables sorted as TTimeTable::Sort sorts them.
    void SortTables();
    void N_MergeClick();
    void N_ReMergeClick();
    // MergeAction's checked state changed (the core has set ATUOMERGE).
    void MergeActionChanged(bool on);
    bool Execute(TCmd id);

private:
    void TellBadPattern(const std::string& pattern);

    TMainCore& main_;
    std::set<std::string> toldPatterns_;
    TAutoMergeBatch batch_;
};

} // namespace mainwin
