// The curl peer of a batch of pages: one curl process fetching every URL (HTTP/1.0,
// a connection per page, no proxy), its output checked once against the bodies one
// after another, run untimed again until warmUp has passed, then timed with every body
// to /dev/null, or, as the peer of a client that keeps a copy of every page, each body
// to a file of its own in a folder emptied (untimed) before each run.
#pragma once

#include "PeerCommand.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace peer {

// curl's arguments for the batch: the bodies one after another to standard output,
// each to /dev/null, or (folder given, ending in "/") each to the file of folder named
// by its number.
inline std::vector<std::string> CurlBatchArgs(const std::vector<std::string>& urls, bool toNull,
                                              const std::string& folder = {})
{
    std::vector<std::string> args{"curl", "-s", "--http1.0", "--noproxy", "*"};
    for (size_t i = 0; i < urls.size(); ++i) {
        if (!folder.empty())
            args.insert(args.end(), {"-o", folder + std::to_string(i)});
        else if (toNull)
            args.insert(args.end(), {"-o", "/dev/null"});
        args.push_back(urls[i]);
    }
    return args;
}

// The files of a folder removed, the folder made when missing; false when that fails.
inline bool EmptyFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(e.path(), ec);
    return !ec && std::filesystem::is_empty(folder, ec) && !ec;
}

// Whether curl fetches the bodies expected, one after another; with a folder, whether
// it writes them there, each to a file of its own, and nothing else.
inline bool CurlBatchGives(const std::vector<std::string>& urls, const std::string& expected, const std::string& outPath,
                           const std::string& folder = {})
{
    bool ok = CheckedRun(CurlBatchArgs(urls, false), outPath, [&](const std::string& got) { return got == expected; });
    std::error_code ec;
    std::filesystem::remove(outPath, ec);
    if (!ok || folder.empty()) return ok;
    if (!EmptyFolder(folder) || RunCommand(CurlBatchArgs(urls, true, folder), "/dev/null") != 0) return false;
    std::string joined;
    for (size_t i = 0; i < urls.size(); ++i) {
        std::ifstream in(folder + std::to_string(i), std::ios::binary);
        if (!in) return false;
        joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t files = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         ++it)
        ++files;
    return joined == expected && files == urls.size() && EmptyFolder(folder);
}

// The wall-clock seconds of one run of the batch, each body to /dev/null or, with a
// folder, to its file there (the folder emptied first, untimed); -1 when curl fails.
inline double CurlBatchSeconds(const std::vector<std::string>& urls, const std::string& folder = {})
{
    if (!folder.empty() && !EmptyFolder(folder)) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    if (RunCommand(CurlBatchArgs(urls, true, folder), "/dev/null") != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void TimeCurlBatch(benchmark::State& state, const std::vector<std::string>& urls, const std::string& expected,
                          const std::string& outPath, std::chrono::milliseconds warmUp = {},
                          const std::string& folder = {})
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point warmUntil = Clock::now() + warmUp;
    const std::vector<std::string> timed = CurlBatchArgs(urls, true, folder);
    if (!CurlBatchGives(urls, expected, outPath, folder)) {
        state.SkipWithError("curl not available or its output differs");
        return;
    }
    while (Clock::now() < warmUntil) {
        if ((!folder.empty() && !EmptyFolder(folder)) || RunCommand(timed, "/dev/null") != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    for (auto _ : state) {
        if (!folder.empty()) {
            state.PauseTiming();
            const bool emptied = EmptyFolder(folder);
            state.ResumeTiming();
            if (!emptied) {
                state.SkipWithError("curl's folder could not be emptied");
                break;
            }
        }
        if (RunCommand(timed, "/dev/null") != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

} // namespace peer
