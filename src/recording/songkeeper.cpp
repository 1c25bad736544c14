// Holding the song playing and the ones before it for Keep Song.
#include "recording/songkeeper.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/audio/audioframes.h"

namespace wavelark {

namespace {

// How far into a song that lost its beginning its first whole frame is
// looked for: two of the longest MP3 frames, or an AAC frame and the next
// header.
constexpr std::size_t FrameSearchBytes = 16 * 1024;
// Bytes are held in pieces of at most this size, so the oldest go without
// moving much of what stays.
constexpr std::size_t ChunkBytes = 64 * 1024;

std::string joined(const std::deque<std::string>& chunks, std::size_t bytes)
{
    std::string all;
    all.reserve(bytes);
    for (const std::string& chunk : chunks)
        all += chunk;
    return all;
}

// Where the first whole frame of `bytes` starts; 0 when none shows.
std::size_t firstFrame(std::string_view bytes)
{
    const audio::FrameStart start = audio::findFrameStart(bytes, FrameSearchBytes, true);
    return start.result == audio::FrameStart::Result::Found ? start.offset : 0;
}

} // namespace

void SongKeeper::setLimit(std::size_t bytes)
{
    m_limit = bytes;
    trim();
}

void SongKeeper::store(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, ChunkBytes);
        m_current.chunks.emplace_back(piece);
        m_current.bytes += piece.size();
        bytes.remove_prefix(piece.size());
    }
    trim();
}

void SongKeeper::dropEnd(std::size_t length)
{
    while (length > 0 && !m_current.chunks.empty()) {
        std::string& last = m_current.chunks.back();
        const std::size_t n = std::min(length, last.size());
        last.resize(last.size() - n);
        m_current.bytes -= n;
        length -= n;
        if (last.empty())
            m_current.chunks.pop_back();
    }
}

std::size_t SongKeeper::heldBytes() const
{
    std::size_t bytes = m_current.bytes;
    for (const Held& song : m_before)
        bytes += song.bytes;
    return bytes;
}

void SongKeeper::trim()
{
    // The oldest song goes first: the one playing is the likeliest to be
    // kept.
    std::vector<Held*> oldestFirst;
    for (Held& song : m_before)
        oldestFirst.push_back(&song);
    oldestFirst.push_back(&m_current);
    std::size_t held = heldBytes();
    for (Held* song : oldestFirst) {
        while (held > m_limit && !song->chunks.empty()) {
            std::string& first = song->chunks.front();
            const std::size_t n = std::min(first.size(), held - m_limit);
            first.erase(0, n);
            song->bytes -= n;
            held -= n;
            song->partial = true;
            if (first.empty())
                song->chunks.pop_front();
        }
    }
}

KeptSong SongKeeper::whole(Held& song)
{
    KeptSong kept{song.info, joined(song.chunks, song.bytes), song.partial};
    // A song cut off in front begins with its first whole frame.
    if (kept.partial)
        kept.bytes.erase(0, firstFrame(kept.bytes));
    return kept;
}

std::optional<KeptSong> SongKeeper::cut(const KeptSongInfo& info, bool recorded)
{
    m_current.info = info;
    m_current.recorded = recorded;
    std::optional<KeptSong> kept;
    if (m_current.keep && !recorded && m_current.bytes > 0)
        kept = whole(m_current);
    m_before.push_back(std::move(m_current));
    m_before.back().keep = false;
    if (m_before.size() > SongsBefore)
        m_before.pop_front();
    m_current = Held{};
    m_current.keep = std::exchange(m_keepNext, false);
    return kept;
}

std::optional<std::size_t> SongKeeper::findBefore(const std::string& title) const
{
    for (std::size_t i = m_before.size(); i-- > 0;) {
        if (m_before[i].bytes > 0 && m_before[i].info.title == title)
            return i;
    }
    return std::nullopt;
}

std::optional<bool> SongKeeper::recordedBefore(const std::string& title) const
{
    const std::optional<std::size_t> found = findBefore(title);
    return found ? std::optional<bool>(m_before[*found].recorded) : std::nullopt;
}

std::optional<KeptSong> SongKeeper::takeBefore(const std::string& title)
{
    const std::optional<std::size_t> found = findBefore(title);
    return found ? take(m_before[*found]) : std::nullopt;
}

std::optional<KeptSong> SongKeeper::takePrevious()
{
    return m_before.empty() ? std::nullopt : take(m_before.back());
}

std::optional<KeptSong> SongKeeper::take(Held& song)
{
    if (song.bytes == 0 || song.recorded)
        return std::nullopt;
    KeptSong kept = whole(song);
    song = Held{};
    return kept;
}

std::optional<KeptSong> SongKeeper::takeKeptCurrent(const KeptSongInfo& info)
{
    if (!m_current.keep || m_current.bytes == 0)
        return std::nullopt;
    m_current.keep = false;
    m_current.info = info;
    return whole(m_current);
}

KeptSong SongKeeper::lastSeconds(double seconds, const KeptSongInfo& info) const
{
    KeptSong kept{info, joined(m_current.chunks, m_current.bytes), m_current.partial};
    // The frames' starts and how long each plays; bytes between them that
    // are none (a station's padding between songs) are passed over.
    std::vector<std::pair<std::size_t, double>> frames;
    const std::string_view all(kept.bytes);
    std::size_t at = 0;
    double total = 0;
    while (at + audio::FrameHeaderBytes <= all.size()) {
        const audio::FrameHeader header = audio::frameHeader(all, at);
        if (header.length == 0) {
            const audio::FrameStart next = audio::findFrameStart(all.substr(at), FrameSearchBytes, true);
            if (next.result != audio::FrameStart::Result::Found || next.offset == 0)
                break;
            at += next.offset;
            continue;
        }
        frames.emplace_back(at, header.seconds);
        total += header.seconds;
        at += header.length;
    }
    if (frames.empty() || total <= seconds)
        return kept;
    double left = total;
    for (const auto& [start, length] : frames) {
        if (left <= seconds) {
            kept.bytes.erase(0, start);
            kept.partial = false;
            return kept;
        }
        left -= length;
    }
    return kept;
}

void SongKeeper::reset()
{
    m_current = Held{};
    m_before.clear();
    m_keepNext = false;
}

} // namespace wavelark
