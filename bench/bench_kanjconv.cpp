// Benchmark: Shift-JIS <-> EUC-JP and <-> JIS conversion of a 10 MB page text, side by
// side with iconv(3) in-process and the nkf command, all timed by the wall clock. The
// nkf side is timed less its process start (nkf on an empty input, timed alone); its
// output goes to /dev/null. Before timing, every side's output is checked to be
// the same bytes as ours.
#include "common/KanjConv.h"

#include "bench/PeerCommand.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kTextBytes = 10u << 20;

// What the page text holds besides ASCII times and CR LF.
struct Mix {
    bool halfWidthKana; // 0xA1-0xDF
    bool necRow13;      // ① Ⅰ ㈱ ... (87 40 - 87 9C), not those iconv writes in row 2
    bool disputed;      // ～ ∥ － ¢ £ ¬, which iconv's CP932 and EUC-JP-MS map alike
};

// Timetable-page text: kana, level-1 and level-2 kanji, and what the mix adds.
std::string PageText(const Mix& mix)
{
    std::vector<uint16_t> codes; // Shift-JIS double-byte codes to cycle through
    auto jis = [&](int row, int cell) { codes.push_back(EUCToSJISChar(uint16_t((0x20 + row) << 8 | (0x20 + cell)))); };
    for (int cell = 1; cell <= 83; ++cell) jis(4, cell); // hiragana
    for (int cell = 1; cell <= 86; ++cell) jis(5, cell); // katakana
    for (int row = 16; row <= 46; ++row)                 // level 1
        for (int cell = 1; cell <= 94; ++cell) jis(row, cell);
    for (int row = 48; row <= 83; ++row)                 // level 2
        for (int cell = 1; cell <= 94; ++cell) jis(row, cell);
    if (mix.necRow13)
        for (uint16_t c : {0x8740, 0x8741, 0x8754, 0x875F, 0x8782, 0x8784, 0x878A, 0x8793}) codes.push_back(c);
    if (mix.disputed)
        for (uint16_t c : {0x8160, 0x8161, 0x817C, 0x8191, 0x8192, 0x81CA}) codes.push_back(c);
    std::string t;
    t.reserve(kTextBytes + 256);
    for (size_t n = 0; t.size() < kTextBytes; ++n) {
        // a walk with a stride, so neighbours differ and every code comes round
        const uint16_t sj = codes[(n * 7919) % codes.size()];
        t += static_cast<char>(sj >> 8);
        t += static_cast<char>(sj & 0xFF);
        if (mix.halfWidthKana && n % 9 == 4) t += "\xB1\xB2\xDD\xDE";
        if (n % 12 == 11) t += " 12:34 -> 5/6\r\n";
    }
    return t;
}

// EUC-JP: every peer reads and writes all of these the same way.
const std::string& SjisForEuc()
{
    static const std::string text = PageText({true, true, true});
    return text;
}
const std::string& EucText()
{
    static const std::string text = SJISToEUC(SjisForEuc());
    return text;
}
// JIS: half-width katakana stay 8-bit bytes in ours (the peers write ESC ( I), and
// iconv's ISO-2022-JP has neither NEC row 13 nor the disputed six.
const std::string& SjisForJis()
{
    static const std::string text = PageText({false, false, false});
    return text;
}
const std::string& JisText()
{
    static const std::string text = SJISToJIS(SjisForJis());
    return text;
}

// ---- iconv(3) on the same bytes; the output buffer is made once ----

bool IconvOnce(iconv_t cd, const std::string& in, std::string& out, size_t& written)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return false;
    iconv(cd, nullptr, nullptr, &op, &ol);
    written = out.size() - ol;
    return true;
}

// ---- the nkf command: input from a file, output to a file or /dev/null ----

const std::string& Folder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

