// The master volume on a private PulseAudio's null sink.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/mastervolume.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark {
namespace {

using test::PulseServer;

PulseServer& server()
{
    static PulseServer instance;
    return instance;
}

// Points this process at a server address for one scope.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address)
    {
        if (const char* old = std::getenv("PULSE_SERVER"))
            m_saved = old;
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress()
    {
        if (m_saved)
            ::setenv("PULSE_SERVER", m_saved->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;

private:
    std::optional<std::string> m_saved;
};

TEST(MasterVolume, WritesAndReadsBackTheDefaultSinkVolume)
{
    ASSERT_TRUE(server().ok());
    MasterVolume volume;
    ASSERT_TRUE(volume.findControl());

    struct Case {
        const char* name;
        std::uint32_t written;
        std::uint32_t read;
        const char* pactlPercent; // what the desktop's own tools show
    };
    const Case cases[] = {
        {"full", 65535, 65535, " 100% "},
        {"silent", 0, 0, " 0% "},
        {"middle", 30000, 30000, " 46% "},
        {"above the range counts as full", 70000, 65535, " 100% "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(volume.write(c.written));
        const auto read = volume.read();
        ASSERT_TRUE(read.has_value());
        EXPECT_NEAR(static_cast<double>(*read), c.read, 1.0);
        EXPECT_NE(server().pactl({"get-sink-volume", "wl_null"}).find(c.pactlPercent), std::string::npos)
            << server().pactl({"get-sink-volume", "wl_null"});
    }
}

TEST(MasterVolume, ReadsTheLoudestChannelAndSetsThemAll)
{
    ASSERT_TRUE(server().ok());
    server().pactl({"set-sink-volume", "wl_null", "20%", "60%"});
    MasterVolume volume;
    EXPECT_NEAR(static_cast<double>(volume.read().value_or(0)), 0.6 * 65535, 2.0);
    ASSERT_TRUE(volume.write(16384)); // raw 16384.25: a quarter of PA_VOLUME_NORM
    const std::string shown = server().pactl({"get-sink-volume", "wl_null"});
    EXPECT_NE(shown.find("front-left: 16384 /  25%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("front-right: 16384 /  25%"), std::string::npos) << shown;
}

TEST(MasterVolume, NoSpeakerLineWithoutAServerOrASink)
{
    test::TempDir dir;
    {
        ServerAddress nowhere("unix:" + (dir / "no-server").string());
        MasterVolume volume;
        EXPECT_FALSE(volume.findControl());
        EXPECT_FALSE(volume.read().has_value());
        EXPECT_FALSE(volume.write(1000));
    }

    // A server without any sink.
    ASSERT_TRUE(server().ok());
    server().pactl({"unload-module", "module-null-sink"});
    MasterVolume volume;
    EXPECT_FALSE(volume.findControl());
    EXPECT_FALSE(volume.read().has_value());
    EXPECT_FALSE(volume.write(1000));
}

} // namespace
} // namespace wavelark
