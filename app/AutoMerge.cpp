// AutoMerge: the merge rules applied to the timetable set, and the merge commands.
#include "app/AutoMerge.h"

#include "app/Conversion.h"
#include "app/MainCore.h"
#include "common/RegExpr.h"
#include "common/StrCsv.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "timetable/TimeTable.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <unordered_map>

namespace mainwin {

using platform::SJ;

namespace {

// A substring test stepping over double-byte characters; an empty text occurs nowhere.
bool Occurs(std::string_view text, std::string_view part) { return !part.empty() && timetext::Contains(text, part); }

std::string ItemText(TTimeTable& t, int i, TItemText kind) { return t.GetItemText(i, static_cast<int>(kind)); }

} // namespace

TMergeField SplitMergeField(std::string_view field)
{
    std::string line(field);
    for (size_t i = 0; i < line.size(); i += platform::MbCharLen(line, i))
        if (line[i] == '-') {
            line[i] = ',';
            break;
        }
    TStringCSV parts;
    parts.SetCommaText(line);
    TMergeField out;
    if (parts.Count() == 1) {
        out.Valid = true;
        out.Target = parts.Get(0);
    } else if (parts.Count() == 2) {
        out.Valid = true;
        out.Condition = parts.Get(0);
        out.Target = parts.Get(1);
    }
    return out;
}

bool RuleFieldContains(const TStringList& fields, std::string_view direction)
{
    for (const std::string& f : fields.Items())
        if (Occurs(f, direction)) return true;
    return false;
}

void AutoMergeTables(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
                     const std::function<void(const std::string& pattern)>& badPattern)
{
    tables.Sort();
    tables.AddLineOnMerge = addLineInfo[0];
    tables.AddLineToKinds = addLineInfo[1];
    for (int i = 0; i < tables.Count(); ++i) {
        const std::string station = ItemText(tables, i, TItemText::Station);
        const std::string direction = ItemText(tables, i, TItemText::PlainDirection);
        const int ruleCount = rules.Count();
        for (int r = 0; r < ruleCount; ++r) {
            TStringCSV fields;
            fields.SetCommaText(rules.Get(r) + ",,");
            const std::string pattern = fields.Get(0);
            fields.Delete(0);
            bool matches = false;
            try {
                matches = RegMatch(station, pattern);
            } catch (const ERegExprError&) {
                // A pattern past the matcher's bounds matches nothing.
                if (badPattern) badPattern(pattern);
            }
            if (!matches || !RuleFieldContains(fields, direction)) continue;
            for (const std::string& field : fields.Items()) {
                const TMergeField m = SplitMergeField(field);
                if (!m.Valid) continue;
                for (int j = i + 1; j < tables.Count();) {
                    if (ItemText(tables, j, TItemText::Station) == station &&
                        (m.Condition.empty() || Occurs(ItemText(tables, j, TItemText::Line), m.Condition)) &&
                        Occurs(ItemText(tables, j, TItemText::Direction), m.Target))
                        tables.Merge(i, j); // the next table moves into place j
                    else
                        ++j;
                }
            }
        }
    }
}

// ---- After every item of a batch

namespace {

// A rule line taken apart once per call.
struct TParsedRule {
    std::string pattern;
    std::vector<std::string> fields;
    std::vector<TMergeField> merges; // the valid fields, in order
};

std::vector<TParsedRule> ParseRules(const std::vector<std::string>& rules)
{
    std::vector<TParsedRule> out;
    out.reserve(rules.size());
    for (const std::string& rule : rules) {
        TStringCSV fields;
        fields.SetCommaText(rule + ",,");
        TParsedRule parsed;
        parsed.pattern = fields.Get(0);
        fields.Delete(0);
        parsed.fields = fields.Items();
        for (const std::string& field : parsed.fields)
            if (TMergeField m = SplitMergeField(field); m.Valid) parsed.merges.push_back(std::move(m));
        out.push_back(std::move(parsed));
    }
    return out;
}

bool AnyFieldContains(const std::vector<std::string>& fields, std::string_view direction)
{
    for (const std::string& f : fields)
        if (Occurs(f, direction)) return true;
    return false;
}

bool MatchStation(const std::string& station, const std::string& pattern,
                  const std::function<void(const std::string& pattern)>& badPattern)
{
    try {
        return RegMatch(station, pattern);
    } catch (const ERegExprError&) {
        if (badPattern) badPattern(pattern);
    }
    return false;
}

} // namespace

bool TAutoMergeBatch::Carries(const TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo) const
{
    if (tables_ != &tables || addLineInfo != addLineInfo_ || rules.Items() != rules_) return false;
    const auto count = static_cast<uint64_t>(tables.Count());
    // Only added tables since: each one counts one revision.
    return count >= order_.size() && tables.Revision() - revision_ == count - order_.size();
}

void TAutoMergeBatch::SortIn(TTimeTable& tables)
{
    std::vector<int> kept, moved;
    for (size_t i = 0; i < order_.size(); ++i) {
        TEntry& e = order_[i];
        if (e.moved) e.sortKey = platform::LocaleSortKey(e.table->GetKey());
        (e.moved ? moved : kept).push_back(static_cast<int>(i));
    }
    if (moved.empty()) return;
    // The order of a stable sort by key, descending: equal keys keep their places' order.
    const auto before = [this](int a, int b) {
        const std::string& ka = order_[static_cast<size_t>(a)].sortKey;
        const std::string& kb = order_[static_cast<size_t>(b)].sortKey;
        return ka != kb ? ka > kb : a < b;
    };
    std::sort(moved.begin(), moved.end(), before);
    // The kept tables are in that order already: each moved one goes in by a search.
    std::vector<int> order;
    order.reserve(order_.size());
    auto from = kept.begin();
    for (int m : moved) {
        auto to = std::partition_point(from, kept.end(), [&](int k) { return before(k, m); });
        order.insert(order.end(), from, to);
        order.push_back(m);
        from = to;
    }
    order.insert(order.end(), from, kept.end());
    for (auto& e : order_) e.moved = false;
    bool same = true;
    for (size_t i = 0; i < order.size() && same; ++i) same = order[i] == static_cast<int>(i);
    if (same) return;
    tables.ReorderItems(order);
    std::vector<TEntry> entries;
    entries.reserve(order_.size());
    for (int i : order) entries.push_back(std::move(order_[static_cast<size_t>(i)]));
    order_ = std::move(entries);
}

void TAutoMergeBatch::Run(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
                          const std::function<void(const std::string& pattern)>& badPattern)
{
    if (!Carries(tables, rules, addLineInfo)) {
        order_.clear();
        merging_.clear();
        rules_ = rules.Items();
        addLineInfo_ = addLineInfo;
    }
    tables_ = nullptr; // until this call is through
    tables.AddLineOnMerge = addLineInfo[0];
    tables.AddLineToKinds = addLineInfo[1];

    std::set<std::string> stations = std::move(merging_);
    merging_.clear();
    for (int i = static_cast<int>(order_.size()); i < tables.Count(); ++i) {
        const TDataItem& t = tables.GetItem(i);
        order_.push_back({&t, t.Station, {}, true});
        stations.insert(t.Station);
    }
    SortIn(tables);

    // The tables of those stations, in the set's order, and each station's list of them.
    const int count = static_cast<int>(order_.size());
    std::vector<int> visit;
    std::unordered_map<std::string, std::vector<int>> members;
    std::vector<size_t> memberAt(order_.size());
    if (!stations.empty())
        for (int p = 0; p < count; ++p) {
            const std::string& station = order_[static_cast<size_t>(p)].station;
            if (!stations.contains(station)) continue;
            std::vector<int>& list = members[station];
            memberAt[static_cast<size_t>(p)] = list.size();
            list.push_back(p);
            visit.push_back(p);
        }

    const std::vector<TParsedRule> parsed = ParseRules(rules_);
    std::vector<char> gone(order_.size(), 0), mergedInto(order_.size(), 0);
    std::vector<int> folded;
    struct TSweep { // the folded tables leave the set, whatever happens
        TTimeTable& tables;
        std::vector<int>& folded;
        ~TSweep()
        {
            std::sort(folded.begin(), folded.end());
            tables.RemoveItems(folded);
        }
    } sweep{tables, folded};

    int lastVisited = -1;
    for (int p : visit) {
        if (gone[static_cast<size_t>(p)]) continue;
        const TEntry& entry = order_[static_cast<size_t>(p)];
        const std::string& station = entry.station;
        const std::string direction = TTimeTable::ItemText(*entry.table, TItemText::PlainDirection);
        const std::vector<int>& list = members[station];
        for (const TParsedRule& rule : parsed) {
            lastVisited = p;
            if (!MatchStation(station, rule.pattern, badPattern) || !AnyFieldContains(rule.fields, direction)) continue;
            for (const TMergeField& m : rule.merges)
                for (size_t k = memberAt[static_cast<size_t>(p)] + 1; k < list.size(); ++k) {
                    const int q = list[k];
                    if (gone[static_cast<size_t>(q)]) continue;
                    const TDataItem& other = *order_[static_cast<size_t>(q)].table;
                    if ((m.Condition.empty() || Occurs(other.Line, m.Condition)) && Occurs(other.Direction, m.Target)) {
                        tables.MergeInPlace(p, q);
                        gone[static_cast<size_t>(q)] = 1;
                        folded.push_back(q);
                        mergedInto[static_cast<size_t>(p)] = 1;
                        merging_.insert(station);
                    }
                }
        }
    }
    // A whole pass ends on the last table's last pattern: the matcher is left as it leaves it.
    int last = count - 1;
    while (last >= 0 && gone[static_cast<size_t>(last)]) --last;
    if (!parsed.empty() && last >= 0 && last != lastVisited)
        MatchStation(order_[static_cast<size_t>(last)].station, parsed.back().pattern, badPattern);

    std::vector<TEntry> entries;
    entries.reserve(order_.size() - folded.size());
    for (size_t p = 0; p < order_.size(); ++p) {
        if (gone[p]) continue;
        entries.push_back(std::move(order_[p]));
        entries.back().moved = mergedInto[p] != 0;
    }
    order_ = std::move(entries);
    std::sort(folded.begin(), folded.end());
    tables.RemoveItems(folded);
    folded.clear();
    tables_ = &tables;
    revision_ = tables.Revision();
}

// ---- The commands

void TAutoMerge::TellBadPattern(const std::string& pattern)
{
    if (!toldPatterns_.insert(pattern).second) return;
    platform::UI().ShowMessage(SJ("自動結合の駅名パターンが複雑すぎるため無視します: ") + pattern);
}

void TAutoMerge::AutoMergeTables()
{
    batch_.Reset();
    ::mainwin::AutoMergeTables(main_.Tables, main_.MergeRules, main_.Settings().AddLineInfo,
                               [this](const std::string& pattern) { TellBadPattern(pattern); });
}

void TAutoMerge::AutoMergeNewTables()
{
    batch_.Run(main_.Tables, main_.MergeRules, main_.Settings().AddLineInfo,
               [this](const std::string& pattern) { TellBadPattern(pattern); });
}

void TAutoMerge::N_MergeClick()
{
    AutoMergeTables();
    main_.Conversion().RebuildTableTabs();
}

void TAutoMerge::N_ReMergeClick()
{
    // Whatever the rebuild throws, the tabs show what the model holds.
    try {
        main_.Tables.Rebuild();
        AutoMergeTables();
    } catch (...) {
        main_.Conversion().RebuildTableTabs();
        throw;
    }
    main_.Conversion().RebuildTableTabs();
}

void TAutoMerge::MergeActionChanged(bool on)
{
    if (on) N_MergeClick();
}

bool TAutoMerge::Execute(TCmd id)
{
    switch (id) {
    case TCmd::N_Merge: N_MergeClick(); return true;
    case TCmd::N_ReMerge: N_ReMergeClick(); return true;
    default: return false;
    }
}

} // namespace mainwin
