// Departures of one timetable: day masks, time rows, mark resolution, merging, data view.
#include "timetable/TimeItem.h"

#include "common/StringList.h"
#include "platform/Text.h"
#include "timetable/MarkItem.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

struct DayName {
    TDayMask bit;
    const char* name;
    const char* tag;
};

// Bits from 0x80 down; the order of names and tags in texts.
constexpr std::array<DayName, 8> kDayNames{{
    {0x80, "月曜", "[MON]"},
    {0x40, "火曜", "[TUE]"},
    {0x20, "水曜", "[WED]"},
    {0x10, "木曜", "[THU]"},
    {0x08, "金曜", "[FRI]"},
    {0x04, "土曜", "[SAT]"},
    {0x02, "日曜", "[SUN]"},
    {0x01, "祝日", "[HOL]"},
}};

struct DayPhrase {
    const char* phrase;
    TDayMask mask;
};

// The first phrase with a mask names it.
constexpr std::array<DayPhrase, 12> kDayPhrases{{
    {"毎日", 0xFF},
    {"平日", 0xF8},
    {"月～金", 0xF8},
    {"土休日", 0x07},
    {"休日", 0x03},
    {"日・祝日", 0x03},
    {"日祝日", 0x03},
    {"日祝", 0x03},
    {"日祭日", 0x03},
    {"祝日", 0x01},
    {"祭日", 0x01},
    {"祝祭日", 0x01},
}};

const std::vector<std::string>& SjisDayNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const DayName& d : kDayNames) v.push_back(platform::SJ(d.name));
        return v;
    }();
    return names;
}

const std::vector<std::string>& SjisDayPhrases()
{
    static const std::vector<std::string> phrases = [] {
        std::vector<std::string> v;
        for (const DayPhrase& d : kDayPhrases) v.push_back(platform::SJ(d.phrase));
        return v;
    }();
    return phrases;
}

struct MarkWords {
    std::string noDest = platform::SJ("{無}");
    std::string noDestMark = platform::SJ("{無印}");
    std::string noTypeMark = platform::SJ("<無印>");
    std::string localType = platform::SJ("<普通>");
    std::string unknownDest = platform::SJ("{不明}"); // the legend's mark for prefixes it lacks
    std::string unknownToken = platform::SJ("★[");
    std::string star = platform::SJ("★");
};

const MarkWords& Words()
{
    static const MarkWords words;
    return words;
}

constexpr bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
constexpr int kNumberCap = 100000; // larger numbers read as this; no overflow

// Leading decimal digits, capped; nothing when the text does not begin with a digit.
std::optional<int> ReadNumber(std::string_view s)
{
    if (s.empty() || !IsDigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (!IsDigit(static_cast<unsigned char>(c))) break;
        v = std::min(v * 10 + (c - '0'), kNumberCap);
    }
    return v;
}

// Start of the trailing run of ASCII digits (the size when the text ends in no digit).
size_t TrailingDigitsStart(std::string_view s)
{
    size_t start = 0;
    bool inRun = false;
    for (size_t i = 0; i < s.size();) {
        size_t n = timetext::CharLen(s, i);
        bool digit = n == 1 && IsDigit(static_cast<unsigned char>(s[i]));
        if (digit && !inRun) start = i;
        inRun = digit;
        i += n;
    }
    return inRun ? start : s.size();
}

bool HasTypeToken(std::string_view types)
{
    for (size_t p = timetext::Find(types, "<"); p != timetext::npos; p = timetext::Find(types, "<", p + 1)) {
        size_t e = timetext::Find(types, ">", p + 1);
        if (e == timetext::npos) return false;
        if (e > p + 1) return true;
    }
    return false;
}

// Index keys: the time word's two bytes, then the text; a train's key holds the length
// of its types, so that no two pairs of types and destinations give one key.
std::string RowKey(TTimeWord time, std::string_view text)
{
    std::string key;
    key.reserve(text.size() + 2);
    key += static_cast<char>(time >> 8);
    key += static_cast<char>(time & 0xFF);
    key.append(text);
    return key;
}

