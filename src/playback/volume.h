// Master volume steps and the pause toggle ("Mute"). The volume buttons set
// the system's master volume, never the stream's own; Mute pauses and
// resumes the stream itself.
//
// Window thread only.
#pragma once

#include <cstdint>

#include "core/displayport.h"
#include "playback/nowplaying.h"
#include "playback/player.h"

namespace wavelark {

class Volume {
public:
    static constexpr std::uint32_t Step = 6000;
    static constexpr std::uint32_t Maximum = 65535;

    // Mute is kept in `nowPlaying`.
    Volume(Player& player, DisplayPort& port, NowPlayingModel& nowPlaying);

    // The master volume, 0 when there is none to read.
    std::uint32_t getMasterVolume();
    void setMasterVolume(std::uint32_t value);

    void volumeStepUp();
    void volumeStepDown();
    void toggleMute();
    // The volume the last step set (0 until then).
    std::uint32_t lastVolume() const { return m_lastVolume; }
    void setLastVolume(std::uint32_t value) { m_lastVolume = value; }

private:
    Player& m_player;
    DisplayPort& m_port;
    NowPlayingModel& m_nowPlaying;
    std::uint32_t m_lastVolume = 0;
};

} // namespace wavelark
