#include "platform/audio/frameloudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <mpg123.h>

namespace wavelark::audio {

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

float levelOf(double sumOfSquares, std::size_t samples)
{
    if (samples == 0 || sumOfSquares <= 0)
        return SilentLevel;
    const double rms = std::sqrt(sumOfSquares / static_cast<double>(samples)) / 32768.0;
    return std::max(SilentLevel, static_cast<float>(20.0 * std::log10(rms)));
}

} // namespace

std::vector<float> mpegFrameLevels(const std::vector<std::string_view>& frames)
{
    int error = MPG123_OK;
    const std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle)
        return {};
    mpg123_handle* h = handle.get();
    // Mono at the stream's own rate: a level needs neither the channels
    // apart nor resampling.
    bool set = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_MONO, 0) == MPG123_OK &&
               mpg123_format_none(h) == MPG123_OK;
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; set && i < rateCount; ++i)
        set = mpg123_format(h, rates[i], MPG123_MONO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!set || mpg123_open_feed(h) != MPG123_OK)
        return {};

    std::vector<float> levels;
    levels.reserve(frames.size());
    for (const std::string_view frame : frames) {
        // Whole numbers: exact, as a double's sum of them would be (a
        // frame's squares stay far below 2^53), and quicker to add up.
        std::int64_t sum = 0;
        std::size_t samples = 0;
        if (mpg123_feed(h, reinterpret_cast<const unsigned char*>(frame.data()), frame.size()) != MPG123_OK)
            return {};
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int result = mpg123_decode_frame(h, &number, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK)
                break; // the frame is used up (or does not decode)
            const auto* pcm = reinterpret_cast<const std::int16_t*>(audio);
            const std::size_t count = bytes / sizeof(std::int16_t);
            for (std::size_t i = 0; i < count; ++i)
                sum += std::int32_t{pcm[i]} * pcm[i];
            samples += count;
        }
        levels.push_back(levelOf(static_cast<double>(sum), samples));
    }
    return levels;
}

} // namespace wavelark::audio
