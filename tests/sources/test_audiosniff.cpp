// Stream recognition on the first bytes of real encoder output (lame and
// ffmpeg) and on playlist texts as stations serve them.
#include "sources/audiosniff.h"

#include "platform/audio/audioframes.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace wavelark {
namespace {

using namespace std::string_literals;

TEST(audioSniff, StatusLinesAndHeaders)
{
    EXPECT_TRUE(isIcyStatusLine("ICY 200 OK\r\n"));
    EXPECT_TRUE(isIcyStatusLine("icy 200 ok"));
    EXPECT_FALSE(isIcyStatusLine("HTTP/1.0 200 OK\r\n"));
    EXPECT_FALSE(isIcyStatusLine("ICYX 200"));

    EXPECT_TRUE(isIcyHeader("icy-br:128\r\n"));
    EXPECT_TRUE(isIcyHeader("ICY-NAME: Radio\r\n"));
    EXPECT_FALSE(isIcyHeader("Content-Type: audio/mpeg\r\n"));
    EXPECT_FALSE(isIcyHeader("X-icy-name: x"));
}

TEST(audioSniff, ContentTypes)
{
    struct Case {
        const char* type;
        bool mayCarryAudio;
        bool hls;
    };
    const Case cases[] = {
        {"audio/mpeg", true, false},
        {"AUDIO/AACP; charset=x", true, false},
        {" application/ogg ", true, false},
        {"video/mp2t", true, false},
        {"application/octet-stream", true, false},
        {"audio/x-scpls", true, false},
        {"audio/x-mpegurl", true, true},
        {"audio/mpegurl", true, true},
        {"application/vnd.apple.mpegurl", false, true},
        {"Application/X-MpegURL;charset=UTF-8", false, true},
        {"text/html; charset=utf-8", false, false},
        {"text/plain", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(mayCarryAudio(c.type), c.mayCarryAudio);
        EXPECT_EQ(isHlsContentType(c.type), c.hls);
    }
    EXPECT_EQ(mediaType("Audio/MPEG ; charset=x"), "audio/mpeg");
}

// Real encoder output: what a station's first bytes look like.
class AudioSniffFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<test::TempDir>();
        const auto wav = *s_dir / "tone.wav";
        // A file that could not be made fails every test with the reason,
        // not with a puzzling frame offset.
        auto run = [](const std::vector<std::string>& argv) {
            std::string out;
            if (const int code = test::runCommand(argv, &out); code != 0)
                s_problem += argv.front() + " exited with " + std::to_string(code) + ": " + out + "\n";
        };
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "6", "sine", "440"});
        auto ffmpeg = [&](const std::vector<std::string>& args, const std::string& name) {
            std::vector<std::string> argv{"ffmpeg",   "-hide_banner", "-loglevel", "error",
                                          "-nostdin", "-y",           "-i",        wav.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            argv.push_back((*s_dir / name).string());
            run(argv);
        };
        run({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), (*s_dir / "raw.mp3").string()});
        run({"lame", "--quiet", "-b", "128", "--tt", "Song", "--id3v2-only", wav.string(),
             (*s_dir / "tagged.mp3").string()});
        run({"lame", "--quiet", "-m", "m", "-b", "32", "--resample", "22.05", "-t", wav.string(),
             (*s_dir / "mpeg2.mp3").string()});
        ffmpeg({"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, "adts.aac");
        ffmpeg({"-c:a", "libopus", "-b:a", "64k", "-f", "ogg"}, "opus.ogg");
        ffmpeg({"-c:a", "flac", "-f", "flac"}, "tone.flac");
        ffmpeg({"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}, "tone.mp2");
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override { ASSERT_EQ(s_problem, ""); }

    static std::string file(const std::string& name) { return test::readFile(*s_dir / name); }
    static std::unique_ptr<test::TempDir> s_dir;
    static std::string s_problem;
};
std::unique_ptr<test::TempDir> AudioSniffFiles::s_dir;
std::string AudioSniffFiles::s_problem;

TEST_F(AudioSniffFiles, StreamsAreAudio)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"MP3 frames", file("raw.mp3")},
        {"MP3 joined in the middle of a frame", file("raw.mp3").substr(1000)},
        {"MPEG-2 layer III at 22 kHz", file("mpeg2.mp3").substr(333)},
        {"MPEG-1 layer II", file("tone.mp2").substr(100)},
        {"MP3 file with an ID3 tag", file("tagged.mp3")},
        {"AAC in ADTS frames", file("adts.aac")},
        {"ADTS joined in the middle of a frame", file("adts.aac").substr(200)},
        {"Ogg Opus", file("opus.ogg")},
        {"FLAC", file("tone.flac")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), AudioSniffBytes) << "the encoder made no file";
        EXPECT_EQ(sniffAudio(c.bytes.substr(0, AudioSniffBytes), false), AudioSniff::Audio);
        // Whatever sizes the network hands the bytes over in, the answer
        // comes once enough have arrived, and stays.
        bool known = false;
        for (std::size_t n = 1; n <= AudioSniffBytes && !known; n += 97) {
            const AudioSniff s = sniffAudio(c.bytes.substr(0, n), false);
            ASSERT_NE(s, AudioSniff::NotAudio) << "after " << n << " bytes";
            known = s == AudioSniff::Audio;
        }
        EXPECT_TRUE(known);
    }
}

