// Everything a user can ask of the program, in one place: the main window's
// buttons, the popup menu and its shortcuts, the secondary windows and the
// desktop's media commands all call these, and none of them reaches past
// them into the components. What plays is read from the now-playing model;
// the windows show it and never change it.
//
// Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "playback/nowplaying.h"
#include "recording/songkeeper.h"
#include "stations/keepstation.h"
#include "stations/stationlist.h"

namespace wavelark {

class Application;

class Actions {
public:
    explicit Actions(Application& logic);
    ~Actions();
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;

    // What the windows show.
    const NowPlayingModel& nowPlaying() const;
    Settings settings() const;
    // The recording inputs by number, as the sound system names them.
    const std::vector<std::string>& inputNames() const;
    // The Server List as it is now (it changes when Options reloads it).
    const StationList& stations() const;

    // Tuning.
    void playChannel(int channel);
    // The station at `position` in the Server List: queued after what the
    // window thread is doing, or (playStationNow) at once.
    void playStation(int position);
    void playStationNow(int position);
    // A station found in the public directory ("Name=address"): it ends a
    // scan and leaves the channels, as a station of the Source List does.
    void playFoundStation(const std::string& entry);
    void seekUp();
    void seekDown();
    void toggleScan();
    void toggleStore();
    // The desktop's Play: lets a muted station play on, or plays again the
    // station or channel chosen last when nothing plays.
    void play();
    // The desktop's Pause: mutes what plays.
    void pause();
    // Stops the station: a scan or a local list ends, nothing plays ("not
    // playing"), and the song being recorded is saved as at a station
    // change; the recording goes on with the next station played.
    void stop();
    // The sleep timer: stops the station after `minutes` (one of
    // SleepTimer::Choices), fading out first; 0 turns it off.
    void setSleepTimer(int minutes);

    // Sound.
    void toggleMute();
    void volumeUp();
    void volumeDown();
    // A master volume from 0 to Volume::Maximum.
    void setVolume(std::uint32_t value);

    // Recording.
    void toggleRecording();
    // How long after a title change the song before can still be kept from
    // the menu.
    static constexpr std::chrono::seconds LastSongOffered{30};
    // Keep Song: the song playing is saved whole when it ends, though
    // nothing records it (without titles, the last "Keep Minutes" minutes
    // now).
    SongKept keepSong();
    // Keep Last Song: the song before the one playing is saved whole.
    SongKept keepLastSong();
    // The song titled `title` (as the station sent it), the one playing or
    // the one before: a notification's "Keep".
    SongKept keepSongTitled(const std::string& title);
    // The title changed less than LastSongOffered ago, from a song to
    // another.
    bool lastSongOffered() const;

    // Options. Opening the dialog closes a buffer nothing records into.
    void optionsOpened();
    // OK: the settings as the dialog left them, and the scan time as typed.
    void applyOptions(const Settings& settings, std::int32_t scanSecondsTyped);
    // A recording preset other than "User defined" takes its own bit rate.
    void setRecordBitRate(std::int32_t bitRate);
    // The recording input chosen in the wizard.
    void chooseInputDevice(int input);
    // Saves the station lists if they were changed.
    void saveStationList();

    // The Source List's edits of the Server List.
    void addStation(const std::string& name, const std::string& source);
    // Replaces the entry at `position`; a fixed channel holding exactly the
    // old entry follows.
    void replaceStation(int position, const std::string& entry);
    void removeStation(int position);
    // A station found in the public directory goes into the Server List.
    Kept keepStation(const DirectoryStation& station);

    // The wizard's test of a recording input: records what plays from
    // `input` into a file of the test's own, stops the station with the
    // recording, plays the test back. Whatever way the wizard ends, end it:
    // nothing of the test stays.
    // Nothing starts while no station plays or while the recorder has the
    // recording input; a failure is shown. True when the test records.
    bool startInputTest(int input);
    // True when there is a test recording to play back.
    bool stopInputTest();
    void playInputTest();
    void endInputTest();
    bool inputTestRecording() const;
    bool inputTestPlayable() const;
    // Where the test records (in the program folder; removed when it ends).
    std::string inputTestPath() const;

    // Close: a station download under way ends first, and `afterwards` runs
    // once it has unwound; false when nothing was under way.
    bool abortDownload(std::function<void()> afterwards);
    // The close sequence; runs once.
    void close();

private:
    Application& m_logic;
    int m_subscription = 0;
    // The song titles of the station playing: now, and the one before the
    // last change, and when that was.
    std::string m_songTitle;
    std::string m_lastSongTitle;
    std::chrono::steady_clock::time_point m_songChangedAt{};
};

} // namespace wavelark
