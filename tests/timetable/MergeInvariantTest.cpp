// Merging never loses or changes a train: for every pair of tables of the golden
// fixtures, and three tables in a row, under every switch the merge reads, every
// departure of both tables is in the result with its time, its days, its train types,
// lines and destinations, and, when lines are tagged, its own line; and no departure of
// the result runs on a day that none of the trains it stands for runs on.
#include "timetable/TableMerge.h"
#include "timetable/TimeTable.h"

#include "platform/Text.h"
#include "support/TempDir.h"
#include "timetable/TimeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using platform::SJ;

namespace {

const char* const kInputs[] = {"basic.in", "bus.in", "rail.in", "private.in", "merge.in",
                               "fold.in",  "fold3.in", "lines.in", "kana.in", "kanji.in"};

// One mark of a departure as its table's legend explains it.
struct Mark {
    TMarkKind kind;
    std::string text;                  // as the departure carries it, brackets dropped
    bool known = false;                // the legend has it
    std::vector<std::string> meanings; // its single meanings
};

// One departure, its marks read against its own table's legend.
struct Train {
    TTimeWord time;
    TDayMask mask;
    std::vector<Mark> marks;
    std::string line; // the line it must be tagged with; empty when none
    std::string kindsLine; // the line its train types may have been prefixed with
    std::string text; // for the failure message
};

std::vector<std::string> SingleMeanings(const std::string& meanings)
{
    TStringList list;
    list.SetCommaText(timetext::ReplaceAll(meanings, "|", ","));
    return list.Items();
}

Mark Explain(const TMarkItem& legend, TMarkKind kind, std::string text)
{
    Mark m{kind, std::move(text), false, {}};
    if (const TMarkRec* r = legend.FindMark(kind == TMarkKind::Plain ? TMarkKind::Any : kind, m.text)) {
        m.known = true;
        m.meanings = SingleMeanings(r->Meanings);
    }
    return m;
}

// The marks of a departure: bracketed tokens, "★[..]" tokens of prefixes the legend
// lacks (kept as text), and plain runs cut into the legend's longest marks.
std::vector<Mark> ReadMarks(const std::string& s, const TMarkItem& legend)
{
    const std::string star = SJ("★[");
    std::vector<Mark> marks;
    for (size_t p = 0; p < s.size();) {
        if (s.compare(p, star.size(), star) == 0) {
            size_t e = s.find(']', p);
            e = e == std::string::npos ? s.size() : e + 1;
            marks.push_back({TMarkKind::Any, s.substr(p, e - p), false, {}});
            p = e;
            continue;
        }
        const char open = s[p];
        const char close = open == '<' ? '>' : open == '{' ? '}' : open == '[' ? ']' : 0;
        if (close) {
            const TMarkKind kind = open == '<' ? TMarkKind::Type : open == '{' ? TMarkKind::Dest : TMarkKind::Line;
            size_t e = s.find(close, p + 1);
            if (e == std::string::npos) e = s.size();
            marks.push_back(Explain(legend, kind, s.substr(p + 1, e - p - 1)));
            p = e + 1;
            continue;
        }
        size_t best = timetext::CharLen(s, p);
        for (int i = 0; i < legend.Count(); ++i) {
            const std::string& t = legend[i].MarkText;
            if (!t.empty() && t.size() > best && s.compare(p, t.size(), t) == 0) best = t.size();
        }
        marks.push_back(Explain(legend, TMarkKind::Plain, s.substr(p, best)));
        p += best;
    }
    return marks;
}

std::vector<Train> TrainsOf(const TDataItem& t, const std::string& line, const std::string& kindsLine)
{
    std::vector<Train> trains;
    for (int i = 0; i < t.Times.Count(); ++i) {
        const TTimeRec& r = t.Times[i];
        trains.push_back({r.Time, r.Mask, ReadMarks(r.Types + r.Dests, t.Marks), line, kindsLine,
                          std::to_string(TimeHour(r.Time)) + ":" + std::to_string(TimeMinute(r.Time)) + " " +
                              platform::SjisToUtf8(r.Types + r.Dests)});
    }
    return trains;
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A meaning after the renames a merge may make to keep types apart: "(中)" in front, the
// line name in front, a number behind.
bool SameMeaning(std::string_view now, const std::string& was, const std::string& line)
{
    for (bool paren : {false, true})
        for (bool prefixed : {false, true}) {
            std::string_view rest = now;
            if (paren) {
                const size_t close = rest.find(')');
                if (!rest.starts_with('(') || close == std::string_view::npos) continue;
                rest.remove_prefix(close + 1);
            }
            if (prefixed) {
                if (line.empty() || !rest.starts_with(line)) continue;
                rest.remove_prefix(line.size());
            }
            if (rest == was || (rest.starts_with(was) && AllDigits(rest.substr(was.size())))) return true;
        }
    return false;
}

bool Keeps(const Mark& now, const Mark& was, const std::string& line)
{
    if (now.kind != was.kind) return false;
    if (!was.known) return now.text == was.text;
    if (!now.known) return false;
    if (was.kind == TMarkKind::Line) return now.meanings == was.meanings; // one line, one mark
    return std::all_of(was.meanings.begin(), was.meanings.end(), [&](const std::string& m) {
        return std::any_of(now.meanings.begin(), now.meanings.end(),
                           [&](const std::string& n) { return SameMeaning(n, m, line); });
    });
}

bool Carries(const std::vector<Mark>& marks, const Mark& was, const std::string& line)
{
    return std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return Keeps(m, was, line); });
}

