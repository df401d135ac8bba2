// TableMerge: merging two tables of one station, and the line-name replace rules.
#include "timetable/TableMerge.h"

#include "common/RegExpr.h"
#include "common/StrCsv.h"
#include "platform/Text.h"
#include "timetable/TimeTable.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kParenPattern = "\\(*\\)"; // a parenthesised part

struct MergeWords {
    std::string message = platform::SJ("駅が違うから結合できましぇン！");
    std::string direction = platform::SJ("方面");
    std::string dot = platform::SJ("・");
    std::string minus = platform::SJ("－");
    std::string noDest = platform::SJ("無");
    std::string noMark = platform::SJ("無印");
};

const MergeWords& Words()
{
    static const MergeWords words;
    return words;
}

// The first occurrence of from replaced by to; nothing for an empty from.
void ReplaceFirst(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty()) return;
    size_t p = timetext::Find(text, from);
    if (p != timetext::npos) text.replace(p, from.size(), to);
}

// The first text matching the pattern replaced by to, once.
void ReplaceFirstMatch(std::string& text, std::string_view pattern, std::string_view to)
{
    TRegMatcher matcher; // its own, so a script's captures stay as they were
    size_t start = 0, end = 0;
    if (matcher.Search(text, pattern, start, end) && end >= start) text.replace(start, end - start, to);
}

constexpr unsigned kFirstKana = 0x82A0;  // あ
constexpr unsigned kLastKana = 0x8395;   // ヵ
constexpr unsigned kFirstKanji = 0x889F; // 亜

// Hiragana, katakana or kanji.
bool IsKanaOrKanji(std::string_view c)
{
    if (c.size() != 2) return false;
    const unsigned code = static_cast<unsigned char>(c[0]) * 256u + static_cast<unsigned char>(c[1]);
    return (code >= kFirstKana && code <= kLastKana) || code >= kFirstKanji;
}

std::vector<std::string> Characters(std::string_view s)
{
    std::vector<std::string> chars;
    for (size_t i = 0; i < s.size(); i += timetext::CharLen(s, i)) chars.emplace_back(s.substr(i, timetext::CharLen(s, i)));
    return chars;
}

// Default marks on the departures: "<普通>" without a train type, and without a
// destination the meaning of the table's 無 (or 無印) destination mark in braces. That
// mark takes its meaning as its text, so the new tokens find it in the merged legend.
void AddDefaultMarks(TDataItem& table)
{
    const MergeWords& w = Words();
    TMarkRec* mark = table.Marks.FindMark(TMarkKind::Dest, w.noDest);
    if (!mark) mark = table.Marks.FindMark(TMarkKind::Dest, w.noMark);
    const std::string meaning = mark ? mark->Meanings : w.noMark;
    table.Times.AddDefaultMarks(meaning);
    if (!mark || mark->MarkText == meaning) return;
    table.Times.RenameMarks("{" + mark->MarkText + "}", "{" + meaning + "}");
    mark->MarkText = meaning;
}

// Tags the departures of a table of one line with its line mark: the abbreviation of
// the line, never the mark of another line in either table, and, when made against both
// tables, none of the other's abbreviations either. A number follows it when every
// character is taken.
void TagWithLine(const TStringList& rules, TDataItem& table, std::string_view ownLine, const TMarkItem& other,
                 bool againstBoth)
{
    if (timetext::Contains(ownLine, "/")) return;
    const std::string line = ReplaceLine(rules, ownLine);
    const auto otherLine = [&](const TMarkItem& marks, std::string_view tag) {
        const TMarkRec* mark = marks.FindMark(TMarkKind::Line, tag);
        return mark && !MeaningsHaveWhole(mark->Meanings, line);
    };
    const auto taken = [&](std::string_view tag) {
        return otherLine(table.Marks, tag) || otherLine(other, tag) || (againstBoth && other.IsAbbrUsed(tag));
    };
    const std::string first = table.Marks.MakeAbbreviation(line, taken);
    std::string abbr = first;
    for (int n = 2; taken(abbr); ++n) abbr = first + std::to_string(n);
    table.Times.AddLinePrefix(abbr);
    TStringList entry; // one entry, quoted when the name has blanks or commas
    entry.Add("!" + abbr + Words().minus + line);
    table.Marks.ParseLegend(entry.GetCommaText());
}

