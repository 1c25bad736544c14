// Song titles inside a chained Ogg stream. An Ogg station (Vorbis or Opus)
// starts each song as a new logical stream whose comment header names it;
// there is no ICY metadata. This scanner walks the Ogg pages of the stream
// as it arrives and reports each song's title exactly where the song begins:
// the bytes from the song's first page are held back until its comment
// header has been read (a few kilobytes), then the title is passed on first
// and those bytes after it. So a recorder cutting at titles cuts at the page
// where the new song starts.
//
// Works on bytes only; knows nothing of HTTP. Not thread-safe: the reader
// thread feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace wavelark::audio::net {

class OggTitleScanner {
public:
    // Each returns false to stop the scan (the reader is stopping).
    using AudioSink = std::function<bool(const char* data, std::size_t length)>;
    using MetaSink = std::function<bool(std::string text)>;

    // Most bytes held back while waiting for a comment header; a stream that
    // names nothing within them is passed on untitled.
    static constexpr std::size_t MaxHeld = 1024 * 1024;

    // True for the content types of Ogg streams.
    static bool isOggContentType(const std::string& lowerCaseType);

    // The metadata text for a comment header's fields, as ICY servers write
    // it: "StreamTitle='ARTIST - TITLE';" (or the one that is there); empty
    // when the packet is no Vorbis or Opus comment header or names nothing.
    static std::string titleFromCommentPacket(const std::string& packet);

    bool feed(const char* data, std::size_t length, const AudioSink& audio, const MetaSink& meta);
    // The stream has ended: passes on whatever is still held.
    bool finish(const AudioSink& audio);

private:
    bool page(const AudioSink& audio, const MetaSink& meta);
    bool release(const AudioSink& audio);

    std::string m_page; // the page being assembled (or bytes before a page)
    std::string m_held; // bytes from a song's first page on, until its title is known
    bool m_holding = false;
    std::uint32_t m_serial = 0; // the logical stream whose comment header is awaited
    std::string m_packet;       // that stream's packet being assembled
    int m_packets = 0;          // that stream's packets completed
};

} // namespace wavelark::audio::net
