// The engine's output device: makes one OutputStream per playing stream.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/outputstream.h"

namespace wavelark::audio {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual std::uint32_t rate() const = 0;
    // nullptr when the device refuses another stream.
    virtual std::unique_ptr<OutputStream> createStream() = 0;
};

} // namespace wavelark::audio
