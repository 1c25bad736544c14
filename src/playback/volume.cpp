#include "playback/volume.h"

#include <algorithm>

#include "core/radio.h"
#include "platform/mastervolume.h"
#include "playback/player.h"
#include "stations/tuner.h"

namespace wavelark {

Volume::Volume(Radio& radio) : m_radio(radio)
{}

std::uint32_t Volume::getMasterVolume()
{
    const MasterVolume mixer;
    // No sound server or no output: nothing to read, and nothing is said.
    if (!mixer.findControl())
        return 0;
    const auto value = mixer.read();
    if (!value) {
        m_radio.showWarning("Can't get volume control");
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
    m_radio.lastVolume = value;
}

void Volume::volumeStepDown()
{
    const std::uint32_t current = getMasterVolume();
    const std::uint32_t value = current > Step ? current - Step : 0;
    setMasterVolume(value);
    m_radio.lastVolume = value;
}

void Volume::toggleMute()
{
    const audio::Handle stream = m_radio.player().currentStream.load();
    if (stream == 0)
        return;
    auto& tuner = m_radio.tuner();
    tuner.toggleLit(Toggle::Mute);
    if (tuner.isLit(Toggle::Mute))
        m_radio.engine().channelPause(stream);
    else
        m_radio.engine().channelPlay(stream, false);
}

} // namespace wavelark
