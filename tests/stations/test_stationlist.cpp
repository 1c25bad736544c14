// The station lists and their file: positions, finding, loading, and saving
// by the profile rules.
#include "stations/stationlist.h"

#include "core/profilefile.h"
#include "core/settings.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Positions are ints, so negative ones down to INT32_MIN must read as empty text as well as ones
// past the end, and every position of an empty list does too.
TEST(StationList, PositionsOutsideTheListReadAsEmptyText)
{
    StationList list{"A=a", "B=b"};
    EXPECT_EQ(stationEntryAt(list, 0), "A=a");
    EXPECT_EQ(stationEntryAt(list, 1), "B=b");
    for (int position : {-1, 2, 1000, INT32_MIN}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(stationEntryAt(list, position), "");
        EXPECT_EQ(stationEntryAt(StationList{}, position), "");
    }
    // Position 5 of a two-entry list is ignored rather than padded, as the expected list shows;
    // only position 1 is overwritten.
    replaceStationEntry(list, 5, "X=x");
    replaceStationEntry(list, 1, "C=c");
    EXPECT_EQ(list, (StationList{"A=a", "C=c"}));
}

TEST(StationList, FindsWholeTextsExactly)
{
    // The list holds an exact duplicate, an empty entry and a name that differs only in case, so
    // the search must return the first exact match (0, not 3), compare case-sensitively and match
    // only whole entries.
    const StationList list{"Rock=one.pls", "", "rock=two.pls", "Rock=one.pls"};
    EXPECT_EQ(findStationEntry(list, "Rock=one.pls"), 0);
    EXPECT_EQ(findStationEntry(list, "rock=two.pls"), 2);
    EXPECT_EQ(findStationEntry(list, "ROCK=one.pls"), -1);
    EXPECT_EQ(findStationEntry(list, "Rock"), -1);
    // An empty search text finds nothing even though the list holds an empty entry at position 1.
    EXPECT_EQ(findStationEntry(list, ""), -1);
}

// Each test gets its own temporary folder; loadFrom writes the given text as the list file and
// loads it with a settings file beside it.
class StationFileTest : public ::testing::Test {
protected:
    StationLists loadFrom(const std::string& content)
    {
        writeFile(m_list, content);
        StationLists lists;
        lists.loadStationList(m_list.string(), m_settings.string());
        return lists;
    }

    TempDir m_dir;
    fs::path m_list = m_dir / "servers.lst";
    fs::path m_settings = m_dir / "Wavelark.ini";
};

TEST_F(StationFileTest, LoadsBothSectionsInFileOrderAndRecordsThePath)
{
    // CRLF line ends, backslashes in a path and a query string after "=" must all come through as
    // written.
    StationLists lists = loadFrom("[Server List]\r\nRadio A=a.pls\r\nRadio B=D:\\music\\b.m3u\r\n"
                                  "[Fixed List]\r\nJazz=play.pls?id=3\r\n");
    EXPECT_EQ(lists.serverList, (Strings{"Radio A=a.pls", "Radio B=D:\\music\\b.m3u"}));
    EXPECT_EQ(lists.fixedList, (Strings{"Jazz=play.pls?id=3"}));
    EXPECT_EQ(lists.listFilePath, m_list.string());
    EXPECT_FALSE(lists.listChanged);
    // Loading also writes the list file's path into the settings file.
    EXPECT_EQ(readSettings(m_settings.string(), "/").listFile, m_list.string());

    // Loading appends; it does not touch listChanged.
    lists.listChanged = true;
    // A second load of the same two-entry server section appends, 2 + 2 = 4 entries.
    lists.loadStationList(m_list.string(), m_settings.string());
    EXPECT_EQ(lists.serverList.size(), 4u);
    EXPECT_TRUE(lists.listChanged);
}

TEST_F(StationFileTest, AMissingFileOrSectionLoadsNothing)
{
    StationLists lists;
    lists.loadStationList((m_dir / "missing.lst").string(), m_settings.string());
    EXPECT_TRUE(lists.serverList.empty());
    EXPECT_TRUE(lists.fixedList.empty());
    EXPECT_EQ(stationEntryAt(lists.fixedList, 0), "");

    // A header with no entries under it gives an empty list, just as a missing file does.
    lists = loadFrom("[Server List]\n");
    EXPECT_TRUE(lists.serverList.empty());
}

