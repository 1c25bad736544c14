// Files the program cannot read, and warnings on every platform that shows
// nothing: the real program, run as a user other than the files' owner, says
// what it cannot read, runs on the defaults and never writes over the file;
// on the offscreen or minimal platform its warnings reach standard error even
// with a DISPLAY set.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// Runs as root read any file whatever its mode, so the program runs as
// nobody; without setpriv that cannot be done.
bool canRunAsNobody()
{
    return runCommand({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"}) == 0;
}

// The recordings in the program folder itself (the default "Music Dir"),
// the buffer left out.
std::vector<std::string> recordingsIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".mp3" && name != "buffer.mp3")
            names.push_back(name);
    }
    return names;
}

TEST(UnreadableFiles, AreNamedInAWarningAndNeverWrittenOver)
{
    if (!canRunAsNobody())
        GTEST_SKIP() << "setpriv cannot run a program as nobody here";
    struct Case {
        const char* name;
        const char* file;
        fs::perms mode;
        std::vector<std::string> args;
        const char* warning;
        int exitStatus;
    };
    const fs::perms rootsOnly = fs::perms::owner_read | fs::perms::owner_write;
    const std::vector<std::string> recordUntilClosed{"-s1", "-r1"};
    const std::vector<std::string> recordAndClose{"-s1", "-r1", "-e1"};
    const char* settingsWarning = "Can't read the settings file:";
    const char* listWarning = "Can't read the file with server list:";
    const Case cases[] = {
        // Closed by SIGTERM while it records: the exit writes "File Number"
        // and "Input Device" into a readable settings file.
        {"settings, mode 000", "Wavelark.ini", fs::perms::none, recordUntilClosed, settingsWarning, 0},
        {"settings, root's with mode 600", "Wavelark.ini", rootsOnly, recordUntilClosed, settingsWarning, 0},
        // The lists are empty, so the first station cannot be played and the
        // run ends by itself.
        {"station list, mode 000", "servers.lst", fs::perms::none, recordAndClose, listWarning, 2},
        {"station list, root's with mode 600", "servers.lst", rootsOnly, recordAndClose, listWarning, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongStation station;
        AppHome home({{"Meta", "1"}, {"Music File", "rec"}, {"Input Device", "0"}}, {station.url()});
        const fs::path file = home.path() / c.file;
        const std::string before = readFile(file);
        fs::permissions(file, c.mode);
        struct stat owner {};
        ASSERT_EQ(::stat(file.c_str(), &owner), 0);
        ASSERT_EQ(owner.st_uid, 0u) << "the tests run as root";

        ChildProcess app = startApp(home, c.args, {}, RunAs::Nobody);
        if (c.exitStatus == 0) {
            // The station plays and records into the program folder; then
            // the close runs as a service manager asks for it.
            ASSERT_TRUE(waitUntil(
                [&] {
                    std::error_code ec;
                    return fs::file_size(home.path() / "buffer.mp3", ec) > 0 && !ec;
                },
                RunTimeout))
                << home.log();
            app.signal(SIGTERM);
        }
        EXPECT_EQ(app.wait(RunTimeout), c.exitStatus) << home.log();

        EXPECT_EQ(readFile(file), before) << "the file was written over";
        ASSERT_EQ(::stat(file.c_str(), &owner), 0);
        EXPECT_EQ(owner.st_uid, 0u);
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        const std::string log = home.log();
        EXPECT_NE(log.find(std::string("Wavelark: ") + c.warning + "\r\n(" + file.string() + ")\r\nPermission denied"),
                  std::string::npos)
            << log;
        if (c.exitStatus == 0) {
            // The defaults: the recording is in the program folder, numbered,
            // not in the music folder the unreadable file names.
            EXPECT_TRUE(home.saved().empty());
            EXPECT_EQ(recordingsIn(home.path()).size(), 1u) << log;
        }
    }
}

// Some service managers name the offscreen platform themselves, and a
// DISPLAY may be set all the same: no one can see a box there either.
TEST(NamedHeadlessPlatform, WarningsGoToStandardErrorAndNoBoxWaits)
{
    for (const char* platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        // A list file that is not there: a warning at every start.
        AppHome home({{"List File", "missing.lst"}}, {});
        // No sound server either: that too would be a box on a display.
        ChildProcess app = startApp(home, {"-s1", "-r1", "-e1"}, {{"QT_QPA_PLATFORM", platform}, {"DISPLAY", ":79"}});
        EXPECT_EQ(app.wait(RunTimeout), 2) << home.log();
        EXPECT_NE(home.log().find("Wavelark: Can't find the file with server list:\r\n(" +
                                  (home.path() / "missing.lst").string() + ")"),
                  std::string::npos)
            << home.log();
    }
}

} // namespace
} // namespace wavelark::test
