// The song playing and the one before it, held in memory whether anything
// records or not, so that Keep Song and Keep Last Song can save a song whole
// from its first byte after it began. The recorder feeds it the bytes it
// stores for the song in progress and tells it each cut, so kept songs end
// exactly where recordings do. Both songs together stay within a limit:
// past it the oldest bytes go, and a song that lost its beginning is partial.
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

    // Keep Last Song: the song before, whole, once; nothing when there is
    // none, it was given out already or a recording saved it.
    std::optional<KeptSong> takePrevious();
    bool previousRecorded() const { return m_previous.recorded; }
    const std::string& previousTitle() const { return m_previous.info.title; }
    bool hasPrevious() const { return m_previous.bytes > 0; }

    // What has played of the song in progress, as `info`, when it was asked
    // to be kept (at close or a station change); it is kept no more.
    std::optional<KeptSong> takeKeptCurrent(const KeptSongInfo& info);
    // The last `seconds` of the song in progress (all of it, when shorter),
    // from a whole frame on: a stream without titles saves its last
    // minutes. Bytes that are no MPEG audio or ADTS frames are given whole.
    KeptSong lastSeconds(double seconds, const KeptSongInfo& info) const;

    // Bytes held now, both songs together.
    std::size_t heldBytes() const { return m_current.bytes + m_previous.bytes; }
    std::size_t currentBytes() const { return m_current.bytes; }
    bool currentPartial() const { return m_current.partial; }

    // A new station: neither song goes on.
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
    // Drops the oldest bytes until both songs fit the limit.
    void trim();
    static KeptSong whole(Held& song);

    std::size_t m_limit;
    Held m_current;
    Held m_previous;
    bool m_keepNext = false;
};

// The text a partial song's comment carries instead of the usual one.
inline constexpr const char* PartialSongComment = "Wavelark recorded, partial: its beginning was not kept";

} // namespace wavelark
