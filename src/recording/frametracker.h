// Follows the MPEG audio or ADTS frames of a stream as its bytes go by, to
// tell how much of the frame in progress is still to come. A song is cut
// where a title arrives, and the title's metadata block may sit inside a
// frame: the rest of that frame still belongs to the song before, so that
// every saved song ends with a whole frame and the next begins with one.
// The recorder's thread feeds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wavelark {

class FrameTracker {
public:
    // Bytes held while no frame is followed, looking for the next one: more
    // than two of the longest frames.
    static constexpr std::size_t MaxHeldBytes = 16 * 1024;

    void feed(std::string_view bytes);
    // A new stream: what came before is another.
    void reset();
    // Bytes still to come of the frame the stream is inside of; 0 at a
    // frame boundary, and wherever no frames are followed (bytes between
    // songs that are no frames, Ogg pages, a stream not yet in step);
    // nothing while the frame's header has only begun and its length is not
    // known yet (see headerBytesMissing()).
    std::optional<std::size_t> toFrameEnd() const;
    // Bytes of the header that has begun still to come.
    std::size_t headerBytesMissing() const;

private:
    std::size_t m_remaining = 0; // of the frame in progress
    bool m_inStep = false;       // the next byte after it starts a frame
    int m_kind = 0;              // the frames' kind, while in step
    std::string m_held;          // bytes at a boundary not yet walked
};

} // namespace wavelark