// Puts the line name in front of the train types of a table of one line.
void PrefixKinds(const TStringList& rules, TDataItem& table, std::string_view ownLine)
{
    if (timetext::Contains(ownLine, "/")) return;
    const std::string line = ReplaceLine(rules, ownLine);
    for (int i = 0; i < table.Marks.Count(); ++i) {
        TMarkRec& mark = table.Marks[i];
        if (mark.Kind != TMarkKind::Type || timetext::Contains(mark.MarkText, line)) continue;
        const std::string newMark = line + mark.MarkText;
        table.Times.RenameMarks("<" + mark.MarkText + ">", "<" + newMark + ">");
        mark.MarkText = newMark;
        if (timetext::Contains(mark.Meanings, line)) continue;
        const std::string newMeanings = line + mark.Meanings;
        table.Arrivals.RenameType(mark.Meanings, newMeanings);
        mark.Meanings = newMeanings;
    }
}

// A bracketed mark of a table takes a new text, in its departures too.
void RenameMark(TDataItem& table, TMarkRec& mark, const std::string& newText)
{
    table.Times.RenameMarks(BracketedForm(mark.Kind, mark.MarkText), BracketedForm(mark.Kind, newText));
    mark.MarkText = newText;
}

enum class Clash { None, Clashes, Stop };

// Whether a candidate of a mark of b meets a train type of a, in a's legend order; Stop
// at a destination mark of that text whose meanings lack the candidate's.
Clash CheckCandidate(const TMarkItem& marks, std::string_view mark, std::string_view meanings)
{
    for (int i = 0; i < marks.Count(); ++i) {
        const TMarkRec& r = marks[i];
        if (r.Kind == TMarkKind::Type && (r.Meanings == meanings || r.MarkText == mark)) return Clash::Clashes;
        if (r.Kind == TMarkKind::Dest && r.MarkText == mark && !MeaningsHaveWhole(r.Meanings, meanings))
            return Clash::Stop;
    }
    return Clash::None;
}

// Whether a new text for a mark of b is a mark of the same kind in a or in b already:
// the two would become one mark in the merged legend.
bool MarkTextTaken(const TDataItem& a, const TDataItem& b, const TMarkRec& mark, std::string_view text)
{
    const TMarkRec* theirs = a.Marks.FindMark(mark.Kind, text);
    const TMarkRec* mine = b.Marks.FindMark(mark.Kind, text);
    return theirs || (mine && mine != &mark);
}

// b's marks that clash with a's train types take new meanings and texts; b's departures
// and arrival entries follow them, so that they stay apart from a's in the merged table.
// A line mark names a line, never a train type: it stays as it is.
void KeepTypesApart(TDataItem& a, TDataItem& b)
{
    for (int i = 0; i < b.Marks.Count(); ++i) {
        TMarkRec& mine = b.Marks[i];
        if (mine.Kind == TMarkKind::Line) continue;
        std::optional<TNewMark> renamed = FindNewMark(a, b, mine);
        if (!renamed) continue;
        b.Arrivals.RenameType(mine.Meanings, renamed->Meanings);
        mine.Meanings = std::move(renamed->Meanings);
        // A plain mark stands unbracketed among others in a departure, where a rename
        // would cut into a longer mark that begins with it: it keeps its text.
        if (mine.Kind == TMarkKind::Plain) continue;
        b.Times.RenameMarks(BracketedForm(mine.Kind, mine.MarkText), BracketedForm(mine.Kind, renamed->MarkText));
        mine.MarkText = std::move(renamed->MarkText);
    }
}

} // namespace

EMergeError::EMergeError() : platform::Exception(Words().message) {}

std::string ReplaceLine(const TStringList& rules, std::string_view line)
{
    std::string result(line);
    for (const std::string& raw : rules.Items()) {
        std::string rule = raw;
        if (size_t eq = timetext::Find(rule, "="); eq != timetext::npos) rule[eq] = ',';
        TStringCSV fields;
        fields.SetCommaText(rule);
        if (fields.Count() == 1)
            ReplaceFirstMatch(result, fields.GetField(0), "");
        else if (fields.Count() == 2)
            ReplaceFirstMatch(result, fields.GetField(1), fields.GetField(0));
    }
    return result.empty() ? std::string(line) : result;
}

std::string MergeDirections(std::string_view first, std::string_view second)
{
    const MergeWords& w = Words();
    std::string text = timetext::ReplaceAll(std::string(first) + w.dot + std::string(second), w.direction, "");
    TStringList parts;
    parts.SetCommaText(timetext::ReplaceAll(text, w.dot, ","));
    std::string parens;
    std::vector<std::string> names;
    TRegMatcher matcher;
    for (std::string part : parts.Items()) {
        const std::string paren = matcher.Extract(part, kParenPattern);
        if (!paren.empty()) {
            part = timetext::ReplaceAll(part, paren, "");
            if (!timetext::Contains(parens, paren)) parens += paren;
        }
        if (part.empty()) continue; // a direction that was only its parenthesis
        bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return platform::SameText(n, part); });
        if (!known) names.push_back(std::move(part));
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& n : names) keyed.emplace_back(platform::LocaleSortKey(platform::UpperCase(n)), std::move(n));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? w.dot : std::string()) + names[i];
    return out + parens + w.direction;
}

