// Splitting encoder command lines and finding the encoder program.
#include <gtest/gtest.h>

#include "platform/audio/capture/lameencoder.h"

namespace wavelark::audio::capture {
namespace {

TEST(SplitCommandLine, FollowsWindowsQuoting)
{
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"bit rate and quoted path with spaces",
         "lame.exe -b 64 - \"/home/a b/buffer.mp3\"",
         {"lame.exe", "-b", "64", "-", "/home/a b/buffer.mp3"}},
        {"two blanks give no empty argument", "lame.exe  - \"/w/buffer.mp3\"", {"lame.exe", "-", "/w/buffer.mp3"}},
        {"preset with a flag",
         "lame.exe --preset standard -f - \"/w/b.mp3\"",
         {"lame.exe", "--preset", "standard", "-f", "-", "/w/b.mp3"}},
        {"quotes inside a word join it", "a\"b c\"d e", {"ab cd", "e"}},
        {"empty quotes are an empty argument", "x \"\" y", {"x", "", "y"}},
        {"tabs separate", "x\ty", {"x", "y"}},
        {"only blanks", "   ", {}},
        {"empty", "", {}},
        {"unterminated quote runs to the end", "lame.exe \"/a b/c", {"lame.exe", "/a b/c"}},
        {"backslashes are file-name characters", "x\\y \"/dir\\\" z", {"x\\y", "/dir\\", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

TEST(EncoderProgram, MapsLameExeInAnyCase)
{
    // No lame beside the test program, so the one on PATH is meant.
    EXPECT_EQ(encoderProgram("lame.exe"), "lame");
    EXPECT_EQ(encoderProgram("LAME.EXE"), "lame");
    EXPECT_EQ(encoderProgram("Lame.Exe"), "lame");
    EXPECT_EQ(encoderProgram("/usr/bin/lame"), "/usr/bin/lame");
    EXPECT_EQ(encoderProgram("lame"), "lame");
}

} // namespace
} // namespace wavelark::audio::capture
