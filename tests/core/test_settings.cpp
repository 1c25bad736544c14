// The settings file: defaults, value rules and the three writes.
#include "core/settings.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

class SettingsTest : public ::testing::Test {
protected:
    TempDir m_dir;
    std::string m_path = (m_dir / "Wavelark.ini").string();
    std::string m_exeFolder = m_dir.path().string() + "/";
};

TEST_F(SettingsTest, AFirstRunReadsTheDefaultsAndTheExitWriteCreatesTheFile)
{
    const Settings s = readSettings(m_path, m_exeFolder);
    EXPECT_EQ(s.listFile, "servers.lst");
    EXPECT_EQ(s.scanTimer, 15);
    EXPECT_EQ(s.musicDir, m_exeFolder);
    EXPECT_EQ(s.musicFile, "buffer.mp3");
    EXPECT_EQ(s.fileNumber, 0);
    EXPECT_FALSE(s.meta);
    EXPECT_EQ(s.buffer, 5);
    EXPECT_EQ(s.timeOut, 5);
    EXPECT_FALSE(s.fileRewrite);
    EXPECT_TRUE(s.showHints);
    EXPECT_TRUE(s.continuousRecording);
    EXPECT_FALSE(s.dateSubfolder);
    EXPECT_EQ(s.recordLevel, 50);
    EXPECT_EQ(s.recordQuality, 0);
    EXPECT_EQ(s.recordBitRate, 64);
    EXPECT_EQ(s.inputDevice, -1);
    EXPECT_TRUE(s.songNotifications);
    EXPECT_EQ(s.directoryServer, "all.api.radio-browser.info");
    EXPECT_EQ(s.reconnect, 120);
    EXPECT_FALSE(fs::exists(m_path)); // reading never creates the file

    ASSERT_TRUE(writeExitSettings(m_path, s));
    EXPECT_EQ(readFile(m_path), "[Main Options]\r\nFile Number=0\r\nInput Device=-1\r\n");
    EXPECT_EQ(readSettings(m_path, m_exeFolder).inputDevice, -1); // the prompt comes again
}

