// The recorder knows how much of the frame in progress is still to come, so
// a title that arrives inside a frame cuts after it: the same answer however
// the network splits the bytes, across MP3 and AAC frames, bytes between
// songs that are no frames, and Ogg pages.
#include "recording/frametracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wavelark::test {
namespace {

// A run of frames; the body bytes never look like a header.
struct Piece {
    std::string bytes;
    std::vector<std::size_t> frameEnds; // offsets in `bytes` where a frame ends
};

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes, 418 with padding.
Piece mp3Frames(int count)
{
    Piece p;
    for (int i = 0; i < count; ++i) {
        const bool padded = i % 3 == 1;
        std::string frame("\xFF\xFB", 2);
        frame += static_cast<char>(padded ? 0x92 : 0x90);
        frame += '\x64';
        frame.resize(padded ? 418 : 417, '\x11');
        p.bytes += frame;
        p.frameEnds.push_back(p.bytes.size());
    }
    return p;
}

// ADTS frames of `length` bytes each (AAC LC, 44.1 kHz, stereo).
Piece adtsFrames(int count, std::size_t length)
{
    Piece p;
    for (int i = 0; i < count; ++i) {
        std::string frame("\xFF\xF1\x50\x80", 4);
        frame += static_cast<char>((length >> 3) & 0xFF);
        frame += static_cast<char>(((length & 7) << 5) | 0x1F);
        frame += '\xFC';
        frame.resize(length, '\x22');
        p.bytes += frame;
        p.frameEnds.push_back(p.bytes.size());
    }
    return p;
}

Piece filler(std::string bytes)
{
    return {std::move(bytes), {}};
}

TEST(FrameTracker, KnowsTheRestOfTheFrameWhereverTheBytesAreSplit)
{
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    };
    const std::vector<Case> cases = {
        {"MP3 frames", {mp3Frames(12)}},
        {"AAC in ADTS", {adtsFrames(12, 371)}},
        {"zero bytes between two songs", {mp3Frames(6), filler(std::string(700, '\0')), mp3Frames(6)}},
        {"joined inside a frame", {filler(std::string(200, '\x11')), mp3Frames(8)}},
        {"an Ogg page before frames", {filler("OggS" + std::string(300, '\x33')), mp3Frames(8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the tracker must say after each byte: inside a run of frames,
        // from its third frame on (two headers in a row put it in step),
        // the bytes left of the frame, or nothing while its header is not
        // whole; elsewhere 0.
        constexpr std::size_t NotChecked = SIZE_MAX;
        constexpr std::size_t HeaderBytes = 6;
        std::string stream;
        std::vector<std::optional<std::size_t>> expected;
        for (const Piece& piece : c.pieces) {
            std::size_t frameStart = 0;
            for (std::size_t k = 0; k < piece.frameEnds.size(); ++k) {
                const std::size_t end = piece.frameEnds[k];
                for (std::size_t at = frameStart; at < end; ++at) {
                    if (k < 2)
                        expected.push_back(NotChecked);
                    else if (at + 1 - frameStart < HeaderBytes)
                        expected.push_back(std::nullopt);
                    else
                        expected.push_back(end - at - 1);
                }
                frameStart = end;
            }
            for (std::size_t at = frameStart; at < piece.bytes.size(); ++at)
                expected.push_back(0);
            stream += piece.bytes;
        }
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
            SCOPED_TRACE("pieces of " + std::to_string(chunk));
            FrameTracker tracker;
            for (std::size_t at = 0; at < stream.size(); at += chunk) {
                const std::size_t n = std::min(chunk, stream.size() - at);
                tracker.feed(std::string_view(stream).substr(at, n));
                const std::size_t last = at + n - 1;
                if (expected[last] != NotChecked) {
                    ASSERT_EQ(tracker.toFrameEnd(), expected[last]) << "after byte " << last;
                }
            }
        }
    }
}

} // namespace
} // namespace wavelark::test
