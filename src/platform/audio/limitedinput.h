// The input of a decoder while it opens: until lift(), reading stops once
// the open limit's bytes or time have run out (content that only looks like
// audio gives up there), and reached() tells the two ends apart.
#pragma once

#include <optional>

#include "platform/audio/decoder.h"

namespace wavelark::audio {

class LimitedInput {
public:
    using Clock = Decoder::Clock;

    // `read` may be empty when the library reads the input itself (an
    // address); the limit's time counts from `start`.
    LimitedInput(Decoder::ReadFunction read, std::optional<Decoder::OpenLimit> limit, Clock::time_point start);

    // Up to `length` bytes; 0 at the end of the input or at the limit.
    std::size_t read(std::uint8_t* buffer, std::size_t length);
    // For input the library reads itself: whether `readElsewhere` bytes or
    // the time so far have run past the limit.
    bool overrun(std::size_t readElsewhere);
    // Whether the limit's time has passed (a decoder busy on noise between
    // reads asks this too).
    bool timeUp();

    // `bytes` more may be read (a leading tag that is neither audio nor noise).
    void allow(std::size_t bytes);
    void lift() { m_limit.reset(); }

    bool limited() const { return m_limit.has_value(); }
    bool reached() const { return m_reached; }
    // Through read(), since the open, the limit lifted or not.
    std::size_t bytesRead() const { return m_bytesRead; }

private:
    Decoder::ReadFunction m_source;
    std::optional<Decoder::OpenLimit> m_limit;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::size_t m_bytesRead = 0;
    bool m_reached = false;
};

} // namespace wavelark::audio
