#include "platform/audio/limitedinput.h"

#include <algorithm>

namespace wavelark::audio {

LimitedInput::LimitedInput(Decoder::ReadFunction read, std::optional<Decoder::OpenLimit> limit, Clock::time_point start)
    : m_source(std::move(read)), m_limit(limit)
{
    if (m_limit)
        m_deadline = start + m_limit->time;
}

std::size_t LimitedInput::read(std::uint8_t* buffer, std::size_t length)
{
    Clock::time_point deadline = Clock::time_point::max();
    if (m_limit) {
        length = std::min(length, m_limit->bytes - std::min(m_limit->bytes, m_bytesRead));
        deadline = m_deadline;
        if (length == 0 || Clock::now() >= deadline) {
            m_reached = true;
            return 0;
        }
    }
    const std::size_t got = m_source ? m_source(buffer, length, deadline) : 0;
    m_bytesRead += got;
    if (got == 0 && m_limit && Clock::now() >= deadline)
        m_reached = true;
    return got;
}

bool LimitedInput::overrun(std::size_t readElsewhere)
{
    if (!m_limit || (readElsewhere <= m_limit->bytes && Clock::now() < m_deadline))
        return false;
    m_reached = true;
    return true;
}

bool LimitedInput::timeUp()
{
    if (!m_limit || Clock::now() < m_deadline)
        return false;
    m_reached = true;
    return true;
}

void LimitedInput::allow(std::size_t bytes)
{
    if (m_limit)
        m_limit->bytes += bytes;
}

} // namespace wavelark::audio
