// Legend marks of one timetable (TMarkItem): kinds, meanings, letters and abbreviations.
#pragma once

#include "common/StringList.h"
#include "timetable/BaseList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class TTimeItem;

// How a mark is written in a departure; Any only as a look-up argument.
enum class TMarkKind : uint8_t {
    Dest = 0,  // "{" mark "}"
    Type = 1,  // "<" mark ">"
    Line = 2,  // "[" mark "]"
    Plain = 3, // the mark alone
    Any = 4,
};

constexpr char kNoLetter = ' ';

// One legend mark.
struct TMarkRec {
    TMarkKind Kind = TMarkKind::Plain;
    char Letter = kNoLetter;  // one byte; blank while it has none
    std::string MarkText;     // without brackets
    std::string Meanings;     // "|"-joined
    std::string Abbr;         // one character, empty until assigned
};

// Which text GetMarkText and SetMarkText address.
enum class TMarkField : int { Meanings = 0, MarkText = 1, Abbr = 2 };

// The mark as a departure carries it: "{" mark "}", "<" mark ">", "[" mark "]", or the
// mark alone for a plain mark.
std::string BracketedForm(TMarkKind kind, std::string_view mark);
// True when one single meaning of the "|"-joined text equals text exactly.
bool MeaningsContain(std::string_view meanings, std::string_view text);
// True when a whole meanings text is there already: one single meaning equal to it, or
// a run of meanings between "|"s or the ends. Merging legends and tables both ask this.
bool MeaningsHaveWhole(std::string_view meanings, std::string_view text);

class TMarkItem : public TBaseList<TMarkRec> {
public:
    explicit TMarkItem(TTimeTable* owner = nullptr);

    TStringList TypeWords;  // words that never give an abbreviation
    std::string SkipChars;  // characters that never serve as one

    const TMarkRec* Mark(int index) const { return At(index); }

    TMarkRec* FindMark(TMarkKind kind, std::string_view mark);
    const TMarkRec* FindMark(TMarkKind kind, std::string_view mark) const;
    std::string GetMarkText(int index, int which) const;
    void SetMarkText(int index, int which, std::string_view text);
    std::string BracketedMark(int index) const;
    bool IsAbbrUsed(std::string_view abbr) const;
    std::string MakeAbbreviation(std::string_view text) const;
    // The same, passing over every character that taken also calls taken.
    std::string MakeAbbreviation(std::string_view text, const std::function<bool(std::string_view)>& taken) const;

    // Cuts the longest-sorted first mark that rest begins with and returns it as a
    // departure token; a rest no mark begins becomes a "★[...]" token of the 不明 mark.
    std::string MatchPrefix(std::string& rest);
    // The token MatchPrefix returns for rest and the bytes it takes, when it takes no
    // mark the legend lacks; nullopt when it would. Changes nothing.
    std::optional<std::pair<std::string, size_t>> KnownPrefix(std::string_view rest) const;
    // The "★[text]" token for a prefix the legend lacks; records it under 不明.
    std::string AddUnknownMark(std::string_view text);

    std::string LetterOfMeaning(std::string_view name) const;
    std::string MarksToLetters(std::string_view text, bool useAbbr) const;

    void ParseLegend(std::string_view text);
    // By kind and meanings (false), or by mark length, longest first (true).
    void SortMarks(bool byLength);
    void AssignLetters();

    void Assign(const TMarkItem& other);
    void MergeFrom(const TMarkItem& other);
    std::string GetMeaningsText() const;
    void DropUnused(const TTimeItem& times);
    std::string GetDumpText() const;

    // Appends a record as it is.
    TMarkRec& AddMark(TMarkRec rec) { return AddRecord(std::move(rec)); }

private:
    // The single meanings of one record, kept beside it so that a long 不明 text is not
    // split again for every look-up; rebuilt whenever the record's meanings differ.
    struct MeaningIndex {
        bool built = false;
        bool simple = false; // pieces below are exact; otherwise look-ups scan the text
        std::string meanings;
        std::unordered_set<std::string> pieces;
    };

    void AddEntry(TMarkKind kind, std::string mark, std::string_view meaning);
    const TMarkRec* FindToken(std::string_view token, TMarkKind kind) const;
    std::vector<std::string> SplitPlainRun(std::string_view run) const;
    const MeaningIndex& IndexOf(size_t record) const;
    // MeaningsContain or a whole "|"-run, through the index.
    bool HasMeaning(size_t record, std::string_view text) const;

    mutable std::vector<MeaningIndex> index_;
};
