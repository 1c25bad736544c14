// IcyParser and ByteRing: every split of a stream gives the same audio and
// the same metadata at the same audio offsets.
#include "platform/audio/net/bytering.h"
#include "platform/audio/net/icyparser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using wavelark::audio::net::ByteRing;
using wavelark::audio::net::IcyParser;

namespace {

struct Parsed {
    std::string audio;
    std::vector<std::pair<std::size_t, std::string>> metas; // audio offset, text
    bool emptySpan = false;
};

// Feeds `stream` in the pieces `cuts` gives (positions where a read ends).
Parsed parse(std::size_t metaInterval, const std::string& stream, const std::vector<std::size_t>& cuts)
{
    IcyParser parser(metaInterval);
    Parsed out;
    auto onAudio = [&out](const char* data, std::size_t n) {
        out.emptySpan = out.emptySpan || n == 0;
        out.audio.append(data, n);
        return true;
    };
    auto onMeta = [&out](std::string text) {
        out.metas.emplace_back(out.audio.size(), std::move(text));
        return true;
    };
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        parser.feed(stream.data() + from, cut - from, onAudio, onMeta);
        from = cut;
    }
    parser.feed(stream.data() + from, stream.size() - from, onAudio, onMeta);
    return out;
}

std::string audioRun(std::size_t offset, std::size_t n)
{
    std::string s;
    for (std::size_t i = offset; i < offset + n; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// A metadata block: the length byte and `text` padded with zeros to `units` × 16.
std::string block(const std::string& text, std::size_t units)
{
    std::string b(1, static_cast<char>(units));
    b += text;
    b.resize(1 + units * 16, '\0');
    return b;
}

struct Case {
    const char* name;
    std::size_t metaInterval;
    std::vector<std::string> blocks; // one after each interval
    std::vector<std::string> texts;  // what should be reported for each block ("" none)
    std::size_t trailingAudio;       // audio after the last block, at most one interval
};

} // namespace

TEST(IcyParser, SplitAnywhereGivesTheSameAudioAndMetadata)
{
    const std::string longText = "StreamTitle='" + std::string(4080 - 15, 'x') + "';";
    const std::string longPadded = "StreamTitle='" + std::string(4000, 'y') + "';";
    const std::string sixteen = "StreamTitle='z';"; // exactly one unit, no zero at all
    const std::vector<Case> cases = {
        {"short titles",
         7,
         {block("StreamTitle='A';", 2), block("StreamTitle='B';StreamUrl='u';", 2)},
         {"StreamTitle='A';", "StreamTitle='B';StreamUrl='u';"},
         5},
        {"zero-length blocks are not reported",
         3,
         {std::string(1, '\0'), block("StreamTitle='C';", 1), std::string(1, '\0')},
         {"", "StreamTitle='C';", ""},
         3},
        {"a block of zeros only is not reported",
         4,
         {block("", 1), block("StreamTitle='D';", 2)},
         {"", "StreamTitle='D';"},
         1},
        {"a full 4080-byte block", 5, {block(longText, 255), block(longPadded, 255)}, {longText, longPadded}, 2},
        {"a text filling its block exactly", 2, {block(sixteen, 1)}, {sixteen}, 2},
        {"interval of one byte",
         1,
         {std::string(1, '\0'), block("StreamTitle='E';", 2), block("x", 1)},
         {"", "StreamTitle='E';", "x"},
         1},
        {"stream ends right after a block", 6, {block("StreamTitle='F';", 2)}, {"StreamTitle='F';"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream;
        std::string audio;
        std::vector<std::pair<std::size_t, std::string>> metas;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const std::string run = audioRun(audio.size(), c.metaInterval);
            stream += run;
            audio += run;
            stream += c.blocks[i];
            if (!c.texts[i].empty())
                metas.emplace_back(audio.size(), c.texts[i]);
        }
        const std::string tail = audioRun(audio.size(), c.trailingAudio);
        stream += tail;
        audio += tail;

        // One piece, every single split point, every pair of nearby split
        // points, and one byte at a time.
        std::vector<std::vector<std::size_t>> splits = {{}};
        for (std::size_t cut = 0; cut <= stream.size(); ++cut)
            splits.push_back({cut});
        for (std::size_t cut = 0; cut + 3 <= stream.size() && cut < 64; ++cut)
            splits.push_back({cut, cut + 1, cut + 3});
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < stream.size(); ++cut)
            everyByte.push_back(cut);
        splits.push_back(everyByte);

        for (const auto& cuts : splits) {
            const Parsed got = parse(c.metaInterval, stream, cuts);
            ASSERT_EQ(got.audio, audio) << "first cut at " << (cuts.empty() ? 0 : cuts[0]);
            ASSERT_EQ(got.metas, metas) << "first cut at " << (cuts.empty() ? 0 : cuts[0]);
            ASSERT_FALSE(got.emptySpan);
        }
    }
}

TEST(IcyParser, WithoutIntervalEveryByteIsAudio)
{
    const std::string stream = std::string("\x02StreamTitle='A';", 18) + std::string(40, '\0');
    const Parsed got = parse(0, stream, {1, 5, 17});
    EXPECT_EQ(got.audio, stream);
    EXPECT_TRUE(got.metas.empty());
}

TEST(IcyParser, SinkCanStopTheFeed)
{
    IcyParser parser(4);
    const std::string stream = "abcd" + block("StreamTitle='A';", 1) + "efgh";
    std::string audio;
    int metas = 0;
    const bool done = parser.feed(
        stream.data(), stream.size(),
        [&](const char* d, std::size_t n) {
            audio.append(d, n);
            return true;
        },
        [&](std::string) {
            ++metas;
            return false;
        });
    EXPECT_FALSE(done);
    EXPECT_EQ(audio, "abcd");
    EXPECT_EQ(metas, 1);
}

TEST(ByteRing, KeepsOrderAcrossTheWrapAndNeverExceedsCapacity)
{
    ByteRing ring(10);
    std::string in;
    for (int i = 0; i < 200; ++i)
        in.push_back(static_cast<char>(i));
    std::string out;
    std::size_t written = 0;
    // Uneven write and read sizes walk the head round the ring many times.
    const std::size_t writes[] = {3, 7, 11, 1, 10};
    const std::size_t reads[] = {4, 9, 2, 10, 5, 1};
    for (int step = 0; written < in.size() || ring.size() > 0; ++step) {
        written += ring.write(in.data() + written, std::min(writes[step % 5], in.size() - written));
        ASSERT_LE(ring.size(), ring.capacity());
        char buf[16];
        out.append(buf, ring.read(buf, reads[step % 6]));
    }
    EXPECT_EQ(out, in);
    EXPECT_EQ(ring.write("x", 0), 0u);
    char c;
    EXPECT_EQ(ring.read(&c, 1), 0u);
}
