// The play request: the one way to start playing a station entry. It shows
// the station's name, turns the source into something playable (downloading
// playlists and pages on the window thread) and hands it to the player.
//
// Window thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/displayport.h"
#include "core/settingsstore.h"
#include "playback/player.h"

namespace wavelark {

class PlayRequest {
public:
    // Pages and playlists may point to further pages; resolving follows at
    // most this many levels, so a cycle of pages ends.
    static constexpr int MaxResolveDepth = 5;

    PlayRequest(Player& player, DisplayPort& port, const SettingsStore& settings);

    void playStation(std::string_view entry);
    // The stream address `text` leads to, or empty; sets displayTitle and
    // the title line's status texts.
    std::string resolveSource(const std::string& text, int depth = 0);
    // Fills the local play list from `path`; returns the path.
    std::string openLocalSource(const std::string& path);

    // The network check; replaceable for tests.
    std::function<bool()> isInternetConnected;

private:
    std::string fetch(const std::string& address);
    void setTitle(const std::string& text);

    Player& m_player;
    DisplayPort& m_port;
    const SettingsStore& m_settings;
};

} // namespace wavelark
