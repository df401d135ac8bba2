// TableMerge: folding one table of a station into another (directions and lines joined,
// departures tagged, clashing marks renamed), and the replace rules for line names.
#pragma once

#include "platform/Errors.h"

#include <optional>
#include <string>
#include <string_view>

class TDataItem;
struct TMarkRec;
class TStringList;
class TTimeTable;

// Raised when two tables of different stations are to be merged.
class EMergeError : public platform::Exception {
public:
    EMergeError();
};

// The line name after every replace rule ("pattern" deletes, "new=pattern" replaces the
// first match, once each, in list order); the name as given when nothing would be left.
std::string ReplaceLine(const TStringList& rules, std::string_view line);

// The direction of a merged table: both directions' names once each, sorted, joined by
// "・", then their parenthesised parts and "方面".
std::string MergeDirections(std::string_view first, std::string_view second);

// A mark text and meanings that a mark of b takes so that no train type of a has them.
struct TNewMark {
    std::string MarkText;
    std::string Meanings;
    friend bool operator==(const TNewMark&, const TNewMark&) = default;
};

// The new mark text and meanings for a mark of b, drawn from b's line name ("(中)快",
// "(中)快速") or numbered; nothing when the mark stays as it is. A new mark text is never
// one that a or b already has for a mark of its kind.
std::optional<TNewMark> FindNewMark(const TDataItem& a, const TDataItem& b, const TMarkRec& mark);

// Folds b into a (a's texts, legend, arrivals and departures); b is left to be deleted.
// EMergeError, with nothing changed, when the stations differ.
void MergeTables(const TStringList& rules, bool addLineOnMerge, bool addLineToKinds, TDataItem& a, TDataItem& b);
