// ViewerText: the writer of the viewer's timetable format (Shift-JIS, CR LF): header
// comments, legend, arrival section with transfer notes, and the departures grouped by
// day masks. Every option is read from the lists' owner at the time of writing.
#pragma once

#include "timetable/TimeItem.h"

#include <string>
#include <string_view>
#include <vector>

class TArriveList;
class TDataItem;
class TMarkItem;
class TTimeTable;

// The legend section: "letter:meanings[;abbr]" per lettered mark, then an empty line.
std::string WriteLegend(const TMarkItem& marks);
// The arrival section, "$station: entries" per station, then an empty line; empty
// without arrival statistics.
std::string WriteArrivals(TArriveList& arrivals, const TMarkItem& marks);
// The departures in day blocks, trimmed: no line end after the last line.
std::string WriteBody(TTimeItem& times, const TMarkItem& marks);
// The marks written in front of one departure's minute.
std::string DepartureMarks(const TTimeRec& row, const TMarkItem& marks);
// The disjoint day groups of the blocks, largest value first. Every departure is written
// in each group its mask holds, so each of its days is in one block.
std::vector<TDayMask> DayGroups(const TTimeItem& times);

// Replaces the table's transfer notes with those of the viewer configuration.
void MakeTransferNotes(const TTimeTable& set, TDataItem& table);
// Legend, arrival section and body; letters, notes and the row order are redone first.
std::string BuildOutput(TDataItem& table);
// The comment header for the table, given its built output, ending in the empty line.
std::string OutputHeader(const TDataItem& table, std::string_view output);
