// Record fields: splitting and joining 100,000 comma-text lines with TStringCSV.
#include "common/StrCsv.h"

#include "platform/DateTime.h"
#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Builds one shared set of lines on first use and times both directions over it. The split
// benchmark parses each line and reads back five of its eight fields, while the join benchmark
// parses all lines beforehand and times only making the text again. The field numbers read in
// BM_SplitLines follow the order of the Add calls in Lines(), so a field added or moved there
// shifts them.
constexpr int kLines = 100000;

// Lines shaped like URL-database records: an id, quoted and plain Japanese text,
// an escaped note, numbers and a date.
const std::vector<std::string>& Lines()
{
    static const std::vector<std::string> lines = [] {
        const std::string station = platform::SJ("表参道駅");
        const std::string direction = platform::SJ("ソウル方面 ポート行");
        // The note holds a comma, quotes and a line break; it is escaped once here and goes
        // through UnescapeCSV when field 3 is read.
        const std::string note = EscapeCSV(platform::SJ("平日ダイヤ, 土休日は \"別\"\r\n改正"));
        std::vector<std::string> out;
        out.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            TStringCSV r;
            r.AddHex(static_cast<uint32_t>(i), 'N');
            r.Add(station);
            r.Add(direction);
            r.Add(note);
            r.AddInt(i * 37 - 5000);
            r.Add(i % 3 ? "true" : "0");
            // Days stay within 1 to 28, which every month has: i = 59 gives 4 December.
            r.AddDate(platform::EncodeDate(2026, 1 + i % 12, 1 + i % 28));
            r.Add("https://example.invalid/t?id=" + std::to_string(i));
            out.push_back(r.GetCommaText());
        }
        return out;
    }();
    return lines;
}

void BM_SplitLines(benchmark::State& state)
{
    // Fetched before the timed loop, so that building the lines on the first call is not counted.
    const auto& lines = Lines();
    size_t bytes = 0;
    for (const std::string& l : lines) bytes += l.size();
    for (auto _ : state) {
        int64_t sum = 0;
        TStringCSV r;
        for (const std::string& line : lines) {
            r.SetCommaText(line);
            sum += r.GetHexOrInt(0) + r.GetInt(4) + r.GetBool(5) + static_cast<int64_t>(r.GetDate(6));
            sum += static_cast<int64_t>(UnescapeCSV(r.GetField(3)).size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

void BM_JoinLines(benchmark::State& state)
{
    const auto& lines = Lines();
    std::vector<TStringCSV> records(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) records[i].SetCommaText(lines[i]);
    for (auto _ : state) {
        size_t total = 0;
        for (const TStringCSV& r : records) total += r.GetCommaText().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_JoinLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
