#include "playback/volume.h"

#include <algorithm>

#include "platform/mastervolume.h"

namespace wavelark {

Volume::Volume(Player& player, DisplayPort& port, NowPlayingModel& nowPlaying)
    : m_player(player), m_port(port), m_nowPlaying(nowPlaying)
{}

std::uint32_t Volume::getMasterVolume()
{
    const MasterVolume mixer;
    // No sound server or no output: nothing to read, and nothing is said.
    if (!mixer.findControl())
        return 0;
    const auto value = mixer.read();
    if (!value) {
        m_port.showWarning("Can't get volume control");
        return 0;
    }
    return *value;
}

void Volume::setMasterVolume(std::uint32_t value)
{
    const MasterVolume mixer;
    if (mixer.findControl())
        mixer.write(value);
}

void Volume::volumeStepUp()
{
    const std::uint32_t value = std::min<std::uint32_t>(getMasterVolume() + Step, Maximum);
    setMasterVolume(value);
    m_lastVolume = value;
}

void Volume::volumeStepDown()
{
    const std::uint32_t current = getMasterVolume();
    const std::uint32_t value = current > Step ? current - Step : 0;
    setMasterVolume(value);
    m_lastVolume = value;
}

void Volume::toggleMute()
{
    // Mute while a lost station is tried again: the user wants quiet, so
    // the waiting ends instead.
    if (m_player.reconnecting()) {
        m_player.cancelReconnect();
        return;
    }
    if (m_player.currentStream() == 0)
        return;
    const bool mute = !m_nowPlaying.now().muted;
    m_nowPlaying.setMuted(mute);
    if (mute)
        m_player.pause();
    else
        m_player.resume();
}

} // namespace wavelark
