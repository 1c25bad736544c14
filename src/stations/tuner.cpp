#include "stations/tuner.h"

#include <algorithm>

#include "core/radio.h"
#include "sources/playrequest.h"

namespace wavelark {

Tuner::Tuner(Radio& radio) : m_radio(radio)
{}

void Tuner::setLit(Toggle button, bool lit)
{
    m_lit[static_cast<int>(button)] = lit;
    m_radio.display().setLit(button, lit);
}

void Tuner::playServerEntry(int index)
{
    m_radio.playRequest().playStation(stationEntryAt(m_radio.lists.serverList, index));
}

void Tuner::resetChannelButtons()
{
    m_radio.scanTimer.stop();
    for (Toggle t :
         {Toggle::Channel1, Toggle::Channel2, Toggle::Channel3, Toggle::Channel4, Toggle::Channel5, Toggle::Set})
        setLit(t, false);
}

void Tuner::playByIndex(int i)
{
    if (i == -1)
        return;
    m_radio.scanTimer.stop();
    currentIndex = i;
    resetChannelButtons();
    setLit(Toggle::Scan, false);
    playServerEntry(i);
}

void Tuner::seekUp()
{
    resetChannelButtons();
    setLit(Toggle::Scan, false);
    const int count = static_cast<int>(m_radio.lists.serverList.size());
    if (currentIndex >= 0 && currentIndex < count)
        ++currentIndex;
    if (currentIndex == count)
        currentIndex = 0;
    playServerEntry(currentIndex);
}

void Tuner::seekDown()
{
    resetChannelButtons();
    setLit(Toggle::Scan, false);
    const int count = static_cast<int>(m_radio.lists.serverList.size());
    if (currentIndex >= 0 && currentIndex < count)
        --currentIndex;
    if (currentIndex == -1)
        currentIndex = count - 1;
    playServerEntry(currentIndex);
}

void Tuner::toggleScan()
{
    resetChannelButtons();
    toggleLit(Toggle::Scan);
    if (isLit(Toggle::Scan)) {
        // A "Scan Timer" below one second (0 in a hand-edited file) would
        // make the scan spin, as it would at start-up.
        m_radio.scanTimer.setInterval(Radio::scanIntervalMs(m_radio.settings.scanTimer));
        m_radio.scanTimer.start();
        scanStep();
    }
}

void Tuner::scanStep()
{
    if (currentIndex == static_cast<int>(m_radio.lists.serverList.size()))
        currentIndex = 0;
    playServerEntry(currentIndex);
    ++currentIndex;
}

void Tuner::playChannel(int k)
{
    resetChannelButtons();
    setLit(Toggle::Scan, false);
    if (k < 1 || k > 5)
        return;
    setLit(static_cast<Toggle>(k), true);
    currentChannel = k;
    auto& lists = m_radio.lists;
    if (storeArmed) {
        lists.listChanged = true;
        // A list that ends before this channel is padded with empty entries,
        // which the next save leaves out.
        if (lists.fixedList.size() < static_cast<std::size_t>(k))
            lists.fixedList.resize(static_cast<std::size_t>(k));
        replaceStationEntry(lists.fixedList, k - 1, stationEntryAt(lists.serverList, currentIndex));
        storeArmed = false;
    } else {
        currentIndex = findStationEntry(lists.serverList, stationEntryAt(lists.fixedList, k - 1));
    }
    m_radio.playRequest().playStation(stationEntryAt(lists.fixedList, currentChannel - 1));
}

void Tuner::toggleStore()
{
    setLit(Toggle::Scan, false);
    toggleLit(Toggle::Set);
    m_radio.scanTimer.stop();
    storeArmed = isLit(Toggle::Set);
}

} // namespace wavelark
