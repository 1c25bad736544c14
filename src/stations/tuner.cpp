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
    m_radio.playRequest().PlayStation(stationEntryAt(m_radio.lists.ServerList, index));
}

void Tuner::ResetChannelButtons()
{
    m_radio.ScanTimer.stop();
    for (Toggle t :
         {Toggle::Channel1, Toggle::Channel2, Toggle::Channel3, Toggle::Channel4, Toggle::Channel5, Toggle::Set})
        setLit(t, false);
}

void Tuner::PlayByIndex(int i)
{
    if (i == -1)
        return;
    m_radio.ScanTimer.stop();
    CurrentIndex = i;
    ResetChannelButtons();
    setLit(Toggle::Scan, false);
    playServerEntry(i);
}

void Tuner::SeekUp()
{
    ResetChannelButtons();
    setLit(Toggle::Scan, false);
    const int count = static_cast<int>(m_radio.lists.ServerList.size());
    if (CurrentIndex >= 0 && CurrentIndex < count)
        ++CurrentIndex;
    if (CurrentIndex == count)
        CurrentIndex = 0;
    playServerEntry(CurrentIndex);
}

void Tuner::SeekDown()
{
    ResetChannelButtons();
    setLit(Toggle::Scan, false);
    const int count = static_cast<int>(m_radio.lists.ServerList.size());
    if (CurrentIndex >= 0 && CurrentIndex < count)
        --CurrentIndex;
    if (CurrentIndex == -1)
        CurrentIndex = count - 1;
    playServerEntry(CurrentIndex);
}

void Tuner::ToggleScan()
{
    ResetChannelButtons();
    ToggleLit(Toggle::Scan);
    if (isLit(Toggle::Scan)) {
        // A "Scan Timer" below one second (0 in a hand-edited file) would
        // make the scan spin, as it would at start-up.
        m_radio.ScanTimer.setInterval(Radio::scanIntervalMs(m_radio.settings.scanTimer));
        m_radio.ScanTimer.start();
        ScanStep();
    }
}

void Tuner::ScanStep()
{
    if (CurrentIndex == static_cast<int>(m_radio.lists.ServerList.size()))
        CurrentIndex = 0;
    playServerEntry(CurrentIndex);
    ++CurrentIndex;
}

void Tuner::PlayChannel(int k)
{
    ResetChannelButtons();
    setLit(Toggle::Scan, false);
    if (k < 1 || k > 5)
        return;
    setLit(static_cast<Toggle>(k), true);
    CurrentChannel = k;
    auto& lists = m_radio.lists;
    if (StoreArmed) {
        lists.ListChanged = true;
        // A list that ends before this channel is padded with empty entries,
        // which the next save leaves out.
        if (lists.FixedList.size() < static_cast<std::size_t>(k))
            lists.FixedList.resize(static_cast<std::size_t>(k));
        replaceStationEntry(lists.FixedList, k - 1, stationEntryAt(lists.ServerList, CurrentIndex));
        StoreArmed = false;
    } else {
        CurrentIndex = findStationEntry(lists.ServerList, stationEntryAt(lists.FixedList, k - 1));
    }
    m_radio.playRequest().PlayStation(stationEntryAt(lists.FixedList, CurrentChannel - 1));
}

void Tuner::ToggleStore()
{
    setLit(Toggle::Scan, false);
    ToggleLit(Toggle::Set);
    m_radio.ScanTimer.stop();
    StoreArmed = isLit(Toggle::Set);
}

} // namespace wavelark
