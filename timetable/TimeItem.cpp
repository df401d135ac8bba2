// Departures of one timetable: day masks, time rows, mark resolution, merging, data view.
#include "timetable/TimeItem.h"

#include "common/StringList.h"
#include "platform/Text.h"
#include "timetable/MarkItem.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <array>
#include <cstdio>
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

uint64_t RowHash(TTimeWord time, std::string_view raw)
{
    uint64_t h = std::hash<std::string_view>{}(raw) ^ (static_cast<uint64_t>(time) * 0x9E3779B97F4A7C15ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

} // namespace

TRowIndex::TRowIndex(TTimeItem& times, size_t more)
{
    Reserve(static_cast<size_t>(times.Count()) + more);
    for (int i = 0; i < times.Count(); ++i) Add(times[i]);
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
        if (!s.rec) continue;
        size_t i = s.hash & mask;
        while (slots_[i].rec) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

size_t TRowIndex::SlotOf(uint64_t hash, TTimeWord time, std::string_view raw) const
{
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (; slots_[i].rec; i = (i + 1) & mask) {
        const TSlot& s = slots_[i];
        if (s.hash == hash && s.rec->Time == time && s.rec->Raw == raw) break;
    }
    return i;
}

TTimeRec* TRowIndex::Find(std::string_view raw, TTimeWord time) const
{
    if (slots_.empty()) return nullptr;
    return slots_[SlotOf(RowHash(time, raw), time, raw)].rec;
}

void TRowIndex::Add(TTimeRec& rec)
{
    if ((used_ + 1) * 2 > slots_.size()) Reserve(used_ + 1);
    const uint64_t hash = RowHash(rec.Time, rec.Raw);
    TSlot& slot = slots_[SlotOf(hash, rec.Time, rec.Raw)];
    if (slot.rec) return; // the first record of a key stays
    slot = {hash, &rec};
    ++used_;
}

void TTimeItem::ParseRow(std::string_view text)
{
    TRowIndex rows(*this);
    ReadRow(text, rows);
    SortRows();
}

void TTimeItem::ReadRow(std::string_view text, TRowIndex& rows)
{
    TStringList fields;
    fields.SetCommaText(text);
    std::optional<int> hour = ReadNumber(fields.Get(0));
    if (!hour) return;
    int h = *hour < kLateNightHours ? *hour + 24 : *hour;
    if (h > kMaxStoredHour) return;

    std::string carried; // marks waiting for the next minute
    for (int i = 1; i < fields.Count(); ++i) {
        std::string field = carried + fields.Get(i);
        carried.clear();
        if (field.empty()) continue;
        size_t digits = TrailingDigitsStart(field);
        if (digits == field.size()) {
            carried = std::move(field);
            continue;
        }
        std::optional<int> minute = ReadNumber(std::string_view(field).substr(digits));
        if (!minute || *minute > kMaxMinute) continue;
        AddDeparture(field.substr(0, digits), MakeTimeWord(h, *minute), rows);
    }
    // Marks after the last minute have no departure to go with; they are dropped.
}

void TTimeItem::AddDeparture(std::string raw, TTimeWord time, TRowIndex& rows)
{
    if (TTimeRec* found = rows.Find(raw, time)) {
        found->Mask |= CurrentMask;
        return;
    }
    TTimeRec rec;
    rec.Mask = CurrentMask;
    rec.Raw = std::move(raw);
    rec.Time = time;
    rows.Add(AddRecord(std::move(rec)));
}

int TTimeItem::FindRow(std::string_view raw, TTimeWord time) const
{
    for (int i = 0; i < Count(); ++i) {
        const TTimeRec& r = *items_[static_cast<size_t>(i)];
        if (r.Time == time && r.Raw == raw) return i;
    }
    return -1;
}

void TTimeItem::SortRows()
{
    if (items_.size() < 2) return;
    // Equal times go by destinations, then types, in the locale order: each distinct
    // text is collated once, into a key, and records compare keys, then bytes as
    // CompareLocale does for texts the collator cannot tell apart.
    std::unordered_map<std::string_view, size_t> keyOf;
    std::vector<std::string> keys;
    std::string_view lastText;
    size_t lastKey = SIZE_MAX;
    const auto keyIndex = [&](const std::string& text) {
        if (lastKey != SIZE_MAX && text == lastText) return lastKey; // runs of one text are common
        auto [it, fresh] = keyOf.try_emplace(text, keys.size());
        if (fresh) keys.push_back(timetext::CollationKey(text));
        lastText = text;
        lastKey = it->second;
        return lastKey;
    };
    struct Entry {
        TTimeWord time;
        size_t dests, types;
        std::unique_ptr<TTimeRec> rec;
    };
    // A stable counting sort by time over the span of times, then a stable sort of
    // each run of one time: the order of one stable sort by all three, in linear work.
    TTimeWord first = items_.front()->Time, last = first;
    for (const auto& rec : items_) {
        first = std::min(first, rec->Time);
        last = std::max(last, rec->Time);
    }
    std::vector<size_t> start(static_cast<size_t>(last - first) + 1, 0);
    for (const auto& rec : items_) ++start[rec->Time - first];
    size_t at = 0;
    for (size_t& s : start) {
        const size_t n = s;
        s = at;
        at += n;
    }
    std::vector<Entry> entries(items_.size());
    for (auto& rec : items_) {
        Entry& e = entries[start[rec->Time - first]++];
        e.time = rec->Time;
        e.dests = keyIndex(rec->Dests);
        e.types = keyIndex(rec->Types);
        e.rec = std::move(rec);
    }
    const auto compare = [&](size_t ka, size_t kb, const std::string& a, const std::string& b) {
        if (ka == kb) return 0;
        const int c = keys[ka].compare(keys[kb]);
        return c != 0 ? c : platform::CompareExact(a, b);
    };
    const auto less = [&](const Entry& x, const Entry& y) {
        if (int c = compare(x.dests, y.dests, x.rec->Dests, y.rec->Dests); c != 0) return c < 0;
        return compare(x.types, y.types, x.rec->Types, y.rec->Types) < 0;
    };
    for (auto run = entries.begin(); run != entries.end();) {
        auto end = run + 1;
        while (end != entries.end() && end->time == run->time) ++end;
        if (end - run > 1 && !std::is_sorted(run, end, less)) std::stable_sort(run, end, less);
        run = end;
    }
    for (size_t i = 0; i < entries.size(); ++i) items_[i] = std::move(entries[i].rec);
}

void TTimeItem::MergeFrom(const TTimeItem& other)
{
    if (&other == this) return; // every record already finds itself
    TRowIndex rows(*this, other.items_.size());
    for (const auto& rec : other.items_) {
        if (TTimeRec* found = rows.Find(rec->Raw, rec->Time))
            found->Mask |= rec->Mask;
        else
            rows.Add(AddRecord(*rec));
    }
    SortRows();
}

void TTimeItem::MergeTrains(const TTimeItem& other)
{
    if (&other == this) return;
    std::unordered_map<std::string, TTimeRec*> trains;
    trains.reserve(items_.size() + other.items_.size());
    for (auto& rec : items_) trains.try_emplace(TrainKey(*rec), rec.get());
    for (const auto& rec : other.items_) {
        auto [it, fresh] = trains.try_emplace(TrainKey(*rec), nullptr);
        if (fresh)
            it->second = &AddRecord(*rec);
        else
            it->second->Mask |= rec->Mask;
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
    for (auto& rec : items_) {
        std::string rest = rec->Raw;
        while (!rest.empty()) {
            std::string token;
            if (rest[0] == '<' || rest[0] == '{') {
                token = ExtractToken(rest, rest.substr(0, 1), std::string(1, CloserOf(rest[0])));
                if (token.empty()) {
                    token = marks.AddUnknownMark(rest); // unclosed: like a mark the legend lacks
                    rest.clear();
                } else {
                    rest.erase(0, token.size());
                }
            } else {
                token = marks.MatchPrefix(rest);
            }
            (token.starts_with('{') ? rec->Dests : rec->Types) += token;
        }
    }
}

bool TTimeItem::ResolveKnownMarks(TMarkItem& marks)
{
    marks.SortMarks(true);
    // Each distinct prefix is resolved once; one that needs a new mark ends the try.
    struct TResolved {
        std::string types, dests;
    };
    std::unordered_map<std::string_view, TResolved> resolved;
    for (const auto& rec : items_) {
        auto [it, fresh] = resolved.try_emplace(rec->Raw);
        if (!fresh) continue;
        std::string_view rest = rec->Raw;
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
            (token.starts_with('{') ? it->second.dests : it->second.types) += token;
        }
    }
    for (auto& rec : items_) {
        const TResolved& r = resolved.find(rec->Raw)->second;
        rec->Types += r.types;
        rec->Dests += r.dests;
    }
    return true;
}

void TTimeItem::AddDefaultMarks(std::string_view meaning)
{
    for (auto& rec : items_) {
        bool changed = false;
        if (!HasTypeToken(rec->Types)) {
            rec->Types += Words().localType;
            changed = true;
        }
        if (rec->Dests.empty()) {
            rec->Dests = "{" + std::string(meaning) + "}";
            changed = true;
        }
        if (changed) rec->Raw = rec->Types + rec->Dests;
    }
}

void TTimeItem::AddLinePrefix(std::string_view abbr)
{
    const std::string tag = "[" + std::string(abbr) + "]";
    for (auto& rec : items_)
        if (!HasLineTag(rec->Types, tag)) rec->Types.insert(0, tag);
}

void TTimeItem::RenameMarks(std::string_view oldMark, std::string_view newMark)
{
    for (auto& rec : items_) {
        rec->Types = ReplaceMarkToken(rec->Types, oldMark, newMark);
        rec->Dests = ReplaceMarkToken(rec->Dests, oldMark, newMark);
    }
}

bool TTimeItem::AnyRowUsesMark(std::string_view mark) const
{
    return std::any_of(items_.begin(), items_.end(), [&](const auto& r) { return RowUsesMark(*r, mark); });
}

void TTimeItem::DeleteRowsWithMark(std::string_view mark)
{
    for (int i = Count() - 1; i >= 0; --i)
        if (RowUsesMark(*items_[static_cast<size_t>(i)], mark)) DeleteRecord(i);
}

std::string TTimeItem::GetDumpText() const
{
    std::string out = platform::SJ("--- 時刻テーブル ---") + "\r\n";
    for (const auto& r : items_) {
        char head[32];
        std::snprintf(head, sizeof head, "%02X:%2d.%02d:", r->Mask, TimeHour(r->Time), TimeMinute(r->Time));
        out += head + r->Types + ":" + r->Dests + ":" + r->Raw + "\r\n";
    }
    return out;
}