TEST_F(SettingsTest, SwitchesAndTextsReadAsStored)
{
    struct Case {
        const char* line;
        bool showHints;
    } cases[] = {
        {"Show Hints=2", true},  {"Show Hints=yes", false}, {"Show Hints=0", false},
        {"Show Hints=-1", true}, {"show hints=1", true},    {"Show Hints=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(m_path, std::string("[Main Options]\n") + c.line + "\n");
        EXPECT_EQ(readSettings(m_path, m_exeFolder).showHints, c.showHints);
    }

    writeFile(m_path, "[Main Options]\nList File=\nMusic Dir=" + std::string(3000, 'm') + "\nScan Timer=abc\n");
    const Settings s = readSettings(m_path, m_exeFolder);
    EXPECT_EQ(s.listFile, ""); // present but empty is not the default
    EXPECT_EQ(s.musicDir, std::string(2047, 'm'));
    EXPECT_EQ(s.scanTimer, 0);
}

TEST_F(SettingsTest, WritesKeepOtherSectionsCommentsAndUnknownKeys)
{
    const std::string before = "; my settings\n"
                               "[Main Options]\n"
                               "Input Device=2\n"
                               "My Own Key=mine\n"
                               "\n"
                               "[Window]\n"
                               "Left=10\n";
    writeFile(m_path, before);
    Settings s = readSettings(m_path, m_exeFolder);
    s.fileNumber = 12;
    ASSERT_TRUE(writeExitSettings(m_path, s));
    EXPECT_EQ(readFile(m_path), "; my settings\n"
                                "[Main Options]\n"
                                "Input Device=2\n"
                                "My Own Key=mine\n"
                                "File Number=12\n"
                                "\n"
                                "[Window]\n"
                                "Left=10\n");

    ASSERT_TRUE(writeListFile(m_path, "/home/me/stations.lst"));
    EXPECT_EQ(readSettings(m_path, m_exeFolder).listFile, "/home/me/stations.lst");
}

TEST_F(SettingsTest, TheOptionsWriteStoresEveryKeyInItsOrder)
{
    Settings s;
    s.listFile = "/l.lst";
    s.scanTimer = 30;
    s.musicDir = "/music/";
    s.musicFile = "song";
    s.fileNumber = 7;
    s.meta = true;
    s.buffer = 8;
    s.timeOut = 9;
    s.fileRewrite = true;
    s.showHints = false;
    s.continuousRecording = false;
    s.dateSubfolder = true;
    s.recordLevel = 75;
    s.recordQuality = 3;
    s.recordBitRate = 128;
    s.inputDevice = 1;
    s.songNotifications = false;
    s.directoryServer = "http://mirror.example:8080/radio";
    s.reconnect = 45;
    s.splitWindow = 3;
    s.keepMinutes = 20;
    s.keepMiB = 16;
    ASSERT_TRUE(writeAllSettings(m_path, s));
    EXPECT_EQ(readFile(m_path), "[Main Options]\r\n"
                                "List File=/l.lst\r\n"
                                "Scan Timer=30\r\n"
                                "Music Dir=/music/\r\n"
                                "Music File=song\r\n"
                                "File Number=7\r\n"
                                "Meta=1\r\n"
                                "Buffer=8\r\n"
                                "TimeOut=9\r\n"
                                "File Rewrite=1\r\n"
                                "Show Hints=0\r\n"
                                "Continious Recording=0\r\n"
                                "Record Level=75\r\n"
                                "Record Quality=3\r\n"
                                "Record BitRate=128\r\n"
                                "Date Subfolder=1\r\n"
                                "Input Device=1\r\n"
                                "Song Notifications=0\r\n"
                                "Directory Server=http://mirror.example:8080/radio\r\n"
                                "Reconnect=45\r\n"
                                "Split Window=3\r\n"
                                "Keep Minutes=20\r\n"
                                "Keep MiB=16\r\n");

    const Settings back = readSettings(m_path, "/elsewhere/");
    EXPECT_EQ(back.musicDir, "/music/");
    EXPECT_TRUE(back.meta);
    EXPECT_FALSE(back.showHints);
    EXPECT_FALSE(back.continuousRecording);
    EXPECT_TRUE(back.dateSubfolder);
    EXPECT_EQ(back.recordBitRate, 128);
    EXPECT_EQ(back.inputDevice, 1);
    EXPECT_FALSE(back.songNotifications);
    EXPECT_EQ(back.directoryServer, "http://mirror.example:8080/radio");
    EXPECT_EQ(back.reconnect, 45);
    EXPECT_EQ(back.splitWindow, 3);
    EXPECT_EQ(back.keepMinutes, 20);
    EXPECT_EQ(back.keepMiB, 16);
}

// Values outside the Options dialog's ranges would make a connection wait
// for ever (a time-out of 0) or hold a stream back for minutes.
TEST_F(SettingsTest, TimesAndBufferAreClampedToTheirRanges)
{
    struct Case {
        const char* lines;
        std::int32_t timeOut;
        std::int32_t buffer;
        std::int32_t reconnect;
        std::int32_t splitWindow;
    } cases[] = {
        {"TimeOut=0\nBuffer=0\nReconnect=0\nSplit Window=0\n", 5, 5, 0, 0},
        {"TimeOut=-7\nBuffer=-1\nReconnect=-1\nSplit Window=-1\n", 5, 5, 0, 0},
        {"TimeOut=4\nBuffer=4\nReconnect=4\nSplit Window=4\n", 5, 5, 4, 4},
        {"TimeOut=5\nBuffer=5\n", 5, 5, 120, 6},
        {"TimeOut=33\nBuffer=17\nReconnect=600\nSplit Window=12\n", 33, 17, 600, 12},
        {"TimeOut=60\nBuffer=50\nReconnect=86400\nSplit Window=30\n", 60, 50, 86400, 30},
        {"TimeOut=61\nBuffer=51\nReconnect=86401\nSplit Window=31\n", 60, 50, 86400, 30},
        {"TimeOut=2147483647\nBuffer=99999\nReconnect=2147483647\nSplit Window=2147483647\n", 60, 50, 86400, 30},
        {"TimeOut=abc\nBuffer=\nReconnect=abc\nSplit Window=abc\n", 5, 5, 120, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeFile(m_path, std::string("[Main Options]\n") + c.lines);
        const Settings s = readSettings(m_path, m_exeFolder);
        EXPECT_EQ(s.timeOut, c.timeOut);
        EXPECT_EQ(s.buffer, c.buffer);
        EXPECT_EQ(s.reconnect, c.reconnect);
        EXPECT_EQ(s.splitWindow, c.splitWindow);
    }
}

// Keep Song needs at least a minute and a MiB to hold anything, and more
// than a GiB of memory for two songs is a typo.
TEST_F(SettingsTest, KeepMinutesAndMiBAreClampedToTheirRanges)
{
    struct Case {
        const char* lines;
        std::int32_t keepMinutes;
        std::int32_t keepMiB;
    } cases[] = {
        {"", 10, 64},
        {"Keep Minutes=0\nKeep MiB=0\n", 1, 1},
        {"Keep Minutes=-5\nKeep MiB=-5\n", 1, 1},
        {"Keep Minutes=25\nKeep MiB=200\n", 25, 200},
        {"Keep Minutes=1440\nKeep MiB=1024\n", 1440, 1024},
        {"Keep Minutes=1441\nKeep MiB=1025\n", 1440, 1024},
        {"Keep Minutes=abc\nKeep MiB=\n", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeFile(m_path, std::string("[Main Options]\n") + c.lines);
        const Settings s = readSettings(m_path, m_exeFolder);
        EXPECT_EQ(s.keepMinutes, c.keepMinutes);
        EXPECT_EQ(s.keepMiB, c.keepMiB);
    }
}

// A typo in "Reconnect" must not turn reconnecting off: anything but a number
// gets the default and a warning that names the value; a number, 0 included,
// keeps its meaning without one.
TEST_F(SettingsTest, ReconnectThatIsNotANumberGetsTheDefaultWithAWarning)
{
    struct Case {
        const char* name;
        const char* lines;
        std::int32_t reconnect;
        const char* warned; // a text the warning holds, or nullptr for none
    } cases[] = {
        {"letters", "Reconnect=abc\n", 120, "(abc)"},
        {"empty", "Reconnect=\n", 120, "()"},
        {"digits then letters", "Reconnect=30s\n", 120, "(30s)"},
        {"a sign alone", "Reconnect=-\n", 120, "(-)"},
        {"a number", "Reconnect=45\n", 45, nullptr},
        {"zero, never try", "Reconnect=0\n", 0, nullptr},
        {"signed", "Reconnect=+7\n", 7, nullptr},
        {"blanks around", "Reconnect = 9 \n", 9, nullptr},
        {"missing", "TimeOut=5\n", 120, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, std::string("[Main Options]\n") + c.lines);
        std::vector<std::string> warnings;
        const Settings s = readSettings(m_path, m_exeFolder, &warnings);
        EXPECT_EQ(s.reconnect, c.reconnect);
        if (c.warned) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("Reconnect"), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(c.warned), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find("120 seconds"), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
    }
}

// Two runs share a program folder: the one that exits last must not take
// File Number back below what the other one used.
TEST_F(SettingsTest, FileNumberAtExitNeverGoesBack)
{
    struct Case {
        const char* name;
        std::string before;
        std::int32_t ours;
        const char* written;
    } cases[] = {
        {"the other run numbered further", "[Main Options]\r\nFile Number=40\r\n", 12, "40"},
        {"we numbered further", "[Main Options]\r\nFile Number=40\r\n", 41, "41"},
        {"no number written yet", "[Main Options]\r\n", 3, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, c.before);
        Settings s;
        s.fileNumber = c.ours;
        ASSERT_TRUE(writeExitSettings(m_path, s));
        EXPECT_EQ(readSettings(m_path, m_exeFolder).fileNumber, std::stoi(c.written));
    }
}

TEST_F(SettingsTest, AFailedWriteIsSilent)
{
    writeFile(m_dir / "notafolder", "x");
    const std::string nowhere = (m_dir / "notafolder" / "Wavelark.ini").string();
    EXPECT_FALSE(writeExitSettings(nowhere, Settings{}));
    EXPECT_EQ(readSettings(nowhere, m_exeFolder).fileNumber, 0);
}

} // namespace
} // namespace wavelark
