// Station downloads in the real program, headless: a playlist server that
// accepts and then stalls is given up after the connection time-out, and a
// stop signal during the download ends it at once and closes the program
// the normal way.
#include <gtest/gtest.h>

#include <csignal>

#include "app/appfixture.h"
#include "support/shapeserver.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* Failed = "Wavelark: Invalid playlist format.";

ShapeServer stalledPlaylistServer()
{
    ShapeRoute stall;
    stall.target = "/listen?id=3";
    stall.mode = "stall";
    stall.headers = {{"Content-Type", "audio/x-scpls"}};
    return ShapeServer({stall});
}

TEST(Downloads, StalledPlaylistIsGivenUpAfterTheTimeOut)
{
    ShapeServer server = stalledPlaylistServer();
    ASSERT_TRUE(server.ok()) << server.log();
    AppHome home({{"TimeOut", "5"}}, {server.url("/listen?id=3")});
    ChildProcess app = startApp(home, {"-s1"});

    ASSERT_TRUE(waitUntil([&] { return home.log().find(Failed) != std::string::npos; }, RunTimeout)) << home.log();
    EXPECT_TRUE(app.running()) << "the program runs on";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(RunTimeout), 0) << home.log();
}

// The download would wait for the whole transfer bound (30 s) with this
// time-out; the signal ends it long before, and the close sequence runs:
// the settings written at every exit are there.
TEST(Downloads, StopSignalDuringADownloadClosesAtOnce)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        ShapeServer server = stalledPlaylistServer();
        ASSERT_TRUE(server.ok()) << server.log();
        AppHome home({{"TimeOut", "60"}}, {server.url("/listen?id=3")});
        ASSERT_EQ(iniValue(home.settings(), "File Number"), "<missing>");
        ChildProcess app = startApp(home, {"-s1"});
        ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }, RunTimeout)) << home.log();

        const auto start = std::chrono::steady_clock::now();
        app.signal(sig);
        ASSERT_EQ(app.wait(15s), 0) << "not closed by the signal: " << home.log();
        std::cerr
            << "closed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
            << " ms after the signal\n";
        EXPECT_NE(iniValue(home.settings(), "File Number"), "<missing>") << home.settings();
        EXPECT_EQ(home.log().find(Failed), std::string::npos) << home.log();
    }
}

} // namespace
} // namespace wavelark::test
