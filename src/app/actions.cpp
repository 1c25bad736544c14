#include "app/actions.h"

#include "app/application.h"

namespace wavelark {

Actions::Actions(Application& logic) : m_logic(logic)
{
    m_subscription = m_logic.nowPlaying().subscribe([this](const NowPlaying& now, const NowPlaying& before) {
        if (now.station != before.station) {
            m_songTitle.clear();
            m_lastSongTitle.clear();
        }
        if (now.title.empty() || now.title == m_songTitle)
            return;
        m_lastSongTitle = m_songTitle;
        m_songTitle = now.title;
        m_songChangedAt = std::chrono::steady_clock::now();
    });
}

Actions::~Actions()
{
    m_logic.nowPlaying().unsubscribe(m_subscription);
}

const NowPlayingModel& Actions::nowPlaying() const
{
    return m_logic.nowPlaying();
}

Settings Actions::settings() const
{
    return m_logic.settings();
}

const std::vector<std::string>& Actions::inputNames() const
{
    return m_logic.inputNames();
}

const StationList& Actions::stations() const
{
    return m_logic.lists().serverList;
}

void Actions::playChannel(int channel)
{
    m_logic.tuner().playChannel(channel);
}

void Actions::playStation(int position)
{
    m_logic.tuner().postPlayIndex(position);
}

void Actions::playStationNow(int position)
{
    m_logic.tuner().sendPlayIndex(position);
}

void Actions::playFoundStation(const std::string& entry)
{
    Tuner& tuner = m_logic.tuner();
    tuner.scanTimer().stop();
    tuner.resetChannelButtons();
    tuner.stopScan();
    m_logic.playRequest().playStation(entry);
}

void Actions::seekUp()
{
    m_logic.tuner().seekUp();
}

void Actions::seekDown()
{
    m_logic.tuner().seekDown();
}

void Actions::toggleScan()
{
    m_logic.tuner().toggleScan();
}

void Actions::toggleStore()
{
    m_logic.tuner().toggleStore();
}

void Actions::play()
{
    const NowPlaying& now = nowPlaying().now();
    if (now.playing()) {
        if (now.muted)
            toggleMute();
        return;
    }
    if (now.state != PlayerState::Stopped)
        return; // a station is being opened
    // Nothing plays: the station chosen last plays again, a channel as a
    // channel.
    Tuner& tuner = m_logic.tuner();
    if (tuner.storeArmed())
        return;
    if (now.channel >= 1 && now.channel <= 5) {
        tuner.playChannel(now.channel);
        return;
    }
    const int count = static_cast<int>(stations().size());
    if (tuner.currentIndex >= 0 && tuner.currentIndex < count)
        tuner.playByIndex(tuner.currentIndex);
}

void Actions::pause()
{
    const NowPlaying& now = nowPlaying().now();
    if (now.playing() && !now.muted)
        toggleMute();
}

void Actions::stop()
{
    Tuner& tuner = m_logic.tuner();
    tuner.scanTimer().stop();
    tuner.stopScan();
    Player& player = m_logic.player();
    player.localPlayTimer().stop();
    player.stopLocalList();
    player.freeCurrentStream();
    NowPlayingModel& model = m_logic.nowPlaying();
    model.change([](NowPlaying& n) {
        // Nothing is held any more: the next station plays.
        n.muted = false;
        n.bitRateText.clear();
    });
    model.showState(PlayerState::Stopped);
    // The recorder ends the song as it does when another station starts.
    Recorder& recorder = m_logic.recorder();
    recorder.streamStarting();
    recorder.flush();
}

void Actions::setSleepTimer(int minutes)
{
    m_logic.sleepTimer().choose(minutes);
}

void Actions::toggleMute()
{
    m_logic.volume().toggleMute();
}

void Actions::volumeUp()
{
    m_logic.volume().volumeStepUp();
}

void Actions::volumeDown()
{
    m_logic.volume().volumeStepDown();
}

void Actions::setVolume(std::uint32_t value)
{
    m_logic.volume().setMasterVolume(value);
}

void Actions::toggleRecording()
{
    m_logic.recorder().toggleRecording();
}

SongKept Actions::keepSong()
{
    return m_logic.recorder().keepSong(nowPlaying().now().title);
}

SongKept Actions::keepLastSong()
{
    if (m_lastSongTitle.empty())
        return SongKept::Nothing;
    return m_logic.recorder().keepSong(m_lastSongTitle);
}

SongKept Actions::keepSongTitled(const std::string& title)
{
    if (title != m_songTitle && title != m_lastSongTitle)
        return SongKept::Nothing;
    return m_logic.recorder().keepSong(title);
}

bool Actions::lastSongOffered() const
{
    return !m_lastSongTitle.empty() && std::chrono::steady_clock::now() - m_songChangedAt < LastSongOffered;
}

void Actions::optionsOpened()
{
    m_logic.recorder().discardIdleBuffer();
}

void Actions::applyOptions(const Settings& settings, std::int32_t scanSecondsTyped)
{
    m_logic.applyOptions(settings, scanSecondsTyped);
}

void Actions::setRecordBitRate(std::int32_t bitRate)
{
    m_logic.settingsStore().update([bitRate](Settings& s) { s.recordBitRate = bitRate; });
}

void Actions::chooseInputDevice(int input)
{
    m_logic.settingsStore().update([input](Settings& s) { s.inputDevice = input; });
}

void Actions::saveStationList()
{
    StationLists& lists = m_logic.lists();
    if (lists.listChanged)
        lists.saveStationList(lists.listFilePath);
}

void Actions::addStation(const std::string& name, const std::string& source)
{
    StationLists& lists = m_logic.lists();
    lists.serverList.push_back(name + " = " + source);
    lists.listChanged = true;
}

void Actions::replaceStation(int position, const std::string& entry)
{
    StationLists& lists = m_logic.lists();
    if (position < 0 || position >= static_cast<int>(lists.serverList.size()))
        return;
    std::string& slot = lists.serverList[static_cast<std::size_t>(position)];
    const std::string old = slot;
    slot = entry;
    if (const int k = findStationEntry(lists.fixedList, old); k >= 0)
        lists.fixedList[static_cast<std::size_t>(k)] = entry;
    lists.listChanged = true;
}

void Actions::removeStation(int position)
{
    StationLists& lists = m_logic.lists();
    if (position < 0 || position >= static_cast<int>(lists.serverList.size()))
        return;
    lists.serverList.erase(lists.serverList.begin() + position);
    lists.listChanged = true;
}

Kept Actions::keepStation(const DirectoryStation& station)
{
    return wavelark::keepStation(m_logic.lists(), station);
}

bool Actions::startInputTest(int input)
{
    if (m_logic.player().currentStream() == 0)
        return false;
    // The recording input is the recorder's while it records.
    if (m_logic.recorder().isRecording())
        return false;
    switch (m_logic.inputTest().start(input)) {
    case InputTest::Start::Started: return true;
    case InputTest::Start::NoChannel: m_logic.port().showWarning("Couldn't start recording"); return false;
    case InputTest::Start::NoEncoder:
        m_logic.port().showWarning(
            "Couldn't start encoding: \nmake sure LAME.EXE is in the same direcory as this program.");
        return false;
    }
    return false;
}

bool Actions::stopInputTest()
{
    // The station stops with the recording, so that the test plays alone.
    m_logic.inputTest().stopRecording();
    m_logic.player().freeCurrentStream();
    return m_logic.inputTest().openPlayback();
}

void Actions::playInputTest()
{
    m_logic.inputTest().play();
}

void Actions::endInputTest()
{
    m_logic.inputTest().end();
}

bool Actions::inputTestRecording() const
{
    return m_logic.inputTest().recording();
}

bool Actions::inputTestPlayable() const
{
    return m_logic.inputTest().playable();
}

std::string Actions::inputTestPath() const
{
    return m_logic.inputTest().path();
}

bool Actions::abortDownload(std::function<void()> afterwards)
{
    return m_logic.playRequest().abortDownload(std::move(afterwards));
}

void Actions::close()
{
    m_logic.close();
}

} // namespace wavelark
