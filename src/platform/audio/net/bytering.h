// A fixed-size ring of bytes: the audio buffer between the URL reader's
// download thread and the decoder. Not thread-safe: its owner locks.
#pragma once

#include <cstddef>
#include <vector>

namespace wavelark::audio::net {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity);

    std::size_t capacity() const { return m_data.size(); }
    std::size_t size() const { return m_size; }
    std::size_t space() const { return m_data.size() - m_size; }

    // Appends up to `length` bytes, as many as there is room for; returns
    // how many were taken.
    std::size_t write(const char* data, std::size_t length);
    // Removes up to `length` of the oldest bytes into `data`; returns how many.
    std::size_t read(char* data, std::size_t length);

private:
    std::vector<char> m_data;
    std::size_t m_head = 0; // index of the oldest byte
    std::size_t m_size = 0;
};

} // namespace wavelark::audio::net
