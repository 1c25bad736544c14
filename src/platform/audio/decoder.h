// One audio stream decoded into the output's PCM format (16-bit
// little-endian stereo at the output rate), whichever library does it.
//
// Lifecycle: opened on the creating thread, then decode() and seekToStart()
// from one decoder thread. Every blocking read gives up once the stop flag
// given at the open is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wavelark::audio {

class Decoder {
public:
    using Clock = std::chrono::steady_clock;
    // Fills `buffer` with up to `length` bytes; 0 at the end of the input,
    // or once `deadline` (Clock::time_point::max(): none) has passed.
    using ReadFunction =
        std::function<std::size_t(std::uint8_t* buffer, std::size_t length, Clock::time_point deadline)>;

    // What opening may read before the stream has shown that it decodes:
    // content that only looks like audio (endless bytes that never decode)
    // gives up there. The limit holds from the open until liftOpenLimit().
    struct OpenLimit {
        std::size_t bytes;
        std::chrono::milliseconds time; // from the open; for an address, after the time it may take to connect
    };

    virtual ~Decoder() = default;

    // Appends the next decoded PCM to `pcm`. Returns false once the input
    // has ended and everything held has been flushed (the last PCM may have
    // been appended by that same call).
    virtual bool decode(std::vector<std::uint8_t>& pcm) = 0;
    // Back to the start (files); false when the input cannot seek.
    virtual bool seekToStart() = 0;

    // The stream decodes: reading goes on without the open limit.
    virtual void liftOpenLimit() = 0;
    // The input was cut off at the open limit.
    virtual bool openLimitReached() const = 0;
    // Since the open, the input has mostly decoded: audio, not noise that
    // held a frame header by chance. Judged until liftOpenLimit().
    virtual bool decodesMostly() const = 0;

    // Duration in seconds, negative when unknown (live streams).
    virtual double duration() const = 0;
    // The in-stream title as a metadata text ("StreamTitle='ARTIST - TITLE';"),
    // for formats that carry titles in the stream (Ogg comments); nullopt
    // when there is none.
    virtual std::optional<std::string> currentMeta() const = 0;
    // A title change met by decode() since the last call, in stream order.
    virtual std::optional<std::string> takeMetaChange() = 0;
};

} // namespace wavelark::audio
