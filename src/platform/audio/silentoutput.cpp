// An output nobody hears, paced by the clock.
#include "platform/audio/silentoutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wavelark::audio {

namespace {

using Clock = std::chrono::steady_clock;

// How far writes may run ahead of the clock, like a sound server's buffer.
constexpr std::chrono::milliseconds Lead{250};

// A virtual play position: `m_played` bytes at `m_since`, advancing with
// the clock while not paused.
class SilentOutputStream : public OutputStream {
public:
    explicit SilentOutputStream(std::uint32_t rate) : m_bytesPerSecond(rate * BytesPerFrame) {}

    bool ready() override
    {
        std::lock_guard lock(m_mutex);
        return !m_interrupted;
    }

    bool write(const std::uint8_t*, std::size_t length) override
    {
        std::unique_lock lock(m_mutex);
        while (length > 0) {
            if (m_interrupted)
                return false;
            // After an underrun the clock restarts from what was played, so
            // the silence is not made up for by a burst.
            if (!m_paused) {
                m_played = playedLocked();
                m_since = Clock::now();
            }
            const double room = playedLocked() + leadBytes() - static_cast<double>(m_queued);
            if (room < BytesPerFrame) {
                m_wake.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            const std::size_t chunk = std::min(length, static_cast<std::size_t>(room) / BytesPerFrame * BytesPerFrame);
            m_queued += chunk;
            length -= chunk;
        }
        return true;
    }

    void drain() override
    {
        std::unique_lock lock(m_mutex);
        while (!m_interrupted && playedLocked() < static_cast<double>(m_queued))
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
    }

    void setPaused(bool paused) override
    {
        std::lock_guard lock(m_mutex);
        if (paused == m_paused)
            return;
        m_played = playedLocked();
        m_since = Clock::now();
        m_paused = paused;
        m_wake.notify_all();
    }

    void flush() override
    {
        std::lock_guard lock(m_mutex);
        m_queued = 0;
        m_played = 0;
        m_since = Clock::now();
        m_wake.notify_all();
    }

    void interrupt() override
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
        m_wake.notify_all();
    }

private:
    double leadBytes() const { return m_bytesPerSecond * std::chrono::duration<double>(Lead).count(); }

    // Bytes played so far; never beyond what was queued (an underrun plays silence).
    double playedLocked() const
    {
        double played = m_played;
        if (!m_paused)
            played += m_bytesPerSecond * std::chrono::duration<double>(Clock::now() - m_since).count();
        return std::min(played, static_cast<double>(m_queued));
    }

    const double m_bytesPerSecond;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::size_t m_queued = 0;
    double m_played = 0;
    Clock::time_point m_since = Clock::now();
    bool m_paused = true;
    bool m_interrupted = false;
};

} // namespace

std::unique_ptr<OutputStream> SilentOutput::createStream()
{
    return std::make_unique<SilentOutputStream>(m_rate);
}

} // namespace wavelark::audio
