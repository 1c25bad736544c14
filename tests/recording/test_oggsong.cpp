// Songs saved in the station's own format: each kind of stream is told from
// its first bytes (also when they begin inside a frame), and a song cut out
// of an Ogg stream is a file of its own that ffmpeg decodes without a word,
// with its title in its comment header, whatever the song began with.
#include "recording/oggsong.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "recording/streamformat.h"
#include "support/encodedaudio.h"
#include "support/process.h"

namespace wavelark::test {
namespace {

namespace fs = std::filesystem;

// Noise encoded by ffmpeg, as bytes.
std::string encoded(int seed, const std::string& codec, const std::string& container, const std::string& title)
{
    const fs::path file = encodedNoise(seed, codec, container, title, "Chain");
    EXPECT_FALSE(file.empty()) << codec << " in " << container;
    return file.empty() ? std::string() : readFile(file);
}

// `bytes` as a file with `extension`, for ffmpeg and ffprobe.
class AsFile {
public:
    AsFile(const std::string& bytes, const std::string& extension) : m_path(m_dir / ("song" + extension))
    {
        writeFile(m_path, bytes);
    }
    const fs::path& path() const { return m_path; }

private:
    TempDir m_dir;
    fs::path m_path;
};

std::string decodeErrors(const std::string& bytes, const std::string& extension)
{
    return decodeAudio(AsFile(bytes, extension).path()).errors;
}

std::string probedTag(const std::string& bytes, const std::string& extension, const std::string& field)
{
    return probeAudio(AsFile(bytes, extension).path(), "stream_tags=" + field + ":format_tags=" + field);
}

// Where each page of an Ogg stream starts.
std::vector<std::size_t> pageStarts(const std::string& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = stream.find("OggS"); at != std::string::npos; at = stream.find("OggS", at + 1))
        starts.push_back(at);
    return starts;
}

TEST(StreamFormats, EachKindIsToldFromItsFirstBytes)
{
    struct Case {
        const char* name;
        std::string codec;
        std::string container;
        std::size_t from; // the stream joined this far in
        StreamFormat expected;
        const char* extension;
    };
    const std::vector<Case> cases = {
        {"MP3", "libmp3lame", "mp3", 0, StreamFormat::Mp3, ".mp3"},
        {"MP3 joined inside a frame", "libmp3lame", "mp3", 1001, StreamFormat::Mp3, ".mp3"},
        {"AAC in ADTS", "aac", "adts", 0, StreamFormat::Aac, ".aac"},
        {"AAC joined inside a frame", "aac", "adts", 777, StreamFormat::Aac, ".aac"},
        {"Ogg Vorbis", "libvorbis", "ogg", 0, StreamFormat::OggVorbis, ".ogg"},
        {"Ogg Opus", "libopus", "ogg", 0, StreamFormat::OggOpus, ".opus"},
        {"Ogg FLAC", "flac", "ogg", 0, StreamFormat::OggFlac, ".oga"},
        {"native FLAC: no song of it stands alone", "flac", "flac", 0, StreamFormat::Other, ".mp3"},
        {"WAVE", "pcm_s16le", "wav", 0, StreamFormat::Other, ".mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = encoded(1, c.codec, c.container, "Sniffed").substr(c.from);
        ASSERT_GT(stream.size(), FormatSniffBytes);
        EXPECT_EQ(sniffStreamFormat(stream, false), c.expected);
        EXPECT_EQ(std::string(formatExtension(sniffStreamFormat(stream, false))), c.extension);
        // Too little to tell waits for more, unless no more comes.
        EXPECT_EQ(sniffStreamFormat(stream.substr(0, 3), false), StreamFormat::Unknown);
    }
    // Bytes that show no frame at all are kept as MP3, as they always were.
    EXPECT_EQ(sniffStreamFormat(std::string(FormatSniffBytes * 2, 'x'), false), StreamFormat::Mp3);
    EXPECT_EQ(sniffStreamFormat("xyz", true), StreamFormat::Mp3);
}

TEST(OggSongs, EverySongStandsAloneNamedAndWithTheStationsAudioPages)
{
    struct Codec {
        const char* name;
        std::string codec;
        std::string extension;
    };
    const std::vector<Codec> codecs = {
        {"Vorbis", "libvorbis", ".ogg"},
        {"Opus", "libopus", ".opus"},
        {"FLAC", "flac", ".oga"},
    };
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.name);
        const std::string first = encoded(1, codec.codec, "ogg", "As sent");
        const std::string second = encoded(2, codec.codec, "ogg", "As sent");
        const std::string stream = first + second;
        const std::vector<std::size_t> pages = pageStarts(second);
        ASSERT_GT(pages.size(), 10u);
        // What the recorder has seen of the stream: from `begin` (where the
        // program joined) to `end`.
        const auto keeperAt = [&](std::size_t end, std::size_t begin = 0) {
            OggHeaderKeeper keeper;
            // Fed in odd pieces, as a network brings them.
            for (std::size_t at = begin; at < end; at += 1000)
                keeper.feed(std::string_view(stream).substr(at, std::min<std::size_t>(1000, end - at)));
            return keeper;
        };
        std::uint32_t serial = 0;
        for (int i = 0; i < 4; ++i)
            serial |= static_cast<std::uint32_t>(static_cast<unsigned char>(second[14 + i])) << (8 * i);
        const auto headers = keeperAt(stream.size()).headersOf(serial);
        ASSERT_TRUE(headers.has_value());
        ASSERT_EQ(second.substr(0, headers->size()), *headers) << "the song's own header pages";
        const std::size_t audioStart = headers->size();
        const std::size_t middle = pages[pages.size() / 2];
        const std::size_t late = pages[pages.size() * 3 / 4];

        // What the saved song must hold besides being a named file that
        // decodes cleanly.
        enum class Holds {
            Whole,      // exactly what the song's own first page on gives
            AudioPages, // the station's audio pages up to `late`, byte for byte
            Decodes,    // only the rest of a song joined midway
        };
        struct Cut {
            const char* name;
            std::string recorded; // the song's bytes as the recorder kept them
            std::size_t keeperEnd;
            Holds holds;
            std::size_t keeperBegin = 0;
        };
        const std::size_t joined = first.size() - 5000;
        const std::vector<Cut> cuts = {
            {"the song from its first page", second, stream.size(), Holds::AudioPages},
            {"joined in the middle of the song", second.substr(middle), first.size() + middle, Holds::Decodes},
            {"joined inside a page", second.substr(middle + 100), first.size() + middle + 100, Holds::Decodes},
            {"ended inside a page, at close", second.substr(0, late + 50), stream.size(), Holds::AudioPages},
            {"a reconnect sent its headers and the last pages again",
             second.substr(0, late) + *headers + second.substr(middle), stream.size(), Holds::Whole},
            {"the end of the song before first, joined too late for its headers", stream.substr(joined), stream.size(),
             Holds::Whole, joined},
        };
        const std::string audioPages = second.substr(audioStart, late - audioStart);
        const std::string wholeSong = standaloneOggSong(second, keeperAt(stream.size()), "Second", "Chain ☂");
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.name);
            const std::string song =
                standaloneOggSong(cut.recorded, keeperAt(cut.keeperEnd, cut.keeperBegin), "Second", "Chain ☂");
            ASSERT_FALSE(song.empty());
            EXPECT_EQ(decodeErrors(song, codec.extension), "");
            EXPECT_EQ(probedTag(song, codec.extension, "title"), "Second");
            EXPECT_EQ(probedTag(song, codec.extension, "artist"), "Chain ☂");
            switch (cut.holds) {
            case Holds::Whole: EXPECT_TRUE(song == wholeSong) << "each page once, numbered as before"; break;
            case Holds::AudioPages: EXPECT_NE(song.find(audioPages), std::string::npos); break;
            case Holds::Decodes: break;
            }
        }
    }
}

TEST(OggSongs, BytesWithoutAPageStayAsTheyCame)
{
    OggHeaderKeeper keeper;
    keeper.feed("not an ogg stream at all");
    EXPECT_EQ(standaloneOggSong("not an ogg stream at all", keeper, "Title", "Artist"), "");
    EXPECT_FALSE(keeper.headersOf(0).has_value());
}

} // namespace
} // namespace wavelark::test
