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
#include <functional>
#include <set>
#include <string>
#include <string_view>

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

// The merge commands of the main window.
class TAutoMerge {
public:
    explicit TAutoMerge(TMainCore& main) : main_(main) {}

    // The rules of MergeRules over the main window's tables; a bad station pattern is
    // told once.
    void AutoMergeTables();
    void N_MergeClick();
    void N_ReMergeClick();
    // MergeAction's checked state changed (the core has set ATUOMERGE).
    void MergeActionChanged(bool on);
    bool Execute(TCmd id);

private:
    TMainCore& main_;
    std::set<std::string> toldPatterns_;
};

} // namespace mainwin
