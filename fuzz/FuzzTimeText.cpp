// Fuzz target: the intermediate timetable text read into tables, each table written
// in the viewer's format, and every table merged into the first of its station.
#include "timetable/TimeTable.h"
#include "timetable/TableMerge.h"

#include "FuzzSupport.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence silence;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TTimeTable tables;
    try {
        tables.ParseText(text);
        for (int i = 0; i < tables.Count(); ++i) {
            (void)tables.GetOutputText(i);
            (void)tables.GetLegendText(i);
            (void)tables.GetArriveStations(i);
            (void)tables.GetFileName(i);
        }
        while (tables.Count() > 1)
            tables.Merge(0, 1);
        if (tables.Count() == 1)
            (void)tables.GetOutputText(0);
    } catch (const platform::Exception&) {
    }
    return 0;
}
