// Separates ICY metadata from audio in a byte stream. Works on bytes only and
// knows nothing of HTTP: the caller feeds whatever the connection delivered,
// in pieces of any size, and gets audio spans and metadata texts back in the
// order they were sent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace wavelark::audio::net {

class IcyParser {
public:
    // Receives a run of audio bytes (never empty); false stops the feed.
    using AudioSink = std::function<bool(const char* data, std::size_t length)>;
    // Receives one metadata text (never empty); false stops the feed.
    using MetaSink = std::function<bool(std::string text)>;

    // `metaInterval` is the stream's icy-metaint: the count of audio bytes
    // between two metadata blocks. 0 means the stream carries no metadata and
    // every byte is audio.
    explicit IcyParser(std::size_t metaInterval = 0);

    std::size_t metaInterval() const { return m_interval; }

    // Parses the next `length` bytes of the stream. A read may end anywhere,
    // inside the length byte's block or between a block and its length byte;
    // the parser keeps what it needs until the next feed. A metadata text is
    // cut at its first zero byte (the padding up to the 16-byte block size),
    // and empty blocks are not reported.
    // Returns false when a sink asked to stop; the parser is then unusable.
    bool feed(const char* data, std::size_t length, const AudioSink& onAudio, const MetaSink& onMeta);

private:
    enum class State { Audio, Length, Meta };

    std::size_t m_interval;
    State m_state = State::Audio;
    std::size_t m_audioLeft;    // audio bytes until the next length byte
    std::size_t m_metaLeft = 0; // bytes of the current block still to come
    std::string m_meta;         // the current block so far
};

} // namespace wavelark::audio::net
