// Ours and a peer timed in pairs: one run of each in turn, by default on the processor
// the benchmark runs on (the peer's process inherits it), so that both sides of a pair
// meet the same conditions. This machine's speed changes from processor to processor and
// from second to second (a core shared with a busy neighbour runs at about 0.6 of its
// speed), which a comparison of two separately timed rows takes for a difference of
// the programs. The verdict is the median of the pairs' ratios.
#pragma once

#include <sched.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace peer {

struct TPaired {
    bool ok = false;     // every run of both sides succeeded
    double ours = 0;     // median seconds of our runs
    double peer = 0;     // median seconds of the peer's runs
    double ratio = 0;    // median of ours / peer over the pairs
};

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs pairs rounds of ours() then peer(), each giving the seconds its run took
// (below zero: it failed, which ends the pairs). Work spread over threads of their
// own (a batch with its transfer thread and server) runs where the system puts it:
// oneProcessor false. With alternate, every second pair runs the peer first, so that
// neither side always meets what the other one left behind.
inline TPaired RunPaired(int pairs, const std::function<double()>& ours, const std::function<double()>& peer,
                         bool oneProcessor = true, bool alternate = false)
{
    // Held on one processor while the pairs run; the old set is given back after.
    cpu_set_t before;
    const bool pinned = oneProcessor && ::sched_getaffinity(0, sizeof before, &before) == 0;
    if (pinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    TPaired r;
    std::vector<double> o, p, ratios;
    bool ok = true;
    for (int i = 0; i < pairs && ok; ++i) {
        double a = -1, b = -1;
        if (alternate && i % 2) {
            b = peer();
            a = b > 0 ? ours() : -1;
        } else {
            a = ours();
            b = a >= 0 ? peer() : -1;
        }
        ok = a >= 0 && b > 0;
        if (!ok) break;
        o.push_back(a);
        p.push_back(b);
        ratios.push_back(a / b);
    }
    if (pinned) ::sched_setaffinity(0, sizeof before, &before);
    r.ok = ok && !ratios.empty();
    r.ours = Median(o);
    r.peer = Median(p);
    r.ratio = Median(ratios);
    return r;
}

// The same with a peer that times two runs in one process, the first in a fresh
// process (cold) and the second after it (warm): the pairs' ratios against each.
// peer() gives cold and warm seconds, cold at or below zero when it failed.
struct TPairedColdWarm {
    TPaired warm, cold;
};

struct TColdWarm {
    double cold = -1, warm = -1;
};

inline TPairedColdWarm RunPairedColdWarm(int pairs, const std::function<double()>& ours,
                                         const std::function<TColdWarm()>& peer, bool oneProcessor = true)
{
    double last = 0;
    std::vector<double> cold, ratios;
    TPairedColdWarm r;
    r.warm = RunPaired(
        pairs, [&] { return last = ours(); },
        [&] {
            const TColdWarm t = peer();
            if (t.cold <= 0 || t.warm <= 0) return -1.0;
            cold.push_back(t.cold);
            ratios.push_back(last / t.cold);
            return t.warm;
        },
        oneProcessor);
    r.cold = {r.warm.ok, r.warm.ours, Median(cold), Median(ratios)};
    return r;
}

} // namespace peer
