#include "recording/musicchange.h"

#include <algorithm>
#include <cmath>

namespace wavelark {

namespace {

// Less compared on one side than this, near the frames' ends, is too
// little to tell a change by.
constexpr double MinCompareSeconds = 0.75;
// A change between songs moves at least this share of the sound's power to
// other bands, and the boundaries on both sides of it within reach move
// this much less: a peak, not the slope of a change further off.
constexpr double MinChangeShare = 0.3;
constexpr double MinProminenceShare = 0.05;

using Sums = std::vector<std::array<double, audio::SpectrumBands>>;

// Running sums of the bands: sums[i] holds frames [0, i).
Sums runningSums(const std::vector<SpectrumFrame>& frames)
{
    Sums sums(frames.size() + 1);
    sums[0].fill(0.0);
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t b = 0; b < audio::SpectrumBands; ++b)
            sums[i + 1][b] = sums[i][b] + frames[i].spectrum[b];
    return sums;
}

// The first frame that starts at `time` or later.
std::size_t frameFrom(const std::vector<SpectrumFrame>& frames, double time)
{
    return static_cast<std::size_t>(std::lower_bound(frames.begin(), frames.end(), time,
                                                     [](const SpectrumFrame& f, double t) { return f.time < t; }) -
                                    frames.begin());
}

// How much of the sound's power lies in other bands in frames [at, end)
// than in [from, at), on average: half the sum of the bands' differences,
// from 0 (the same spectrum) to 1 (nothing in common).
double difference(const Sums& sums, std::size_t from, std::size_t at, std::size_t end)
{
    double moved = 0;
    for (std::size_t b = 0; b < audio::SpectrumBands; ++b) {
        const double before = (sums[at][b] - sums[from][b]) / static_cast<double>(at - from);
        const double after = (sums[end][b] - sums[at][b]) / static_cast<double>(end - at);
        moved += std::abs(after - before);
    }
    return moved / 2;
}

} // namespace

std::optional<std::uint64_t> musicChangeNear(const std::vector<SpectrumFrame>& frames, double expected)
{
    if (frames.size() < 2)
        return std::nullopt;
    const Sums sums = runningSums(frames);
    const double streamFrom = frames.front().time;
    const double streamTo = frames.back().time + frames.back().seconds;

    struct Candidate {
        std::size_t frame = 0;
        double change = 0;
    };
    std::vector<Candidate> candidates;
    const double from = expected - ChangeReachSeconds - ChangeMarginSeconds;
    const double to = expected + ChangeReachSeconds + ChangeMarginSeconds;
    for (std::size_t i = frameFrom(frames, from); i < frames.size() && frames[i].time <= to; ++i) {
        const double time = frames[i].time;
        // The same stretch on both sides, so a boundary in the middle of a
        // change compares like with like.
        const double compare = std::min({ChangeCompareSeconds, time - streamFrom, streamTo - time});
        if (compare < MinCompareSeconds)
            continue;
        const std::size_t first = frameFrom(frames, time - compare);
        const std::size_t end = frameFrom(frames, time + compare);
        if (first == i || end == i)
            continue;
        candidates.push_back({i, difference(sums, first, i, end)});
    }
    const auto withinReach = [&](const Candidate& c) {
        return std::abs(frames[c.frame].time - expected) <= ChangeReachSeconds;
    };
    const auto reachFrom = std::find_if(candidates.begin(), candidates.end(), withinReach);
    const auto reachEnd = std::find_if_not(reachFrom, candidates.end(), withinReach);
    if (reachFrom == reachEnd)
        return std::nullopt;
    const auto peak = std::max_element(reachFrom, reachEnd,
                                       [](const Candidate& a, const Candidate& b) { return a.change < b.change; });
    if (peak->change < MinChangeShare)
        return std::nullopt;
    const auto fallsAway = [&](const Candidate& c) { return c.change <= peak->change - MinProminenceShare; };
    if (std::none_of(candidates.begin(), peak, fallsAway) || std::none_of(peak + 1, candidates.end(), fallsAway))
        return std::nullopt;
    return frames[peak->frame].start;
}

} // namespace wavelark
