#include "recording/frametracker.h"

#include <algorithm>

#include "platform/audio/audioframes.h"

namespace wavelark {

namespace {

// The first bytes of a frame header may be these: its sync bits so far.
bool mayStartHeader(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    return !bytes.empty() && byte(0) == 0xFF && (bytes.size() < 2 || (byte(1) & 0xE0) == 0xE0);
}

} // namespace

void FrameTracker::reset()
{
    m_remaining = 0;
    m_inStep = false;
    m_kind = 0;
    m_held.clear();
}

std::optional<std::size_t> FrameTracker::toFrameEnd() const
{
    if (m_remaining > 0)
        return m_remaining;
    if (m_inStep && !m_held.empty())
        return std::nullopt;
    return 0;
}

std::size_t FrameTracker::headerBytesMissing() const
{
    return m_held.size() < audio::FrameHeaderBytes ? audio::FrameHeaderBytes - m_held.size() : 1;
}

void FrameTracker::feed(std::string_view bytes)
{
    // Inside a frame, its bytes only count down.
    const std::size_t inFrame = std::min(m_remaining, bytes.size());
    m_remaining -= inFrame;
    bytes.remove_prefix(inFrame);
    if (bytes.empty())
        return;
    m_held += bytes;
    std::size_t at = 0;
    for (;;) {
        if (m_remaining > 0) {
            const std::size_t skip = std::min(m_remaining, m_held.size() - at);
            m_remaining -= skip;
            at += skip;
            if (m_remaining > 0)
                break;
        }
        if (at == m_held.size())
            break;
        const std::string_view rest = std::string_view(m_held).substr(at);
        if (m_inStep) {
            if (rest.size() < audio::FrameHeaderBytes && mayStartHeader(rest))
                break;
            const audio::FrameHeader header = audio::frameHeader(rest, 0);
            if (header.length > 0 && header.kind == m_kind) {
                m_remaining = header.length;
                continue;
            }
            m_inStep = false;
        }
        const audio::FrameStart start = audio::findFrameStart(rest, rest.size(), false);
        if (start.result == audio::FrameStart::Result::NeedMore)
            break;
        if (start.result == audio::FrameStart::Result::NotFound) {
            // A header may begin in the last bytes.
            at = m_held.size() - std::min(rest.size(), audio::FrameHeaderBytes - 1);
            break;
        }
        const audio::FrameHeader header = audio::frameHeader(rest, start.offset);
        if (header.length == 0) {
            // An Ogg page: no frames to follow here.
            at += start.offset + 1;
            continue;
        }
        at += start.offset;
        m_inStep = true;
        m_kind = header.kind;
    }
    m_held.erase(0, at);
    // Looking for a frame for longer than two of the longest: what is held
    // is no frame's start.
    if (!m_inStep && m_held.size() > MaxHeldBytes)
        m_held.erase(0, m_held.size() - (audio::FrameHeaderBytes - 1));
}

} // namespace wavelark
