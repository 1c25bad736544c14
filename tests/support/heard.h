// Checks on what the null sink's monitor heard (44.1 kHz stereo 16-bit):
// which tone plays, and listening for it as long as it takes to arrive.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/pulseserver.h"

namespace wavelark::test {

// At least `leastLoud` quarter-seconds of `pcm` are loud, and 7 in 10 of
// them carry `tone` (within 3 %): a looping song's seam and the capture's
// start may not.
inline ::testing::AssertionResult heardTone(const std::string& pcm, double tone, int leastLoud = 1)
{
    constexpr std::size_t Window = 44100 / 4 * 4;
    int loud = 0;
    int matching = 0;
    std::string seen;
    for (std::size_t at = 0; at + Window <= pcm.size(); at += Window) {
        const std::string part = pcm.substr(at, Window);
        if (peakLevel(part) < 1000)
            continue;
        const double f = dominantFrequency(part);
        ++loud;
        matching += f > tone * 0.97 && f < tone * 1.03 ? 1 : 0;
        seen += " " + std::to_string(static_cast<int>(f));
    }
    if (loud >= leastLoud && matching * 10 >= loud * 7)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << tone << " Hz in " << pcm.size()
                                         << " bytes, heard per loud quarter-second:" << seen;
}

// heardTone with a second of loud sound, on the monitor of `pulse`,
// listening until that holds or `most` seconds have passed.
inline ::testing::AssertionResult listenForTone(const PulseServer& pulse, double tone, double most)
{
    constexpr int Second = 4;
    const auto enough = [tone](const std::string& pcm) { return static_cast<bool>(heardTone(pcm, tone, Second)); };
    return heardTone(pulse.captureMonitorUntil(enough, most), tone, Second);
}

} // namespace wavelark::test