std::string TrainKey(const TTimeRec& rec)
{
    std::string key = RowKey(rec.Time, std::to_string(rec.Types.size()));
    key += ':';
    key += rec.Types;
    key += rec.Dests;
    return key;
}

// Whether the types hold the tag; "★[..]", a prefix the legend lacks, is no tag.
bool HasLineTag(std::string_view types, std::string_view tag)
{
    const std::string& star = Words().star;
    for (size_t p = timetext::Find(types, tag); p != timetext::npos; p = timetext::Find(types, tag, p + 1))
        if (p < star.size() || types.substr(p - star.size(), star.size()) != star) return true;
    return false;
}

char CloserOf(char open)
{
    switch (open) {
    case '<': return '>';
    case '{': return '}';
    case '[': return ']';
    default: return 0;
    }
}

} // namespace

TDayMask DayMaskFromText(std::string_view text)
{
    TDayMask mask = 0;
    const auto& names = SjisDayNames();
    for (size_t i = 0; i < kDayNames.size(); ++i)
        if (timetext::Contains(text, names[i])) mask |= kDayNames[i].bit;
    const auto& phrases = SjisDayPhrases();
    for (size_t i = 0; i < kDayPhrases.size(); ++i)
        if (timetext::Contains(text, phrases[i])) mask |= kDayPhrases[i].mask;
    return mask;
}

std::string DayMaskToPhrase(TDayMask mask)
{
    for (size_t i = 0; i < kDayPhrases.size(); ++i)
        if (kDayPhrases[i].mask == mask) return SjisDayPhrases()[i];
    std::string out;
    for (size_t i = 0; i < kDayNames.size(); ++i)
        if (mask & kDayNames[i].bit) out += SjisDayNames()[i];
    return out;
}

std::string DayMaskToTags(TDayMask mask)
{
    std::string out;
    for (const DayName& d : kDayNames)
        if (mask & d.bit) out += d.tag;
    return out;
}

std::string ExtractToken(std::string_view text, std::string_view open, std::string_view close)
{
    size_t p = timetext::Find(text, open);
    if (p == timetext::npos) return {};
    size_t e = timetext::Find(text, close, p + open.size());
    if (e == timetext::npos) return {};
    return timetext::Trim(text.substr(p, e + close.size() - p));
}

