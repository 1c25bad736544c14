#include "platform/audio/frameloudness.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>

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

// Decodes `frames` in turn as one piece of a stream, mono, and hands each
// frame's samples to `take(samples, count, rate)`, in order; false (and
// nothing more handed on) when they cannot be decoded.
template <typename Take>
bool decodeFrames(const std::vector<std::string_view>& frames, Take take)
{
    int error = MPG123_OK;
    const std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle)
        return false;
    mpg123_handle* h = handle.get();
    // Mono at the stream's own rate: neither a level nor a spectrum needs
    // the channels apart or resampling.
    bool set = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_MONO, 0) == MPG123_OK &&
               mpg123_format_none(h) == MPG123_OK;
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; set && i < rateCount; ++i)
        set = mpg123_format(h, rates[i], MPG123_MONO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!set || mpg123_open_feed(h) != MPG123_OK)
        return false;

    long rate = 0;
    std::vector<std::int16_t> samples;
    for (const std::string_view frame : frames) {
        samples.clear();
        if (mpg123_feed(h, reinterpret_cast<const unsigned char*>(frame.data()), frame.size()) != MPG123_OK)
            return false;
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int result = mpg123_decode_frame(h, &number, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) {
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(h, &rate, &channels, &encoding);
                continue;
            }
            if (result != MPG123_OK)
                break; // the frame is used up (or does not decode)
            const auto* pcm = reinterpret_cast<const std::int16_t*>(audio);
            samples.insert(samples.end(), pcm, pcm + bytes / sizeof(std::int16_t));
        }
        take(samples.data(), samples.size(), rate);
    }
    return true;
}

// A frame's spectrum from one transform of its first FftSize samples (a
// frame holds 1152 or 576): about 43 Hz apart at 44.1 kHz, fine enough for
// bands a third of a tone wide from SpectrumLowHz up.
constexpr std::size_t FftSize = 1024;

class Spectrum {
public:
    Spectrum()
    {
        for (std::size_t i = 0; i < FftSize; ++i)
            m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / FftSize));
        for (std::size_t i = 0; i < FftSize / 2; ++i)
            m_twiddles[i] = std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * i / FftSize));
    }

    FrameSpectrum of(const std::int16_t* samples, std::size_t count, long rate)
    {
        FrameSpectrum bands{};
        if (count == 0 || rate <= 0)
            return bands;
        if (rate != m_rate)
            placeBands(rate);
        for (std::size_t i = 0; i < FftSize; ++i)
            m_bins[i] = i < count ? m_window[i] * samples[i] : 0.0f;
        transform();
        double total = 0;
        std::array<double, SpectrumBands> power{};
        for (std::size_t b = 0; b < SpectrumBands; ++b) {
            for (std::size_t k = m_bandFirst[b]; k < m_bandEnd[b]; ++k)
                power[b] += std::norm(m_bins[k]);
            total += power[b];
        }
        if (total <= 0)
            return bands;
        for (std::size_t b = 0; b < SpectrumBands; ++b)
            bands[b] = static_cast<float>(power[b] / total);
        return bands;
    }

private:
    // Band b spans pitches from SpectrumLowHz * r^b up, r the step that
    // reaches SpectrumHighHz (or half the rate) after the last; a band too
    // narrow for a bin of its own takes the bin its middle falls in.
    void placeBands(long rate)
    {
        m_rate = rate;
        const double binHz = static_cast<double>(rate) / FftSize;
        const double high = std::min<double>(SpectrumHighHz, rate / 2.0);
        const double step = std::pow(high / SpectrumLowHz, 1.0 / SpectrumBands);
        for (std::size_t b = 0; b < SpectrumBands; ++b) {
            const double from = SpectrumLowHz * std::pow(step, b);
            const auto first = static_cast<std::size_t>(std::ceil(from / binHz));
            const auto end = static_cast<std::size_t>(std::ceil(from * step / binHz));
            if (end > first) {
                m_bandFirst[b] = std::min(first, FftSize / 2);
                m_bandEnd[b] = std::min(end, FftSize / 2 + 1);
            } else {
                const auto middle = static_cast<std::size_t>(std::lround(from * std::sqrt(step) / binHz));
                m_bandFirst[b] = std::min(middle, FftSize / 2);
                m_bandEnd[b] = m_bandFirst[b] + 1;
            }
        }
    }

    // In place, radix 2.
    void transform()
    {
        for (std::size_t i = 1, j = 0; i < FftSize; ++i) {
            std::size_t bit = FftSize >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(m_bins[i], m_bins[j]);
        }
        for (std::size_t length = 2; length <= FftSize; length <<= 1) {
            const std::size_t stride = FftSize / length;
            for (std::size_t start = 0; start < FftSize; start += length) {
                for (std::size_t k = 0; k < length / 2; ++k) {
                    const std::complex<float> odd = m_bins[start + k + length / 2] * m_twiddles[k * stride];
                    m_bins[start + k + length / 2] = m_bins[start + k] - odd;
                    m_bins[start + k] += odd;
                }
            }
        }
    }

    std::array<float, FftSize> m_window{};
    std::array<std::complex<float>, FftSize / 2> m_twiddles{};
    std::array<std::complex<float>, FftSize> m_bins{};
    long m_rate = 0;
    std::array<std::size_t, SpectrumBands> m_bandFirst{};
    std::array<std::size_t, SpectrumBands> m_bandEnd{};
};

} // namespace

std::vector<float> mpegFrameLevels(const std::vector<std::string_view>& frames)
{
    std::vector<float> levels;
    levels.reserve(frames.size());
    const bool decoded = decodeFrames(frames, [&](const std::int16_t* pcm, std::size_t count, long) {
        // Whole numbers: exact, as a double's sum of them would be (a
        // frame's squares stay far below 2^53), and quicker to add up.
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += std::int32_t{pcm[i]} * pcm[i];
        levels.push_back(levelOf(static_cast<double>(sum), count));
    });
    return decoded ? levels : std::vector<float>{};
}

std::vector<FrameSpectrum> mpegFrameSpectra(const std::vector<std::string_view>& frames)
{
    std::vector<FrameSpectrum> spectra;
    spectra.reserve(frames.size());
    const auto spectrum = std::make_unique<Spectrum>();
    const bool decoded = decodeFrames(frames, [&](const std::int16_t* pcm, std::size_t count, long rate) {
        spectra.push_back(spectrum->of(pcm, count, rate));
    });
    return decoded ? spectra : std::vector<FrameSpectrum>{};
}

} // namespace wavelark::audio
