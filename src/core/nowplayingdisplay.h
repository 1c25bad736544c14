// What plays, as the desktop sees it: a Display that passes every call on to
// the real one (the main window) and keeps, beside it, the station, the song,
// the bit rate and whether the stream plays or is paused, read off what the
// program shows. Whoever wants to follow the program (the media-player
// service, the notifications, the recent titles, the tray's tooltip) listens
// here, and the logic stays as it is.
//
// Window thread only, like every Display.
#pragma once

#include <functional>
#include <string>

#include "core/display.h"

namespace wavelark {

struct NowPlaying {
    enum class State {
        Idle,    // nothing plays: nothing chosen yet, "not playing", a failure
        Opening, // a station is being opened ("connecting..", "buffering..")
        Playing, // the title line shows what plays
    };
    State state = State::Idle;
    bool paused = false;   // Mute is lit: the stream is paused
    std::string station;   // the station's name as shown
    std::string titleLine; // the title line as shown, status texts included
    // The song title the station sends; empty when it sends none (the title
    // line then shows the stream's address or the file's path) or nothing plays.
    std::string title;
    // The title split at its first " - ": artist before, song after. Without
    // one, the artist is empty and the song is the whole title.
    std::string artist;
    std::string song;
    std::string address; // the address or file being played
    int bitRate = 0;     // kbit/s; 0 when not known

    bool operator==(const NowPlaying&) const = default;
};

class NowPlayingDisplay : public Display {
public:
    // `shown`: the display the calls go on to. `address`: the address or
    // file of the current station, asked at each change. Texts in NowPlaying
    // are UTF-8, decoded the way the windows decode them.
    NowPlayingDisplay(Display& shown, std::function<std::string()> address);

    // Called after any call that changed what NowPlaying holds, once per
    // change, also for the moments between the calls of one step of the
    // logic (a station cleared while the old title still shows): a listener
    // that wants what the window settles on looks again once the window
    // thread's step is done.
    void setListener(std::function<void(const NowPlaying&)> listener) { m_listener = std::move(listener); }
    const NowPlaying& now() const { return m_now; }
    // Asks for the address again: the logic may change it between display
    // calls (a new station's address is set after its name is shown).
    void refresh() { update(); }
    Display& shown() { return m_shown; }

    // Splits a title at its first " - " into artist and song, both trimmed.
    static void splitTitle(const std::string& title, std::string& artist, std::string& song);
    // The state a title-line text (as the logic sets it) stands for.
    static NowPlaying::State stateOf(const std::string& titleLine);

    void setCaptionText(const std::string& text) override;
    void setStationText(const std::string& text) override;
    std::string stationText() const override;
    void setTitleText(const std::string& text) override;
    void setBitRateText(const std::string& text) override;
    std::string bitRateText() const override;
    void setBitRateVisible(bool visible) override;
    void setMetaIndicatorVisible(bool visible) override;
    void setWmaIndicatorVisible(bool visible) override;
    void setRecEnabled(bool enabled) override;
    void setRecRecording(bool recording) override;
    void setLit(Toggle button, bool lit) override;
    bool isLit(Toggle button) const override;
    void showWarning(const std::string& text) override;
    void showPlainMessage(const std::string& caption, const std::string& text) override;
    void beep() override;
    void requestClose() override;

private:
    // Recomputes NowPlaying from what is shown and tells the listener when it changed.
    void update();

    Display& m_shown;
    std::function<std::string()> m_address;
    std::function<void(const NowPlaying&)> m_listener;
    std::string m_stationText, m_titleText, m_bitRateText;
    bool m_muteLit = false;
    NowPlaying m_now;
};

} // namespace wavelark
