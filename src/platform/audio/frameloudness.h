// How loud each of a run of MPEG audio frames plays, and what its sound is
// made of: what the recorder looks for the change between two songs in (a
// pause, or where one song's sound gives way to another's). The frames are
// decoded in turn with libmpg123, as one piece of a stream, into mono PCM;
// each gets the level, or the spectrum, of what it decoded to. Any thread;
// nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace wavelark::audio {

// The level of a frame that decodes to digital silence, and of one that
// decodes to nothing at all (the first frames of a piece lack the bits the
// frames before them carried).
inline constexpr float SilentLevel = -120.0f;

// dB of full scale (the RMS of the frame's samples) per frame of `frames`,
// in order. Empty when the frames cannot be decoded (no decoder, or no MPEG
// audio).
std::vector<float> mpegFrameLevels(const std::vector<std::string_view>& frames);

// A frame's spectrum: the share of its power in each of SpectrumBands
// bands, spaced evenly in pitch from SpectrumLowHz up, adding up to 1 (all
// 0 for a frame without sound). How loud the frame plays is left out, so a
// song that swells keeps its spectrum, and where two songs cross-fade each
// one's share moves as its part of the power does.
inline constexpr std::size_t SpectrumBands = 32;
inline constexpr float SpectrumLowHz = 100.0f;
inline constexpr float SpectrumHighHz = 10000.0f;
using FrameSpectrum = std::array<float, SpectrumBands>;

// The spectrum of each of `frames`, as mpegFrameLevels decodes them.
std::vector<FrameSpectrum> mpegFrameSpectra(const std::vector<std::string_view>& frames);

} // namespace wavelark::audio