std::string ReplaceMarkToken(std::string_view text, std::string_view oldText, std::string_view newText)
{
    if (oldText.empty()) return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = timetext::CharLen(text, i);
        if (n == 1 && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') n = 2;
        if (char close = CloserOf(text[i]); n == 1 && close) {
            size_t e = timetext::Find(text, std::string_view(&close, 1), i + 1);
            if (e != timetext::npos) {
                std::string_view token = text.substr(i, e + 1 - i);
                out += token == oldText ? newText : token;
                i = e + 1;
                continue;
            }
            out += text[i++];
            continue;
        }
        if (text.size() - i >= oldText.size() &&
            platform::CompareLocale(text.substr(i, oldText.size()), oldText) == 0) {
            out += newText;
            i += oldText.size();
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

bool RowUsesMark(const TTimeRec& row, std::string_view mark)
{
    if (mark.empty()) return false; // an empty mark text matches no prefix, so no row has it
    if (timetext::Contains(row.Dests + row.Types, mark)) return true;
    const MarkWords& w = Words();
    // Departures of the 不明 mark carry "★[prefix]" tokens, not the mark itself.
    if (mark == w.unknownDest && timetext::Contains(row.Types + row.Dests, w.unknownToken)) return true;
    if (row.Dests.empty() && (mark == w.noDest || mark == w.noDestMark)) return true;
    if (row.Types.empty() && (mark == w.noTypeMark || mark == w.localType)) return true;
    return false;
}

namespace {

constexpr size_t kKeptSlots = 1024; // a cleared index keeps a table this small

// A 32-bit hash of the key, quick for the short prefixes of departures (eight bytes a
// step); its low bits give the home slot in a table of any size.
uint32_t RowHash(TTimeWord time, std::string_view raw)
{
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = (static_cast<uint64_t>(time) << 32 | raw.size()) * kMul;
    const char* p = raw.data();
    size_t n = raw.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h >> 32);
}

} // namespace

TRowIndex::TRowIndex(const TTimeItem& times, size_t more)
{
    Reserve(static_cast<size_t>(times.Count()) + more);
    for (int i = 0; i < times.Count(); ++i) Add(times, i);
}

void TRowIndex::Clear()
{
    if (slots_.size() <= kKeptSlots)
        std::fill(slots_.begin(), slots_.end(), TSlot{});
    else
        slots_ = {};
    used_ = 0;
}

void TRowIndex::Reserve(size_t count)
{
    size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<TSlot> old = std::move(slots_);
    slots_.assign(size, TSlot{});
    const size_t mask = size - 1;
    for (const TSlot& s : old) {
        if (!s.place) continue;
        size_t i = s.tag & mask;
        while (slots_[i].place) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

size_t TRowIndex::SlotOf(const TTimeItem& times, uint32_t tag, TTimeWord time, std::string_view raw) const
{
    const size_t mask = slots_.size() - 1;
    size_t i = tag & mask;
    for (; slots_[i].place; i = (i + 1) & mask) {
        const TSlot& s = slots_[i];
        if (s.tag != tag) continue;
        const TTimeRec& rec = times[static_cast<int>(s.place - 1)];
        if (rec.Time == time && rec.Raw == raw) break;
    }
    return i;
}

int TRowIndex::Find(const TTimeItem& times, std::string_view raw, TTimeWord time) const
{
    if (slots_.empty()) return -1;
    return static_cast<int>(slots_[SlotOf(times, RowHash(time, raw), time, raw)].place) - 1;
}

int TRowIndex::FindOrFile(const TTimeItem& times, std::string_view raw, TTimeWord time)
{
    if ((used_ + 1) * 2 > slots_.size()) Reserve(used_ + 1);
    const uint32_t tag = RowHash(time, raw);
    TSlot& slot = slots_[SlotOf(times, tag, time, raw)];
    if (slot.place) return static_cast<int>(slot.place) - 1;
    slot = {tag, static_cast<uint32_t>(times.Count()) + 1};
    ++used_;
    return -1;
}

void TRowIndex::Add(const TTimeItem& times, int place)
{
    if ((used_ + 1) * 2 > slots_.size()) Reserve(used_ + 1);
    const TTimeRec& rec = times[place];
    const uint32_t tag = RowHash(rec.Time, rec.Raw);
    TSlot& slot = slots_[SlotOf(times, tag, rec.Time, rec.Raw)];
    if (slot.place) return; // the first record of a key stays
    slot = {tag, static_cast<uint32_t>(place) + 1};
    ++used_;
}

void TTimeItem::ParseRow(std::string_view text)
{
    TRowIndex rows(*this);
    ReadRow(text, rows);
    SortRows();
}

namespace {

// Calls add(raw, time) for every departure of one time row as comma text: the hour, then
// minutes each after optional marks.
template <class Add>
void ForEachDeparture(std::string_view text, Add add)
{
    std::vector<std::string_view> fields;
    fields.reserve(64); // an hour of minutes
    TStringList list;
    if (!SplitUnquotedCommaText(text, fields)) {
        list.SetCommaText(text);
        fields.assign(list.Items().begin(), list.Items().end());
    }
    if (fields.empty()) return;
    std::optional<int> hour = ReadNumber(fields[0]);
    if (!hour) return;
    int h = *hour < kLateNightHours ? *hour + 24 : *hour;
    if (h > kMaxStoredHour) return;

    std::string carried; // marks waiting for the next minute
    std::string joined;
    for (size_t i = 1; i < fields.size(); ++i) {
        std::string_view field = fields[i];
        if (!carried.empty()) {
            joined = carried + std::string(field);
            field = joined;
            carried.clear();
        }
        if (field.empty()) continue;
        size_t digits = TrailingDigitsStart(field);
        if (digits == field.size()) {
            carried = std::string(field);
            continue;
        }
        std::optional<int> minute = ReadNumber(field.substr(digits));
        if (!minute || *minute > kMaxMinute) continue;
        add(field.substr(0, digits), MakeTimeWord(h, *minute));
    }
    // Marks after the last minute have no departure to go with; they are dropped.
}

} // namespace

void TTimeItem::ReadRow(std::string_view text, TRowIndex& rows)
{
    ForEachDeparture(text, [&](std::string_view raw, TTimeWord time) { AddDeparture(raw, time, rows); });
}

void TTimeItem::AddDeparture(std::string_view raw, TTimeWord time, TRowIndex& rows)
{
    if (int found = rows.FindOrFile(*this, raw, time); found >= 0) {
        items_[static_cast<size_t>(found)].Mask |= CurrentMask;
        return;
    }
    TTimeRec& rec = items_.emplace_back();
    rec.Mask = CurrentMask;
    rec.Raw = raw;
    rec.Time = time;
}

int TTimeItem::FindRow(std::string_view raw, TTimeWord time) const
{
    for (int i = 0; i < Count(); ++i) {
        const TTimeRec& r = items_[static_cast<size_t>(i)];
        if (r.Time == time && r.Raw == raw) return i;
    }
    return -1;
}

namespace {

// The place of each distinct text in the order of SortRows: the collation key, then
// the bytes as CompareLocale breaks ties. Each text is collated once.
std::vector<uint32_t> LocaleRanks(const std::vector<std::string_view>& texts)
{
    std::vector<uint32_t> rank(texts.size(), 0);
    if (texts.size() < 2) return rank;
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (std::string_view text : texts) keys.push_back(timetext::CollationKey(text));
    std::vector<uint32_t> byOrder(texts.size());
    for (uint32_t i = 0; i < byOrder.size(); ++i) byOrder[i] = i;
    std::sort(byOrder.begin(), byOrder.end(), [&](uint32_t x, uint32_t y) {
        const int c = keys[x].compare(keys[y]);
        return c != 0 ? c < 0 : platform::CompareExact(texts[x], texts[y]) < 0;
    });
    for (uint32_t r = 0; r < byOrder.size(); ++r) rank[byOrder[r]] = r;
    return rank;
}

constexpr size_t kCountingSortFrom = 2048;

// A stable sort of items by time, then by order: a counting sort over the span of
// times, then a stable sort of each run of one time (a short list: one stable sort).
// Gives the places in sorted order.
template <class Item, class TimeOf, class OrderOf>
std::vector<uint32_t> SortedPlaces(const std::vector<Item>& items, TimeOf timeOf, OrderOf orderOf)
{
    struct Entry {
        uint64_t order;
        uint32_t place;
        TTimeWord time;
    };
    std::vector<uint32_t> places(items.size());
    if (items.empty()) return places;
    std::vector<Entry> entries(items.size());
    const auto byTime = [](const Entry& x, const Entry& y) { return x.time != y.time ? x.time < y.time : x.order < y.order; };
    if (items.size() < kCountingSortFrom) { // fewer records than a span of times has words
        for (size_t place = 0; place < items.size(); ++place)
            entries[place] = {orderOf(items[place]), static_cast<uint32_t>(place), timeOf(items[place])};
        if (!std::is_sorted(entries.begin(), entries.end(), byTime))
            std::stable_sort(entries.begin(), entries.end(), byTime);
        for (size_t i = 0; i < entries.size(); ++i) places[i] = entries[i].place;
        return places;
    }
    TTimeWord first = timeOf(items.front()), last = first;
    for (const Item& item : items) {
        first = std::min(first, timeOf(item));
        last = std::max(last, timeOf(item));
    }
    std::vector<uint32_t> start(static_cast<size_t>(last - first) + 1, 0);
    for (const Item& item : items) ++start[timeOf(item) - first];
    uint32_t at = 0;
    for (uint32_t& s : start) {
        const uint32_t n = s;
        s = at;
        at += n;
    }
    for (size_t place = 0; place < items.size(); ++place) {
        const TTimeWord time = timeOf(items[place]);
        entries[start[time - first]++] = {orderOf(items[place]), static_cast<uint32_t>(place), time};
    }
    const auto less = [](const Entry& x, const Entry& y) { return x.order < y.order; };
    for (auto run = entries.begin(); run != entries.end();) {
        auto end = run + 1;
        while (end != entries.end() && end->time == run->time) ++end;
        if (end - run > 1 && !std::is_sorted(run, end, less)) std::stable_sort(run, end, less);
        run = end;
    }
    for (size_t i = 0; i < entries.size(); ++i) places[i] = entries[i].place;
    return places;
}

} // namespace

void TTimeItem::SortRows()
{
    if (items_.size() < 2) return;
    // Equal times go by destinations, then types, in the locale order, ties by bytes as
    // CompareLocale breaks them: the distinct texts are ranked once, so that records
    // compare two numbers.
    std::unordered_map<std::string_view, uint32_t> keyOf;
    std::vector<std::string_view> texts;
    std::string_view lastText;
    uint32_t lastKey = UINT32_MAX;
    const auto keyIndex = [&](const std::string& text) {
        if (lastKey != UINT32_MAX && text == lastText) return lastKey; // runs of one text are common
        auto [it, fresh] = keyOf.try_emplace(text, static_cast<uint32_t>(texts.size()));
        if (fresh) texts.push_back(text);
        lastText = text;
        lastKey = it->second;
        return lastKey;
    };
    std::vector<uint64_t> keys(items_.size());
    for (size_t i = 0; i < items_.size(); ++i)
        keys[i] = uint64_t{keyIndex(items_[i].Dests)} << 32 | keyIndex(items_[i].Types);
    const std::vector<uint32_t> rank = LocaleRanks(texts);
    const std::vector<uint32_t> places = SortedPlaces(
        items_, [](const TTimeRec& r) { return r.Time; },
        [&](const TTimeRec& r) {
            const uint64_t k = keys[static_cast<size_t>(&r - items_.data())];
            return uint64_t{rank[k >> 32]} << 32 | rank[k & 0xFFFFFFFFu];
        });
    bool inOrder = true; // already in the order sought: nothing moves
    for (size_t i = 0; i < places.size() && inOrder; ++i) inOrder = places[i] == i;
    if (inOrder) return;
    // Gathered into a new block: the reads are independent of each other, so that they
    // overlap where a big list misses the cache.
    std::vector<TTimeRec> sorted;
    sorted.reserve(items_.size());
    for (uint32_t place : places) sorted.push_back(std::move(items_[place]));
    items_ = std::move(sorted);
}

void TTimeItem::MergeFrom(const TTimeItem& other)
{
    if (&other == this) return; // every record already finds itself
    items_.reserve(items_.size() + other.items_.size());
    TRowIndex rows(*this, other.items_.size());
    for (const TTimeRec& rec : other.items_) {
        if (int found = rows.FindOrFile(*this, rec.Raw, rec.Time); found >= 0)
            items_[static_cast<size_t>(found)].Mask |= rec.Mask;
        else
            items_.push_back(rec);
    }
    SortRows();
}

void TTimeItem::MergeTrains(const TTimeItem& other)
{
    if (&other == this) return;
    std::unordered_map<std::string, size_t> trains;
    trains.reserve(items_.size() + other.items_.size());
    for (size_t i = 0; i < items_.size(); ++i) trains.try_emplace(TrainKey(items_[i]), i);
    items_.reserve(items_.size() + other.items_.size());
    for (const TTimeRec& rec : other.items_) {
        auto [it, fresh] = trains.try_emplace(TrainKey(rec), items_.size());
        if (fresh)
            items_.push_back(rec);
        else
            items_[it->second].Mask |= rec.Mask;
    }
    SortRows();
}

void TTimeItem::Assign(const TTimeItem& other)
{
    if (&other == this) return;
    ClearItems();
    MergeFrom(other);
}

void TTimeItem::ResolveMarks(TMarkItem& marks)
{
    marks.SortMarks(true);
    // A prefix resolved by marks of the legend alone changes nothing and resolves alike
    // again while the legend gains no mark: it is resolved once. One that gives a
    // "★[..]" token, which records it in the legend, is resolved every time.
    struct TResolved {
        std::string types, dests;
    };
    std::unordered_map<std::string_view, TResolved> known;
    int markCount = marks.Count();
    const std::string& unknownToken = Words().unknownToken;
    for (TTimeRec& rec : items_) {
        if (marks.Count() != markCount) {
            known.clear();
            markCount = marks.Count();
        }
        if (auto it = known.find(rec.Raw); it != known.end()) {
            rec.Types += it->second.types;
            rec.Dests += it->second.dests;
            continue;
        }
        std::string types, dests;
        bool pure = true;
        std::string rest = rec.Raw;
        while (!rest.empty()) {
            std::string token;
            if (rest[0] == '<' || rest[0] == '{') {
                token = ExtractToken(rest, rest.substr(0, 1), std::string(1, CloserOf(rest[0])));
                if (token.empty()) {
                    token = marks.AddUnknownMark(rest); // unclosed: like a mark the legend lacks
                    rest.clear();
                    pure = false;
                } else {
                    rest.erase(0, token.size());
                }
            } else {
                token = marks.MatchPrefix(rest);
            }
            pure = pure && !token.starts_with(unknownToken);
            (token.starts_with('{') ? dests : types) += token;
        }
        rec.Types += types;
        rec.Dests += dests;
        if (pure && marks.Count() == markCount) known.try_emplace(rec.Raw, TResolved{std::move(types), std::move(dests)});
    }
}

namespace {

// The types and destinations ResolveMarks gives a prefix, when it takes no mark the
// legend lacks (marks sorted by length); false when it would.
bool ResolveKnownPrefix(const TMarkItem& marks, std::string_view rest, std::string& types, std::string& dests)
{
    while (!rest.empty()) {
        std::string token;
        if (rest[0] == '<' || rest[0] == '{') {
            token = ExtractToken(rest, rest.substr(0, 1), std::string(1, CloserOf(rest[0])));
            if (token.empty()) return false;
            rest.remove_prefix(std::min(token.size(), rest.size()));
        } else {
            auto known = marks.KnownPrefix(rest);
            if (!known) return false;
            token = std::move(known->first);
            rest.remove_prefix(known->second);
        }
        (token.starts_with('{') ? dests : types) += token;
    }
    return true;
}

} // namespace

bool TTimeItem::ResolveKnownMarks(TMarkItem& marks)
{
    marks.SortMarks(true);
    // Each distinct prefix is resolved once; one that needs a new mark ends the try.
    struct TResolved {
        std::string types, dests;
    };
    std::unordered_map<std::string_view, TResolved> resolved;
    std::string_view lastRaw;
    for (size_t i = 0; i < items_.size(); ++i) {
        const TTimeRec& rec = items_[i];
        if (i > 0 && rec.Raw == lastRaw) continue;
        lastRaw = rec.Raw;
        auto [it, fresh] = resolved.try_emplace(rec.Raw);
        if (fresh && !ResolveKnownPrefix(marks, rec.Raw, it->second.types, it->second.dests)) return false;
    }
    const TResolved* last = nullptr; // runs of one prefix are common
    for (TTimeRec& rec : items_) {
        if (!last || rec.Raw != lastRaw) {
            last = &resolved.find(rec.Raw)->second;
            lastRaw = rec.Raw;
        }
        rec.Types += last->types;
        rec.Dests += last->dests;
    }
    return true;
}

void TTimeItem::AddDefaultMarks(std::string_view meaning)
{
    for (TTimeRec& rec : items_) {
        bool changed = false;
        if (!HasTypeToken(rec.Types)) {
            rec.Types += Words().localType;
            changed = true;
        }
        if (rec.Dests.empty()) {
            rec.Dests = "{" + std::string(meaning) + "}";
            changed = true;
        }
        if (changed) rec.Raw = rec.Types + rec.Dests;
    }
}

void TTimeItem::AddLinePrefix(std::string_view abbr)
{
    const std::string tag = "[" + std::string(abbr) + "]";
    for (TTimeRec& rec : items_)
        if (!HasLineTag(rec.Types, tag)) rec.Types.insert(0, tag);
}

void TTimeItem::RenameMarks(std::string_view oldMark, std::string_view newMark)
{
    for (TTimeRec& rec : items_) {
        rec.Types = ReplaceMarkToken(rec.Types, oldMark, newMark);
        rec.Dests = ReplaceMarkToken(rec.Dests, oldMark, newMark);
    }
}

bool TTimeItem::AnyRowUsesMark(std::string_view mark) const
{
    return std::any_of(items_.begin(), items_.end(), [&](const TTimeRec& r) { return RowUsesMark(r, mark); });
}

void TTimeItem::DeleteRowsWithMark(std::string_view mark)
{
    std::erase_if(items_, [&](const TTimeRec& r) { return RowUsesMark(r, mark); });
}

std::string TTimeItem::GetDumpText() const
{
    std::string out = platform::SJ("--- 時刻テーブル ---") + "\r\n";
    for (const TTimeRec& r : items_) {
        char head[32];
        std::snprintf(head, sizeof head, "%02X:%2d.%02d:", r.Mask, TimeHour(r.Time), TimeMinute(r.Time));
        out += head + r.Types + ":" + r.Dests + ":" + r.Raw + "\r\n";
    }
    return out;
}

// ---- TRowGather

namespace {

constexpr size_t kScannedPrefixes = 8; // up to this many a table's prefixes are compared in turn

uint64_t MixBits(uint64_t h)
{
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

} // namespace

bool TRowGather::AnyOnDays() const
{
    return std::any_of(deps_.begin(), deps_.end(), [](const TDeparture& d) { return d.mask != 0; });
}

void TRowGather::ReadRow(std::string_view text, TDayMask mask)
{
    ForEachDeparture(text, [&](std::string_view raw, TTimeWord time) { Add(raw, time, mask); });
}

uint32_t TRowGather::PrefixNumber(std::string_view raw)
{
    if (lastPrefix_ && *lastPrefix_ == raw) return lastNumber_; // a row's minutes often share one
    if (prefixes_.size() <= kScannedPrefixes) { // a few: looked at in turn
        for (uint32_t i = 0; i < prefixes_.size(); ++i) {
            if (std::string_view(*prefixes_[i]) != raw) continue; // lengths first
            lastPrefix_ = prefixes_[i];
            return lastNumber_ = i;
        }
    }
    auto [it, fresh] = numbers_.try_emplace(std::string(raw), static_cast<uint32_t>(prefixes_.size()));
    if (fresh) prefixes_.push_back(&it->first);
    lastPrefix_ = &it->first;
    lastNumber_ = it->second;
    return lastNumber_;
}

size_t TRowGather::SlotOf(uint32_t raw, TTimeWord time) const
{
    // The minute is added after the mix: the minutes of one prefix and hour sit side by side.
    const size_t mask = slots_.size() - 1;
    size_t i = (MixBits(uint64_t{raw} << 8 | static_cast<uint64_t>(time >> 8)) + (time & 0xFF)) & mask;
    for (; slots_[i]; i = (i + 1) & mask) {
        const TDeparture& d = deps_[slots_[i] - 1];
        if (d.raw == raw && d.time == time) break;
    }
    return i;
}

void TRowGather::Grow()
{
    // Filed again in reading order, which keeps the writes of one row together.
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
    for (size_t place = 0; place < deps_.size(); ++place)
        slots_[SlotOf(deps_[place].raw, deps_[place].time)] = static_cast<uint32_t>(place) + 1;
}

void TRowGather::Add(std::string_view raw, TTimeWord time, TDayMask mask)
{
    const uint32_t number = PrefixNumber(raw);
    if ((deps_.size() + 1) * 2 > slots_.size()) Grow();
    uint32_t& slot = slots_[SlotOf(number, time)];
    if (slot) {
        deps_[slot - 1].mask |= mask;
        return;
    }
    deps_.push_back({number, time, mask});
    slot = static_cast<uint32_t>(deps_.size());
}

void TRowGather::MoveInOrder(TTimeItem& times, const std::vector<uint32_t>* places)
{
    times.ClearItems();
    times.Reserve(deps_.size());
    for (size_t i = 0; i < deps_.size(); ++i) {
        const TDeparture& d = deps_[places ? (*places)[i] : i];
        TTimeRec& rec = times.items_.emplace_back();
        rec.Mask = d.mask;
        rec.Raw = *prefixes_[d.raw];
        rec.Time = d.time;
    }
    Clear();
}

void TRowGather::MoveSortedByTime(TTimeItem& times)
{
    // Records without types and destinations sort by time alone.
    const std::vector<uint32_t> places = SortedPlaces(
        deps_, [](const TDeparture& d) { return d.time; }, [](const TDeparture&) { return uint64_t{0}; });
    MoveInOrder(times, &places);
}

bool TRowGather::MoveResolved(TTimeItem& times, TMarkItem& marks)
{
    marks.SortMarks(true);
    // Each prefix resolves as ResolveKnownMarks resolves it; one that needs a new mark
    // sends the whole table the long way.
    std::vector<std::string> types(prefixes_.size()), dests(prefixes_.size());
    for (size_t i = 0; i < prefixes_.size(); ++i) {
        if (!ResolveKnownPrefix(marks, *prefixes_[i], types[i], dests[i])) {
            MoveSortedByTime(times);
            return false;
        }
    }
    // The ranks SortRows gives the texts, over the texts of the prefixes (every prefix
    // has a departure).
    std::unordered_map<std::string_view, uint32_t> textNumber;
    std::vector<std::string_view> texts;
    const auto number = [&](const std::string& text) {
        auto [it, fresh] = textNumber.try_emplace(text, static_cast<uint32_t>(texts.size()));
        if (fresh) texts.push_back(text);
        return it->second;
    };
    std::vector<uint64_t> order(prefixes_.size());
    for (size_t i = 0; i < prefixes_.size(); ++i) order[i] = uint64_t{number(dests[i])} << 32 | number(types[i]);
    const std::vector<uint32_t> rank = LocaleRanks(texts);
    for (uint64_t& o : order) o = uint64_t{rank[o >> 32]} << 32 | rank[o & 0xFFFFFFFFu];
    const std::vector<uint32_t> places = SortedPlaces(
        deps_, [](const TDeparture& d) { return d.time; }, [&](const TDeparture& d) { return order[d.raw]; });
    times.ClearItems();
    times.Reserve(places.size());
    for (uint32_t place : places) {
        const TDeparture& d = deps_[place];
        TTimeRec& rec = times.items_.emplace_back(); // filled in place: no record moved
        rec.Mask = d.mask;
        rec.Types = types[d.raw];
        rec.Dests = dests[d.raw];
        rec.Raw = *prefixes_[d.raw];
        rec.Time = d.time;
    }
    Clear();
    return true;
}

void TRowGather::Clear()
{
    numbers_.clear();
    prefixes_.clear();
    lastPrefix_ = nullptr;
    deps_.clear();
    if (slots_.size() <= kKeptSlots)
        std::fill(slots_.begin(), slots_.end(), 0);
    else
        slots_ = {};
}
