// Benchmark: Shift-JIS <-> EUC-JP and <-> JIS conversion of a 10 MB text, side by side
// with iconv(3) in-process and the nkf command (timed as a whole, process start included).
#include "common/KanjConv.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kTextBytes = 10u << 20;

// Timetable-like text: kana and level-1 kanji with ASCII times and CR LF; no
// half-width katakana and none of the six characters that iconv's CP932 and EUC-JP
// map apart, so that every peer converts every byte.
const std::string& SjisText()
{
    static const std::string text = [] {
        std::string t;
        t.reserve(kTextBytes + 256);
        unsigned row = 16, cell = 1, n = 0;
        while (t.size() < kTextBytes) {
            const unsigned r = (n % 5 == 0) ? 4 + (n / 5) % 2 : row; // some kana rows
            const uint16_t sj = EUCToSJISChar(static_cast<uint16_t>((0x20 + r) << 8 | (0x20 + cell)));
            t += static_cast<char>(sj >> 8);
            t += static_cast<char>(sj & 0xFF);
            if (++cell > 83) {
                cell = 1;
                if (++row > 46) row = 16; // row 47 is only half full
            }
            if (++n % 12 == 0) t += " 12:34 -> 5/6\r\n";
        }
        return t;
    }();
    return text;
}

const std::string& EucText()
{
    static const std::string text = SJISToEUC(SjisText());
    return text;
}

const std::string& JisText()
{
    static const std::string text = SJISToJIS(SjisText());
    return text;
}

// ---- ours ----

void Ours(benchmark::State& state, std::string (*fn)(std::string_view), const std::string& in)
{
    for (auto _ : state) {
        std::string out = fn(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// ---- iconv(3) on the same bytes; the output buffer is made once ----

void Iconv(benchmark::State& state, const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::string out(in.size() * 2 + 64, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) {
            state.SkipWithError("iconv stopped");
            break;
        }
        iconv(cd, nullptr, nullptr, &op, &ol);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// ---- the nkf command on a file with the same bytes ----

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

// nkf flags, input file; the exit code, 127 when nkf could not be started.
int RunNkf(const char* flag, const std::string& inPath)
{
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        const int out = ::open((Folder() + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) ::_exit(126);
        ::dup2(out, 1);
        ::execlp("nkf", "nkf", flag, "-x", inPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 127;
    return WEXITSTATUS(status);
}

void Nkf(benchmark::State& state, const char* flag, const char* file, const std::string& in)
{
    const std::string path = FileWith(file, in);
    for (auto _ : state) {
        if (RunNkf(flag, path) != 0) {
            state.SkipWithError("nkf not available");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// ---- the four directions ----

struct Direction {
    const char* name;
    std::string (*ours)(std::string_view);
    const char *iconvTo, *iconvFrom, *nkfFlag, *file;
    const std::string& (*input)();
};

const Direction kDirections[] = {
    {"SJISToEUC", SJISToEUC, "EUC-JP", "CP932", "-Se", "in.sjis", SjisText},
    {"EUCToSJIS", EUCToSJIS, "CP932", "EUC-JP", "-Es", "in.euc", EucText},
    {"SJISToJIS", SJISToJIS, "ISO-2022-JP", "CP932", "-Sj", "in.sjis", SjisText},
    {"JISToSJIS", JISToSJIS, "CP932", "ISO-2022-JP", "-Js", "in.jis", JisText},
};

void Register()
{
    for (const Direction& d : kDirections) {
        const std::string n = d.name;
        benchmark::RegisterBenchmark((n + "/ours").c_str(), [d](benchmark::State& s) { Ours(s, d.ours, d.input()); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/iconv").c_str(),
                                     [d](benchmark::State& s) { Iconv(s, d.iconvTo, d.iconvFrom, d.input()); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/nkf").c_str(), [d](benchmark::State& s) { Nkf(s, d.nkfFlag, d.file, d.input()); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// Keeps the wall-clock seconds per iteration of every run for the table at the end.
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

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nwall-clock MB/s of the input; nkf includes its process start\n");
    std::printf("%-10s %10s %10s %10s %12s %10s\n", "direction", "ours", "iconv", "nkf", "ours/iconv", "ours/nkf");
    for (const Direction& d : kDirections) {
        const std::string n = d.name;
        const double megabytes = double(d.input().size()) / 1e6;
        auto get = [&](const char* who) {
            auto it = reporter.seconds.find(n + "/" + who);
            return it == reporter.seconds.end() || it->second <= 0 ? 0.0 : megabytes / it->second;
        };
        const double ours = get("ours"), ic = get("iconv"), nk = get("nkf");
        std::printf("%-10s %10.1f %10.1f %10.1f %12.2f %10.2f\n", d.name, ours, ic, nk, ic > 0 ? ours / ic : 0.0,
                    nk > 0 ? ours / nk : 0.0);
    }
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    benchmark::Shutdown();
    return 0;
}
