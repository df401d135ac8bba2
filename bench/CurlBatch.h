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

inline void TimeCurlBatch(benchmark::State& state, const std::vector<std::string>& urls, const std::string& expected,
                          const std::string& outPath, std::chrono::milliseconds warmUp = {})
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point warmUntil = Clock::now() + warmUp;
    const std::vector<std::string> common{"curl", "-s", "--http1.0", "--noproxy", "*"};
    std::vector<std::string> check = common, timed = common;
    for (const std::string& url : urls) {
        check.push_back(url);
        timed.insert(timed.end(), {"-o", "/dev/null", url});
    }
    const bool ok = CheckedRun(check, outPath, [&](const std::string& got) { return got == expected; });
    std::error_code ec;
    std::filesystem::remove(outPath, ec);
    if (!ok) {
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
