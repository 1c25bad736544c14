// Recording inputs, recording channels and the encoder process, behind the
// audio engine's record and encode operations (the engine forwards them here
// unchanged). Capture uses its own connection to the sound server.
//
// Lifecycle: recordInit() connects; channels are started, played, paused,
// stopped; recordFree() stops every channel and encoder and disconnects.
// Threads: any thread may call; record callbacks run on the capture thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wavelark::audio::capture {

// Same meaning as the engine's RecordProc.
using RecordCallback = std::function<bool(std::uint32_t channel, const void* buffer, std::uint32_t length)>;

class CaptureEngine {
public:
    // `nextHandle` hands out the engine's handles (non-zero, never reused);
    // `setError` records the calling thread's error code.
    CaptureEngine(std::function<std::uint32_t()> nextHandle, std::function<void(int)> setError);
    ~CaptureEngine();

    // `device` -1 or 0: the server's default source. Fails with 3 when there
    // is no server or no default source, 14 when already connected.
    bool recordInit(int device);
    bool recordFree();
    // Inputs are the server's sources in its order, monitors included.
    // Non-zero while input `input` exists (0 and error 20 beyond the last):
    // its kind in the top byte (0x08000000 a monitor, 0x02000000 any other
    // source), our capture level in the low word, and 0x10000 while it is
    // not the input our capture reads.
    std::uint32_t recordGetInput(int input) const;
    // The source's description ("Monitor of …" for a monitor).
    std::optional<std::string> recordGetInputName(int input) const;
    // 0x10000 (off) changes nothing anywhere and only reports whether the
    // input exists; 0x20000 + level (0..100) makes it the input of our
    // capture, at that level of our own capture stream's volume (never the
    // source's), running channels included.
    bool recordSetInput(int input, std::uint32_t setting);
    // 16-bit PCM from the chosen input (the default source when none was
    // chosen); 0x8000 in `flags` starts it paused. Without a callback the
    // blocks only feed the encoder. Returns the channel or 0.
    std::uint32_t recordStart(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
                              RecordCallback callback);

    // True when `channel` is one of ours (the engine dispatches on it).
    bool owns(std::uint32_t channel) const;
    bool channelPlay(std::uint32_t channel);
    bool channelPause(std::uint32_t channel);
    bool channelStop(std::uint32_t channel);

    // Starts the encoder command line (see lameencoder.h) on `channel`; it
    // gets a WAV header, then every block the channel captures. Replaces an
    // earlier encoder of the channel. 0 with error 33 when it cannot start
    // (no lame), 5 for an unknown channel.
    std::uint32_t encodeStart(std::uint32_t channel, const std::string& commandLine);
    // 1 while the encoder runs and takes input, else 0.
    std::uint32_t encodeIsActive(std::uint32_t channel) const;
    // Closes the encoder's input and waits (bounded) until it has finished
    // its file. Stopping a channel stops its encoder the same way.
    bool encodeStop(std::uint32_t channel);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio::capture
