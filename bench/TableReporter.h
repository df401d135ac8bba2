// The console report of a benchmark program, keeping the wall-clock seconds per
// iteration of every run for the comparison table printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchtable {

class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        }
    }
    std::map<std::string, double> seconds;
};

} // namespace benchtable
