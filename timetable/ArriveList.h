// Arrival statistics of one timetable (TArriveList): travel times per station and train type.
#pragma once

#include "common/StringList.h"
#include "timetable/BaseList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One train type at one station; a terminal marker has one sample of 0 minutes.
struct TArriveData {
    std::string TypeName;
    int32_t MaxMinutes = 0;
    int32_t MinMinutes = 0;
    int64_t SumMinutes = 0; // 64 bits: a sum of 32-bit samples never wraps
    int32_t Samples = 0;

    // From four samples on the largest and smallest are left out.
    int32_t MeanMinutes() const;
};

// One arrival station.
struct TKindData {
    std::string Name;
    int32_t RepMinutes = 0;
    bool Used = false;
    std::string Notes; // transfer-note lines, each ending CRLF
    std::vector<TArriveData> Entries;
};

class TArriveList : public TBaseList<TKindData> {
public:
    using TBaseList::TBaseList;

    TKindData* Station(int index) { return At(index); }
    const TKindData* Station(int index) const { return At(index); }

    // Reads one "到着," line; the index of the last station it created, -1 for none.
    int ParseArriveLine(std::string_view text);
    TKindData* FindStation(std::string_view name);
    const TKindData* FindStation(std::string_view name) const;
    static int FindEntry(const TKindData& station, std::string_view name);
    static void AddSample(TKindData& station, std::string_view name, int32_t minutes);
    TKindData& AddStation(std::string_view name);

    void SortAll();
    void MergeFrom(const TArriveList& other);
    void Assign(const TArriveList& other);
    void Clear() { ClearItems(); }
    void DeleteStation(int index) { DeleteRecord(index); }
    // Keeps the stations named in the comma-text record (case ignored), deletes the rest.
    void KeepStations(std::string_view names);
    void KeepStations(const TStringList& names);
    void RenameType(std::string_view oldName, std::string_view newName);
    void ClearNotes();
    void AddTransferNote(std::string_view station, std::string_view file, int32_t minutes);
    // Moves a station; nothing when either position is out of range.
    void MoveStation(int from, int to)
    {
        if (InRange(from) && InRange(to)) MoveRecord(from, to);
    }

    std::string GetStationNamesText() const;
    std::string GetDumpText() const;
};
