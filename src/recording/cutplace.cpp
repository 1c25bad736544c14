#include "recording/cutplace.h"

#include <algorithm>
#include <cmath>

namespace wavelark {

namespace {

// A pause between songs: at least this long, and this much quieter than
// the music around it (the level most of the search's frames stay under).
constexpr double MinPauseSeconds = 0.1;
constexpr float QuietBelowMusicDb = 24.0f;
constexpr double MusicQuantile = 0.75;
// Frames this quiet at their loudest are no music to find a pause in.
constexpr float MinMusicDb = -45.0f;
// A block this close to a pause's edge sits in it: the first frames of a
// song that begins after silence carry the spread of its onset.
constexpr double PauseEdgeSeconds = 0.1;
// Pauses this close in level are as deep as each other: the one nearer to
// where the music is expected to change wins.
constexpr float LevelStepDb = 6.0f;

struct Pause {
    std::size_t first = 0; // frames [first, end)
    std::size_t end = 0;
    float meanLevel = 0;
};

std::vector<Pause> findPauses(const std::vector<LeveledFrame>& frames)
{
    if (frames.empty())
        return {};
    std::vector<float> levels;
    levels.reserve(frames.size());
    for (const auto& frame : frames)
        levels.push_back(frame.level);
    const auto quantile = levels.begin() + static_cast<std::ptrdiff_t>(MusicQuantile * (levels.size() - 1));
    std::nth_element(levels.begin(), quantile, levels.end());
    const float music = *quantile;
    if (music < MinMusicDb)
        return {};
    const float quiet = music - QuietBelowMusicDb;

    std::vector<Pause> pauses;
    for (std::size_t i = 0; i < frames.size();) {
        if (frames[i].level > quiet) {
            ++i;
            continue;
        }
        std::size_t end = i;
        double seconds = 0;
        double sum = 0;
        while (end < frames.size() && frames[end].level <= quiet) {
            seconds += frames[end].seconds;
            sum += frames[end].level;
            ++end;
        }
        if (seconds >= MinPauseSeconds)
            pauses.push_back({i, end, static_cast<float>(sum / static_cast<double>(end - i))});
        i = end;
    }
    return pauses;
}

std::uint64_t endOf(const LeveledFrame& frame)
{
    return frame.start + frame.length;
}

// The frame boundary whose time is nearest `time`, among the starts of
// frames [first, end) and the end of the last of them.
std::uint64_t boundaryNear(const std::vector<LeveledFrame>& frames, std::size_t first, std::size_t end, double time)
{
    std::uint64_t best = endOf(frames[end - 1]);
    double bestDistance = std::abs(frames[end - 1].time + frames[end - 1].seconds - time);
    for (std::size_t i = first; i < end; ++i) {
        const double distance = std::abs(frames[i].time - time);
        if (distance < bestDistance) {
            best = frames[i].start;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

CutPlace placeCut(const std::vector<LeveledFrame>& frames, const CutSearch& search)
{
    if (frames.empty())
        return {search.title, std::nullopt};
    const double expected = search.titleTime + search.usualOffset.value_or(0.0);
    const std::vector<Pause> pauses = findPauses(frames);
    const Pause* chosen = nullptr;
    double chosenDistance = 0;
    for (const Pause& pause : pauses) {
        const LeveledFrame& first = frames[pause.first];
        const LeveledFrame& last = frames[pause.end - 1];
        const double from = first.time;
        const double to = last.time + last.seconds;
        // The block sits in this pause (or on its edge): cut there.
        if (from - PauseEdgeSeconds <= search.titleTime && search.titleTime <= to + PauseEdgeSeconds)
            return {search.title, 0.0};
        const double distance = expected < from ? from - expected : expected > to ? expected - to : 0.0;
        const auto step = [](float level) { return std::floor(level / LevelStepDb); };
        if (!chosen || step(pause.meanLevel) < step(chosen->meanLevel) ||
            (step(pause.meanLevel) == step(chosen->meanLevel) && distance < chosenDistance)) {
            chosen = &pause;
            chosenDistance = distance;
        }
    }
    if (chosen) {
        const LeveledFrame& first = frames[chosen->first];
        const LeveledFrame& last = frames[chosen->end - 1];
        const double middle = (first.time + last.time + last.seconds) / 2;
        const std::uint64_t at = boundaryNear(frames, chosen->first, chosen->end, middle);
        const auto it =
            std::find_if(frames.begin(), frames.end(), [&](const LeveledFrame& f) { return f.start == at; });
        const double time = it != frames.end() ? it->time : last.time + last.seconds;
        return {at, time - search.titleTime};
    }
    if (!search.usualOffset)
        return {search.title, std::nullopt};
    return {boundaryNear(frames, 0, frames.size(), expected), std::nullopt};
}

bool holdsPause(const std::vector<LeveledFrame>& frames)
{
    return !findPauses(frames).empty();
}

bool endsInPause(const std::vector<LeveledFrame>& frames)
{
    const std::vector<Pause> pauses = findPauses(frames);
    if (pauses.empty())
        return false;
    const LeveledFrame& last = frames[pauses.back().end - 1];
    return frames.back().time - last.time <= PauseEdgeSeconds;
}

} // namespace wavelark
