#include "stations/tuner.h"

#include <algorithm>
#include <limits>

namespace wavelark {

namespace {
constexpr int DefaultScanIntervalMs = 15000;
}

Tuner::Tuner(StationLists& lists, PlayRequest& playRequest, DisplayPort& port, const SettingsStore& settings,
             NowPlayingModel& nowPlaying, QObject* parent)
    : QObject(parent),
      m_lists(lists),
      m_playRequest(playRequest),
      m_port(port),
      m_settings(settings),
      m_nowPlaying(nowPlaying)
{
    m_scanTimer.setInterval(DefaultScanIntervalMs);
    connect(&m_scanTimer, &QTimer::timeout, this, [this] { scanStep(); });
}

int Tuner::scanIntervalMs(std::int32_t seconds)
{
    constexpr std::int32_t MaxSeconds = std::numeric_limits<int>::max() / 1000;
    return std::clamp(seconds, 1, MaxSeconds) * 1000;
}

void Tuner::applyScanInterval()
{
    m_scanTimer.setInterval(scanIntervalMs(m_settings.snapshot()->scanTimer));
}

void Tuner::playServerEntry(int index)
{
    m_playRequest.playStation(stationEntryAt(m_lists.serverList, index));
}

void Tuner::resetChannelButtons()
{
    m_scanTimer.stop();
    // Storing stays armed: "Set", a seek, then a channel stores the
    // station the seek reached.
    m_nowPlaying.change([](NowPlaying& n) {
        n.channel = 0;
        n.setLit = false;
    });
}

void Tuner::stopScan()
{
    m_nowPlaying.setScanning(false);
}

void Tuner::playByIndex(int i)
{
    if (i == -1)
        return;
    m_scanTimer.stop();
    currentIndex = i;
    resetChannelButtons();
    stopScan();
    playServerEntry(i);
}

void Tuner::postPlayIndex(int index)
{
    m_port.queue().post([this, index] { playByIndex(index); });
}

void Tuner::sendPlayIndex(int index)
{
    m_port.queue().callOnWindow([this, index] { playByIndex(index); });
}

void Tuner::seekUp()
{
    resetChannelButtons();
    stopScan();
    const int count = static_cast<int>(m_lists.serverList.size());
    if (currentIndex >= 0 && currentIndex < count)
        ++currentIndex;
    if (currentIndex == count)
        currentIndex = 0;
    playServerEntry(currentIndex);
}

void Tuner::seekDown()
{
    resetChannelButtons();
    stopScan();
    const int count = static_cast<int>(m_lists.serverList.size());
    if (currentIndex >= 0 && currentIndex < count)
        --currentIndex;
    if (currentIndex == -1)
        currentIndex = count - 1;
    playServerEntry(currentIndex);
}

void Tuner::toggleScan()
{
    resetChannelButtons();
    m_nowPlaying.setScanning(!scanning());
    if (scanning()) {
        // A "Scan Timer" below one second (0 in a hand-edited file) would
        // make the scan spin, as it would at start-up.
        applyScanInterval();
        m_scanTimer.start();
        scanStep();
    }
}

void Tuner::scanStep()
{
    if (currentIndex == static_cast<int>(m_lists.serverList.size()))
        currentIndex = 0;
    playServerEntry(currentIndex);
    ++currentIndex;
}

void Tuner::playChannel(int k)
{
    resetChannelButtons();
    stopScan();
    if (k < 1 || k > 5)
        return;
    m_nowPlaying.setChannel(k);
    currentChannel = k;
    auto& lists = m_lists;
    if (storeArmed()) {
        lists.listChanged = true;
        // A list that ends before this channel is padded with empty entries,
        // which the next save leaves out.
        if (lists.fixedList.size() < static_cast<std::size_t>(k))
            lists.fixedList.resize(static_cast<std::size_t>(k));
        replaceStationEntry(lists.fixedList, k - 1, stationEntryAt(lists.serverList, currentIndex));
        m_nowPlaying.setStoreArmed(false);
    } else {
        currentIndex = findStationEntry(lists.serverList, stationEntryAt(lists.fixedList, k - 1));
    }
    m_playRequest.playStation(stationEntryAt(lists.fixedList, currentChannel - 1));
}

void Tuner::toggleStore()
{
    stopScan();
    m_nowPlaying.change([](NowPlaying& n) {
        n.setLit = !n.setLit;
        n.storeArmed = n.setLit;
    });
    m_scanTimer.stop();
}

} // namespace wavelark
