// The recent titles: the last twenty in memory, one line per title change in
// the history file, the file kept within its thousand lines, and a write
// that fails leaving the file as it was.
#include "core/titlehistory.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::vector<std::string> fileLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string numberedLine(int k)
{
    return "2024-01-01 00:00:00\tOld Radio\tOld Song " + std::to_string(k) + "\n";
}

class TitleHistoryTest : public ::testing::Test {
protected:
    TempDir m_dir;
    fs::path m_path = m_dir / "history.txt";
};

TEST_F(TitleHistoryTest, OneLinePerTitleChange)
{
    TitleHistory history(m_path.string());
    EXPECT_TRUE(history.recent().empty());
    EXPECT_FALSE(fs::exists(m_path)) << "reading creates nothing";

    using R = TitleHistory::Result;
    struct Case {
        const char* station;
        const char* title;
        R result;
    };
    const Case cases[] = {
        {"Radio One", "Artist 1 - Song 1", R::Saved},
        {"Radio One", "Artist 1 - Song 1", R::Unchanged}, // shown again
        {"Radio One", "Artist 2 - Song 2", R::Saved},
        {"Radio Two", "Artist 2 - Song 2", R::Saved}, // the same song elsewhere is heard anew
        {"Radio One", "Artist 2 - Song 2", R::Saved},
        {"Radio One", "", R::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " / " + c.title);
        EXPECT_EQ(history.add(c.station, c.title), c.result);
    }
    const auto lines = fileLines(m_path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\tRadio One\tArtist 1 - Song 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("\tRadio Two\tArtist 2 - Song 2"), std::string::npos) << lines[2];
    ASSERT_EQ(history.recent().size(), 4u);
    EXPECT_EQ(history.recent().back().station, "Radio One");
    EXPECT_EQ(history.recent().back().title, "Artist 2 - Song 2");
    EXPECT_TRUE(history.lastError().empty());
}

TEST_F(TitleHistoryTest, TheLineHoldsLocalTimeStationAndTitle)
{
    const char* oldZone = std::getenv("TZ");
    const std::optional<std::string> savedZone = oldZone ? std::optional<std::string>(oldZone) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TitleHistory history(m_path.string());
    const auto when = std::chrono::system_clock::from_time_t(1714566896); // 2024-05-01 12:34:56 UTC
    // Tabs and line breaks inside would break the line apart.
    ASSERT_EQ(history.add("Radio\tOne", "Artist -\r\nSong\x01", when), TitleHistory::Result::Saved);
    const std::string written = readFile(m_path);
    if (savedZone)
        ::setenv("TZ", savedZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(written, "2024-05-01 12:34:56\tRadio One\tArtist -  Song \n");
    EXPECT_EQ(history.recent().back().time, "2024-05-01 12:34:56");
    EXPECT_EQ(history.recent().back().title, "Artist -  Song ");

    HeardTitle back;
    ASSERT_TRUE(TitleHistory::parseLine("2024-05-01 12:34:56\tRadio\tA - B\r", back));
    EXPECT_EQ(back.station, "Radio");
    EXPECT_EQ(back.title, "A - B");
    for (const char* junk : {"", "no tabs", "one\ttab", "2024-05-01\tRadio\t"})
        EXPECT_FALSE(TitleHistory::parseLine(junk, back)) << junk;
}

TEST_F(TitleHistoryTest, MemoryHoldsTheLastTwentyAlsoFromAnEarlierRun)
{
    std::string earlier;
    for (int k = 1; k <= 30; ++k)
        earlier += numberedLine(k);
    earlier += "a line of someone else's\n";
    writeFile(m_path, earlier);

    TitleHistory history(m_path.string());
    ASSERT_EQ(history.recent().size(), TitleHistory::RecentCount);
    EXPECT_EQ(history.recent().front().title, "Old Song 11");
    EXPECT_EQ(history.recent().back().title, "Old Song 30");

    // A title as the last run's last one is still a change in this run.
    EXPECT_EQ(history.add("Old Radio", "Old Song 30"), TitleHistory::Result::Saved);
    EXPECT_EQ(history.recent().size(), TitleHistory::RecentCount);
    EXPECT_EQ(history.recent().front().title, "Old Song 12");
    EXPECT_EQ(fileLines(m_path).size(), 32u);
}

// A gap in a recorded song is a line of its own after the song's, with a
// fourth field; it is no title, in this run or when read back, and the same
// title after it is still no change.
TEST_F(TitleHistoryTest, AGapIsALineOfItsOwnButNoTitle)
{
    {
        TitleHistory history(m_path.string());
        ASSERT_EQ(history.add("Radio\tOne", "Artist - Song"), TitleHistory::Result::Saved);
        ASSERT_EQ(history.addGap("Radio\tOne", "Artist - Song", std::chrono::milliseconds(3449)),
                  TitleHistory::Result::Saved);
        EXPECT_EQ(history.add("Radio\tOne", "Artist - Song"), TitleHistory::Result::Unchanged);
        EXPECT_EQ(history.recent().size(), 1u);
    }
    const auto lines = fileLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(19), "\tRadio One\tArtist - Song\tgap of 3.4 s");

    TitleHistory again(m_path.string());
    ASSERT_EQ(again.recent().size(), 1u);
    EXPECT_EQ(again.recent().front().title, "Artist - Song");
}

