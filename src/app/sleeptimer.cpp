/*
 * Counts down a chosen number of minutes with three timers. A repeating minute timer lowers the
 * minutes left in the now-playing model, a single-shot timer starts the fade so that it ends as
 * the time runs out, and a repeating fade timer lowers the effect level step by step to zero, then
 * stops playback. A test can shorten the minute through an environment variable giving its length
 * in milliseconds.
 */
#include "app/sleeptimer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace wavelark {

namespace {

constexpr std::uint32_t FullLevel = 100;
constexpr const char* TestMinuteVariable = "WAVELARK_TEST_MINUTE_MS";

} // namespace

SleepTimer::Timing SleepTimer::Timing::forTestMinute(std::string_view minuteMs)
{
    const Timing real;
    long long value = 0;
    const char* end = minuteMs.data() + minuteMs.size();
    const auto [stop, error] = std::from_chars(minuteMs.data(), end, value);
    // Anything but a whole positive number, no longer than a real minute and with nothing after
    // it, falls back to real timing; "0" or "250x" both do.
    if (minuteMs.empty() || error != std::errc() || stop != end || value <= 0 || value > real.minute.count())
        return real;
    Timing timing;
    timing.minute = std::chrono::milliseconds(value);
    // As long against the shorter minute as the real fade's steps are
    // against a real one, and never none at all.
    timing.fadeStep =
        std::chrono::milliseconds(std::max<long long>(real.fadeStep.count() * value / real.minute.count(), 1));
    return timing;
}

SleepTimer::Timing SleepTimer::Timing::fromEnvironment()
{
    const char* value = std::getenv(TestMinuteVariable);
    return value ? forTestMinute(value) : Timing();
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
    // A running countdown or fade is cancelled first, so choosing again starts over at full level;
    // zero or fewer minutes only cancels.
    cancel();
    if (minutes <= 0)
        return;
    m_minutesPassed = 0;
    m_fadeStepsDone = 0;
    const auto whole = m_timing.minute * minutes;
    const auto fade = m_timing.fadeStep * m_timing.fadeSteps;
    m_minuteTimer.start(m_timing.minute);
    // Clamped at zero, so a fade longer than the chosen time starts at once; e.g. a 60000 ms time
    // with a 90000 ms fade starts the fade at 0 ms.
    m_fadeStartTimer.start(std::max(whole - fade, std::chrono::milliseconds(0)));
    // Chosen and remaining minutes both start at `minutes`; the minute timer then lowers only the
    // second.
    m_nowPlaying.setSleep(minutes, minutes);
}

void SleepTimer::cancel()
{
    const bool wasFading = fading();
    m_minuteTimer.stop();
    m_fadeStartTimer.stop();
    m_fadeTimer.stop();
    // The level goes back to full only when a fade was under way before the timers stopped.
    if (wasFading)
        m_effects.setLevel(FullLevel);
    m_nowPlaying.setSleep(0, 0);
}

void SleepTimer::minutePassed()
{
    ++m_minutesPassed;
    // The fade runs within the last minute, which counts until the end.
    const int chosen = m_nowPlaying.now().sleepMinutes;
    // Remaining never drops below 1; e.g. chosen 3 after 3 ticks gives max(0, 1) = 1 until the
    // fade clears it.
    m_nowPlaying.setSleep(chosen, std::max(chosen - m_minutesPassed, 1));
}

void SleepTimer::beginFade()
{
    // From here the display holds 1 minute left until the last fade step sets it to 0.
    m_minuteTimer.stop();
    const int chosen = m_nowPlaying.now().sleepMinutes;
    m_nowPlaying.setSleep(chosen, 1);
    m_fadeStepsDone = 0;
    m_fadeTimer.start(m_timing.fadeStep);
}

void SleepTimer::fadeStep()
{
    ++m_fadeStepsDone;
    // Guards against a zero step count, so the division below never divides by zero.
    const int steps = std::max(m_timing.fadeSteps, 1);
    const int left = std::max(steps - m_fadeStepsDone, 0);
    m_effects.setLevel(
        static_cast<std::uint32_t>(FullLevel * static_cast<std::uint32_t>(left) / static_cast<std::uint32_t>(steps)));
    if (left > 0)
        return;
    m_fadeTimer.stop();
    m_nowPlaying.setSleep(0, 0);
    // Playback stops at level zero, and only then is the level put back to full.
    m_effects.stop();
    // The next station plays at the level it would have without the timer.
    m_effects.setLevel(FullLevel);
}

} // namespace wavelark
