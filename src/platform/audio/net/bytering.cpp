// Fixed-size byte ring; two copies at most per call, for the wrap-around.
#include "platform/audio/net/bytering.h"

#include <algorithm>
#include <cstring>

namespace wavelark::audio::net {

ByteRing::ByteRing(std::size_t capacity) : m_data(capacity)
{}

std::size_t ByteRing::write(const char* data, std::size_t length)
{
    const std::size_t n = std::min(length, space());
    if (n == 0)
        return 0;
    const std::size_t tail = (m_head + m_size) % capacity();
    const std::size_t first = std::min(n, capacity() - tail);
    std::memcpy(m_data.data() + tail, data, first);
    std::memcpy(m_data.data(), data + first, n - first);
    m_size += n;
    return n;
}

std::size_t ByteRing::read(char* data, std::size_t length)
{
    const std::size_t n = std::min(length, m_size);
    if (n == 0)
        return 0;
    const std::size_t first = std::min(n, capacity() - m_head);
    std::memcpy(data, m_data.data() + m_head, first);
    std::memcpy(data + first, m_data.data(), n - first);
    m_size -= n;
    m_head = m_size == 0 ? 0 : (m_head + n) % capacity();
    return n;
}

} // namespace wavelark::audio::net