TEST_F(StationFileTest, SavingAnUnchangedListWritesTheSameBytes)
{
    // Each text is compared byte for byte after saving: CRLF or LF line ends, the blank line
    // between sections, spaces around "=", an empty name and the section order must all survive.
    const std::string files[] = {
        "[Fixed List]\r\nA=a.pls\r\n\r\n[Server List]\r\nRadio A=a.pls\r\nRadio B=D:\\music\\b.m3u\r\n",
        "[Fixed List]\nA=a.pls\n\n[Server List]\nRadio A = a.pls\n=empty name\n[Live] Jazz=j.pls\n",
        "[Server List]\nX=x\n",
    };
    for (const std::string& content : files) {
        SCOPED_TRACE(content);
        StationLists lists = loadFrom(content);
        lists.saveStationList(m_list.string());
        EXPECT_EQ(readFile(m_list), content);
    }
}

TEST_F(StationFileTest, SavingFollowsTheProfileRules)
{
    StationLists lists = loadFrom("; my stations\n"
                                  "[Server List]\n"
                                  "Old=old.pls\n"
                                  "\n"
                                  "[Other]\n"
                                  "keep=me\n"
                                  "\n"
                                  "[Fixed List]\n"
                                  "Old=old.pls\n");
    // "Rock" and "rock" count as one name; the later value is kept under the first spelling and at
    // the first position, so the saved line is "Rock=two.pls". "no equals" has no name and is
    // dropped.
    lists.serverList = {"Rock=one.pls", "Jazz=j.pls", "rock=two.pls", "no equals", "Pop = p.pls"};
    // The exact duplicate "A=a" is written once.
    lists.fixedList = {"A=a", "B=b", "A=a", "C=c"};
    lists.listChanged = true;
    EXPECT_TRUE(lists.saveStationList(m_list.string()));
    // A successful save clears listChanged.
    EXPECT_FALSE(lists.listChanged);
    // The comment and the unrelated section stay where they were; both station sections are taken
    // out of their old places, with the blank line that followed one of them, and written again at
    // the end, Fixed List first.
    EXPECT_EQ(readFile(m_list), "; my stations\n"
                                "[Other]\n"
                                "keep=me\n"
                                "\n"
                                "[Fixed List]\n"
                                "A=a\n"
                                "B=b\n"
                                "C=c\n"
                                "\n"
                                "[Server List]\n"
                                "Rock=two.pls\n"
                                "Jazz=j.pls\n"
                                "Pop = p.pls\n");

    // After the next load the duplicates and the entry without "=" are gone
    // and the later channels have moved down.
    StationLists again;
    again.loadStationList(m_list.string(), m_settings.string());
    // With two lines dropped, "Pop" moves from position 4 to position 2.
    EXPECT_EQ(again.serverList, (Strings{"Rock=two.pls", "Jazz=j.pls", "Pop = p.pls"}));
    EXPECT_EQ(again.fixedList, (Strings{"A=a", "B=b", "C=c"}));
}

TEST_F(StationFileTest, SavingCreatesAMissingFile)
{
    StationLists lists;
    lists.serverList = {"Radio A=a.pls"};
    EXPECT_TRUE(lists.saveStationList(m_list.string()));
    // An existing file keeps its own line ends when saved; only a new file gets CRLF.
    EXPECT_EQ(readFile(m_list), "[Server List]\r\nRadio A=a.pls\r\n") << "a new file gets CRLF line ends";
}

TEST_F(StationFileTest, AListLongerThanTheOldReadLimitRoundTripsWhole)
{
    std::string content = "[Fixed List]\nOne=1.pls\n\n[Server List]\n";
    Strings expected;
    for (int i = 0; content.size() < 200000; ++i) {
        const std::string entry = "Station " + std::to_string(i) + "=http://127.0.0.1:8000/stream" + std::to_string(i);
        content += entry + "\n";
        expected.push_back(entry);
    }
    // Checks that the built file really passes 32767 * 6 bytes, so the test stays meaningful if
    // the entry text changes.
    ASSERT_GT(content.size(), 32767u * 6);
    StationLists lists = loadFrom(content);
    EXPECT_EQ(lists.serverList, expected);
    lists.saveStationList(m_list.string());
    EXPECT_EQ(readFile(m_list), content);
}

