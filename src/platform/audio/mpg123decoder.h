// MP3 streams decoded with libmpg123: a station's usual format, played
// without loading FFmpeg and the many libraries it brings (about a sixth of
// the program's memory and a tenth of a second of processor time).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/decoder.h"

namespace wavelark::audio {

class Mpg123Decoder : public Decoder {
public:
    struct OpenResult {
        std::unique_ptr<Mpg123Decoder> decoder;
        int error = 0; // the engine's error codes
    };

    // Decodes the MPEG audio `read` delivers (resampled to `rate`). Reading
    // stops at `limit`: the input then ends for the decoder.
    static OpenResult openStream(ReadFunction read, std::uint32_t rate, const std::atomic<bool>& stop, OpenLimit limit);

    ~Mpg123Decoder() override;
    Mpg123Decoder(const Mpg123Decoder&) = delete;
    Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

    bool decode(std::vector<std::uint8_t>& pcm) override;
    // A stream cannot go back.
    bool seekToStart() override { return false; }
    void liftOpenLimit() override;
    bool openLimitReached() const override;
    // Most of the bytes read since the open were frames that decoded, not
    // skipped on the way to a frame header.
    bool decodesMostly() const override;
    double duration() const override { return -1; }
    std::optional<std::string> currentMeta() const override { return std::nullopt; }
    std::optional<std::string> takeMetaChange() override { return std::nullopt; }

private:
    struct Impl;
    explicit Mpg123Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio
