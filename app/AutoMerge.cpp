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

// Only the first hyphen is turned into a comma, so the comma parser does the splitting: "North"
// gives just a target, "Exp-North" gives condition "Exp" and target "North". Any count of parts
// other than one or two leaves Valid false.
TMergeField SplitMergeField(std::string_view field)
{
    std::string line(field);
    // Steps by whole characters, so only a character's first byte is compared with the hyphen.
    // Stopping at the first one leaves later hyphens in the target: "A-B-C" becomes "A,B-C", with
    // target "B-C".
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

// The field is the text searched and the direction is the part looked for, not the other way
// round. The direction "North" is therefore found in the whole field "Exp-North", and an empty
// direction is found in no field.
bool RuleFieldContains(const TStringList& fields, std::string_view direction)
{
    for (const std::string& f : fields.Items())
        if (Occurs(f, direction)) return true;
    return false;
}

// For each table i the rules are tried in their order, and a rule that fits lets i take in tables
// behind it, field by field. Count() is read again in the loops because each merge shrinks the
// set.
void AutoMergeTables(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
                     const std::function<void(const std::string& pattern)>& badPattern)
{
    // The scan for partners looks only behind table i, so this order decides which table of a
    // station takes in the others.
    tables.Sort();
    tables.AddLineOnMerge = addLineInfo[0];
    tables.AddLineToKinds = addLineInfo[1];
    for (int i = 0; i < tables.Count(); ++i) {
        // Copies taken before the rules run: each rule is tested against the station and direction
        // that table i had at the start, whatever its merges do to it.
        const std::string station = ItemText(tables, i, TItemText::Station);
        const std::string direction = ItemText(tables, i, TItemText::PlainDirection);
        const int ruleCount = rules.Count();
        for (int r = 0; r < ruleCount; ++r) {
            TStringCSV fields;
            // The added commas give a line that is blank or holds only a pattern a first field to
            // read and delete. The empty fields they leave behind match no direction and merge
            // nothing.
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
                    // The pattern only chose table i; a partner must have exactly the same station
                    // name. With the field "Exp-North" and i's plain direction "North", a later
                    // table with line "Exp 1" and direction "North (via X)" is merged, while one
                    // with line "Local" stays.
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

using TRule = TAutoMergeBatch::TRule;

// Takes the lines apart as AutoMergeTables does, but once for each rule set instead of once for
// each table. The whole fields are kept for the direction test, beside the split ones for the
// merging.
std::vector<TRule> ParseRules(const std::vector<std::string>& rules)
{
    std::vector<TRule> out;
    out.reserve(rules.size());
    for (const std::string& rule : rules) {
        TStringCSV fields;
        fields.SetCommaText(rule + ",,");
        TRule parsed;
        parsed.pattern = fields.Get(0);
        fields.Delete(0);
        parsed.fields = fields.Items();
        // The valid fields keep their order, because an earlier field takes its tables before a
        // later one is tried.
        for (const std::string& field : parsed.fields)
            if (TMergeField m = SplitMergeField(field); m.Valid) parsed.merges.push_back(std::move(m));
        out.push_back(std::move(parsed));
    }
    return out;
}

// The test of RuleFieldContains over a parsed rule's fields. The two must stay alike, or a batch
// would merge other tables than a whole pass does.
bool AnyFieldContains(const std::vector<std::string>& fields, std::string_view direction)
{
    for (const std::string& f : fields)
        if (Occurs(f, direction)) return true;
    return false;
}

// A pattern the matcher throws on counts as no match, so the remaining rules still run. badPattern
// may be an empty function and is tested before the call.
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

// Decides whether the state of the last call still describes the front of the set. A null tables_,
// left by Reset or by a call that threw, fails the first test.
bool TAutoMergeBatch::Carries(const TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo) const
{
    if (tables_ != &tables || addLineInfo != addLineInfo_ || rules.Items() != rules_) return false;
    const auto count = static_cast<uint64_t>(tables.Count());
    // Only added tables since: each one counts one revision.
    return count >= order_.size() && tables.Revision() - revision_ == count - order_.size();
}

// Stricter than Carries: not even an added table is allowed, since Sort has no step that makes
// entries for new ones.
bool TAutoMergeBatch::Current(const TTimeTable& tables) const
{
    return tables_ == &tables && tables.Revision() == revision_ && static_cast<size_t>(tables.Count()) == order_.size();
}

// Fills the gap with the last entry, so nothing else shifts: freeing number 1 of 5 puts entry 4
// into slot 1 and corrects its pooled number. The entries themselves stay where they are on the
// heap, so the pointers in order_ to the others remain good. The pointer passed in is dead
// afterwards.
void TAutoMergeBatch::Free(const TEntry* entry)
{
    const size_t at = entry->pooled;
    if (at + 1 != entries_.size()) {
        entries_[at] = std::move(entries_.back());
        entries_[at]->pooled = at;
    }
    entries_.pop_back();
}

// Numbers run from 0 without gaps and index stationNames_, listOf_ and stationCount_, so all three
// must grow together. A number stays with its station until Run starts afresh, even when the
// station's count falls to 0.
int TAutoMergeBatch::StationId(const std::string& station)
{
    const auto [at, added] = stationIds_.try_emplace(station, static_cast<int>(stationNames_.size()));
    if (added) {
        stationNames_.push_back(station);
        listOf_.push_back(-1);
        stationCount_.push_back(0);
    }
    return at->second;
}

// order[k] is the present place of the table that goes to place k, so {2, 0, 1} brings the third
// table to the front. The set and order_ must be rearranged alike; swapping with spare_ keeps both
// buffers for the next call.
void TAutoMergeBatch::Place(TTimeTable& tables, const std::vector<int>& order)
{
    tables.ReorderItems(order);
    spare_.clear();
    spare_.reserve(order_.size());
    for (int i : order) spare_.push_back(order_[static_cast<size_t>(i)]);
    order_.swap(spare_);
}

// Sorts only the tables whose key may have changed into the others, which are still in order. One
// added table is shifted into place; otherwise the two sorted groups are merged into a new order.
// firstNew is the first place holding a table added in this call.
int TAutoMergeBatch::SortIn(TTimeTable& tables, size_t firstNew)
{
    // The moved tables: the added ones, and any merged into last time.
    std::vector<int> kept, moved;
    const bool scan = movedBefore_;
    // With a scan the moved flags cover the added tables too, as their entries start with the flag
    // set, and the second loop has nothing left to add.
    const size_t scanTo = scan ? order_.size() : firstNew;
    if (scan) {
        for (size_t i = 0; i < scanTo; ++i) (order_[i].entry->moved ? moved : kept).push_back(static_cast<int>(i));
    }
    for (size_t i = scanTo; i < order_.size(); ++i) moved.push_back(static_cast<int>(i));
    movedBefore_ = false;
    if (moved.empty()) return -1;
    for (int m : moved) {
        TEntry& e = *order_[static_cast<size_t>(m)].entry;
        // Worked out again for tables merged into, since a merge can change the fields the key is
        // made of.
        e.sortKey = platform::LocaleSortKey(e.table->GetKey());
        // The matcher finds a part in parentheses only where the direction holds a "(".
        e.plainDirection = e.table->Direction.find('(') == std::string::npos
                               ? e.table->Direction
                               : TTimeTable::ItemText(*e.table, TItemText::PlainDirection);
        e.moved = false;
        // A view into the entry's own string, so it must be set again after each assignment to
        // sortKey. It outlives moves of the TPlace because the entry stays put on the heap.
        order_[static_cast<size_t>(m)].key = e.sortKey;
    }
    // The order of a stable sort by key, descending: equal keys keep their places' order.
    const auto before = [this](int a, int b) {
        const std::string_view ka = order_[static_cast<size_t>(a)].key, kb = order_[static_cast<size_t>(b)].key;
        return ka != kb ? ka > kb : a < b;
    };
    // std::sort is not stable, but the tie on the place leaves no two elements equal, so the
    // result is the stable one.
    std::sort(moved.begin(), moved.end(), before);
    // The kept tables are in that order already: each moved one goes in by a search.
    // Without a moved one before the added ones, the kept ones are places 0 to firstNew.
    const bool allKept = !scan;
    const auto keptAt = [&](size_t i) { return allKept ? static_cast<int>(i) : kept[i]; };
    const size_t keptCount = allKept ? firstNew : kept.size();
    const auto firstNotBefore = [&](size_t from, int m) { // the first kept place from 'from' not before m
        // Binary search over the kept tables by their number among themselves, not by place. A
        // result of keptCount means that m goes behind them all.
        size_t lo = from, hi = keptCount;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(keptAt(mid), m)) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    if (allKept && moved.size() == 1) {
        // One added table, the last: it moves to its place, the ones from there move up.
        const size_t from = order_.size() - 1;
        const size_t to = firstNotBefore(0, moved.front());
        if (to == from) return static_cast<int>(to);
        tables.MoveItem(static_cast<int>(from), static_cast<int>(to));
        // Copied first, because the shift overwrites the last slot. With 5 tables and a target of
        // 1, places 1 to 3 move to 2 to 4; copying backward keeps the overlapping ranges intact.
        const TPlace moving = order_[from];
        std::copy_backward(order_.begin() + static_cast<std::ptrdiff_t>(to),
                           order_.begin() + static_cast<std::ptrdiff_t>(from), order_.end());
        order_[to] = moving;
        return static_cast<int>(to);
    }
    std::vector<int> order;
    order.reserve(order_.size());
    size_t from = 0;
    bool same = true;
    const auto take = [&](int i) {
        same = same && i == static_cast<int>(order.size());
        order.push_back(i);
    };
    // The moved tables are sorted, so each search starts where the last one ended. Kept keys F, D,
    // B at places 0 to 2 and added keys E, A at 3 and 4 give the order 0, 3, 1, 2, 4.
    for (int m : moved) {
        const size_t lo = firstNotBefore(from, m);
        for (size_t k = from; k < lo; ++k) take(keptAt(k));
        take(m);
        from = lo;
    }
    for (size_t k = from; k < keptCount; ++k) take(keptAt(k));
    // An order equal to the present one leaves the set untouched.
    if (!same) Place(tables, order);
    return -1;
}

// The work goes in fixed steps: take in the added tables, sort, list the places to visit, merge
// without removing anything, then drop the folded tables from order_ and the set together. Places
// found after the sort hold until that last step.
void TAutoMergeBatch::Run(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
                          const std::function<void(const std::string& pattern)>& badPattern)
{
    // With order_ emptied, every table of the set counts as added below, which makes this call a
    // whole pass.
    if (!Carries(tables, rules, addLineInfo)) {
        order_.clear();
        entries_.clear();
        merging_.clear();
        stationIds_.clear();
        stationNames_.clear();
        listOf_.clear();
        stationCount_.clear();
        movedBefore_ = false;
        rules_ = rules.Items();
        parsed_ = ParseRules(rules_);
        addLineInfo_ = addLineInfo;
    }
    // If anything below throws, the null stays and the next Run starts afresh instead of trusting
    // half-changed state.
    tables_ = nullptr; // until this call is through
    tables.AddLineOnMerge = addLineInfo[0];
    tables.AddLineToKinds = addLineInfo[1];

    // The stations to visit: those that gained a table or merged last time, each with
    // its list of the visit's places (listOf_ points into lists, -1 again afterwards).
    const size_t firstNew = order_.size();
    std::vector<int> stations; // in the order first met
    const auto affect = [&](int s) {
        int& l = listOf_[static_cast<size_t>(s)];
        if (l >= 0) return;
        l = static_cast<int>(stations.size());
        stations.push_back(s);
    };
    for (int s : merging_) affect(s);
    for (int i = static_cast<int>(firstNew); i < tables.Count(); ++i) {
        const TDataItem& t = tables.GetItem(i);
        const int s = StationId(t.Station);
        // The entry starts as moved and without a key; SortIn fills in the key and plain
        // direction. The last value is the index the entry is about to get in entries_.
        entries_.push_back(std::make_unique<TEntry>(TEntry{&t, {}, {}, true, entries_.size()}));
        order_.push_back({entries_.back().get(), {}, s});
        ++stationCount_[static_cast<size_t>(s)];
        affect(s);
    }
    const bool mergedLastTime = !merging_.empty();
    merging_.clear();
    const int placed = SortIn(tables, firstNew);

    // The places of those stations' tables, in the set's order, and each station's list
    // of them by their number in that visit.
    const int count = static_cast<int>(order_.size());
    std::vector<int> visit;
    std::vector<std::vector<int>> lists(stations.size());
    std::vector<int> listAt, memberAt; // of each visit
    // With nothing merged last time, the added table's station is the only one in stations, so
    // lists[0] exists. The table has no partner, but it is still visited so that the patterns run
    // against it.
    if (placed >= 0 && !mergedLastTime && stationCount_[static_cast<size_t>(order_[static_cast<size_t>(placed)].station)] == 1) {
        // One added table, the only one of its station: the visit is that table.
        lists[0].push_back(0);
        listAt.push_back(0);
        memberAt.push_back(0);
        visit.push_back(placed);
    } else if (!stations.empty())
        for (int p = 0; p < count; ++p) {
            const int l = listOf_[static_cast<size_t>(order_[static_cast<size_t>(p)].station)];
            if (l < 0) continue;
            std::vector<int>& list = lists[static_cast<size_t>(l)];
            // Each list holds visit numbers, not places. For visits of stations A, B, A, A, the
            // list of A is {0, 2, 3}; visit 2 is member 1 there, so its partners start at member
            // 2, which is visit 3.
            listAt.push_back(l);
            memberAt.push_back(static_cast<int>(list.size()));
            list.push_back(static_cast<int>(visit.size()));
            visit.push_back(p);
        }
    for (int s : stations) listOf_[static_cast<size_t>(s)] = -1;

    std::vector<char> gone(visit.size(), 0);
    std::vector<int> folded, mergedInto;
    struct TSweep { // the folded tables leave the set, whatever happens
        TTimeTable& tables;
        std::vector<int>& folded;
        // Runs on an exception as well, when tables already folded into others would otherwise
        // remain in the set as duplicates. After a normal pass the list has been emptied and
        // nothing is removed here.
        ~TSweep()
        {
            std::sort(folded.begin(), folded.end());
            tables.RemoveItems(folded);
        }
    } sweep{tables, folded};

    int lastVisited = -1;
    for (size_t v = 0; v < visit.size(); ++v) {
        if (gone[v]) continue;
        const int p = visit[v];
        const TEntry& entry = *order_[static_cast<size_t>(p)].entry;
        const int stationId = order_[static_cast<size_t>(p)].station;
        // Taken in SortIn before any merge of this call, so it stays the same while the table
        // takes in others, like the copy in AutoMergeTables.
        const std::string& direction = entry.plainDirection;
        const std::vector<int>& list = lists[static_cast<size_t>(listAt[v])];
        const std::string& station = stationNames_[static_cast<size_t>(stationId)];
        for (const TRule& rule : parsed_) {
            lastVisited = p;
            if (!MatchStation(station, rule.pattern, badPattern) || !AnyFieldContains(rule.fields, direction)) continue;
            for (const TMergeField& m : rule.merges)
                for (size_t k = static_cast<size_t>(memberAt[v]) + 1; k < list.size(); ++k) {
                    const auto w = static_cast<size_t>(list[k]);
                    if (gone[w]) continue;
                    const int q = visit[w];
                    const TDataItem& other = *order_[static_cast<size_t>(q)].entry->table;
                    if ((m.Condition.empty() || Occurs(other.Line, m.Condition)) && Occurs(other.Direction, m.Target)) {
                        // Table q keeps its place until the end, so the places in visit, order_
                        // and folded stay right during the pass.
                        tables.MergeInPlace(p, q);
                        gone[w] = 1;
                        folded.push_back(q);
                        // The merges into one table follow each other directly, so comparing with
                        // the last element keeps p unique. A station can still enter merging_
                        // twice when another one merges in between; affect ignores the repeat next
                        // time.
                        if (mergedInto.empty() || mergedInto.back() != p) mergedInto.push_back(p);
                        if (merging_.empty() || merging_.back() != stationId) merging_.push_back(stationId);
                    }
                }
        }
    }
    std::sort(folded.begin(), folded.end());
    // A whole pass ends on the last table's last pattern: the matcher is left as it leaves it.
    int last = count - 1;
    while (last >= 0 && std::binary_search(folded.begin(), folded.end(), last)) --last;
    if (!parsed_.empty() && last >= 0 && last != lastVisited)
        MatchStation(stationNames_[static_cast<size_t>(order_[static_cast<size_t>(last)].station)], parsed_.back().pattern,
                     badPattern);

    // Must come before order_ is compacted, because mergedInto holds the places from before the
    // removal.
    for (int p : mergedInto) order_[static_cast<size_t>(p)].entry->moved = true;
    movedBefore_ = !mergedInto.empty();
    if (!folded.empty()) {
        // Both lists rise, so one walk is enough: with folded {1, 3} of 5 places, the tables at 0,
        // 2 and 4 move to 0, 1 and 2.
        size_t next = 0, kept = 0;
        for (size_t p = 0; p < order_.size(); ++p) {
            if (next < folded.size() && folded[next] == static_cast<int>(p)) {
                --stationCount_[static_cast<size_t>(order_[p].station)];
                Free(order_[p].entry);
                ++next;
                continue;
            }
            order_[kept++] = order_[p];
        }
        order_.resize(kept);
    }
    tables.RemoveItems(folded);
    // Emptied so that the TSweep destructor does not remove the same places again, where other
    // tables stand by now.
    folded.clear();
    tables_ = &tables;
    // Read after the call's own changes, so that the next Carries counts only what happened since.
    revision_ = tables.Revision();
}

void TAutoMergeBatch::Sort(TTimeTable& tables)
{
    if (!Current(tables)) {
        tables.Sort();
        return;
    }
    tables_ = nullptr; // until the order is through
    // Nothing was added, so firstNew is the end of order_ and only the tables flagged as merged
    // into are moved.
    SortIn(tables, order_.size());
    tables_ = &tables;
    revision_ = tables.Revision();
}

// ---- The commands

void TAutoMerge::TellBadPattern(const std::string& pattern)
{
    // insert reports whether the pattern is new, so each one is shown once in the lifetime of this
    // object, not once for each command or table.
    if (!toldPatterns_.insert(pattern).second) return;
    platform::UI().ShowMessage(SJ("自動結合の駅名パターンが複雑すぎるため無視します: ") + pattern);
}

void TAutoMerge::AutoMergeTables()
{
    // The set is about to be changed behind the batch's back, so its carried state is dropped.
    batch_.Reset();
    ::mainwin::AutoMergeTables(main_.Tables, main_.MergeRules, main_.Settings().AddLineInfo,
                               [this](const std::string& pattern) { TellBadPattern(pattern); });
}

void TAutoMerge::AutoMergeNewTables()
{
    batch_.Run(main_.Tables, main_.MergeRules, main_.Settings().AddLineInfo,
               [this](const std::string& pattern) { TellBadPattern(pattern); });
}

void TAutoMerge::SortTables() { batch_.Sort(main_.Tables); }

// Merging changes the number and the order of the tables, so the tabs, which are matched to tables
// by index, are built again.
void TAutoMerge::N_MergeClick()
{
    AutoMergeTables();
    main_.Conversion().RebuildTableTabs();
}

void TAutoMerge::N_ReMergeClick()
{
    // Whatever the rebuild throws, the tabs show what the model holds.
    try {
        // The rebuild comes first, so the rules run over the tables it makes and not over the ones
        // already merged.
        main_.Tables.Rebuild();
        AutoMergeTables();
    } catch (...) {
        main_.Conversion().RebuildTableTabs();
        throw;
    }
    main_.Conversion().RebuildTableTabs();
}

// Switching on merges the present tables at once; switching off leaves merged tables as they are.
void TAutoMerge::MergeActionChanged(bool on)
{
    if (on) N_MergeClick();
}

// The result tells whether the command belongs to this class, not whether it changed anything.
bool TAutoMerge::Execute(TCmd id)
{
    switch (id) {
    case TCmd::N_Merge: N_MergeClick(); return true;
    case TCmd::N_ReMerge: N_ReMergeClick(); return true;
    default: return false;
    }
}

} // namespace mainwin
