// The curl peer of a batch of pages: one curl process fetching every URL (HTTP/1.0,
// a connection per page, no proxy), its output checked once against the bodies one
// after another, run untimed again until warmUp has passed, then timed with every body
// to /dev/null.
#pragma once

#include "PeerCommand.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace peer {

// curl's arguments for the batch: the bodies one after another to standard output,
// or each to /dev/null.
inline std::vector<std::string> CurlBatchArgs(const std::vector<std::string>& urls, bool toNull)
{
    std::vector<std::string> args{"curl", "-s", "--http1.0", "--noproxy", "*"};
    for (const std::string& url : urls) {
        if (toNull) args.insert(args.end(), {"-o", "/dev/null"});
        args.push_back(url);
    }
    return args;
}

// Whether curl fetches the bodies expected, one after another.
inline bool CurlBatchGives(const std::vector<std::string>& urls, const std::string& expected, const std::string& outPath)
{
    const bool ok = CheckedRun(CurlBatchArgs(urls, false), outPath, [&](const std::string& got) { return got == expected; });
    std::error_code ec;
    std::filesystem::remove(outPath, ec);
    return ok;
}

// The wall-clock seconds of one run of the batch, each body to /dev/null; -1 when
// curl fails.
inline double CurlBatchSeconds(const std::vector<std::string>& urls)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (RunCommand(CurlBatchArgs(urls, true), "/dev/null") != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void TimeCurlBatch(benchmark::State& state, const std::vector<std::string>& urls, const std::string& expected,
                          const std::string& outPath, std::chrono::milliseconds warmUp = {})
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point warmUntil = Clock::now() + warmUp;
    const std::vector<std::string> timed = CurlBatchArgs(urls, true);
    if (!CurlBatchGives(urls, expected, outPath)) {
        state.SkipWithError("curl not available or its output differs");
        return;
    }
    while (Clock::now() < warmUntil) {
        if (RunCommand(timed, "/dev/null") != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    for (auto _ : state) {
        if (RunCommand(timed, "/dev/null") != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

} // namespace peer
