#include "app/recenttitles.h"

#include <QTimer>

#include "core/text.h"

namespace wavelark {

RecentTitles::RecentTitles(NowPlayingModel& nowPlaying, Recorder& recorder, DisplayPort& port,
                           const std::string& programFolder)
    : m_nowPlaying(nowPlaying),
      m_recorder(recorder),
      m_port(port),
      m_history(programFolder + FileName),
      // The title is written once a step's changes are made: a new station
      // clears the station before the title.
      m_follower(nowPlaying, [this] { follow(); })
{
    m_recorder.onSongGap = [this](const SongGap& gap) {
        m_gaps.push_back(gap);
        writeGaps(false);
    };
}

RecentTitles::~RecentTitles()
{
    m_recorder.onSongGap = nullptr;
    // Songs never heard still had their gaps.
    writeGaps(true);
}

void RecentTitles::writeGaps(bool all)
{
    while (!m_gaps.empty()) {
        const SongGap& gap = m_gaps.front();
        const std::string station = displayText(gap.station);
        const std::string title = displayText(gap.title);
        const auto& recent = m_history.recent();
        const bool heard = !recent.empty() && recent.back().station == station && recent.back().title == title;
        if (!all && !heard)
            return;
        if (m_history.addGap(station, title, gap.length) == TitleHistory::Result::NotSaved)
            warnNotSaved();
        m_gaps.pop_front();
    }
}

void RecentTitles::follow()
{
    const NowPlaying& now = m_nowPlaying.now();
    if (!now.playing() || now.title.empty())
        return;
    const std::string station = displayText(now.station);
    const std::string title = displayText(now.title);
    const auto result = m_history.add(station, title);
    if (result == TitleHistory::Result::NotSaved)
        warnNotSaved();
    writeGaps(false);
    if (result != TitleHistory::Result::Unchanged && onNewSong)
        onNewSong(station, title);
}

void RecentTitles::warnNotSaved()
{
    // Once a run: the titles stay in memory, and a full disk would
    // otherwise bring the same box at every song.
    if (m_warned)
        return;
    m_warned = true;
    const std::string text =
        "Can't write the recent titles to the file:\r\n(" + m_history.path() + ")\r\n" + m_history.lastError();
    // Not in the middle of a display change: the box waits for a click.
    QTimer::singleShot(0, this, [this, text] { m_port.showWarning(text); });
}

} // namespace wavelark
