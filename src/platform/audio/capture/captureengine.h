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

    bool recordInit(int device);
    bool recordFree();
    std::uint32_t recordGetInput(int input) const;
    std::optional<std::string> recordGetInputName(int input) const;
    bool recordSetInput(int input, std::uint32_t setting);
    std::uint32_t recordStart(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
                              RecordCallback callback);

    // True when `channel` is one of ours (the engine dispatches on it).
    bool owns(std::uint32_t channel) const;
    bool channelPlay(std::uint32_t channel);
    bool channelPause(std::uint32_t channel);
    bool channelStop(std::uint32_t channel);

    std::uint32_t encodeStart(std::uint32_t channel, const std::string& commandLine);
    std::uint32_t encodeIsActive(std::uint32_t channel) const;
    bool encodeStop(std::uint32_t channel);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio::capture
