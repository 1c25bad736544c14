// The command line: Windows-style splitting and the switch rules.
#include "core/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wavelark {
namespace {

using Strings = std::vector<std::string>;

// The first token is the program and is dropped, quoted or not. Blanks, tabs and control
// characters separate arguments; quotes inside an argument are kept while quotes around a whole
// argument are removed; an empty "" pair is skipped; a lone or unclosed quote is kept and runs to
// the end; a NUL ends the line.
TEST(CommandLine, SplitsTheWindowsWay)
{
    struct Case {
        const char* name;
        std::string line;
        Strings expected;
    } cases[] = {
        {"program only", "wavelark.exe", {}},
        {"quoted program path", "\"C:\\Program Files\\w.exe\" -v10", {"-v10"}},
        {"blank and tab", "w -s2\t-r1", {"-s2", "-r1"}},
        {"control characters separate", "w\x01-s2\x1f-e1", {"-s2", "-e1"}},
        {"quotes inside an argument stay", "w -f\"D:\\My Music\"", {"-f\"D:\\My Music\""}},
        {"outer quotes go", "w \"-fD:\\My Music\"", {"-fD:\\My Music"}},
        {"empty pair skipped", "w \"\" -v1", {"-v1"}},
        {"lone quote kept", "w \"", {"\""}},
        {"unclosed quote runs to the end", "w \"-f a b", {"\"-f a b"}},
        {"quoted stretch joins", "w a\"b c\"d", {"a\"b c\"d"}},
        {"NUL ends the line", std::string("w -v1\0-v2", 9), {"-v1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.line), c.expected);
    }
}

// argv is already split, so spaces inside an argument stay; argv[0] is dropped, empty arguments
// and "" are skipped, and only quotes around a whole argument go.
TEST(CommandLine, TakesArgvWholeWithOnlyOuterQuotesRemoved)
{
    const char* argv[] = {"/usr/bin/wavelark", "-f/home/me/My Music", "\"-s2\"", "", "\"\"", "-r1"};
    EXPECT_EQ(argumentsFromArgv(6, argv), (Strings{"-f/home/me/My Music", "-s2", "-r1"}));
    // With argc 1 only the program path is present, so there are no arguments.
    EXPECT_TRUE(argumentsFromArgv(1, argv).empty());
}

// A command line as the user types it, through the splitter and the parser.
CommandLineState parse(const std::string& arguments)
{
    // A program name is put in front because the splitter drops the first token.
    return parseCommandLine(splitCommandLine("wavelark " + arguments));
}

// Any argument sets hasArguments, even one that is no switch ("x-v5"). Values must be attached:
// "-v 5" sets no volume. The first "-s" and "-f" win. Letter case is ignored. "-d" is multiplied
// by 1,024,000 (700 gives 716,800,000) and "-t" by 6 (60 gives 360, -2 gives -12). "-n0" still
// counts as given. "-r0", "-e2" and a bare "-r" set nothing, while "-r10" does set recording. A
// non-number gives 0 and negative values pass through.
TEST(CommandLine, ReadsTheSwitches)
{
    struct Case {
        const char* line;
        bool has;
        bool record;
        bool exit;
        int volume;
        int count;
        bool countGiven;
        int channel;
        int station;
        std::int64_t size;
        int ticks;
        std::string folder;
    } cases[] = {
        {"", false, false, false, 0, 0, false, 0, 0, 0, 0, ""},
        {"-v10", true, false, false, 10, 0, false, 0, 0, 0, 0, ""},
        {"-s2", true, false, false, 0, 0, false, 0, 2, 0, 0, ""},
        {"-v 5", true, false, false, 0, 0, false, 0, 0, 0, 0, ""},
        {"-s2 -s5", true, false, false, 0, 0, false, 0, 2, 0, 0, ""},
        {"-c3 -s2", true, false, false, 0, 0, false, 3, 2, 0, 0, ""},
        {"-c0 -s2", true, false, false, 0, 0, false, 0, 2, 0, 0, ""},
        {"-s3 -r1 -t60 -e1", true, true, true, 0, 0, false, 0, 3, 0, 360, ""},
        {"-c2 -r1 -n5 -e1", true, true, true, 0, 5, true, 2, 0, 0, 0, ""},
        {"-s1 -r1 -d700", true, true, false, 0, 0, false, 0, 1, 716800000, 0, ""},
        {"-d9999999", true, false, false, 0, 0, false, 0, 0, 10239998976000LL, 0, ""},
        {"-n0", true, false, false, 0, 0, true, 0, 0, 0, 0, ""},
        {"x-v5", true, false, false, 0, 0, false, 0, 0, 0, 0, ""},
        {"-V7 -S4 -R1 -E1", true, true, true, 7, 0, false, 0, 4, 0, 0, ""},
        {"-r0 -e2 -r", true, false, false, 0, 0, false, 0, 0, 0, 0, ""},
        {"-r10", true, true, false, 0, 0, false, 0, 0, 0, 0, ""},
        {"-vabc -c-1 -t-2", true, false, false, 0, 0, false, -1, 0, 0, -12, ""},
        {"-f/srv/Music -f/other", true, false, false, 0, 0, false, 0, 0, 0, 0, "/srv/Music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLineState s = parse(c.line);
        EXPECT_EQ(s.hasArguments, c.has);
        EXPECT_EQ(s.recordSwitch, c.record);
        EXPECT_EQ(s.exitSwitch, c.exit);
        EXPECT_EQ(s.volumeArg, c.volume);
        EXPECT_EQ(s.recordCount, c.count);
        EXPECT_EQ(s.countGiven, c.countGiven);
        EXPECT_EQ(s.channelArg, c.channel);
        EXPECT_EQ(s.stationArg, c.station);
        EXPECT_EQ(s.sizeLimit, c.size);
        EXPECT_EQ(s.timeLimitTicks, c.ticks);
        EXPECT_EQ(s.folderArg, c.folder);
        // The tick counter always starts at zero after parsing.
        EXPECT_EQ(s.tickCount, 0);
    }
}

// "-p0" alone turns playing off; a bad value is no switch at all, so the
// first good "-p" on the line decides, and without one the run plays.
TEST(CommandLine, PlaySwitch)
{
    // "-P0" and "-p00" also mean off; "-px" and "-p" are skipped so a later "-p0" decides, and in
    // "-p1 -p0" the "-p1" comes first and playing stays on. "-p 0" has no attached value.
    struct Case {
        const char* line;
        bool recordOnly;
    } cases[] = {
        {"-s1 -r1", false}, {"-p0", true},  {"-P0 -s1 -r1 -e1", true}, {"-p1", false},
        {"-p2", false},     {"-p", false},  {"-px -p0", true},         {"-p0 -p1", true},
        {"-p1 -p0", false}, {"-p00", true}, {"x-p0", false},           {"-p 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse(c.line).recordOnly, c.recordOnly);
    }
    // "-p0" does not stop the other switches from being read.
    EXPECT_EQ(parse("-p0 -s3").stationArg, 3);
}

TEST(CommandLine, BothQuotingFormsOfTheFolderGiveTheSameFolder)
{
    // A quote after "-f" stays in folderArg, while quotes around the whole argument are removed
    // and the spaces inside them trimmed; runMusicFolder then removes any remaining quotes and
    // outer spaces, so both forms give the same folder.
    struct Case {
        const char* line;
        const char* folderArg;
    } cases[] = {
        {"-f\"D:\\My Music\"", "\"D:\\My Music\""},
        {"\"-fD:\\My Music\"", "D:\\My Music"},
        {"\"-f  D:\\My Music \"", "D:\\My Music"},
        {"-f\" /home/Me/My Music \"", "\" /home/Me/My Music \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLineState s = parse(c.line);
        EXPECT_EQ(s.folderArg, c.folderArg);
    }
    EXPECT_EQ(runMusicFolder(parse("-f\"D:\\My Music\"").folderArg), "D:\\My Music");
    EXPECT_EQ(runMusicFolder(parse("\"-fD:\\My Music\"").folderArg), "D:\\My Music");
    EXPECT_EQ(runMusicFolder(parse("-f\" /home/Me/My Music \"").folderArg), "/home/Me/My Music");
    // A lone quote or an empty argument gives no folder.
    EXPECT_EQ(runMusicFolder("\""), "");
    EXPECT_EQ(runMusicFolder(""), "");
}

} // namespace
} // namespace wavelark
