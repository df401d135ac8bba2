// The timetable set: adding, merging by key, sorting, look-ups and per-table texts.
#include "timetable/TimeTable.h"

#include "common/RegExpr.h"
#include "common/StrCsv.h"
#include "platform/Text.h"
#include "timetable/TableMerge.h"
#include "timetable/TimeConv.h"
#include "timetable/TimeText.h"
#include "timetable/ViewerText.h"

#include <algorithm>
#include <exception>

namespace {

// Texts that GetKey, GetFileName and GetDumpText put together with the table's own strings.
// keyClose already carries the comma after the bracket, so GetKey adds none there.
struct TableWords {
    std::string keyOpen = platform::SJ("【");
    std::string keyClose = platform::SJ("】,");
    std::string stationSuffix = platform::SJ("駅");
    std::string directionWord = platform::SJ("方面");
    std::string dumpCaption = platform::SJ("キャプション: ");
    std::string dumpSite = platform::SJ("サイト名: ");
    std::string dumpLine = platform::SJ("路線: ");
    std::string dumpStation = platform::SJ("駅: ");
    std::string dumpDirection = platform::SJ("行先: ");
    std::string dumpMap = "MAP: ";
    std::string dumpTitle = platform::SJ("タイトル: ");
    std::string dumpMemo = platform::SJ("メモ: ");
};

// Built on the first call and kept, so the conversions run once and not for each key; GetKey runs
// for every look-up, sort and filing.
const TableWords& Words()
{
    static const TableWords words;
    return words;
}

constexpr const char* kParenPattern = "\\(*\\)";
constexpr const char* kTableExt = ".TBL";
constexpr const char* kTextExt = ".TXT";
constexpr size_t kMaxFileNameBytes = 255; // a name on Linux file systems, in UTF-8 bytes

// Site flag bits copied on every added source.
constexpr std::array<int32_t, 3> kSiteFlagBits{0x01, 0x02, 0x10};

// Station name of a station-list line: field 0 before its first ":"; empty for an empty line.
std::string StationListName(const std::string& line)
{
    // "A:1,B" gives field 0 "A:1" and so the name "A"; a field without a colon is the name as a
    // whole.
    TStringCSV fields;
    fields.SetCommaText(line);
    const std::string& first = fields.GetField(0);
    size_t colon = timetext::Find(first, ":");
    return colon == timetext::npos ? first : first.substr(0, colon);
}

// A file name part without separators, drive colons, control bytes and "..". A lead byte
// without a trail byte is dropped, so "/" behind it can never become a separator.
std::string SafeNamePart(std::string_view s)
{
    // Dots are treated after the bytes, in a loop, because one pass can leave a new pair: "...."
    // becomes ".." and the second pass makes it ".".
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // A two-byte character is copied whole before the byte tests below. In Shift-JIS a trail
        // byte can equal the backslash (0x95 0x5C is one character), and testing it alone would
        // tear the character apart.
        if (platform::IsMbLead(b)) {
            bool whole = platform::MbCharLen(s, i) == 2;
            if (whole) out.append(s.substr(i, 2));
            i += whole ? 2 : 1;
            continue;
        }
        bool drop = b < 0x20 || b == 0x7F || b == '\\' || b == '/' || b == ':';
        if (!drop) out += static_cast<char>(b);
        ++i;
    }
    while (timetext::Contains(out, "..")) out = timetext::ReplaceAll(out, "..", ".");
    return out;
}

// The longest run of whole characters from the front whose UTF-8 form fits in limit bytes.
std::string CutToUtf8Size(const std::string& s, size_t limit)
{
    // The size is summed in UTF-8 while the cut is made in the Shift-JIS text. With a limit of
    // 251, a name of kanji at three UTF-8 bytes each keeps 83 of them (249 bytes), since the 84th
    // would bring the sum to 252.
    size_t total = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n = timetext::CharLen(s, i);
        total += platform::SjisToUtf8(std::string_view(s).substr(i, n)).size();
        if (total > limit) return s.substr(0, i);
        i += n;
    }
    return s;
}

} // namespace

// A list without an owner reads every option as off.
bool ReadTableOption(const TTimeTable* owner, int index) { return owner && owner->GetOption(index); }

// ---- TDataItem

TDataItem::TDataItem(TTimeTable* owner) : Marks(owner), Times(owner), Arrivals(owner), owner_(owner) {}

