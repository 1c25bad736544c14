// The sleep timer: once the minutes chosen have passed, the sound fades out
// on the program's own output level (never the system's master volume), the
// station stops and the level is put back for the next play. The minutes
// chosen and left are kept in the now-playing model; a new station and
// Mute leave the timer running, only choosing again or Off changes it.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "playback/nowplaying.h"

namespace wavelark {

class SleepTimer : public QObject {
public:
    // The minutes the popup menu offers.
    static constexpr std::array<int, 4> Choices{15, 30, 60, 90};

    // How long a minute and the fade last; tests shorten them.
    struct Timing {
        std::chrono::milliseconds minute{60000};
        // The fade ends at the last minute's end: fadeSteps steps of
        // fadeStep each, the last one silent.
        std::chrono::milliseconds fadeStep{1000};
        int fadeSteps = 10;

        // The timing WAVELARK_TEST_MINUTE_MS asks for, read once as the
        // program starts: a test of the whole program waits seconds, not
        // minutes. For tests only: the program offers no other way.
        static Timing fromEnvironment();
        // `minuteMs` as that variable's text: a positive whole number of
        // milliseconds, at most a real minute, shortens the minute and the
        // fade's steps alike (the fade keeps its sixth of the last minute);
        // anything else leaves the real timing.
        static Timing forTestMinute(std::string_view minuteMs);
    };

    // What the timer does to the program: set the output level (percent,
    // 100 the sound as it is) and stop the station.
    struct Effects {
        std::function<void(std::uint32_t percent)> setLevel;
        std::function<void()> stop;
    };

    SleepTimer(NowPlayingModel& nowPlaying, Effects effects, QObject* parent = nullptr);

    void setTiming(const Timing& timing) { m_timing = timing; }
    // Starts the timer for `minutes`, replacing a running one (its fade
    // ends and the level is put back); 0 or less is Off.
    void choose(int minutes);
    // Off: the timer ends without stopping anything; a fade under way ends
    // and the level is put back.
    void cancel();
    bool fading() const { return m_fadeTimer.isActive(); }

private:
    void minutePassed();
    void beginFade();
    void fadeStep();

    NowPlayingModel& m_nowPlaying;
    Effects m_effects;
    Timing m_timing;
    QTimer m_minuteTimer;
    QTimer m_fadeStartTimer;
    QTimer m_fadeTimer;
    int m_minutesPassed = 0;
    int m_fadeStepsDone = 0;
};

} // namespace wavelark
