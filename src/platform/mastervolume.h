// The system's master volume: the volume of the sound server's default sink,
// the one the desktop's own volume slider moves.
//
// Each call opens its own short connection to the server, does its work and
// closes it; nothing is kept between calls. Any thread; calls block for one
// round trip to the server (bounded by the connect time-out).
#pragma once

#include <cstdint>
#include <optional>

namespace wavelark {

class MasterVolume {
public:
    static constexpr std::uint32_t MaxValue = 65535;

    // True when there is a volume to control: a server with a default sink.
    bool findControl() const;
    // The default sink's volume, 0..MaxValue mapped linearly onto the raw
    // volume 0..PA_VOLUME_NORM (the loudest channel counts, so a balance
    // setting reads as the level the user set). nullopt when there is no
    // server or sink, or the read failed.
    std::optional<std::uint32_t> read() const;
    // A raw sound-server volume (PA_VOLUME_NORM is full) on this scale;
    // louder than full counts as MaxValue.
    static std::uint32_t fromRaw(std::uint32_t raw);
    // Sets every channel of the default sink to `value` (above MaxValue counts
    // as MaxValue). False when nothing could be set.
    bool write(std::uint32_t value) const;
};

} // namespace wavelark