// Empties the table for reuse; the owner stays, so the lists go on reading the same options.
void TDataItem::Clear()
{
    for (std::string* s : {&Memo, &Caption, &SiteName, &Line, &Station, &Direction, &MapUrl, &Title}) s->clear();
    Marks.ClearItems();
    Times.ClearItems();
    Times.CurrentMask = 0; // the next text's rows never take this one's day text
    Times.Title.clear();
    Arrivals.Clear();
}

// Copies the contents but not owner_: the copy goes on belonging to the set it was created for.
void TDataItem::Assign(const TDataItem& other)
{
    if (&other == this) return;
    Memo = other.Memo;
    Caption = other.Caption;
    SiteName = other.SiteName;
    Line = other.Line;
    Station = other.Station;
    Direction = other.Direction;
    MapUrl = other.MapUrl;
    Title = other.Title;
    Marks.Assign(other.Marks);
    Times.Assign(other.Times);
    Arrivals.Assign(other.Arrivals);
}

// Joins the lists and leaves all texts alone. AddTable calls this for tables of equal key, so
// site, line, station and direction agree anyway; caption, title, memo and map address stay those
// of the table that came first.
void TDataItem::MergeFrom(const TDataItem& other)
{
    if (&other == this) return;
    Arrivals.MergeFrom(other.Arrivals);
    Marks.MergeFrom(other.Marks);
    Times.MergeFrom(other.Times);
}

// Identity of a table in the set: two tables with the same key are merged when added. Site "A",
// line "B", station "C" and direction "D" give "【A】,B,C駅,D". Changing one of these four texts
// changes the key, so the table must then be filed again.
std::string TDataItem::GetKey() const
{
    const TableWords& w = Words();
    return w.keyOpen + SiteName + w.keyClose + Line + "," + Station + w.stationSuffix + "," + Direction;
}

std::string TDataItem::GetDumpText() const
{
    const TableWords& w = Words();
    std::string out = w.dumpCaption + Caption + "\r\n" + w.dumpSite + SiteName + "\r\n" + w.dumpLine + Line + "\r\n" +
                      w.dumpStation + Station + "\r\n" + w.dumpDirection + Direction + "\r\n" + w.dumpMap + MapUrl +
                      "\r\n" + w.dumpTitle + Title + "\r\n" + w.dumpMemo + Memo + "\r\n";
    return out + Marks.GetDumpText() + Arrivals.GetDumpText() + Times.GetDumpText();
}

// ---- TTimeTable

TTimeTable::TTimeTable()
    : scratch_(std::make_unique<TDataItem>(this)), spare_(std::make_unique<TDataItem>(this)),
      empty_(std::make_unique<TDataItem>(this))
{
}

TTimeTable::~TTimeTable() = default;

// Options and site data stay. The source hashes are not emptied here; FindSource sees that their
// count no longer matches Sources and rebuilds them.
void TTimeTable::Clear()
{
    FreeItems();
    scratch_->Clear();
    Sources.Clear();
}

// Both maps hold plain pointers to the tables, so they have to be emptied together with the list
// that owns them. Sources are kept, which is what lets Rebuild read everything again.
void TTimeTable::FreeItems()
{
    ++revision_;
    items_.clear();
    tablesByKey_.clear();
    indexedKey_.clear();
}

void TTimeTable::DeleteItem(int index)
{
    if (index < 0 || index >= Count()) return;
    ++revision_;
    // Must come before the erase: the address is the look-up key, and a later table could be
    // allocated at the same one.
    UnindexTable(*items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
}

// Files the table under its present key and remembers that key by address, so that UnindexTable
// finds the entry even after the texts have changed. A table filed already must be taken out
// first, or its pointer would stand in the map twice.
void TTimeTable::IndexTable(TDataItem& table)
{
    std::string key = table.GetKey();
    tablesByKey_[key].push_back(&table);
    indexedKey_[&table] = std::move(key);
}

// Goes by the key remembered at filing, not by GetKey, which may give something else by now. Does
// nothing for a table that is not filed, such as one MergeInPlace has already taken out.
void TTimeTable::UnindexTable(const TDataItem& table)
{
    auto filed = indexedKey_.find(&table);
    if (filed == indexedKey_.end()) return;
    auto tables = tablesByKey_.find(filed->second);
    if (tables != tablesByKey_.end()) {
        std::erase(tables->second, &table);
        if (tables->second.empty()) tablesByKey_.erase(tables);
    }
    indexedKey_.erase(filed);
}

void TTimeTable::ReindexTables()
{
    tablesByKey_.clear();
    indexedKey_.clear();
    for (auto& table : items_) IndexTable(*table);
}

// Finds the table through the map, but checks that all tables filed under the key still have it.
// If one does not, everything is refiled and the look-up repeated; two attempts are enough,
// because after ReindexTables each filed key equals its table's GetKey.
TDataItem* TTimeTable::FindTable(const std::string& key)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto found = tablesByKey_.find(key);
        if (found == tablesByKey_.end()) return nullptr;
        const std::vector<TDataItem*>& tables = found->second;
        const bool current =
            std::all_of(tables.begin(), tables.end(), [&](const TDataItem* t) { return t->GetKey() == key; });
        if (!current) { // a key text was changed from outside: file every table afresh
            ReindexTables();
            continue;
        }
        if (tables.size() == 1) return tables.front();
        // The pointers stand in filing order, which Sort, ReorderItems and MoveItem do not follow,
        // so the list itself has to be walked.
        for (auto& table : items_) // tables merged into one key: the first in list order
            if (std::find(tables.begin(), tables.end(), table.get()) != tables.end()) return table.get();
    }
    return nullptr;
}

