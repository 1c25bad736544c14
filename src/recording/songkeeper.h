// The song playing and the ones before it, held in memory whether anything
// records or not, so that Keep Song and Keep Last Song can save a song whole
// from its first byte after it began. The recorder feeds it the bytes it
// stores for the song in progress and tells it each cut, so kept songs end
// exactly where recordings do. The recorder is ahead of what is heard by the
// network buffer, up to a song: the song the listener hears may be two cuts
// back. All songs together stay within a limit: past it the oldest bytes go,
// and a song that lost its beginning is partial.
//
// Threads: used by the recorder's thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace wavelark {

// What a song's file is named and tagged after: the title line as the
// station sent it (empty: a numbered name), its pieces, and where it came
// from.
struct KeptSongInfo {
    std::string title;
    std::string artist;
    std::string song;
    std::string station;
    std::string address;
};

// What Keep Song did with the song asked for.
enum class SongKept {
    AtItsEnd,  // it is saved when it ends
    Saved,     // it was saved now
    Recording, // a recording saves it anyway: nothing more is done
    Nothing,   // no such song is held
    Failed,    // it could not be saved (a warning said why)
};

// A song to be saved now.
struct KeptSong {
    KeptSongInfo info;
    std::string bytes;
    bool partial = false; // its beginning went past the limit
};

class SongKeeper {
public:
    // Songs held before the one in progress.
    static constexpr std::size_t SongsBefore = 2;

    // The limit applies from the next bytes on.
    explicit SongKeeper(std::size_t limitBytes) : m_limit(limitBytes) {}
    void setLimit(std::size_t bytes);

    // The next bytes of the song in progress.
    void store(std::string_view bytes);
    // Takes the song in progress's last `length` bytes (all of it, when
    // shorter) back out: they belong to the next song after all.
    void dropEnd(std::size_t length);

    // The song in progress ended, as `info` (`recorded`: a recording saved
    // it): it becomes the song before, and a new one begins. The ended song
    // when it was asked to be kept and nothing recorded it.
    std::optional<KeptSong> cut(const KeptSongInfo& info, bool recorded);

    // Keep Song: the song in progress is given out at its cut (or by
    // current(), at close).
    void keepCurrent() { m_current.keep = true; }
    // The next song to begin is kept as the one in progress is.
    void keepNext() { m_keepNext = true; }
    bool keepsCurrent() const { return m_current.keep; }

    // Keep Last Song: the last song before titled `title`, whole, once;
    // nothing when none is held, it was given out already or a recording
    // saved it.
    std::optional<KeptSong> takeBefore(const std::string& title);
    // Whether a recording saved the last song before titled `title`;
    // nothing when none is held.
    std::optional<bool> recordedBefore(const std::string& title) const;
    // The same for the song just before the one in progress.
    std::optional<KeptSong> takePrevious();
    bool previousRecorded() const { return !m_before.empty() && m_before.back().recorded; }

    // What has played of the song in progress, as `info`, when it was asked
    // to be kept (at close or a station change); it is kept no more.
    std::optional<KeptSong> takeKeptCurrent(const KeptSongInfo& info);
    // The last `seconds` of the song in progress (all of it, when shorter),
    // from a whole frame on: a stream without titles saves its last
    // minutes. Bytes that are no MPEG audio or ADTS frames are given whole.
    KeptSong lastSeconds(double seconds, const KeptSongInfo& info) const;

    // Bytes held now, all songs together.
    std::size_t heldBytes() const;
    std::size_t currentBytes() const { return m_current.bytes; }
    bool currentPartial() const { return m_current.partial; }

    // A new station: no song goes on.
    void reset();

private:
    struct Held {
        std::deque<std::string> chunks;
        std::size_t bytes = 0;
        bool partial = false;
        bool keep = false;
        bool recorded = false;
        KeptSongInfo info;
    };
    // Drops the oldest bytes until all songs fit the limit.
    void trim();
    static KeptSong whole(Held& song);
    // The last song before titled `title` that still has bytes.
    std::optional<std::size_t> findBefore(const std::string& title) const;
    // `song` whole, once, unless a recording saved it.
    static std::optional<KeptSong> take(Held& song);

    std::size_t m_limit;
    Held m_current;
    std::deque<Held> m_before; // oldest first
    bool m_keepNext = false;
};

// The text a partial song's comment carries instead of the usual one.
inline constexpr const char* PartialSongComment = "Wavelark recorded, partial: its beginning was not kept";

} // namespace wavelark