TEST_F(StationFileTest, AFailedSaveIsSilentClearsTheFlagAndKeepsTheOldFile)
{
    const std::string original = "[Server List]\nA=a\n";
    StationLists lists = loadFrom(original);
    lists.serverList.push_back("B=b");
    lists.listChanged = true;
    // A folder where the save's temporary file would go makes the save fail before the list file
    // is touched.
    fs::create_directory(m_list.string() + ".tmp"); // the temporary file cannot be made
    EXPECT_FALSE(lists.saveStationList(m_list.string()));
    // listChanged is cleared even though the save failed.
    EXPECT_FALSE(lists.listChanged);
    EXPECT_EQ(readFile(m_list), original);

    // One folder in the path is an ordinary file, so nothing under it can be created.
    writeFile(m_dir / "file", "");
    lists.listChanged = true;
    EXPECT_FALSE(lists.saveStationList((m_dir / "file" / "servers.lst").string()));
    EXPECT_FALSE(lists.listChanged);
}

// Lists that came up empty because their file could not be read are never
// saved over it, even once it can be read again: every station would go.
TEST_F(StationFileTest, AFileThatCouldNotBeReadIsNeverSavedOver)
{
    fs::create_directory(m_list); // a folder cannot be read as a list
    StationLists lists;
    lists.loadStationList(m_list.string(), m_settings.string());
    // The load records why it failed as an errno value.
    EXPECT_EQ(lists.loadError, EISDIR);
    EXPECT_TRUE(lists.serverList.empty());

    fs::remove(m_list);
    const std::string original = "[Server List]\nA=a\n";
    writeFile(m_list, original);
    lists.serverList.push_back("B=b");
    lists.listChanged = true;
    // The save is refused while the error from the last load stands, although the file can now be
    // read.
    EXPECT_FALSE(lists.saveStationList(m_list.string()));
    EXPECT_EQ(readFile(m_list), original);

    // Loaded again and read, the lists are the file's: saves work again.
    lists.serverList.clear();
    // A successful load resets loadError to 0 and puts the file's "A=a" back into the cleared
    // list.
    lists.loadStationList(m_list.string(), m_settings.string());
    EXPECT_EQ(lists.loadError, 0);
    lists.serverList.push_back("B=b");
    EXPECT_TRUE(lists.saveStationList(m_list.string()));
    // "B=b" is added after the file's entry, with the file's LF line ends kept.
    EXPECT_EQ(readFile(m_list), "[Server List]\nA=a\nB=b\n");
}

TEST_F(StationFileTest, BadFilesLoadWithoutHarm)
{
    // The "s" suffix makes the binary text a std::string, so its leading NUL byte is kept and not
    // taken as its end.
    struct Case {
        const char* name;
        std::string content;
        Strings servers;
    } cases[] = {
        {"CR line ends", "[Server List]\rA=a\rB=b\r", {"A=a", "B=b"}},
        {"truncated", "[Server List]\nA=a\nB=htt", {"A=a", "B=htt"}},
        {"header without ]", "[Server List\nA=a\n", {"A=a"}},
        {"comments and blanks", "[Server List]\n; off=x\n\n  A=a  \n", {"A=a"}},
        {"binary", "\x00\xff\n[Server List]\n\x01\xfe=\xff\x02\n"s, {"\xfe=\xff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationLists lists = loadFrom(c.content);
        // Lone CRs split lines, a cut-off last line still loads, a header missing "]" still opens
        // its section, lines starting with ";" and blank lines are skipped, and the edges of each
        // entry are trimmed, including the \x01 and \x02 bytes, while the high bytes stay.
        EXPECT_EQ(lists.serverList, c.servers);
    }
}

} // namespace
} // namespace wavelark
