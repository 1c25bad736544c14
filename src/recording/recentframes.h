// The stream's last seconds, frame by frame: where each MPEG audio or ADTS
// frame starts in the stream, how long it is and plays, and how loud, once
// decoded (so no frame is decoded twice). A song's cut is looked for among
// them, on either side of the title's block, so they reach back as far as
// the search does. Bytes that are no frames are passed over. The frames'
// bytes are the stream's, kept once for all of them (streambytes.h). The
// recorder's thread feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace wavelark {

class RecentFrames {
public:
    struct Frame {
        std::uint64_t start = 0;    // in the stream, bytes since it opened
        double time = 0;            // seconds of frames before it since the stream opened
        double seconds = 0;         // how long it plays
        std::uint32_t length = 0;   // bytes
        int kind = 0;               // audio::FrameHeader's
        std::optional<float> level; // dB of full scale, once decoded
    };

    // Frames are kept while they are less than `seconds` older than the
    // newest; 0 keeps none (and nothing is walked).
    void setKeep(double seconds);
    // The stream's bytes from `start` on; bytes that do not follow the ones
    // before begin a new walk.
    void feed(std::string_view bytes, std::uint64_t start);
    // A new stream.
    void reset();
    // The stream broke off: the next bytes do not go on with the frame in
    // progress.
    void interrupt();

    const std::deque<Frame>& frames() const { return m_frames; }
    void setLevel(std::size_t index, float level) { m_frames[index].level = level; }
    // Seconds of whole frames walked since the stream opened.
    double clock() const { return m_clock; }

private:
    void walk();
    void trim();

    double m_keep = 0;
    std::deque<Frame> m_frames;
    double m_clock = 0;
    std::string m_pending;         // bytes not yet walked
    std::uint64_t m_pendingAt = 0; // where they start in the stream
    bool m_inStep = false;         // the next byte starts a frame of m_kind
    int m_kind = 0;
};

} // namespace wavelark
