// Audio in every format a station sends, made by ffmpeg for tests, and what
// ffmpeg and ffprobe make of a saved file. Nothing here asserts: a failure
// shows as an empty path or as the tool's own words.
#pragma once

#include <filesystem>
#include <string>

namespace wavelark::test {

// Four seconds of pink noise told apart by `seed` (music enough for an
// encoder to spend its bits on), encoded with ffmpeg's `codec` into
// `container` at 128 kbit/s, its comment naming `title` and `artist`; Ogg
// in pages of a tenth of a second, as a station's. Made once per test
// program; empty when ffmpeg fails.
std::filesystem::path encodedNoise(int seed, const std::string& codec, const std::string& container,
                                   const std::string& title, const std::string& artist);

// The sound of a file as ffmpeg decodes it (16-bit PCM), and what ffmpeg
// said meanwhile: nothing for a file that decodes cleanly.
struct Decoded {
    std::string pcm;
    std::string errors;
};
Decoded decodeAudio(const std::filesystem::path& file);

// What ffprobe shows for `entries` ("stream=codec_name",
// "format_tags=title:stream_tags=title"): the first value, without its
// line end.
std::string probeAudio(const std::filesystem::path& file, const std::string& entries);

} // namespace wavelark::test