// For an index out of range the caller gets a shared spare table, emptied on each such call.
// Whatever is written to it is lost at the next one, and it is not part of the list.
TDataItem& TTimeTable::GetItem(int index)
{
    if (index >= 0 && index < Count()) return *items_[static_cast<size_t>(index)];
    spare_->Clear();
    return *spare_;
}

const TDataItem& TTimeTable::ItemAt(int index) const
{
    if (index >= 0 && index < Count()) return *items_[static_cast<size_t>(index)];
    return *empty_;
}

// Fields are the site name, the flags, a value, and then from field 3 on one for each entry of
// Texts. SiteFlags stay as they are until TakeSiteFlags runs for the next source.
void TTimeTable::SetSiteInfo(std::string_view text)
{
    TStringCSV fields;
    fields.SetCommaText(text);
    SiteInfo.SiteName = fields.GetField(0);
    SiteInfo.Flags = fields.GetInt(1);
    SiteInfo.Value = fields.GetInt(2);
    for (size_t i = 0; i < SiteInfo.Texts.size(); ++i) SiteInfo.Texts[i] = fields.GetField(3 + static_cast<int>(i));
}

// Overwrites the flags instead of adding to them: Flags 0x12 gives false, true, true. GetOption
// reads them for the whole set, so the source added last decides for the earlier tables too.
void TTimeTable::TakeSiteFlags()
{
    for (size_t i = 0; i < kSiteFlagBits.size(); ++i) SiteFlags[i] = (SiteInfo.Flags & kSiteFlagBits[i]) != 0;
}

void TTimeTable::AddItem(TDataItem& item) { AddTable(item, false); }

void TTimeTable::AddReadItem(TDataItem& item, bool sorted) { AddTable(item, true, sorted); }

// Merges the item into the table of the same key or appends a new table. With takeRows the
// departures of a new table are moved out of item, so the caller must not count on finding them
// there afterwards; when merging they are copied.
void TTimeTable::AddTable(TDataItem& item, bool takeRows, bool sorted)
{
    // Counted before the look-up, so a table merged into an existing one counts as read too.
    ++tablesRead_;
    if (UseStationList) {
        TStringList names;
        for (const std::string& line : StationList.Items()) names.Add(StationListName(line));
        // Narrows the stations of the caller's item itself, before any merge, so that stations
        // outside the list never reach the set from here.
        item.Arrivals.KeepStations(names);
    }
    if (TDataItem* same = FindTable(item.GetKey())) {
        same->MergeFrom(item);
        return;
    }
    auto table = std::make_unique<TDataItem>(this);
    if (takeRows) {
        // The departures are parked in a temporary list while Assign copies the rest, then moved
        // into the new table. Assign thus finds no departures to copy, which matters for big
        // tables.
        TTimeItem rows(this);
        rows.TakeRows(item.Times);
        table->Assign(item);
        table->Times.TakeRows(rows);
        if (!sorted) table->Times.SortRows(); // as the copy's merge sorts
    } else {
        table->Assign(item);
    }
    table->Marks.SortMarks(false);
    // The index can hold the address before the table is in the list: the table lives on the heap,
    // and moving its unique_ptr, now or when the list grows, does not move it.
    IndexTable(*table);
    items_.push_back(std::move(table));
    ++revision_;
}