// Whether a train of the result is the train was, its days aside.
bool IsTrain(const Train& now, const Train& was)
{
    if (now.time != was.time) return false;
    for (const Mark& m : was.marks)
        if (!Carries(now.marks, m, was.kindsLine)) return false;
    if (was.line.empty()) return true;
    return Carries(now.marks, Mark{TMarkKind::Line, "", true, {was.line}}, "");
}

bool IsIn(const Train& was, const std::vector<Train>& result)
{
    return std::any_of(result.begin(), result.end(), [&](const Train& now) {
        return (now.mask & was.mask) == was.mask && IsTrain(now, was);
    });
}

// The days of a train of the result that none of the trains it can be runs on.
TDayMask DaysOfNoTrain(const Train& now, const std::vector<Train>& trains)
{
    TDayMask days = 0;
    for (const Train& was : trains)
        if (IsTrain(now, was)) days |= was.mask;
    return static_cast<TDayMask>(now.mask & ~days);
}

// The trains of a table as a merge must keep them: tagged with its line when it is
// tagged, and its types perhaps prefixed with it.
std::vector<Train> Expected(const TTimeTable& set, const TDataItem& t)
{
    const bool oneLine = t.Line.find('/') == std::string::npos;
    const std::string line = set.ReplaceLine(t.Line);
    return TrainsOf(t, set.AddLineOnMerge && oneLine ? line : "", set.AddLineToKinds && oneLine ? line : "");
}

// Merges b into a and checks every train of both against the result.
void MergeAndCheck(TTimeTable& set, int a, int b, const std::string& what)
{
    TDataItem& into = set.GetItem(a);
    std::vector<Train> trains = Expected(set, into);
    for (Train& t : Expected(set, set.GetItem(b))) trains.push_back(std::move(t));
    set.Merge(a, b);
    const std::vector<Train> result = TrainsOf(into, "", "");
    EXPECT_LE(result.size(), trains.size()) << what;
    for (const Train& t : trains) EXPECT_TRUE(IsIn(t, result)) << what << ": " << t.text;
    // Nor does a train gain the days of another.
    for (const Train& t : result) EXPECT_EQ(DaysOfNoTrain(t, trains), 0) << what << ": " << t.text;
}

struct Switches {
    bool lineOnMerge, lineToKinds, replaceRule;
};

void Apply(TTimeTable& set, const Switches& s)
{
    set.AddLineOnMerge = s.lineOnMerge;
    set.AddLineToKinds = s.lineToKinds;
    if (s.replaceRule) set.ReplaceList.Add(SJ("線"));
}

std::vector<Switches> EverySwitch()
{
    std::vector<Switches> all;
    for (int i = 0; i < 8; ++i) all.push_back({(i & 1) != 0, (i & 2) != 0, (i & 4) != 0});
    return all;
}

const std::string& Fixture(const std::string& name)
{
    static std::map<std::string, std::string> texts;
    auto [it, fresh] = texts.try_emplace(name);
    if (fresh) it->second = testsupport::ReadFixture("tt/golden/" + name);
    return it->second;
}

// The texts in one set, each after the first under sites of its own so that no table of
// it merges into one of another text by key; every table of one station.
void ReadTables(TTimeTable& set, std::initializer_list<const char*> names)
{
    const std::string site = SJ("サイト,");
    int n = 0;
    for (const char* name : names) {
        const std::string& text = Fixture(name);
        set.ParseText(n == 0 ? text : timetext::ReplaceAll(text, site, site + std::to_string(n)));
        ++n;
    }
    for (int i = 0; i < set.Count(); ++i) set.GetItem(i).Station = SJ("駅");
}

} // namespace

TEST(MergeInvariant, EveryTrainOfEveryPairOfFixtureTablesIsKept)
{
    int merges = 0;
    for (const Switches& s : EverySwitch())
        for (const char* x : kInputs)
            for (const char* y : kInputs) {
                const auto read = [&](TTimeTable& set) {
                    if (x == y)
                        ReadTables(set, {x});
                    else
                        ReadTables(set, {x, y});
                };
                TTimeTable probe;
                read(probe);
                for (int a = 0; a < probe.Count(); ++a)
                    for (int b = 0; b < probe.Count(); ++b) {
                        if (a == b) continue;
                        TTimeTable set;
                        Apply(set, s);
                        read(set);
                        const std::string what = std::string(x) + "#" + std::to_string(a) + " <- " + y + "#" +
                                                 std::to_string(b) + " switches " + std::to_string(s.lineOnMerge) +
                                                 std::to_string(s.lineToKinds) + std::to_string(s.replaceRule);
                        MergeAndCheck(set, a, b, what);
                        ++merges;
                    }
            }
    EXPECT_GT(merges, 1000);
}

TEST(MergeInvariant, TablesMergedOneAfterAnother)
{
    for (const Switches& s : EverySwitch())
        for (const char* x : kInputs) {
            TTimeTable set;
            Apply(set, s);
            ReadTables(set, {x, "fold3.in", "kana.in", "merge.in"});
            while (set.Count() > 1) MergeAndCheck(set, 0, 1, std::string(x) + " and the tables after it");
        }
}
