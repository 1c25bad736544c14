// The silence a decoder puts before a station's first sound: joined in the
// middle of a stream, an MP3 decoder has no bit reservoir for the first
// frame or two and gives exact digital zeros for them (about 60 ms at
// 128 kbit/s), other codecs their priming. Played, it only delays the first
// sound; it is dropped at the start of a stream, never anything audible, and
// no more than a budget, so a station that really sends silence still starts.
//
// 16-bit stereo PCM, as the output takes it. One stream's start; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavelark::audio {

class LeadingSilence {
public:
    // At most `mostBytes` (whole frames) are dropped; 0 drops nothing.
    explicit LeadingSilence(std::size_t mostBytes) : m_left(mostBytes) {}

    // Drops the leading silent frames of `pcm`, all of it decoded since the
    // stream's start, until the first audible one or the end of the budget.
    void trim(std::vector<std::uint8_t>& pcm);
    // Bytes dropped so far.
    std::size_t dropped() const { return m_dropped; }

private:
    std::size_t m_left;
    std::size_t m_dropped = 0;
};

} // namespace wavelark::audio
