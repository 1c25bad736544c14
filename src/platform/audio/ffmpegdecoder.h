// FFmpeg decoding of one audio stream into the output's PCM format: a
// demuxer over either our own reader (a custom I/O context) or an address
// FFmpeg opens itself, the decoder, and the resampler.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/decoder.h"

namespace wavelark::audio {

class FfmpegDecoder : public Decoder {
public:
    // The format probe's size in bytes, when the demuxer is not named: small,
    // so a live stream starts in a fraction of a second, not after the
    // default 1 MB / 5 s a file probe may take.
    static constexpr std::size_t ProbeBytes = 16384;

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

    ~FfmpegDecoder() override;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    bool decode(std::vector<std::uint8_t>& pcm) override;
    bool seekToStart() override;
    void liftOpenLimit() override;
    bool openLimitReached() const override;
    // More packets decoded than were refused.
    bool decodesMostly() const override;
    double duration() const override;
    std::optional<std::string> currentMeta() const override;
    std::optional<std::string> takeMetaChange() override;

private:
    struct Impl;
    explicit FfmpegDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio
