// One playback stream on the sound server's default sink, with a short
// buffer (the server's default target of about 2 s would delay every start,
// pause and title change).
#pragma once

#include <atomic>
#include <memory>

#include "platform/audio/outputstream.h"
#include "platform/audio/pulse/pulseconnection.h"

namespace wavelark::audio {

class PulseOutputStream : public OutputStream {
public:
    // Starts connecting a corked playback stream and returns without waiting
    // for the server (ready() waits); nullptr when the request is refused.
    static std::unique_ptr<PulseOutputStream> create(std::shared_ptr<PulseConnection> context, std::uint32_t rate);
    ~PulseOutputStream() override;

    bool ready() override;
    bool write(const std::uint8_t* data, std::size_t length) override;
    void drain() override;
    void setPaused(bool paused) override;
    void flush() override;
    void interrupt() override;

private:
    explicit PulseOutputStream(std::shared_ptr<PulseConnection> context);
    // Caller holds the lock. Waits while the stream is being connected;
    // false when it failed or was interrupted.
    bool waitReadyLocked();
    static void onStarted(pa_stream* stream, void* userdata);

    std::shared_ptr<PulseConnection> m_context;
    pa_stream* m_stream = nullptr;
    std::atomic<bool> m_interrupted{false};
    bool m_written = false; // decoder thread only
};

} // namespace wavelark::audio
