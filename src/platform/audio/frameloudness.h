// How loud each of a run of MPEG audio frames plays: what the recorder looks
// for the pause between two songs in. The frames are decoded in turn with
// libmpg123, as one piece of a stream, into mono PCM; each gets the level of
// what it decoded to. Any thread; nothing is shared.
#pragma once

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

} // namespace wavelark::audio
