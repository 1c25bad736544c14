// What plays, as the logic knows it: the player's state, the station, the
// song, the bit rate, the lit toggles (Mute, Scan, Set, the channel) and
// whether a recording runs, and the sleep timer. The player, the play
// request, the tuner, the volume, the recorder and the sleep timer change
// it; the window, the tray, the media-player service, the notifications
// and the recent titles render from it. Nothing reads state back from what
// a window shows.
//
// Texts are the program's bytes (network text as sent); renderers decode
// them for display.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "playback/playerstate.h"

namespace wavelark {

struct NowPlaying {
    PlayerState state = PlayerState::Stopped;
    std::string station; // the station's name as shown
    // The title line: a status text, a step of resolving the station, the
    // address or file playing, or the song title.
    std::string titleLine;
    // How often the title line and the station's name were shown, the same
    // text again included: a window shows every step (a page naming a page
    // shows "loading server source.." once for each).
    std::uint32_t titleShown = 0;
    std::uint32_t stationShown = 0;
    // The song title the station sends; empty when it sends none or nothing
    // plays. Split at its first " - ": artist before, song after; without
    // one, the artist is empty and the song is the whole title.
    std::string title;
    std::string artist;
    std::string song;
    std::string address;     // the address or file being played
    std::string bitRateText; // as shown, kbit/s; empty when not known
    bool muted = false;
    bool scanning = false;
    bool setLit = false; // the Set button is lit
    // The next channel pressed stores the current station. Set arms it; a
    // station command unlights Set but leaves storing armed.
    bool storeArmed = false;
    int channel = 0; // the lit channel (1-5); 0 when none is
    bool recording = false;
    // The sleep timer: the minutes chosen (0: none runs) and the whole or
    // begun minutes left until the station stops.
    int sleepMinutes = 0;
    int sleepMinutesLeft = 0;

    void showTitle(std::string text)
    {
        titleLine = std::move(text);
        ++titleShown;
    }
    void showStation(std::string name)
    {
        station = std::move(name);
        ++stationShown;
    }

    // A stream is open and its sound comes (but for Mute).
    bool playing() const { return state == PlayerState::Playing || state == PlayerState::Paused; }
    // The bit rate in kbit/s; 0 when not known.
    int bitRate() const;
    bool operator==(const NowPlaying&) const = default;
};

class NowPlayingModel {
public:
    using Listener = std::function<void(const NowPlaying& now, const NowPlaying& before)>;

    const NowPlaying& now() const { return m_now; }
    // `listener` is told after each change, with the state before it, until
    // unsubscribe() is called with the number this returns.
    int subscribe(Listener listener);
    void unsubscribe(int id);

    // Makes the changes `edit` makes and tells the listeners once, if
    // anything changed.
    void change(const std::function<void(NowPlaying&)>& edit);

    // The player's state; the song is gone in a state that plays nothing.
    void setState(PlayerState state);
    // The same, and the title line shows the state's status text (the
    // states that have none leave it as it is).
    void showState(PlayerState state);
    void setTitleLine(const std::string& text)
    {
        change([&](NowPlaying& n) { n.showTitle(text); });
    }
    // A song title from the station: the title line shows it, and it is
    // split into artist and song. Empty clears the song.
    void setSongTitle(const std::string& title);
    void setStation(const std::string& name)
    {
        change([&](NowPlaying& n) { n.showStation(name); });
    }
    void setAddress(const std::string& address)
    {
        change([&](NowPlaying& n) { n.address = address; });
    }
    void setBitRateText(const std::string& text)
    {
        change([&](NowPlaying& n) { n.bitRateText = text; });
    }
    void setMuted(bool muted)
    {
        change([&](NowPlaying& n) { n.muted = muted; });
    }
    void setScanning(bool scanning)
    {
        change([&](NowPlaying& n) { n.scanning = scanning; });
    }
    void setStoreArmed(bool armed)
    {
        change([&](NowPlaying& n) { n.storeArmed = armed; });
    }
    void setSetLit(bool lit)
    {
        change([&](NowPlaying& n) { n.setLit = lit; });
    }
    void setChannel(int channel)
    {
        change([&](NowPlaying& n) { n.channel = channel; });
    }
    void setRecording(bool recording)
    {
        change([&](NowPlaying& n) { n.recording = recording; });
    }
    void setSleep(int minutes, int minutesLeft)
    {
        change([&](NowPlaying& n) {
            n.sleepMinutes = minutes;
            n.sleepMinutesLeft = minutesLeft;
        });
    }

    // Splits a title at its first " - " into artist and song, both trimmed.
    static void splitTitle(const std::string& title, std::string& artist, std::string& song);

private:
    NowPlaying m_now;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};

} // namespace wavelark
