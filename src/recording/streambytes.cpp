/*
 * Holds stream bytes in one string whose first m_dead bytes count as dropped. Stream positions map
 * to string indexes through m_end. keepFrom only advances m_dead, and the dead prefix is erased
 * once it reaches DropBytes.
 */
#include "recording/streambytes.h"

#include <algorithm>

namespace wavelark {

void StreamBytes::append(std::string_view bytes)
{
    if (m_bytes.capacity() < m_usualBytes)
        m_bytes.reserve(m_usualBytes);
    m_bytes.append(bytes);
    m_end += bytes.size();
}

void StreamBytes::reset()
{
    m_bytes.clear();
    m_dead = 0;
    m_end = 0;
}

std::string_view StreamBytes::last(std::size_t count) const
{
    const std::string_view held = std::string_view(m_bytes).substr(m_dead);
    return held.substr(held.size() - std::min(count, held.size()));
}

std::string_view StreamBytes::at(std::uint64_t from, std::size_t length) const
{
    // With m_end 50000, 20000 bytes in the string and m_dead 4000, the held bytes run from
    // position 34000.
    const std::uint64_t heldFrom = m_end - (m_bytes.size() - m_dead);
    if (from < heldFrom || from + length > m_end)
        return {};
    return std::string_view(m_bytes).substr(m_dead + static_cast<std::size_t>(from - heldFrom), length);
}

void StreamBytes::keepFrom(std::uint64_t from)
{
    const std::uint64_t heldFrom = m_end - (m_bytes.size() - m_dead);
    if (from <= heldFrom)
        return;
    // A `from` past m_end is capped there, so every held byte is dropped while m_end stays.
    m_dead += static_cast<std::size_t>(std::min(from, m_end) - heldFrom);
    if (m_dead >= DropBytes) {
        m_bytes.erase(0, m_dead);
        m_dead = 0;
    }
}

} // namespace wavelark
