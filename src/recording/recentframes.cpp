/*
 * Splits the stream's bytes into audio frames as they arrive and keeps the recent ones with their
 * stream offsets and play times. feed appends to the pending bytes, walk takes whole frames off
 * their front and advances the clock, and trim drops frames older than the kept seconds.
 */
#include "recording/recentframes.h"

#include "platform/audio/audioframes.h"

namespace wavelark {

void RecentFrames::setKeep(double seconds)
{
    m_keep = seconds;
    if (m_keep <= 0) {
        m_frames.clear();
        m_pending.clear();
        m_inStep = false;
    }
    trim();
}

void RecentFrames::reset()
{
    m_frames.clear();
    m_pending.clear();
    m_pendingAt = 0;
    m_inStep = false;
    m_clock = 0;
}

void RecentFrames::interrupt()
{
    // The unwalked bytes count as passed, so the next feed starts afresh and must find its footing
    // out of step.
    m_pendingAt += m_pending.size();
    m_pending.clear();
    m_inStep = false;
}

void RecentFrames::feed(std::string_view bytes, std::uint64_t start)
{
    if (m_keep <= 0)
        return;
    // A gap or overlap makes the held partial frame useless.
    if (start != m_pendingAt + m_pending.size()) {
        m_pending.clear();
        m_pendingAt = start;
        m_inStep = false;
    }
    m_pending.append(bytes);
    walk();
    trim();
}

void RecentFrames::walk()
{
    using audio::FrameHeaderBytes;
    std::size_t at = 0;
    while (m_pending.size() - at >= FrameHeaderBytes) {
        const audio::FrameHeader header = audio::frameHeader(m_pending, at);
        bool frame = header.length > 0 && (!m_inStep || header.kind == m_kind);
        if (frame && !m_inStep) {
            // Out of step, a header counts once the next one confirms it.
            if (m_pending.size() - at < header.length + FrameHeaderBytes)
                break;
            const audio::FrameHeader next = audio::frameHeader(m_pending, at + header.length);
            frame = next.length > 0 && next.kind == header.kind;
        }
        if (!frame) {
            m_inStep = false;
            ++at;
            continue;
        }
        // A confirmed frame that is not yet whole waits for more bytes.
        if (m_pending.size() - at < header.length)
            break;
        m_frames.push_back({m_pendingAt + at, m_clock, header.seconds, static_cast<std::uint32_t>(header.length),
                            header.kind, std::nullopt});
        m_clock += header.seconds;
        m_inStep = true;
        m_kind = header.kind;
        at += header.length;
    }
    // A partial frame or header stays for the next feed.
    m_pending.erase(0, at);
    m_pendingAt += at;
}

void RecentFrames::trim()
{
    // With keep 10 and clock 30, a frame ending at 19.9 is 10.1 seconds old and goes.
    while (!m_frames.empty() && m_clock - (m_frames.front().time + m_frames.front().seconds) > m_keep)
        m_frames.pop_front();
}

} // namespace wavelark
