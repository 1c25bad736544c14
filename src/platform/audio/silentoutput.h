// An output nobody hears: each stream consumes its PCM at the real-time rate,
// so streams (and what records them) run on as if played, on a machine
// without a sound server.
#pragma once

#include "platform/audio/audiooutput.h"

namespace wavelark::audio {

class SilentOutput : public AudioOutput {
public:
    explicit SilentOutput(std::uint32_t rate) : m_rate(rate) {}

    std::uint32_t rate() const override { return m_rate; }
    std::unique_ptr<OutputStream> createStream() override;

private:
    std::uint32_t m_rate;
};

} // namespace wavelark::audio
