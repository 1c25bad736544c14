// The URL reader: one HTTP(S)/ICY connection through libcurl on its own
// thread. It separates audio from ICY metadata and hands them on in stream
// order, and keeps the audio in a bounded buffer for the decoder.
//
// Lifecycle: open() connects and returns once the response headers are in
// (or fails); the reader thread then runs until the server ends the stream,
// the connection breaks, or stop() / the destructor is called. stop() wakes
// every blocked read() and the reader thread at once.
//
// Threads: the Callbacks run on the reader thread, in stream order: every
// audio byte before a metadata block is passed to onAudio before that block's
// onMeta, every byte after it afterwards, whatever the read boundaries are.
// read() is called from one decoder thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wavelark::audio::net {

class UrlReader {
public:
    struct Options {
        // Connect (and first-response) time-out.
        std::chrono::milliseconds timeout{5000};
        // Capacity of the audio buffer between reader and decoder. When it is
        // full the reader waits (back-pressure); memory never grows with the
        // stream's length.
        std::size_t bufferBytes = 256 * 1024;
    };

    struct Callbacks {
        // The response header lines, status line first ("ICY 200 OK",
        // "HTTP/1.0 200 OK", then "icy-br:128", ...), without line ends.
        // Called once, before any audio.
        std::function<void(const std::vector<std::string>& headers)> onHeaders;
        // Audio bytes only, never a metadata byte.
        std::function<void(const char* data, std::size_t length)> onAudio;
        // Each metadata text as sent ("StreamTitle='…';StreamUrl='…';"),
        // trailing zero padding removed. Empty blocks are not reported.
        std::function<void(const std::string& meta)> onMeta;
        // The download has ended (server closed, broken, or stopped).
        std::function<void()> onEnd;
    };

    // Error codes use the engine's values: 2 refused / unresolvable / HTTP
    // status >= 400, 40 time-out, 41 content that is not audio (text/html).
    struct OpenResult {
        std::unique_ptr<UrlReader> reader;
        int error = 0;
    };
    static OpenResult open(const std::string& url, const Options& options, Callbacks callbacks);

    ~UrlReader();
    UrlReader(const UrlReader&) = delete;
    UrlReader& operator=(const UrlReader&) = delete;

    const std::vector<std::string>& headers() const;
    // The Content-Type header's value in lower case, "" when absent.
    std::string contentType() const;
    // icy-metaint, 0 when the stream has no metadata.
    std::size_t metaInterval() const;
    // The last metadata text received, "" before the first.
    std::string lastMeta() const;

    // Blocks until at least `bytes` audio bytes are buffered, the stream has
    // ended, or stop(); false when fewer are there.
    bool waitBuffered(std::size_t bytes, std::chrono::milliseconds timeout);
    // Blocking read of buffered audio: returns 1..length bytes, or 0 once the
    // stream has ended and the buffer is empty, or after stop().
    std::size_t read(char* data, std::size_t length);
    bool ended() const;

    void stop();

private:
    UrlReader();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio::net
