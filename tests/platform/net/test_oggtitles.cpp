// The titles inside a chained Ogg stream come out exactly where each song
// starts, whatever the read boundaries, and every byte comes out once.
#include "platform/audio/net/oggtitles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/icecastserver.h"
#include "support/process.h"

namespace wavelark::test {
namespace {

using audio::net::OggTitleScanner;

struct Event {
    std::size_t audioBefore; // audio bytes passed on before this title
    std::string title;
};

struct Scan {
    std::string audio;
    std::vector<Event> titles;
};

// Feeds the stream in pieces of `chunk` bytes, with the last piece shorter. For example, 10 bytes
// at chunk 7 go in as 7 and then 3. The result records every audio byte passed on and every title
// seen.
Scan scan(const std::string& stream, std::size_t chunk)
{
    Scan out;
    OggTitleScanner scanner;
    auto audio = [&](const char* data, std::size_t n) {
        out.audio.append(data, n);
        return true;
    };
    auto meta = [&](std::string text) {
        // Takes the audio length at the moment the title arrives, so audioBefore shows exactly
        // where in the byte stream the title fell.
        out.titles.push_back({out.audio.size(), std::move(text)});
        return true;
    };
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        EXPECT_TRUE(scanner.feed(stream.data() + at, std::min(chunk, stream.size() - at), audio, meta));
    // Bytes the scanner still holds at the end can only reach out.audio through finish's audio
    // callback.
    EXPECT_TRUE(scanner.finish(audio));
    return out;
}

TEST(OggTitles, EachTitleComesExactlyWhereItsSongStarts)
{
    const auto first = testSong(440, 2, "First", "Chain", IcecastServer::Format::Ogg);
    const auto second = testSong(550, 2, "Second", "Chain", IcecastServer::Format::Ogg);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string one = readFile(first);
    const std::string stream = one + readFile(second);

    // One-byte reads split every page header. Seven bytes gives odd cuts, 4096 is a typical read,
    // and the last case feeds the whole stream at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        const Scan result = scan(stream, chunk);
        EXPECT_EQ(result.audio, stream) << "every byte once, in order";
        ASSERT_EQ(result.titles.size(), 2u);
        EXPECT_EQ(result.titles[0].title, "StreamTitle='Chain - First';");
        // The first title must come before any audio of the first song.
        EXPECT_EQ(result.titles[0].audioBefore, 0u);
        EXPECT_EQ(result.titles[1].title, "StreamTitle='Chain - Second';");
        EXPECT_EQ(result.titles[1].audioBefore, one.size()) << "the cut falls on the second song's first page";
    }
}

TEST(OggTitles, StreamsWithoutTitlesOrPagesPassThrough)
{
    struct Case {
        const char* name;
        std::string stream;
    };
    // A long run of 'x' never holds a page start. The second case is a page header cut short, and
    // the third is junk before a page start with nothing after it.
    const Case cases[] = {
        {"not Ogg at all", std::string(5000, 'x')},
        {"a page cut short at the end", std::string("OggS\0\2", 6) + std::string(40, '\1')},
        {"junk before a page", "junkOggS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three-byte pieces split "OggS" across feeds.
        const Scan result = scan(c.stream, 3);
        EXPECT_EQ(result.audio, c.stream);
        EXPECT_TRUE(result.titles.empty());
    }
}

TEST(OggTitles, CommentPackets)
{
    // Encodes little-endian, so le32(3) gives the bytes 03 00 00 00.
    auto le32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Builds a comment packet: the magic, a vendor string "enc" with length 3, a field count, and
    // then each field behind its own length.
    auto packet = [&](const std::string& magic, const std::vector<std::string>& fields) {
        std::string p = magic + le32(3) + "enc" + le32(static_cast<std::uint32_t>(fields.size()));
        for (const auto& f : fields)
            p += le32(static_cast<std::uint32_t>(f.size())) + f;
        return p;
    };
    struct Case {
        const char* name;
        std::string packet;
        std::string title;
    };
    // Names match whatever their case, giving "Artist - Title" or the title alone. A packet that
    // yields no title gives an empty string.
    const Case cases[] = {
        {"vorbis artist and title", packet("\x03vorbis", {"ARTIST=Band", "title=Song"}), "StreamTitle='Band - Song';"},
        {"opus title only", packet("OpusTags", {"TITLE=Jingle"}), "StreamTitle='Jingle';"},
        {"the first of repeated fields", packet("\x03vorbis", {"artist=A", "artist=B", "title=T"}),
         "StreamTitle='A - T';"},
        {"no names", packet("\x03vorbis", {"ALBUM=X"}), ""},
        {"not a comment header", packet("\x01vorbis", {"TITLE=X"}), ""},
        {"a length past the end", std::string("\x03vorbis", 7) + le32(1000) + "x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OggTitleScanner::titleFromCommentPacket(c.packet), c.title);
    }
}

} // namespace
} // namespace wavelark::test