TEST(audioSniff, DocumentsAreNot)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"PLS", "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://host/live\r\n"},
        {"M3U", "#EXTM3U\n#EXTINF:-1,Radio\nhttp://host/live\n"},
        {"HTML", "<!DOCTYPE html><html><body>Radio</body></html>"},
        {"Latin-1 text with \xFF", "caf\xE9 \xFF\xFB text"},
        {"a lone frame header in text", "ab\xFF\xFB\x90\x64" + std::string(600, 'x')},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniffAudio(c.bytes, true), AudioSniff::NotAudio);
        if (!c.bytes.empty() && c.bytes.size() < AudioSniffBytes) {
            EXPECT_EQ(sniffAudio(c.bytes, false), AudioSniff::NeedMore) << "more may come";
        }
    }
    EXPECT_EQ(sniffAudio(std::string(AudioSniffBytes, 'x'), false), AudioSniff::NotAudio);
    EXPECT_EQ(sniffAudio("Og", false), AudioSniff::NeedMore);
    EXPECT_EQ(sniffAudio("Og", true), AudioSniff::NotAudio);
}

TEST_F(AudioSniffFiles, ShortCompleteBodies)
{
    // A body of one whole frame is audio; half a frame is not.
    const std::string mp3 = file("raw.mp3");
    EXPECT_EQ(sniffAudio(mp3.substr(0, 417), true), AudioSniff::Audio);
    EXPECT_EQ(sniffAudio(mp3.substr(0, 200), true), AudioSniff::NotAudio);
}

// Where a connection that begins inside a frame has its first whole one (a
// station opened again after a break): the frame starts found by walking
// the file's frames from its beginning, whatever sizes the bytes come in.
TEST_F(AudioSniffFiles, FirstWholeFrameOfAJoinedStream)
{
    using audio::findFrameStart;
    using Result = audio::FrameStart::Result;
    constexpr std::size_t Window = 16 * 1024;
    struct Case {
        const char* name;
        std::string file;
        std::size_t joinedAt;
    };
    const Case cases[] = {
        {"MP3", file("raw.mp3"), 1000},
        {"MP3 at a frame start", file("raw.mp3"), 0},
        {"MPEG-2 layer III", file("mpeg2.mp3"), 333},
        {"MPEG-1 layer II", file("tone.mp2"), 100},
        {"AAC in ADTS frames", file("adts.aac"), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t frame = 0;
        while (frame < c.joinedAt) {
            const std::size_t length = audio::frameHeader(c.file, frame).length;
            ASSERT_GT(length, 0u) << "no frame at " << frame;
            frame += length;
        }
        const std::string joined = c.file.substr(c.joinedAt);
        const auto all = findFrameStart(joined, Window, false);
        ASSERT_EQ(all.result, Result::Found);
        EXPECT_EQ(all.offset, frame - c.joinedAt);
        for (std::size_t n = 1; n < 6000; n += 211) {
            const auto part = findFrameStart(std::string_view(joined).substr(0, n), Window, false);
            ASSERT_NE(part.result, Result::NotFound) << n << " bytes";
            if (part.result == Result::Found) {
                EXPECT_EQ(part.offset, all.offset) << n << " bytes";
            }
        }
    }

    // An Ogg stream joined in mid-page starts again at the next page.
    const std::string ogg = file("opus.ogg");
    const std::size_t page = ogg.find("OggS", 500);
    ASSERT_NE(page, std::string::npos);
    const auto found = findFrameStart(std::string_view(ogg).substr(500), Window, false);
    EXPECT_EQ(found.result, Result::Found);
    EXPECT_EQ(found.offset, page - 500);

    // No frame at all: known once the window is full, or the bytes ended.
    EXPECT_EQ(findFrameStart(std::string(Window + 16, 'x'), Window, false).result, Result::NotFound);
    EXPECT_EQ(findFrameStart("plain text", Window, false).result, Result::NeedMore);
    EXPECT_EQ(findFrameStart("plain text", Window, true).result, Result::NotFound);
    // A lone header whose successor never came does not count.
    const std::string mp3 = file("raw.mp3");
    EXPECT_EQ(findFrameStart(std::string_view(mp3).substr(0, 300), Window, false).result, Result::NeedMore);
    EXPECT_EQ(findFrameStart(std::string_view(mp3).substr(0, 300), Window, true).result, Result::NotFound);
}

} // namespace
} // namespace wavelark
