// One recording channel: a PulseAudio capture stream of 16-bit PCM, a thread
// of its own that hands each block to the record callback (never under the
// main-loop lock), and optionally the encoder fed the same blocks.
//
// Lifecycle: start() connects the stream (corked when paused) and starts the
// delivery thread; play()/pause() uncork and cork it; the capture ends by
// itself when the callback returns false; stop() ends everything and may be
// called from any thread, the delivery thread included.
// Threads: the main loop's thread copies blocks out of the stream; the
// delivery thread feeds the encoder, then calls the callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pulse/stream.h>

#include "platform/audio/pulse/pulseconnection.h"

#include "platform/audio/capture/captureengine.h"

namespace wavelark::audio::capture {

class LameEncoder;

// Where a channel captures from: a source by name (empty: the server's
// default source) and our stream's volume in percent (none: left as is).
struct CaptureSource {
    std::string name;
    std::uint32_t index = PA_INVALID_INDEX;
    std::optional<std::uint32_t> levelPercent;
};

class RecordChannel : public std::enable_shared_from_this<RecordChannel> {
public:
    // Size of the blocks the server sends us: small, so a stop loses little
    // and the callback sees a steady flow (the server's default is ~2 s).
    static constexpr std::uint32_t FragmentMicroseconds = 40'000;
    // Audio queued for a callback that falls behind before blocks are dropped.
    static constexpr std::uint32_t MaxQueuedSeconds = 5;

    // Connects a capture stream; nullptr when the server refuses it.
    static std::shared_ptr<RecordChannel> start(std::shared_ptr<PulseConnection> connection, std::uint32_t handle,
                                                const CaptureSource& source, std::uint32_t frequency,
                                                std::uint32_t channels, bool paused, RecordCallback callback);
    ~RecordChannel();
    RecordChannel(const RecordChannel&) = delete;
    RecordChannel& operator=(const RecordChannel&) = delete;

    std::uint32_t handle() const { return m_handle; }
    std::uint32_t frequency() const { return m_frequency; }
    std::uint32_t channels() const { return m_channels; }

    // False once the capture has ended (stopped, or the callback said so).
    bool play();
    bool pause();
    void stop();
    // Moves the running capture to `source` and applies its level.
    bool setSource(const CaptureSource& source);

    // The encoder fed with this channel's blocks; replaces (and stops) any
    // earlier one.
    void attachEncoder(std::unique_ptr<LameEncoder> encoder);
    // Takes the encoder out (to stop it); nullptr when none.
    std::shared_ptr<LameEncoder> detachEncoder();
    bool encoderActive() const;

private:
    RecordChannel(std::shared_ptr<PulseConnection> connection, std::uint32_t handle, std::uint32_t frequency,
                  std::uint32_t channels, RecordCallback callback);
    bool setCorked(bool corked);
    bool applyLevel(std::uint32_t percent); // caller holds the main-loop lock
    void releaseStream();
    void onRead(std::size_t available); // main-loop thread, lock held
    void deliver();                     // delivery thread

    const std::shared_ptr<PulseConnection> m_connection;
    const std::uint32_t m_handle;
    const std::uint32_t m_frequency;
    const std::uint32_t m_channels;
    const RecordCallback m_callback;
    pa_stream* m_stream = nullptr; // guarded by the main-loop lock

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::vector<char>> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_stopping = false;

    mutable std::mutex m_encoderMutex;
    std::shared_ptr<LameEncoder> m_encoder;

    std::thread m_thread;
};

} // namespace wavelark::audio::capture
