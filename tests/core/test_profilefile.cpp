// The profile file: Windows profile rules for reads and writes, every other
// byte kept, atomic saves, and input that must not break it.
#include "core/profilefile.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include <sys/stat.h>

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::readFile;
using test::TempDir;
using test::writeFile;

class ProfileFileTest : public ::testing::Test {
protected:
    // Writes the content to the temporary file and reads it back through ProfileFile.
    ProfileFile load(const std::string& content)
    {
        writeFile(m_path, content);
        return ProfileFile(m_path.string());
    }

    TempDir m_dir;
    fs::path m_path = m_dir / "test.ini";
};

// CRLF endings, a lower-case header, a key and value with outer spaces, a blank line and a second
// section holding a key of the same name: what the read and write tests below work on.
const std::string SettingsFile = "; written by hand\r\n"
                                 "[main options]\r\n"
                                 "scan timer=10\r\n"
                                 "  Music Dir = /srv/music  \r\n"
                                 "Custom=kept\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "Scan Timer=99\r\n";

// Section and key names match without regard to letter case, outer spaces around keys and values
// are trimmed, and hasSection needs the whole name, not a prefix.
TEST_F(ProfileFileTest, ReadsSectionsAndKeysWithoutLetterCase)
{
    const ProfileFile file = load(SettingsFile);
    EXPECT_EQ(file.readInt("Main Options", "Scan Timer", 15), 10);
    EXPECT_EQ(file.readString("MAIN OPTIONS", "music dir", "x"), "/srv/music");
    EXPECT_EQ(file.readInt("Other", "SCAN TIMER", 0), 99);
    EXPECT_EQ(file.readString("Main Options", "Missing", "fallback"), "fallback");
    EXPECT_EQ(file.readString("No Section", "Custom", "fallback"), "fallback");
    EXPECT_EQ(file.readInt("Main Options", "Missing", -1), -1);
    EXPECT_TRUE(file.hasSection("OTHER"));
    EXPECT_FALSE(file.hasSection("Oth"));
}

TEST_F(ProfileFileTest, ValueRules)
{
    const std::string longValue(3000, 'x');
    // "[s]" is a second section of the same name as "[S]"; the first match, "first", is the one
    // read.
    const ProfileFile file = load("[S]\nEmpty=\nNumber=12abc\nWord=yes\nLong=" + longValue +
                                  "\nTwice=first\ntwice=second\nEq=a=b\n[s]\nTwice=other section\n");
    // A present but empty key gives "" and 0, not the default.
    EXPECT_EQ(file.readString("S", "Empty", "default"), "");
    EXPECT_EQ(file.readInt("S", "Empty", 7), 0);
    // readInt takes leading digits: "12abc" gives 12 and "yes" gives 0.
    EXPECT_EQ(file.readInt("S", "Number", 7), 12);
    EXPECT_EQ(file.readInt("S", "Word", 7), 0);
    // A value is cut to 2047 characters.
    EXPECT_EQ(file.readString("S", "Long", ""), longValue.substr(0, 2047));
    EXPECT_EQ(file.readString("S", "Twice", ""), "first");
    // Only the first '=' separates key from value.
    EXPECT_EQ(file.readString("S", "Eq", ""), "a=b");
}

