// Frame headers of the compressed formats stations send (MPEG audio layers
// I-III and AAC in ADTS), read from raw bytes: how long a frame is, and
// where in a run of bytes that may begin in the middle of one the first
// whole frame starts. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace wavelark::audio {

// What a frame header says: its kind, length in bytes and how long it plays;
// length 0 for bytes that are no frame header. `kind` tells MPEG versions
// and layers (and ADTS) apart, so two headers in a row must agree on it.
struct FrameHeader {
    int kind = 0;
    std::size_t length = 0;
    double seconds = 0;
};

// The `kind` of an ADTS (AAC) frame; every other kind is an MPEG audio layer.
inline constexpr int AdtsFrameKind = 100;

// Bytes a frame header needs to be read (the longer, ADTS one).
inline constexpr std::size_t FrameHeaderBytes = 6;

// The MPEG audio or ADTS frame header at `at`, if `data` holds one there.
FrameHeader frameHeader(std::string_view data, std::size_t at);

// Where the first whole frame of `data` starts: the first MPEG audio or
// ADTS header that the next frame's header confirms, or an Ogg page
// ("OggS"). Only starts within the first `window` bytes count.
struct FrameStart {
    enum class Result {
        Found,    // at `offset`
        NotFound, // no frame starts within the window
        NeedMore, // too few bytes yet to tell
    };
    Result result = Result::NeedMore;
    std::size_t offset = 0;
};
// `complete`: no more bytes will come, so a frame whose successor is cut off
// is not waited for (and does not count).
FrameStart findFrameStart(std::string_view data, std::size_t window, bool complete);

} // namespace wavelark::audio
