// The stream's last bytes, in one buffer: what a reconnect's resend is
// matched against, and the bytes of the recent frames a song's cut is
// looked for in. Bytes no longer wanted are dropped in one piece once there
// are enough of them, so appending a network read moves no other bytes.
// The recorder's thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wavelark {

class StreamBytes {
public:
    // Bytes no longer wanted are dropped once there are this many: the
    // buffer stays this much larger than what it holds, and each byte held
    // is moved once for every so many that come.
    static constexpr std::size_t DropBytes = 16 * 1024;

    // `usualBytes`: about the most it holds, taken in one piece with the
    // first bytes (growing to it piece by piece would leave the pieces
    // behind as holes in the heap).
    explicit StreamBytes(std::size_t usualBytes) : m_usualBytes(usualBytes) {}

    // The stream's next bytes: they follow the ones before.
    void append(std::string_view bytes);
    // A new stream, from 0.
    void reset();
    // Where the bytes appended so far end in the stream.
    std::uint64_t end() const { return m_end; }
    // The last `count` bytes held (all of them when fewer are held).
    std::string_view last(std::size_t count) const;
    // The bytes from `from` on, `length` of them; empty unless all are held.
    std::string_view at(std::uint64_t from, std::size_t length) const;
    // Bytes before `from` are no longer needed.
    void keepFrom(std::uint64_t from);

private:
    std::string m_bytes; // the stream up to m_end; its first m_dead bytes are no longer needed
    std::size_t m_dead = 0;
    std::uint64_t m_end = 0;
    std::size_t m_usualBytes = 0;
};

} // namespace wavelark