TEST_F(TitleHistoryTest, ALastLineWithoutItsEndStaysALine)
{
    writeFile(m_path, "2024-01-01 00:00:00\tRadio\tHand edited");
    TitleHistory history(m_path.string());
    ASSERT_EQ(history.add("Radio", "Next"), TitleHistory::Result::Saved);
    const auto lines = fileLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2024-01-01 00:00:00\tRadio\tHand edited");
    EXPECT_NE(lines[1].find("\tRadio\tNext"), std::string::npos);
}

TEST_F(TitleHistoryTest, TheFileNeverPassesAThousandLines)
{
    struct Case {
        const char* name;
        int before;   // lines in the file at the start
        int added;    // titles added
        int expected; // lines at the end
    };
    const Case cases[] = {
        {"fills up to the limit", 990, 10, 1000},
        {"the line past the limit drops the oldest quarter", 1000, 1, 750},
        {"and then fills up again", 1000, 251, 1000},
        {"a longer file from elsewhere", 1500, 1, 750},
        {"megabytes of it, only the end is read", 60000, 1, 750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int k = 1; k <= c.before; ++k)
            text += numberedLine(k);
        writeFile(m_path, text);
        TitleHistory history(m_path.string());
        std::size_t most = 0;
        for (int k = 1; k <= c.added; ++k) {
            ASSERT_EQ(history.add("New Radio", "New Song " + std::to_string(k)), TitleHistory::Result::Saved);
            most = std::max(most, fileLines(m_path).size());
        }
        const auto lines = fileLines(m_path);
        EXPECT_LE(most, TitleHistory::MaxFileLines);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.expected));
        // The newest lines are kept, in order, the last one last.
        EXPECT_NE(lines.back().find("New Song " + std::to_string(c.added)), std::string::npos) << lines.back();
        const std::string oldest = lines.front();
        const int keptOld = c.expected - c.added;
        if (keptOld > 0) {
            EXPECT_EQ(oldest.substr(oldest.rfind('\t') + 1), "Old Song " + std::to_string(c.before - keptOld + 1));
        }
        EXPECT_FALSE(fs::exists(m_path.string() + ".tmp"));
    }
}

TEST_F(TitleHistoryTest, AFailedWriteKeepsTheTitleInMemoryAndTheFileWhole)
{
    struct Case {
        const char* name;
        std::string path;
        const char* error;
    };
    fs::create_directories(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    const Case cases[] = {
        {"a pipe nobody reads", (m_dir / "pipe").string(), "No such device or address"},
        {"a full disk", "/dev/full", "No space left on device"},
        {"a folder in the way", (m_dir / "folder").string(), "Is a directory"},
        {"no folder to write in", (m_dir / "missing" / "history.txt").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TitleHistory history(c.path);
        EXPECT_EQ(history.add("Radio", "Song"), TitleHistory::Result::NotSaved);
        EXPECT_EQ(history.lastError(), c.error);
        ASSERT_EQ(history.recent().size(), 1u);
        EXPECT_EQ(history.recent().back().title, "Song");
        // The same title again is still no change; a new one is tried again.
        EXPECT_EQ(history.add("Radio", "Song"), TitleHistory::Result::Unchanged);
        EXPECT_EQ(history.add("Radio", "Other"), TitleHistory::Result::NotSaved);
    }
}

TEST_F(TitleHistoryTest, ALineCutShortComesOffAgain)
{
    writeFile(m_path, numberedLine(1));
    TitleHistory history(m_path.string());
    const auto before = fs::file_size(m_path);

    // The file may grow by a few bytes only: the write stops inside the
    // line, as on a disk that fills up.
    struct sigaction ignore = {};
    struct sigaction old = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = before + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = history.add("Radio", "A title longer than the room that is left");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(result, TitleHistory::Result::NotSaved);
    EXPECT_EQ(history.lastError(), "File too large");
    EXPECT_EQ(readFile(m_path), numberedLine(1)) << "no half line is left behind";

    // With room again, the next title is one whole line after the first.
    ASSERT_EQ(history.add("Radio", "Next"), TitleHistory::Result::Saved);
    const auto lines = fileLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\tRadio\tNext"), std::string::npos);
}

} // namespace
} // namespace wavelark
