// The URL reader: one HTTP(S)/ICY connection through libcurl on its own
// thread. It separates audio from ICY metadata and hands them on in stream
// order, and keeps the audio in a bounded buffer for the decoder.
//
// Lifecycle: open() connects and returns once the response headers are in
// (or fails); the reader thread then runs until the server ends the stream,
// the connection breaks, stalls or trickles, or stop() / the destructor is called.
// stop() wakes every blocked read() and the reader thread at once.
//
// Threads: the Callbacks run on the reader thread, in stream order: every
// audio byte before a metadata block is passed to onAudio before that block's
// onMeta, every byte after it afterwards, whatever the read boundaries are.
// read() is called from one decoder thread; the other functions from any.
//
// Back-pressure: the reader thread hands each run of audio to onAudio and then
// into the buffer; when the buffer is full it waits there (and so does the
// server's TCP connection) until the decoder reads. A decoder that stops
// reading therefore also holds back onAudio and onMeta.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace wavelark::audio::net {

class UrlReader {
public:
    struct Options {
        // Connect and response time-out: the time allowed without any sign of
        // life from the server, from the request until the headers are in
        // (error 40). Once the stream runs, the same silence ends the download
        // (a stalled server), unless the reader is waiting for buffer space.
        std::chrono::milliseconds timeout{5000};
        // The least a running stream must bring, averaged over `timeout`: a
        // server that trickles slower is as good as stalled and ends the
        // download the same way. 125 bytes a second (1 kbit/s) is far below
        // any real station, so only a dying server trips it. Time spent
        // waiting for buffer space does not count. 0 turns the check off.
        std::size_t minBytesPerSecond = 125;
        // Capacity of the audio buffer between reader and decoder (at least
        // 4096 bytes are used). When it is full the reader waits
        // (back-pressure); memory never grows with the stream's length.
        std::size_t bufferBytes = 256 * 1024;
        // False for a stream that nobody plays: its audio reaches onAudio
        // only, no buffer is kept (bufferBytes is not allocated) and read()
        // waits for the end of the download, then returns 0.
        bool keepAudio = true;
        // A PEM file of extra certificate authorities to trust for https
        // instead of the system's. Empty (the default) in the program; tests
        // set it to trust their self-signed local server. Verification itself
        // is never turned off.
        std::string caFile;
    };

    struct Callbacks {
        // The response header lines, status line first ("ICY 200 OK",
        // "HTTP/1.0 200 OK", then "icy-br:128", ...), without line ends.
        // Called once, before any audio, when the open succeeded; it may run
        // while open() is still returning.
        std::function<void(const std::vector<std::string>& headers)> onHeaders;
        // Audio bytes only, never a metadata byte.
        std::function<void(const char* data, std::size_t length)> onAudio;
        // Each metadata text as sent ("StreamTitle='…';StreamUrl='…';"),
        // cut at its first zero byte (the block's padding). Empty blocks are
        // not reported.
        std::function<void(const std::string& meta)> onMeta;
        // The download has ended (server closed, broken, stalled or
        // trickling, or stopped). Called once, last, after a successful open only.
        std::function<void()> onEnd;
    };

    // Error codes use the engine's values: 2 refused / unresolvable / HTTP
    // status >= 400 / not an HTTP answer / unsupported scheme / cancelled,
    // 40 time-out, 41 content that is not audio (text/html).
    struct OpenResult {
        std::unique_ptr<UrlReader> reader;
        int error = 0;
    };
    // Connects and waits for the response headers. Only http and https are
    // followed (at most 5 redirects). No callback runs when the open fails.
    // `cancel` abandons a pending open at once (error 2), e.g. when the
    // program closes while a stream is still connecting; it has no effect
    // once open() has returned (use stop() then).
    static OpenResult open(const std::string& url, const Options& options, Callbacks callbacks,
                           std::stop_token cancel = {});

    // Stops the download and waits for the reader thread (see stop()).
    ~UrlReader();
    UrlReader(const UrlReader&) = delete;
    UrlReader& operator=(const UrlReader&) = delete;

    // The final response's header lines (those of redirects are dropped).
    const std::vector<std::string>& headers() const;
    // The Content-Type header's value in lower case, "" when absent.
    std::string contentType() const;
    // icy-metaint, 0 when the stream has no metadata.
    std::size_t metaInterval() const;
    // True for an Ogg stream: its songs' titles, read from the comment header
    // at each song's first page, come through onMeta as "StreamTitle='…';"
    // texts, in stream order like ICY metadata.
    bool titlesInStream() const;
    // The last metadata text received, "" before the first.
    std::string lastMeta() const;

    // How the connection went, from libcurl's own figures: when the request
    // started and how long after it the name was resolved, the connection
    // made and the first byte of the answer in. Known once open() returned.
    struct ConnectTimes {
        std::chrono::steady_clock::time_point started;
        std::chrono::microseconds nameResolved{0};
        std::chrono::microseconds connected{0};
        std::chrono::microseconds firstByte{0};
    };
    ConnectTimes connectTimes() const;

    // Blocks until at least `bytes` audio bytes are buffered (at most the
    // buffer's capacity is waited for), the stream has ended, stop(), or the
    // time-out; false when fewer are there.
    bool waitBuffered(std::size_t bytes, std::chrono::milliseconds timeout);
    // Blocking read of buffered audio: returns 1..length bytes, or 0 once the
    // stream has ended and the buffer is empty, or after stop().
    std::size_t read(char* data, std::size_t length);
    // The same, but also 0 once `deadline` has passed with nothing to read.
    std::size_t read(char* data, std::size_t length, std::chrono::steady_clock::time_point deadline);
    // The download is over: no more bytes will come (some may still wait in
    // the buffer for read()).
    bool ended() const;

    // Ends the download and wakes every waiter at once. Returns after the
    // reader thread has finished, so no callback runs after it returns (onEnd
    // has run by then) — do not call it while holding a lock the callbacks
    // take. Called from a callback on the reader thread, it only asks the
    // thread to finish.
    void stop();
    // Asks for the same and returns at once: every wait ends now, the reader
    // thread finishes soon after (stop() or the destructor then joins it).
    void requestStop();

private:
    UrlReader();
    struct Impl;
    // Shared with the reader thread, so a reader freed from one of its own
    // callbacks stays valid until that thread has returned.
    std::shared_ptr<Impl> m_impl;
};

} // namespace wavelark::audio::net
