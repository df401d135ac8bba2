// Shared by the scanner and compiler benchmarks: a generated 10,000-line Shift-JIS
// site script, a Lua file of the same shape, and `luac5.4 -p` timed beside ours.
#pragma once

#include "platform/Text.h"

#include "TableReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace luacpeer {

// Builds two matching source texts, one for our scanner or compiler and one for Lua, and times
// luac5.4 on the Lua one. Each text is generated once and kept in a static, so timing loops do not
// pay for it. Luac writes its text to a file in a shared temporary folder and runs one process per
// iteration. RunAndCompare runs the registered benchmarks, looks up three of them by name, prints
// the comparison and finally deletes the folder, so nothing may use the folder after it.
constexpr int kLines = 10000;
// Must equal the number of line ends in both routine templates below, since the loops count lines
// with it instead of scanning the text.
constexpr int kLinesPerRoutine = 10;

// A site script: routines that fetch a page, cut it and count, with Japanese in
// names, strings and comments (trail bytes 5C, 5B, 7B and 7D among them).
inline const std::string& ScriptText()
{
    static const std::string text = [] {
        std::string t = "SCRIPT bench;\r\nVAR n, s, t;\r\n";
        int line = 2, i = 0;
        char buf[512];
        while (line + kLinesPerRoutine + 2 <= kLines) {
            // The six arguments feed the six number formats in order, the last in hexadecimal. A
            // doubled percent sign leaves a single one, so the script reads %USER%. A routine over
            // 511 bytes would be cut off.
            std::snprintf(buf, sizeof buf,
                          "FUNCTION f%d(x, y): INTEGER;\r\n"
                          "VAR 駅名ゼ;\r\n"
                          "{\r\n"
                          "  // 駅%d の時刻表を読む\r\n"
                          "  s := GET('http://example.jp/eki/%d.htm', 1);\r\n"
                          "  t := REPLACE(s, '<br>', \"\\\"表示ソ\\\"\");\r\n"
                          "  IF LENGTH(t) > %d THEN n := n + x * %d ELSE n := n - 0x%x;\r\n"
                          "  (* 府扶 '*)' *) 駅名ゼ := %%USER%% + $1 + '方面';\r\n"
                          "  result := TEXTPOS('表示ソ', t) + y;\r\n"
                          "}\r\n",
                          i, i, i, i, i, i);
            t += platform::SJ(buf);
            line += kLinesPerRoutine;
            ++i;
        }
        t += "{\r\n  n := f0(1, 2);\r\n}.\r\n";
        return t;
    }();
    return text;
}

// The same routines in Lua (UTF-8, its own text; ASCII names).
inline const std::string& LuaText()
{
    static const std::string text = [] {
        std::string t = "local n, s, t = 0, '', ''\nlocal function get(u, c) return u end\n";
        int line = 2, i = 0;
        char buf[512];
        while (line + kLinesPerRoutine + 2 <= kLines) {
            // The do line stands where the script has its opening brace, which keeps ten lines per
            // routine; the two ends on the last line close the do block and the function.
            std::snprintf(buf, sizeof buf,
                          "function f%d(x, y)\n"
                          "  local ekimei = ''\n"
                          "  do\n"
                          "  -- 駅%d の時刻表を読む\n"
                          "  s = get('http://example.jp/eki/%d.htm', 1)\n"
                          "  t = string.gsub(s, '<br>', \"\\\"表示ソ\\\"\")\n"
                          "  if #t > %d then n = n + x * %d else n = n - 0x%x end\n"
                          "  --[[ 府扶 ']' ]] ekimei = os.getenv('USER') .. arg[1] .. '方面'\n"
                          "  return (string.find(t, '表示ソ', 1, true) or 0) + y\n"
                          "  end end\n",
                          i, i, i, i, i, i);
            t += buf;
            line += kLinesPerRoutine;
            ++i;
        }
        t += "n = f0(1, 2)\n";
        return t;
    }();
    return text;
}

// The folder is made on the first call and shared by later ones. mkdtemp writes the unique name
// over the X characters in place, and a failure aborts the program.
inline const std::string& Folder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-bench-luac-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

// An existing file is not rewritten or compared, so one name must stand for one text throughout
// the run. The temporary stream closes at the end of its statement, before luac reads the file.
inline std::string FileWith(const std::string& name, const std::string& bytes)
{
    const std::string path = Folder() + name;
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// luac5.4 -p on a file; the exit code, 127 when it could not be started.
inline int RunLuac(const std::string& path)
{
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    // execlp returns only when it fails, so reaching _exit means luac did not start. _exit skips
    // the flushing of stdio buffers copied from the parent, which would print their contents
    // twice.
    if (pid == 0) {
        ::execlp("luac5.4", "luac5.4", "-p", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // A child ended by a signal has no exit code and is reported as 127 too.
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 127;
    return WEXITSTATUS(status);
}

// Each iteration includes starting the process and waiting for it; writing the file happens before
// the loop and is not timed.
inline void Luac(benchmark::State& state, const std::string& name, const std::string& text)
{
    const std::string path = FileWith(name, text);
    for (auto _ : state) {
        if (RunLuac(path) != 0) {
            state.SkipWithError("luac5.4 -p failed or is not installed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

using benchtable::TableReporter;

// Runs the registered benchmarks, then prints ours against luac5.4 -p with and
// without its process start. The three names are the benchmarks to compare.
inline int RunAndCompare(int argc, char** argv, const char* oursName, const char* luacName,
                         const char* startName, const char* oursLabel)
{
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto get = [&](const char* n) {
        auto it = reporter.seconds.find(n);
        // A benchmark that did not run, for instance because a command-line filter left it out,
        // counts as 0 seconds.
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    const double ours = get(oursName), luac = get(luacName), start = get(startName);
    std::printf("\ninput: %d lines; script %zu bytes, Lua %zu bytes\n", kLines, ScriptText().size(), LuaText().size());
    std::printf("%-28s %10s %10s\n", "", "ms", "MB/s");
    auto row = [](const char* what, double s, size_t bytes) {
        // A megabyte is 1,000,000 bytes here: 1,000,000 bytes in 0.002 s print as 2.000 ms and
        // 500.0 MB/s. A time of zero or less prints 0.0.
        std::printf("%-28s %10.3f %10.1f\n", what, s * 1e3, s > 0 ? double(bytes) / 1e6 / s : 0.0);
    };
    row(oursLabel, ours, ScriptText().size());
    row("luac5.4 -p", luac, LuaText().size());
    row("luac5.4 -p, less its start", luac - start, LuaText().size());
    // Without both times the ratio would mean nothing or divide by zero, so the line is left out.
    if (ours > 0 && luac > 0) {
        const double perByteOurs = ours / double(ScriptText().size());
        // The texts differ in size, so times are compared per byte; above 1 means ours is faster.
        // With 2 ms for 1 MB against 6 ms for 2 MB, the ratio is 3 / 2 = 1.50.
        std::printf("ratio (time per byte, luac / ours): %.2f; without luac's process start: %.2f\n",
                    luac / double(LuaText().size()) / perByteOurs,
                    (luac - start) / double(LuaText().size()) / perByteOurs);
    }
    std::error_code ec;
    // The error code overload does not throw on a file system error, so a failed removal does not
    // spoil a finished run.
    std::filesystem::remove_all(Folder(), ec);
    benchmark::Shutdown();
    return 0;
}

} // namespace luacpeer
