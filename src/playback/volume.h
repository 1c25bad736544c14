// Master volume steps and the pause toggle ("Mute"). The volume buttons set
// the system's master volume, never the stream's own; Mute pauses and
// resumes the stream itself.
//
// Window thread only.
#pragma once

#include <cstdint>

namespace wavelark {

class Radio;

class Volume {
public:
    static constexpr std::uint32_t Step = 6000;
    static constexpr std::uint32_t Maximum = 65535;

    explicit Volume(Radio& radio);

    // The master volume, 0 when there is none to read.
    std::uint32_t getMasterVolume();
    void setMasterVolume(std::uint32_t value);

    void volumeStepUp();
    void volumeStepDown();
    void toggleMute();

private:
    Radio& m_radio;
};

} // namespace wavelark
