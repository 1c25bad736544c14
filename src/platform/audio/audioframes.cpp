#include "platform/audio/audioframes.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace wavelark::audio {

namespace {

std::uint8_t byteAt(std::string_view data, std::size_t at)
{
    return static_cast<std::uint8_t>(data[at]);
}

// An MPEG audio (layer I, II or III) frame header at `at`; needs 4 bytes.
FrameHeader mpegHeader(std::string_view data, std::size_t at)
{
    const std::uint8_t b1 = byteAt(data, at + 1);
    const std::uint8_t b2 = byteAt(data, at + 2);
    if (byteAt(data, at) != 0xFF || (b1 & 0xE0) != 0xE0)
        return {};
    const int version = (b1 >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = (b1 >> 1) & 3;   // 3: layer I, 2: layer II, 1: layer III
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};

    // kbit/s by [MPEG 1 ?][layer I, II, III][index - 1]
    static constexpr std::array<std::array<std::array<int, 14>, 3>, 2> Bitrates = {{
        {{
            {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
            {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
            {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        }},
        {{
            {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
            {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
            {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        }},
    }};
    static constexpr std::array<int, 3> Mpeg1Rates = {44100, 48000, 32000};

    const bool mpeg1 = version == 3;
    const int layerNumber = 4 - layer;
    const int rate = Mpeg1Rates[static_cast<std::size_t>(rateIndex)] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const long bitrate =
        1000L *
        Bitrates[mpeg1 ? 1 : 0][static_cast<std::size_t>(layerNumber - 1)][static_cast<std::size_t>(bitrateIndex - 1)];
    const int padding = (b2 >> 1) & 1;

    long length = 0;
    if (layerNumber == 1)
        length = (12 * bitrate / rate + padding) * 4;
    else if (layerNumber == 3 && !mpeg1)
        length = 72 * bitrate / rate + padding;
    else
        length = 144 * bitrate / rate + padding;
    const int samples = layerNumber == 1 ? 384 : (layerNumber == 3 && !mpeg1) ? 576 : 1152;
    return {version * 4 + layer, static_cast<std::size_t>(length), static_cast<double>(samples) / rate};
}

// An ADTS (AAC) frame header at `at`; needs 6 bytes.
FrameHeader adtsHeader(std::string_view data, std::size_t at)
{
    if (byteAt(data, at) != 0xFF || (byteAt(data, at + 1) & 0xF6) != 0xF0)
        return {};
    const int rateIndex = (byteAt(data, at + 2) >> 2) & 0xF;
    if (rateIndex > 12)
        return {};
    const std::size_t length = (static_cast<std::size_t>(byteAt(data, at + 3) & 3) << 11) |
                               (static_cast<std::size_t>(byteAt(data, at + 4)) << 3) | (byteAt(data, at + 5) >> 5);
    if (length < 7)
        return {};
    static constexpr std::array<int, 13> Rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
    // Each raw data block is 1024 samples at the core rate (which HE-AAC's
    // header gives too); stations send one a frame, which is assumed while
    // the header's seventh byte has not come.
    const int blocks = at + 6 < data.size() ? (byteAt(data, at + 6) & 3) + 1 : 1;
    return {AdtsFrameKind, length, 1024.0 * blocks / Rates[static_cast<std::size_t>(rateIndex)]};
}

} // namespace

FrameHeader frameHeader(std::string_view data, std::size_t at)
{
    if (at + FrameHeaderBytes > data.size() || at + FrameHeaderBytes < at)
        return {};
    const FrameHeader mpeg = mpegHeader(data, at);
    return mpeg.length > 0 ? mpeg : adtsHeader(data, at);
}

FrameStart findFrameStart(std::string_view data, std::size_t window, bool complete)
{
    constexpr std::string_view OggPage = "OggS";
    const std::size_t end = std::min(data.size(), window);
    bool waiting = false; // a candidate whose successor has not arrived yet
    for (std::size_t at = 0; at < end; ++at) {
        if (data.substr(at, OggPage.size()) == OggPage)
            return {FrameStart::Result::Found, at};
        if (at + OggPage.size() > data.size() && OggPage.starts_with(data.substr(at)) && !complete) {
            waiting = true;
            break;
        }
        if (at + FrameHeaderBytes > data.size()) {
            // The header itself is cut off.
            waiting = waiting || !complete;
            break;
        }
        const FrameHeader first = frameHeader(data, at);
        if (first.length == 0)
            continue;
        const std::size_t next = at + first.length;
        if (next + FrameHeaderBytes > data.size()) {
            if (!complete) {
                waiting = true;
                break;
            }
            continue;
        }
        const FrameHeader second = frameHeader(data, next);
        if (second.length > 0 && second.kind == first.kind)
            return {FrameStart::Result::Found, at};
    }
    if (waiting || (!complete && data.size() < window))
        return {FrameStart::Result::NeedMore, 0};
    return {FrameStart::Result::NotFound, 0};
}

} // namespace wavelark::audio
