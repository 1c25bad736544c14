// Where one stream's PCM goes: a playback stream of the sound server, or a
// silent stand-in that consumes it in real time. The format is the output's:
// 16-bit little-endian stereo at the output rate.
//
// Lifecycle: created paused, and possibly still connecting (the sound server
// prepares it while the caller does other work); ready() waits for that, and
// write() does too. setPaused(false) starts it. Threads: write() and drain()
// are called from the stream's decoder thread; the others from any thread.
// interrupt() silences the stream at once and wakes a blocked write(),
// drain() or ready() for good.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace wavelark::audio {

// An output starts to play once this much is queued (and again after an
// underrun). The engine decodes at least this much before it hands a stream
// out, so a start does not wait for the decoder; the rest of the output's
// buffer and the network buffer fill behind the playback.
constexpr std::chrono::milliseconds OutputStartBuffer{100};
// About how long the sound given to an output takes to be heard: the sound
// server's buffer is kept this full (the silent stand-in keeps less).
constexpr std::chrono::milliseconds OutputLatency{350};
// Bytes of one frame of the output's PCM: 16-bit stereo.
constexpr std::uint32_t BytesPerFrame = 4;

class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Blocks until the stream is connected. False when it could not be, or
    // after interrupt().
    virtual bool ready() = 0;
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
