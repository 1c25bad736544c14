// The recent titles in "history.txt": a line whenever a new title plays and
// one for each gap a recording got from a break of its stream. Kept by the
// logic, so a run without windows keeps them too; the desktop hears of each
// new song from here for its notification.
//
// Window thread only.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <string>

#include "core/displayport.h"
#include "core/titlehistory.h"
#include "playback/nowplaying.h"
#include "playback/settledfollower.h"
#include "recording/recorder.h"

namespace wavelark {

class RecentTitles : public QObject {
public:
    static constexpr const char* FileName = "history.txt";

    // Writes "history.txt" in `programFolder` (ending with "/").
    RecentTitles(NowPlayingModel& nowPlaying, Recorder& recorder, DisplayPort& port, const std::string& programFolder);
    ~RecentTitles() override;
    RecentTitles(const RecentTitles&) = delete;
    RecentTitles& operator=(const RecentTitles&) = delete;

    // Told of each new song (station and title as shown), after its line.
    std::function<void(const std::string& station, const std::string& title)> onNewSong;

private:
    void follow();
    void warnNotSaved();
    // Writes the gaps noted for the title heard last; with `all`, every one.
    void writeGaps(bool all);

    NowPlayingModel& m_nowPlaying;
    Recorder& m_recorder;
    DisplayPort& m_port;
    TitleHistory m_history;
    bool m_warned = false;
    // Gaps of songs not heard yet: the recording gets a song ahead of the
    // listener, and a gap's line follows its song's own.
    std::deque<SongGap> m_gaps;
    SettledFollower m_follower;
};

} // namespace wavelark
