// The play request: the one way to start playing a station entry. It shows
// the station's name, turns the source into something playable (downloading
// playlists and pages while the window thread waits for them) and hands it
// to the player as one target, with the further relays a playlist lists.
//
// Window thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/displayport.h"
#include "core/settingsstore.h"
#include "playback/nowplaying.h"
#include "playback/player.h"
#include "sources/downloader.h"
#include "sources/sourceresolver.h"

namespace wavelark {

class PlayRequest {
public:
    // Pages and playlists may point to further pages; resolving follows at
    // most this many levels, so a cycle of pages ends.
    static constexpr int MaxResolveDepth = SourceResolver::MaxDepth;

    // The station's name and the steps of resolving it are shown through
    // `nowPlaying`.
    PlayRequest(Player& player, DisplayPort& port, const SettingsStore& settings, NowPlayingModel& nowPlaying);

    void playStation(std::string_view entry);
    // The stream address `text` leads to, or empty; sets displayTitle() and
    // the title line's status texts.
    std::string resolveSource(const std::string& text, int depth = 0);
    // What the title line shows once the station resolved last plays, until
    // the stream names its title; handed to the player with the address.
    const std::string& displayTitle() const { return m_displayTitle; }

    // Ends a download in progress at once (the window is closing): the
    // request ends without a word, and `afterwards` runs on the window
    // thread once it has unwound. False when no download runs.
    bool abortDownload(std::function<void()> afterwards) { return m_downloader.abort(std::move(afterwards)); }

    // The network check; replaceable for tests.
    std::function<bool()> isInternetConnected;

private:
    FetchResult fetch(const std::string& address);
    void setTitle(const std::string& text);
    // A local file, or a local play list read from `path`.
    PlayTarget localTarget(const std::string& path);

    Player& m_player;
    DisplayPort& m_port;
    const SettingsStore& m_settings;
    NowPlayingModel& m_nowPlaying;
    Downloader m_downloader;
    SourceResolver m_resolver;
    std::string m_displayTitle;
    // A request made while a download runs, played once it is done.
    std::optional<std::string> m_waitingEntry;
};

} // namespace wavelark
