// The sound server's default sink as the engine's output.
#pragma once

#include <memory>

#include "platform/audio/audiooutput.h"
#include "platform/audio/pulse/pulseconnection.h"

namespace wavelark::audio {

class PulseOutput : public AudioOutput {
public:
    // nullptr when there is no server or no default sink.
    static std::unique_ptr<PulseOutput> open(std::uint32_t rate);

    std::uint32_t rate() const override { return m_rate; }
    std::unique_ptr<OutputStream> createStream() override;

private:
    PulseOutput(std::shared_ptr<PulseConnection> context, std::uint32_t rate);

    // Shared with the streams, which may outlive the output by a moment.
    std::shared_ptr<PulseConnection> m_context;
    std::uint32_t m_rate;
};

} // namespace wavelark::audio