std::string FileWith(const std::string& name, const std::string& bytes)
{
    const std::string path = Folder() + name;
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The exit code of nkf with these arguments, 127 when it could not be started.
int RunNkf(const std::vector<std::string>& args, const std::string& outPath)
{
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) ::_exit(126);
        ::dup2(out, 1);
        std::vector<char*> argv{const_cast<char*>("nkf")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp("nkf", argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 127;
    return WEXITSTATUS(status);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the four directions ----

struct Direction {
    const char* name;
    std::string (*ours)(std::string_view);
    const char *iconvTo, *iconvFrom, *nkfFlag, *file;
    const std::string& (*input)();
};

const Direction kDirections[] = {
    {"SJISToEUC", SJISToEUC, "EUC-JP-MS", "CP932", "-Se", "in.sjis", SjisForEuc},
    {"EUCToSJIS", EUCToSJIS, "CP932", "EUC-JP-MS", "-Es", "in.euc", EucText},
    {"SJISToJIS", SJISToJIS, "ISO-2022-JP", "CP932", "-Sj", "in.jis.sjis", SjisForJis},
    {"JISToSJIS", JISToSJIS, "CP932", "ISO-2022-JP", "-Js", "in.jis", JisText},
};

// Each side's output checked against ours once, before any timing: "" when the same.
std::map<std::string, std::string> g_mismatch;

void CheckSides(const Direction& d)
{
    const std::string& in = d.input();
    const std::string ours = d.ours(in);
    const std::string n = d.name;
    iconv_t cd = iconv_open(d.iconvTo, d.iconvFrom);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        g_mismatch[n + "/iconv"] = "iconv_open failed";
    } else {
        std::string out(in.size() * 2 + 64, '\0');
        size_t written = 0;
        if (!IconvOnce(cd, in, out, written)) g_mismatch[n + "/iconv"] = "iconv stopped";
        else if (out.compare(0, written, ours) != 0 || written != ours.size()) g_mismatch[n + "/iconv"] = "iconv differs";
        iconv_close(cd);
    }
    const std::string outPath = Folder() + "check.out";
    if (RunNkf({d.nkfFlag, "-x", FileWith(d.file, in)}, outPath) != 0) g_mismatch[n + "/nkf"] = "nkf not available";
    else if (ReadFile(outPath) != ours) g_mismatch[n + "/nkf"] = "nkf differs";
    std::filesystem::remove(outPath);
}

bool Mismatched(benchmark::State& state, const std::string& name)
{
    auto it = g_mismatch.find(name);
    if (it == g_mismatch.end()) return false;
    state.SkipWithError(it->second.c_str());
    return true;
}

void Ours(benchmark::State& state, const Direction& d)
{
    const std::string& in = d.input();
    for (auto _ : state) {
        std::string out = d.ours(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void Iconv(benchmark::State& state, const Direction& d)
{
    if (Mismatched(state, std::string(d.name) + "/iconv")) return;
    const std::string& in = d.input();
    iconv_t cd = iconv_open(d.iconvTo, d.iconvFrom);
    std::string out(in.size() * 2 + 64, '\0');
    for (auto _ : state) {
        size_t written = 0;
        if (!IconvOnce(cd, in, out, written)) {
            state.SkipWithError("iconv stopped");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void Nkf(benchmark::State& state, const Direction& d)
{
    if (Mismatched(state, std::string(d.name) + "/nkf")) return;
    const std::string path = FileWith(d.file, d.input());
    for (auto _ : state) {
        if (RunNkf({d.nkfFlag, "-x", path}, "/dev/null") != 0) {
            state.SkipWithError("nkf failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.input().size()));
}

// nkf's process start alone: an empty input.
void NkfStart(benchmark::State& state)
{
    const std::string path = FileWith("empty", "");
    for (auto _ : state) {
        if (RunNkf({"-Se", "-x", path}, "/dev/null") != 0) {
            state.SkipWithError("nkf not available");
            break;
        }
    }
}

void Register()
{
    for (const Direction& d : kDirections) {
        CheckSides(d);
        const std::string n = d.name;
        benchmark::RegisterBenchmark((n + "/ours").c_str(), [&d](benchmark::State& s) { Ours(s, d); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/iconv").c_str(), [&d](benchmark::State& s) { Iconv(s, d); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/nkf").c_str(), [&d](benchmark::State& s) { Nkf(s, d); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("nkf/start", NkfStart)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Wall-clock seconds per iteration of every repetition, aggregates left out; the
// table takes the median of the repetitions.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            seconds[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
        }
    }
    // 0 when the run is missing
    double Median(const std::string& name) const
    {
        auto it = seconds.find(name);
        if (it == seconds.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Register();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double start = reporter.Median("nkf/start");
    std::printf("\nwall-clock MB/s of the input (median of the repetitions); nkf less its process start"
                " (%.2f ms, nkf on an empty input)\n", start * 1e3);
    std::printf("%-10s %10s %10s %10s %12s %10s\n", "direction", "ours", "iconv", "nkf", "ours/iconv", "ours/nkf");
    for (const Direction& d : kDirections) {
        const std::string n = d.name;
        const double megabytes = double(d.input().size()) / 1e6;
        auto rate = [&](const char* who, double less = 0) {
            const double s = peer::LessStart(reporter.Median(n + "/" + who), less);
            return s > 0 ? megabytes / s : 0.0;
        };
        const double ours = rate("ours"), ic = rate("iconv"), nk = rate("nkf", start);
        std::printf("%-10s %10.1f %10.1f %10.1f %12.2f %10.2f\n", d.name, ours, ic, nk, ic > 0 ? ours / ic : 0.0,
                    nk > 0 ? ours / nk : 0.0);
    }
    for (const auto& [name, why] : g_mismatch) std::printf("%s: %s\n", name.c_str(), why.c_str());
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    benchmark::Shutdown();
    return 0;
}
