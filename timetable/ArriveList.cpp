// Arrival statistics: reading "到着," lines, running samples, representative times, data view.
#include "timetable/ArriveList.h"

#include "common/StrCsv.h"
#include "platform/Text.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <limits>

namespace {

// Gathers travel minutes per station and train type and orders the stations by one representative
// time. Parsed lines and merged lists both feed AddSample, which keeps sum, extremes and count
// instead of the samples themselves. SortAll then derives RepMinutes from those figures and
// reorders entries and stations, so after ParseArriveLine the times and the order are out of date
// until SortAll runs; MergeFrom and Assign call it themselves. Station records are found by name
// with a linear search and live on the heap, so a pointer to one survives the addition of others.
constexpr int kTrimFromSamples = 4; // from this many samples the extremes are left out

int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

const std::string& LocalType()
{
    static const std::string word = platform::SJ("普通");
    return word;
}

bool IsLocalType(std::string_view name) { return name.starts_with(LocalType()); }

// Local types sort first: they compare as "@" + name.
std::string TypeSortKey(const std::string& name) { return IsLocalType(name) ? "@" + name : name; }

// The sort keys of type names, made once for all stations of a list: the same types
// recur at every station.
using TypeKeys = std::unordered_map<std::string, std::string>;

// Fills the key on first sight of a name. The returned reference stays valid while further names
// are added, because an unordered_map does not move its elements.
const std::string& TypeKey(TypeKeys& keys, const std::string& name)
{
    auto [it, fresh] = keys.try_emplace(name);
    if (fresh) it->second = platform::RecurringSortKey(TypeSortKey(name));
    return it->second;
}

void SortEntries(TKindData& station, TypeKeys& keys)
{
    std::vector<TArriveData>& entries = station.Entries;
    if (entries.size() < 2) return;
    std::vector<std::pair<std::string, TArriveData>> keyed;
    keyed.reserve(entries.size());
    // std::move is just a cast here: the key is looked up before emplace_back moves the entry out,
    // so TypeName is still intact.
    for (TArriveData& e : entries) keyed.emplace_back(TypeKey(keys, e.TypeName), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

// The slowest local type decides; other types count when no local mean is above 0. Local means 20
// and 25 beside an express at 40 give 25, the express alone gives 40.
int32_t RepresentativeMinutes(const TKindData& station)
{
    int32_t local = 0, any = 0;
    for (const TArriveData& e : station.Entries) {
        int32_t mean = e.MeanMinutes();
        any = std::max(any, mean);
        if (IsLocalType(e.TypeName)) local = std::max(local, mean);
    }
    return local != 0 ? local : any;
}

} // namespace

// Whole minutes, fraction cut off. Samples 10, 12, 14 and 40 give (76 - 40 - 10) / 2 = 13, where
// the plain mean would be 19.
int32_t TArriveData::MeanMinutes() const
{
    if (Samples <= 0) return 0;
    if (Samples < kTrimFromSamples) return Saturate(SumMinutes / Samples);
    return Saturate((SumMinutes - MaxMinutes - MinMinutes) / (int64_t{Samples} - 2));
}

// Field 1 is the train type, fields from 3 on are "station:minutes", and the last of them also
// names the terminal. With A:5 and B:12 as stations, A gets a sample of 5, B one of 12, and both
// get a marker entry named B. A line with fewer than four fields also returns -1.
int TArriveList::ParseArriveLine(std::string_view text)
{
    TStringCSV fields;
    fields.SetCommaText(text);
    if (fields.Count() < 4) return -1;
    const std::string typeName = fields.GetField(1);
    const std::string terminal = fields.GetTextBeforeColon(fields.Count() - 1);
    int created = -1;
    for (int i = 3; i < fields.Count(); ++i) {
        const std::string name = fields.GetTextBeforeColon(i);
        TKindData* station = FindStation(name);
        if (!station) {
            station = &AddStation(name);
            created = Count() - 1;
        }
        AddSample(*station, typeName, fields.GetNumberAfterColon(i));
        // The marker is added once per station and terminal; its mean of 0 cannot raise the
        // representative time.
        if (FindEntry(*station, terminal) < 0) station->Entries.push_back({terminal, 0, 0, 0, 1});
    }
    return created;
}

TKindData* TArriveList::FindStation(std::string_view name)
{
    return const_cast<TKindData*>(std::as_const(*this).FindStation(name));
}

const TKindData* TArriveList::FindStation(std::string_view name) const
{
    for (const auto& s : items_)
        if (s->Name == name) return s.get();
    return nullptr;
}

int TArriveList::FindEntry(const TKindData& station, std::string_view name)
{
    for (size_t i = 0; i < station.Entries.size(); ++i)
        if (station.Entries[i].TypeName == name) return static_cast<int>(i);
    return -1;
}

void TArriveList::AddSample(TKindData& station, std::string_view name, int32_t minutes)
{
    int i = FindEntry(station, name);
    if (i < 0) {
        station.Entries.push_back({std::string(name), minutes, minutes, minutes, 1});
        return;
    }
    TArriveData& e = station.Entries[static_cast<size_t>(i)];
    e.SumMinutes += minutes;
    e.MaxMinutes = std::max(e.MaxMinutes, minutes);
    e.MinMinutes = std::min(e.MinMinutes, minutes);
    // The count stops at the 32-bit maximum instead of wrapping to a negative number, which
    // MeanMinutes would read as no samples.
    e.Samples = Saturate(int64_t{e.Samples} + 1);
}

TKindData& TArriveList::AddStation(std::string_view name)
{
    TKindData station;
    station.Name = name;
    return AddRecord(std::move(station));
}

void TArriveList::SortAll()
{
    TypeKeys keys;
    for (auto& s : items_) {
        SortEntries(*s, keys);
        s->RepMinutes = RepresentativeMinutes(*s);
    }
    // RepMinutes must be set for all stations before this sort reads it; stations with equal times
    // keep their order.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return a->RepMinutes < b->RepMinutes; });
}

void TArriveList::MergeFrom(const TArriveList& other)
{
    if (&other == this) return;
    for (const auto& theirs : other.items_) {
        TKindData* mine = FindStation(theirs->Name);
        if (!mine) mine = &AddStation(theirs->Name);
        // The other list's mean enters as one sample, however many stand behind it: 10 here and
        // 20, 30 there give (10 + 25) / 2 = 17.
        for (const TArriveData& e : theirs->Entries) AddSample(*mine, e.TypeName, e.MeanMinutes());
    }
    SortAll();
}

// Through MergeFrom each entry arrives as a single sample holding its mean; Notes and Used are not
// carried over.
void TArriveList::Assign(const TArriveList& other)
{
    if (&other == this) return;
    Clear();
    MergeFrom(other);
}

void TArriveList::KeepStations(std::string_view names)
{
    TStringList list;
    list.SetCommaText(names);
    KeepStations(list);
}

void TArriveList::KeepStations(const TStringList& names)
{
    // Runs backwards so that a deletion shifts just the records already checked.
    for (int i = Count() - 1; i >= 0; --i)
        if (names.IndexOf(items_[static_cast<size_t>(i)]->Name) < 0) DeleteRecord(i);
}

void TArriveList::RenameType(std::string_view oldName, std::string_view newName)
{
    for (auto& s : items_)
        for (TArriveData& e : s->Entries)
            if (e.TypeName == oldName) e.TypeName = newName;
}

void TArriveList::ClearNotes()
{
    for (auto& s : items_) s->Notes.clear();
}

// Appends for example ">file +5" and CRLF; the minutes are left out when 0, and an unknown station
// is ignored.
void TArriveList::AddTransferNote(std::string_view station, std::string_view file, int32_t minutes)
{
    TKindData* s = FindStation(station);
    if (!s) return;
    s->Notes += ">" + std::string(file);
    if (minutes != 0) s->Notes += " +" + std::to_string(minutes);
    s->Notes += "\r\n";
}

std::string TArriveList::GetStationNamesText() const
{
    std::string out;
    for (const auto& s : items_) out += s->Name + ",";
    return out;
}

std::string TArriveList::GetDumpText() const
{
    std::string out = platform::SJ("--- 到着時刻 ---") + "\r\n";
    for (const auto& s : items_) {
        // The CRLFs inside the notes become commas, which keeps a station on one dump line.
        out += s->Name + ":" + std::to_string(s->RepMinutes) + ":(" + timetext::ReplaceAll(s->Notes, "\r\n", ",") + ")";
        for (const TArriveData& e : s->Entries)
            out += "-" + e.TypeName + ":" + std::to_string(e.MaxMinutes) + ":" + std::to_string(e.MinMinutes) + ":" +
                   std::to_string(e.SumMinutes) + ":" + std::to_string(e.Samples);
        out += "\r\n";
    }
    return out;
}