std::optional<TNewMark> FindNewMark(const TDataItem& a, const TDataItem& b, const TMarkRec& mark)
{
    const std::vector<std::string> chars = Characters(b.Line);
    size_t start = 0;
    while (start < chars.size() && !IsKanaOrKanji(chars[start])) ++start;
    if (start == chars.size() && !chars.empty()) start = chars.size() - 1;

    TNewMark cand{mark.MarkText, mark.Meanings};
    size_t prefixLen = 1;
    int number = 1;
    bool changed = false, prefixed = false;
    for (;;) {
        Clash clash = CheckCandidate(a.Marks, cand.MarkText, cand.Meanings);
        if (changed && MarkTextTaken(a, b, mark, cand.MarkText)) clash = Clash::Clashes;
        if (clash != Clash::Clashes) break;
        std::string prefix;
        const bool fits = start + prefixLen <= chars.size();
        if (fits)
            for (size_t i = start; i < start + prefixLen; ++i) prefix += chars[i];
        if (fits && prefix != b.Line) {
            cand.Meanings = "(" + prefix + ")" + mark.Meanings;
            cand.MarkText = "(" + prefix + ")" + mark.MarkText;
            ++prefixLen;
            prefixed = true;
        } else {
            cand.Meanings = mark.Meanings + std::to_string(number);
            cand.MarkText = mark.MarkText + std::to_string(number);
            ++number;
        }
        changed = true;
    }
    if (!prefixed) return std::nullopt;
    return cand;
}

void MergeTables(const TStringList& rules, bool addLineOnMerge, bool addLineToKinds, TDataItem& a, TDataItem& b)
{
    if (&a == &b) return;
    if (a.Station != b.Station) throw EMergeError();
    const std::string aLine = a.Line, bLine = b.Line;

    const std::string direction = MergeDirections(b.Direction, a.Direction);
    ReplaceFirst(a.Caption, a.Direction, direction);
    a.Direction = direction;

    std::string line = aLine;
    if (timetext::Contains(bLine, aLine))
        line = bLine;
    else if (!timetext::Contains(aLine, bLine))
        line = aLine + "/" + bLine;
    ReplaceFirst(a.Caption, aLine, line);
    a.Line = line;

    if (addLineOnMerge) {
        TagWithLine(rules, b, bLine, a.Marks, false);
        TagWithLine(rules, a, aLine, b.Marks, true);
    }
    AddDefaultMarks(b);
    if (addLineToKinds) {
        AddDefaultMarks(a);
        PrefixKinds(rules, b, bLine);
        PrefixKinds(rules, a, aLine);
    }

    // Destination marks of the same text but other places keep their places apart, and
    // so do line marks of the same text but other lines: b's mark takes its meanings.
    for (int i = 0; i < b.Marks.Count(); ++i) {
        TMarkRec& mine = b.Marks[i];
        if (mine.Kind != TMarkKind::Dest && mine.Kind != TMarkKind::Line) continue;
        const TMarkRec* theirs = a.Marks.FindMark(mine.Kind, mine.MarkText);
        if (theirs && !MeaningsHaveWhole(theirs->Meanings, mine.Meanings)) RenameMark(b, mine, mine.Meanings);
    }
    // Destination marks for the same place take a's mark.
    for (int i = 0; i < b.Marks.Count(); ++i) {
        TMarkRec& mine = b.Marks[i];
        if (mine.Kind != TMarkKind::Dest) continue;
        for (int j = 0; j < a.Marks.Count(); ++j) {
            const TMarkRec& theirs = a.Marks[j];
            if (theirs.Kind != TMarkKind::Dest || theirs.MarkText == mine.MarkText) continue;
            if (!MeaningsHaveWhole(mine.Meanings, theirs.Meanings)) continue;
            RenameMark(b, mine, theirs.MarkText);
            break;
        }
    }
    // With arrival statistics, b's train types keep their own statistics.
    if (a.Arrivals.Count() > 0 || b.Arrivals.Count() > 0) KeepTypesApart(a, b);

    a.Arrivals.MergeFrom(b.Arrivals);
    a.Marks.MergeFrom(b.Marks);
    // Trains are one when their time and marks agree now; the raw prefixes of the two
    // tables were read against different legends and no longer tell.
    a.Times.MergeTrains(b.Times);
}
