// Songs cut out of an Ogg stream, made into files that stand alone. A chained
// Ogg station starts each song as a new logical stream, whose first pages
// hold its headers (identification, comment, setup); a song that begins
// inside a logical stream (a recording switched on mid-song, a numbered
// recording without titles) gets that stream's headers carried over from
// where the station sent them. The song's title and artist go into its
// comment header, the one header rewritten; every audio page keeps the
// station's bytes, and only the page numbers of a stream whose headers now
// take more or fewer pages are renumbered (and their checksums made anew).
// Pure logic on bytes; the recorder's thread feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace wavelark {

// The CRC of an Ogg page (polynomial 0x04c11db7, no reflection), computed
// with the page's own checksum field as zero bytes.
std::uint32_t oggChecksum(std::string_view page);

// Follows a stream's pages as its bytes arrive and keeps the header pages of
// its most recent logical streams.
class OggHeaderKeeper {
public:
    // Logical streams whose headers are kept: the song playing and the ones
    // just before it.
    static constexpr std::size_t KeptStreams = 4;
    // A page is at most 27 + 255 + 255 * 255 bytes; more than that without
    // a page start is no Ogg stream.
    static constexpr std::size_t MaxPageBytes = 27 + 255 + 255 * 255;

    void feed(std::string_view bytes);
    // A new opening: what came before is another stream.
    void reset();
    // The header pages of logical stream `serial`, once all of them came.
    std::optional<std::string> headersOf(std::uint32_t serial) const;

private:
    void page(std::string_view page);

    struct Headers {
        std::uint32_t serial = 0;
        std::string pages;
        int packetsLeft = 0; // header packets still to come
    };
    std::string m_pending; // bytes of a page not yet whole
    std::deque<Headers> m_streams;
};

// The song's file: its whole pages in order, the first logical stream's
// comment header naming `title` and `artist` (UTF-8; an empty one is left
// as the station had it), headers carried over from `keeper` when the song
// begins inside a logical stream, pages a reconnect sent twice (the same
// stream and page number) and headers repeated by a reconnect left out, and
// nothing before the first page or after the last whole one. Pages of a
// logical stream whose headers were never seen (the end of the song before,
// joined too late) are left out too: nothing can decode them. Empty when
// `recorded` holds no whole page.
std::string standaloneOggSong(std::string_view recorded, const OggHeaderKeeper& keeper, const std::string& title,
                              const std::string& artist);

} // namespace wavelark