// Descending by locale sort key; tables with equal keys keep their order. The sort key is made
// once per table and not in each comparison. The index needs no update, as neither addresses nor
// keys change.
void TTimeTable::Sort()
{
    ++revision_;
    std::vector<std::pair<std::string, std::unique_ptr<TDataItem>>> keyed;
    keyed.reserve(items_.size());
    // GetKey is read before the pointer is emptied: std::move only casts, and the move itself
    // happens when the pair is built from the finished arguments.
    for (auto& t : items_) keyed.emplace_back(platform::LocaleSortKey(t->GetKey()), std::move(t));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    items_.clear();
    for (auto& k : keyed) items_.push_back(std::move(k.second));
}

// Gives the position in the full list, blank lines counted, or -1. Blank lines are skipped because
// their name is empty and would match an empty name.
int TTimeTable::FindStationList(std::string_view name) const
{
    for (int i = 0; i < StationList.Count(); ++i) {
        const std::string& line = StationList.Get(i);
        if (timetext::Trim(line).empty()) continue;
        if (StationListName(line) == name) return i;
    }
    return -1;
}

// An index out of range reads the empty table, so Heading gives "[]" and the plain fields give "".
// A kind outside the enumeration gives "".
std::string TTimeTable::GetItemText(int index, int kind) { return ItemText(ItemAt(index), static_cast<TItemText>(kind)); }

std::string TTimeTable::ItemText(const TDataItem& t, TItemText kind)
{
    switch (kind) {
    case TItemText::Heading: return "[" + t.Station + "]" + t.Direction;
    case TItemText::Station: return t.Station;
    case TItemText::Direction: return t.Direction;
    case TItemText::Line: return t.Line;
    case TItemText::SiteName: return t.SiteName;
    case TItemText::Caption: return t.Caption;
    case TItemText::Title: return t.Title;
    case TItemText::PlainDirection: {
        TRegMatcher matcher; // its own, so a script's captures stay as they were
        std::string part = matcher.Extract(t.Direction, kParenPattern);
        // The extracted part is removed wherever it occurs in the direction; when nothing was
        // extracted the direction is returned whole.
        return part.empty() ? t.Direction : timetext::RemoveAllText(t.Direction, part);
    }
    }
    return {};
}

std::string TTimeTable::GetItemCaption(int index, bool full)
{
    const TDataItem& t = ItemAt(index);
    return full ? t.Station + " " + t.Direction + " " + t.Line : t.Caption;
}

// The order of steps matters: unsafe bytes go first, then the name is cut to 255 - 4 = 251 UTF-8
// bytes to leave room for the extension, and trailing dots go last because the cut may expose one.
// Both extensions are four bytes long, so one limit serves both. An index out of range gives
// "-.TBL" or "-.TXT".
std::string TTimeTable::GetFileName(int index)
{
    const TDataItem& t = ItemAt(index);
    std::string base = SafeNamePart(t.Station + "-" + timetext::RemoveAllText(t.Direction, Words().directionWord));
    base = CutToUtf8Size(base, kMaxFileNameBytes - std::string_view(kTableExt).size());
    while (base.ends_with('.')) base.pop_back(); // no ".." before the extension
    return base + (UseAbbreviations ? kTextExt : kTableExt);
}

// A number that is no known option reads as off. SiteFlags[2] is the flag taken from bit 0x10.
bool TTimeTable::GetOption(int index) const
{
    switch (static_cast<TListOption>(index)) {
    case TListOption::SiteFlagDigits: return SiteFlags[2];
    case TListOption::NoAbbrInLegend: return NoAbbrInLegend;
    case TListOption::AddLocalMark: return AddLocalMark;
    case TListOption::UseAbbreviations: return UseAbbreviations;
    case TListOption::AddTransferNotes: return AddTransferNotes;
    case TListOption::OmitNoMark: return OmitNoMark;
    case TListOption::ReverseMarkOrder: return ReverseMarkOrder;
    case TListOption::RebuildAbbreviations: return RebuildAbbreviations;
    }
    return false;
}

// ---- Intermediate texts, viewer text, merging and edits

std::string TDataItem::WriteBody()
{
    // The free WriteBody gets the departures and marks but not this table, so the title has to
    // travel with Times.
    Times.Title = Title;
    return ::WriteBody(Times, Marks);
}