// A write changes only the value: the key text up to '=' keeps its spelling and spaces ("  Music
// Dir ="), the old value with its trailing spaces is replaced, and every other byte stays.
TEST_F(ProfileFileTest, ReplacesAKeyWhereItStandsAndKeepsEverythingElse)
{
    ProfileFile file = load(SettingsFile);
    file.writeString("Main Options", "Scan Timer", "20");
    file.writeString("MAIN OPTIONS", "MUSIC DIR", "/home/me/Music");
    EXPECT_EQ(file.content(), "; written by hand\r\n"
                              "[main options]\r\n"
                              "scan timer=20\r\n"
                              "  Music Dir =/home/me/Music\r\n"
                              "Custom=kept\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "Scan Timer=99\r\n");
}

// A new key goes after the last entry of its section, before the blank line; a new section is
// appended after a blank line in the caller's spelling, and the later write in other letter case
// finds that section.
TEST_F(ProfileFileTest, AddsKeysAtTheEndOfTheirSectionAndSectionsAtTheEndOfTheFile)
{
    ProfileFile file = load(SettingsFile);
    file.writeString("Main Options", "Buffer", "5");
    file.writeInt("Main Options", "Input Device", -1);
    file.writeString("New Section", "Key", "value");
    file.writeString("new section", "key2", "v2");
    EXPECT_EQ(file.content(), "; written by hand\r\n"
                              "[main options]\r\n"
                              "scan timer=10\r\n"
                              "  Music Dir = /srv/music  \r\n"
                              "Custom=kept\r\n"
                              "Buffer=5\r\n"
                              "Input Device=-1\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "Scan Timer=99\r\n"
                              "\r\n"
                              "[New Section]\r\n"
                              "Key=value\r\n"
                              "key2=v2\r\n");
}

TEST_F(ProfileFileTest, ANewFileIsCreatedOnSave)
{
    // No file exists yet; the writes stay in memory until save creates the file with CRLF line
    // ends.
    ProfileFile file(m_path.string());
    file.writeInt("Main Options", "File Number", 0);
    file.writeInt("Main Options", "Input Device", -1);
    ASSERT_TRUE(file.save());
    EXPECT_EQ(readFile(m_path), "[Main Options]\r\nFile Number=0\r\nInput Device=-1\r\n");
}

TEST_F(ProfileFileTest, DeletesEverySectionOfTheNameAndNothingElse)
{
    // Both [A] and [a] go, each with every line up to the next header, so the blank line after a=1
    // and "; end" after x=2 go as well.
    ProfileFile file = load("[A]\na=1\n\n[B]\nb=1\n[a]\nx=2\n; end\n");
    file.deleteSection("a");
    EXPECT_EQ(file.content(), "[B]\nb=1\n");
    EXPECT_FALSE(file.hasSection("A"));
}

TEST_F(ProfileFileTest, ReadSectionGivesEntryLinesWholeAndTrimmed)
{
    // Blank and comment lines are skipped; lines without '=' or with an empty name come back whole
    // and trimmed, and "[Live] Jazz=j.pls" is not a header because text follows the ']'.
    const ProfileFile file = load("[List]\n  Radio A = a.pls  \n\n; comment\nno equals\n=empty name\n"
                                  "[Live] Jazz=j.pls\n[Next]\nz=1\n");
    EXPECT_EQ(file.readSection("list"),
              (std::vector<std::string>{"Radio A = a.pls", "no equals", "=empty name", "[Live] Jazz=j.pls"}));
    EXPECT_TRUE(file.readSection("Missing").empty());
}

TEST_F(ProfileFileTest, ReadsEveryLineEndAndKeepsThemOnWrite)
{
    struct Case {
        const char* name;
        std::string content;
        std::string afterWrite;
    } cases[] = {
        {"LF", "[S]\na=1\n", "[S]\na=2\nb=3\n"},
        {"CRLF", "[S]\r\na=1\r\n", "[S]\r\na=2\r\nb=3\r\n"},
        {"CR only", "[S]\ra=1\r", "[S]\ra=2\rb=3\r"},
        {"mixed", "[S]\r\na=1\r[T]\nt=1", "[S]\r\na=2\rb=3\r\n[T]\nt=1"},
        {"no final line end", "[S]\na=1", "[S]\na=2\nb=3\n"},
        {"header without ]", "[S\na=1\n", "[S\na=2\nb=3\n"},
        // No line end to follow: the one a new file gets.
        {"header only, no line end", "[S]", "[S]\r\nA=2\r\nb=3\r\n"},
        {"byte order mark", "\xEF\xBB\xBF[S]\na=1\n", "\xEF\xBB\xBF[S]\na=2\nb=3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile file = load(c.content);
        file.writeString("S", "A", "2");
        file.writeString("S", "b", "3");
        EXPECT_EQ(file.content(), c.afterWrite);
    }
}

TEST_F(ProfileFileTest, SavesWithTheOldPermissionsAndThroughSymlinks)
{
    // Mode 0640 and a symlink to the file let the test check that a save keeps both.
    writeFile(m_path, "[S]\na=1\n");
    ::chmod(m_path.c_str(), 0640);
    const fs::path link = m_dir / "link.ini";
    fs::create_symlink(m_path, link);

    ProfileFile file(link.string());
    file.writeString("S", "a", "2");
    ASSERT_TRUE(file.save());
    // The link is still a link and the target holds the new text, with its mode and no leftover
    // ".tmp" beside it.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(m_path), "[S]\na=2\n");
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(m_path.string() + ".tmp"));
}

// Each failing save returns false and leaves what was on disk as it was: the temporary name taken
// by a folder, a rename onto a folder that has files in it, and a parent path that is a plain
// file.
TEST_F(ProfileFileTest, AFailedSaveLeavesTheOldFileWhole)
{
    const std::string original = "[S]\na=1\n";
    writeFile(m_path, original);
    ProfileFile file(m_path.string());
    file.writeString("S", "a", "2");

    // The temporary file cannot be created: its name is taken by a folder.
    fs::create_directory(m_path.string() + ".tmp");
    EXPECT_FALSE(file.save());
    EXPECT_EQ(readFile(m_path), original);
    fs::remove(m_path.string() + ".tmp");

    // The rename cannot happen: the target is a folder with files in it.
    const fs::path folderTarget = m_dir / "taken";
    fs::create_directory(folderTarget);
    writeFile(folderTarget / "inside", "x");
    ProfileFile blocked(folderTarget.string());
    blocked.writeString("S", "a", "1");
    EXPECT_FALSE(blocked.save());
    EXPECT_EQ(readFile(folderTarget / "inside"), "x");
    // The temporary file made before the failed rename is removed.
    EXPECT_FALSE(fs::exists(folderTarget.string() + ".tmp")); // no temporary file left behind

    // The folder does not exist: a file stands where it should be.
    writeFile(m_dir / "plainfile", "y");
    ProfileFile nowhere((m_dir / "plainfile" / "test.ini").string());
    nowhere.writeString("S", "a", "1");
    EXPECT_FALSE(nowhere.save());
    EXPECT_EQ(readFile(m_dir / "plainfile"), "y");
}

TEST_F(ProfileFileTest, BadInputNeverBreaksIt)
{
    // A fixed seed gives the same 1 MiB of bytes on every run, so a failure can be repeated.
    std::mt19937 random(42);
    std::string binary(1 << 20, '\0');
    for (char& c : binary)
        c = static_cast<char>(random());

    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"binary", binary},
        {"truncated in a header", "[Main Opt"},
        {"truncated in a key", "[Main Options]\r\nScan Ti"},
        {"only brackets", "[]\n[\n]\n[[[\n=\n==\n"},
        {"lines without equals", "[Main Options]\nthis is not a key\nnor this\n"},
        {"NUL bytes", "[Main Options]\nA=\0\0b\n\0\n"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile file = load(c.content);
        (void)file.readString("Main Options", "Scan Timer", "x");
        (void)file.readSection("Main Options");
        // Reading never rewrites the content, whatever it holds.
        EXPECT_EQ(file.content(), c.content); // reading alone changes nothing
        file.writeString("Wavelark Test", "Key", "value");
        const std::string written = file.content();
        // The write only appends: the old content is an unchanged prefix.
        EXPECT_EQ(written.substr(0, c.content.size()), c.content);
        // Before save the value is not on disk, so a fresh reader still gets the default.
        EXPECT_EQ(ProfileFile(m_path.string()).readString("Wavelark Test", "Key", "x"), "x");
        ASSERT_TRUE(file.save());
        // After save the appended section is found even when the old content ended mid-line or
        // held NUL bytes.
        EXPECT_EQ(ProfileFile(m_path.string()).readString("Wavelark Test", "Key", "x"), "value");
    }
}

TEST_F(ProfileFileTest, AFiftyMegabyteFileReadsAndWrites)
{
    std::string big = "[Main Options]\nScan Timer=20\n[Filler]\n";
    // Each filler line is 202 bytes, and lines are added until the text reaches 50 MiB.
    const std::string line = std::string(100, 'f') + "=" + std::string(100, 'v') + "\n";
    while (big.size() < 50u * 1024 * 1024)
        big += line;
    ProfileFile file = load(big);
    EXPECT_EQ(file.readInt("Main Options", "Scan Timer", 0), 20);
    file.writeInt("Main Options", "Scan Timer", 30);
    ASSERT_TRUE(file.save());
    const std::string saved = readFile(m_path);
    // 20 and 30 have the same length, so the saved size is unchanged; the first 30 bytes show the
    // value replaced where it stood and the following header untouched.
    EXPECT_EQ(saved.size(), big.size());
    EXPECT_EQ(saved.substr(0, 30), "[Main Options]\nScan Timer=30\n[");
}

} // namespace
} // namespace wavelark
