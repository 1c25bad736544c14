#include "app/sleeptimer.h"

#include <algorithm>

namespace wavelark {

namespace {
constexpr std::uint32_t FullLevel = 100;
}

SleepTimer::SleepTimer(NowPlayingModel& nowPlaying, Effects effects, QObject* parent)
    : QObject(parent), m_nowPlaying(nowPlaying), m_effects(std::move(effects))
{
    m_fadeStartTimer.setSingleShot(true);
    connect(&m_minuteTimer, &QTimer::timeout, this, [this] { minutePassed(); });
    connect(&m_fadeStartTimer, &QTimer::timeout, this, [this] { beginFade(); });
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] { fadeStep(); });
}

void SleepTimer::choose(int minutes)
{
    cancel();
    if (minutes <= 0)
        return;
    m_minutesPassed = 0;
    m_fadeStepsDone = 0;
    const auto whole = m_timing.minute * minutes;
    const auto fade = m_timing.fadeStep * m_timing.fadeSteps;
    m_minuteTimer.start(m_timing.minute);
    m_fadeStartTimer.start(std::max(whole - fade, std::chrono::milliseconds(0)));
    m_nowPlaying.setSleep(minutes, minutes);
}

void SleepTimer::cancel()
{
    const bool wasFading = fading();
    m_minuteTimer.stop();
    m_fadeStartTimer.stop();
    m_fadeTimer.stop();
    if (wasFading)
        m_effects.setLevel(FullLevel);
    m_nowPlaying.setSleep(0, 0);
}

void SleepTimer::minutePassed()
{
    ++m_minutesPassed;
    // The fade runs within the last minute, which counts until the end.
    const int chosen = m_nowPlaying.now().sleepMinutes;
    m_nowPlaying.setSleep(chosen, std::max(chosen - m_minutesPassed, 1));
}

void SleepTimer::beginFade()
{
    m_minuteTimer.stop();
    const int chosen = m_nowPlaying.now().sleepMinutes;
    m_nowPlaying.setSleep(chosen, 1);
    m_fadeStepsDone = 0;
    m_fadeTimer.start(m_timing.fadeStep);
}

void SleepTimer::fadeStep()
{
    ++m_fadeStepsDone;
    const int steps = std::max(m_timing.fadeSteps, 1);
    const int left = std::max(steps - m_fadeStepsDone, 0);
    m_effects.setLevel(
        static_cast<std::uint32_t>(FullLevel * static_cast<std::uint32_t>(left) / static_cast<std::uint32_t>(steps)));
    if (left > 0)
        return;
    m_fadeTimer.stop();
    m_nowPlaying.setSleep(0, 0);
    m_effects.stop();
    // The next station plays at the level it would have without the timer.
    m_effects.setLevel(FullLevel);
}

} // namespace wavelark