// Returns how many tables the text held, including those merged into existing ones. The site flags
// are taken before parsing so that options read meanwhile are those of this source. The source is
// stored before it is parsed, so it stays in Sources, and Rebuild tries it again, even when
// parsing throws.
int TTimeTable::AddSource(std::string_view text)
{
    const int before = tablesRead_;
    std::string source = SiteHeadedText(SiteInfo.SiteName, text);
    TakeSiteFlags();
    // A text known already is not stored twice but is still parsed; its tables then merge into
    // those of equal key.
    if (FindSource(source) < 0) {
        const size_t hash = std::hash<std::string>{}(source);
        sourcesByHash_.emplace(hash, Sources.Add(source));
        sourceHashes_.push_back(hash);
    }
    ParseText(source);
    return tablesRead_ - before;
}

int TTimeTable::FindSource(const std::string& text)
{
    const auto& sources = Sources.Items();
    const auto hashOf = [](const std::string& t) { return std::hash<std::string>{}(t); };
    // Sources can change without passing through AddSource, as in Clear. A different count or a
    // different last text shows this, and the hashes are then made afresh from the list.
    if (sourceHashes_.size() != sources.size() ||
        (!sources.empty() && sourceHashes_.back() != hashOf(sources.back()))) {
        sourceHashes_.clear();
        sourcesByHash_.clear();
        for (size_t i = 0; i < sources.size(); ++i) {
            sourceHashes_.push_back(hashOf(sources[i]));
            sourcesByHash_.emplace(sourceHashes_.back(), static_cast<int>(i));
        }
    }
    int first = -1;
    // The hash narrows the search and the comparison of the texts decides. Entries of equal hash
    // come in no order to rely on, so the lowest position is picked explicitly.
    const auto [from, to] = sourcesByHash_.equal_range(hashOf(text));
    for (auto it = from; it != to; ++it)
        if ((first < 0 || it->second < first) && sources[static_cast<size_t>(it->second)] == text) first = it->second;
    return first;
}

void TTimeTable::ParseText(std::string_view text)
{
    // Reset first, so that nothing of the previous text's result remains.
    lastRead_ = {};
    ReadTimetableText(*this, text, lastRead_);
}

// Reads all stored sources again into an empty set, so merges, deletions and edits made since are
// lost. If the second of three sources throws, the third is still read and the set sorted before
// the exception goes on to the caller. An exception not derived from std::exception leaves at
// once, before the sort.
void TTimeTable::Rebuild()
{
    FreeItems();
    std::exception_ptr failure; // the first one; the later sources are read all the same
    for (const std::string& source : Sources.Items()) {
        try {
            ParseText(source);
        } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
        }
    }
    Sort();
    if (failure) std::rethrow_exception(failure);
}

std::string TTimeTable::BuildOutput(TDataItem& item) { return ::BuildOutput(item); }

std::string TTimeTable::GetOutputText(int index)
{
    // GetItem and not ItemAt, because BuildOutput takes a table it may change; a bad index then
    // works on the spare one. The body is built first, as the header is made from it.
    TDataItem& item = GetItem(index);
    std::string body = BuildOutput(item);
    return OutputHeader(item, body) + body;
}

std::string TTimeTable::GetBodyText(int index) { return BuildOutput(GetItem(index)); }

std::string TTimeTable::GetLegendText(int index) { return ItemAt(index).Marks.GetMeaningsText(); }

std::string TTimeTable::GetArriveStations(int index) { return ItemAt(index).Arrivals.GetStationNamesText(); }

// Merges table b into table a and deletes b. When b stands before a, the merged table moves up by
// one: Merge(3, 1) leaves it at position 2. The reference into stays valid throughout, since
// erasing moves the pointers and not the tables.
void TTimeTable::Merge(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= Count() || b >= Count()) return;
    TDataItem& into = *items_[static_cast<size_t>(a)];
    MergeTables(ReplaceList, AddLineOnMerge, AddLineToKinds, into, *items_[static_cast<size_t>(b)]);
    DeleteItem(b);
    UnindexTable(into); // its line and direction are new
    IndexTable(into);
}

// Like Merge, but b keeps its place in the list, so the positions a caller holds stay right over a
// series of merges. It is taken out of the index, and RemoveItems can later drop all such tables
// in one pass.
void TTimeTable::MergeInPlace(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= Count() || b >= Count()) return;
    TDataItem& into = *items_[static_cast<size_t>(a)];
    TDataItem& from = *items_[static_cast<size_t>(b)];
    MergeTables(ReplaceList, AddLineOnMerge, AddLineToKinds, into, from);
    ++revision_;
    UnindexTable(from);
    UnindexTable(into);
    IndexTable(into);
}

