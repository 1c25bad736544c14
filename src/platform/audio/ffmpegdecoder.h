// FFmpeg decoding of one audio stream into the output's PCM format (16-bit
// little-endian stereo at the output rate): a demuxer over either our own
// reader (a custom I/O context) or an address FFmpeg opens itself, the
// decoder, and the resampler.
//
// Lifecycle: open*() on the creating thread, then decode() and seekToStart()
// from one decoder thread. Every blocking read gives up once the stop flag
// passed to open*() is set.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wavelark::audio {

class FfmpegDecoder {
public:
    using Clock = std::chrono::steady_clock;
    // Fills `buffer` with up to `length` bytes; 0 at the end of the input,
    // or once `deadline` (Clock::time_point::max(): none) has passed.
    using ReadFunction =
        std::function<std::size_t(std::uint8_t* buffer, std::size_t length, Clock::time_point deadline)>;

    // The format probe's size in bytes, when the demuxer is not named: small,
    // so a live stream starts in a fraction of a second, not after the
    // default 1 MB / 5 s a file probe may take.
    static constexpr std::size_t ProbeBytes = 16384;

    // What opening may read before the stream has shown that it decodes:
    // content that only looks like audio (endless bytes that never decode)
    // gives up there. The limit holds from the open until liftOpenLimit().
    struct OpenLimit {
        std::size_t bytes;
        std::chrono::milliseconds time; // from the open; for an address, after the time it may take to connect
    };

    struct OpenResult {
        std::unique_ptr<FfmpegDecoder> decoder;
        int error = 0; // the engine's error codes
    };

    // Decodes what `read` delivers. `formatName` names the demuxer ("mp3",
    // "aac", "ogg", "flac"); empty: a small probe of the first bytes. Reading
    // stops at `limit` (see OpenLimit): the input then ends for the decoder.
    static OpenResult openStream(ReadFunction read, const std::string& formatName, std::uint32_t rate,
                                 const std::atomic<bool>& stop, OpenLimit limit);
    // A file, or an address FFmpeg opens itself (mms, rtsp, http, HLS ...).
    // `timeout` bounds connecting and each later network wait; `limit`, when
    // given, what is read until liftOpenLimit().
    static OpenResult openAddress(const std::string& address, std::chrono::milliseconds timeout, std::uint32_t rate,
                                  const std::atomic<bool>& stop, std::optional<OpenLimit> limit);

    ~FfmpegDecoder();
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    // Appends the next decoded PCM to `pcm`. Returns false once the input
    // has ended and the decoder and resampler have been flushed (the last
    // PCM may have been appended by that same call).
    bool decode(std::vector<std::uint8_t>& pcm);
    // Back to the start (files); false when the input cannot seek.
    bool seekToStart();

    // The stream decodes: reading goes on without the open limit.
    void liftOpenLimit();
    // The input was cut off at the open limit.
    bool openLimitReached() const;
    // Since the open, more packets decoded than were refused: audio, not
    // noise that held a frame header by chance. Counted until liftOpenLimit().
    bool decodesMostly() const;

    // Duration in seconds, negative when unknown (live streams).
    double duration() const;
    // The in-stream title as a metadata text ("StreamTitle='ARTIST - TITLE';"),
    // for formats that carry titles in the stream (Ogg comments); nullopt
    // when there is none.
    std::optional<std::string> currentMeta() const;
    // A title change met by decode() since the last call, in stream order.
    std::optional<std::string> takeMetaChange();

private:
    struct Impl;
    explicit FfmpegDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio
