// Where one stream's PCM goes: a playback stream of the sound server, or a
// silent stand-in that consumes it in real time. The format is the output's:
// 16-bit little-endian stereo at the output rate.
//
// Lifecycle: created paused; setPaused(false) starts it. Threads: write() and
// drain() are called from the stream's decoder thread; the others from any
// thread. interrupt() wakes a blocked write() or drain() for good.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wavelark::audio {

class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Blocks until all `length` bytes are queued (there is room only while
    // playing, beyond a short lead). False after interrupt() or when the
    // output broke.
    virtual bool write(const std::uint8_t* data, std::size_t length) = 0;
    // Blocks until everything queued has been played, or interrupt().
    virtual void drain() = 0;
    virtual void setPaused(bool paused) = 0;
    // Drops what is queued and not yet played.
    virtual void flush() = 0;
    virtual void interrupt() = 0;
};

} // namespace wavelark::audio