// Positions must be ascending, without repeats and in range. The list is walked once and waits for
// positions[next]; one that was already passed holds up all after it, so {3, 1} removes just table
// 3.
void TTimeTable::RemoveItems(const std::vector<int>& positions)
{
    if (positions.empty()) return;
    ++revision_;
    size_t next = 0, kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (next < positions.size() && positions[next] == static_cast<int>(i)) {
            UnindexTable(*items_[i]);
            items_[i].reset();
            ++next;
            continue;
        }
        // Closes the gaps in order: removing {1, 3} from five tables moves 2 to place 1 and 4 to
        // place 2. The resize then cuts off the emptied slots at the end.
        if (kept != i) items_[kept] = std::move(items_[i]);
        ++kept;
    }
    items_.resize(kept);
}

// order[i] is the present position of the table that goes to place i: {2, 0, 1} turns A, B, C into
// C, A, B. Equal size, range and no repeats together prove that each table is named once;
// otherwise nothing is changed, since a repeat would move an emptied pointer and lose another
// table.
void TTimeTable::ReorderItems(const std::vector<int>& order)
{
    if (order.size() != items_.size()) return;
    std::vector<char> taken(items_.size(), 0);
    for (int from : order) {
        if (from < 0 || from >= Count() || taken[static_cast<size_t>(from)]) return;
        taken[static_cast<size_t>(from)] = 1;
    }
    ++revision_;
    std::vector<std::unique_ptr<TDataItem>> moved;
    moved.reserve(items_.size());
    for (int from : order) moved.push_back(std::move(items_[static_cast<size_t>(from)]));
    items_ = std::move(moved);
}

// The table ends at position to and those between shift by one. In A B C D E, 3 to 1 gives A D B C
// E and 1 to 3 gives A C D B E.
void TTimeTable::MoveItem(int from, int to)
{
    if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to) return;
    ++revision_;
    const auto f = items_.begin() + from, t = items_.begin() + to;
    std::unique_ptr<TDataItem> moving = std::move(*f);
    // Shifting right must run from the back, because source and target overlap and a forward move
    // would overwrite pointers not yet moved.
    if (from > to) std::move_backward(t, f, f + 1);
    else std::move(f + 1, t + 1, f);
    *t = std::move(moving);
}

std::string TTimeTable::ReplaceLine(std::string_view line) const { return ::ReplaceLine(ReplaceList, line); }

void TTimeTable::DeleteMarkAndTimes(int index, int markIndex)
{
    if (index < 0 || index >= Count()) return;
    TDataItem& t = *items_[static_cast<size_t>(index)];
    if (!t.Marks.InRange(markIndex)) return;
    // The departures go first: the mark's text is read from its record, and after DeleteRecord the
    // index would mean another mark.
    t.Times.DeleteRowsWithMark(t.Marks.BracketedMark(markIndex));
    t.Marks.DeleteRecord(markIndex);
}

// Removes the legend entry alone; departures that use the mark stay, unlike in DeleteMarkAndTimes.
void TTimeTable::DeleteMark(int index, int markIndex)
{
    if (index >= 0 && index < Count()) items_[static_cast<size_t>(index)]->Marks.DeleteRecord(markIndex);
}

void TTimeTable::DropUnusedMarks(int index)
{
    if (index < 0 || index >= Count()) return;
    TDataItem& t = *items_[static_cast<size_t>(index)];
    t.Marks.DropUnused(t.Times);
}

void TTimeTable::DeleteArrival(int index, int stationIndex)
{
    if (index >= 0 && index < Count()) items_[static_cast<size_t>(index)]->Arrivals.DeleteStation(stationIndex);
}

// Returns the place the station really went to, or -1 when there is no such table or it has no
// stations. With five stations a target of 9 becomes 4.
int TTimeTable::MoveArrival(int index, int from, int to)
{
    if (index < 0 || index >= Count()) return -1;
    TArriveList& arrivals = items_[static_cast<size_t>(index)]->Arrivals;
    // Needed before the clamps: with no stations the upper bound would be -1, below the lower one,
    // which std::clamp does not allow.
    if (arrivals.Empty()) return -1;
    from = std::clamp(from, 0, arrivals.Count() - 1);
    to = std::clamp(to, 0, arrivals.Count() - 1);
    arrivals.MoveStation(from, to);
    return to;
}
