// The master volume on a private PulseAudio's null sink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mastervolume.h"
#include "platform/mastervolumewatcher.h"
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

// What a watcher has reported, from the sound server's thread.
struct Reports {
    std::mutex mutex;
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> seen()
    {
        std::lock_guard lock(mutex);
        return values;
    }
    bool last(std::uint32_t value)
    {
        const auto all = seen();
        return !all.empty() && std::abs(static_cast<double>(all.back()) - value) <= 1.0;
    }
};

TEST(MasterVolume, AWatcherReportsEveryChangeWhoeverMakesIt)
{
    using namespace std::chrono_literals;
    ASSERT_TRUE(server().ok());
    server().pactl({"set-sink-volume", "wl_null", "32768"});
    auto reports = std::make_shared<Reports>();
    auto watcher = MasterVolumeWatcher::start([reports](std::uint32_t v) {
        std::lock_guard lock(reports->mutex);
        reports->values.push_back(v);
    });
    ASSERT_NE(watcher, nullptr);
    // The volume at the start, then each change.
    EXPECT_TRUE(test::waitUntil([&] { return reports->last(32768); }, 10s));

    server().pactl({"set-sink-volume", "wl_null", "16384"});
    EXPECT_TRUE(test::waitUntil([&] { return reports->last(16384); }, 10s)) << "a change by another program";
    ASSERT_TRUE(MasterVolume().write(60000));
    EXPECT_TRUE(test::waitUntil([&] { return reports->last(60000); }, 10s)) << "a change of our own";

    // Another sink becomes the default: its volume is the master volume now.
    std::string module =
        server().pactl({"load-module", "module-null-sink", "sink_name=wl_other", "rate=44100", "channels=2"});
    module.erase(module.find_last_not_of(" \n") + 1);
    server().pactl({"set-sink-volume", "wl_other", "6554"});
    server().pactl({"set-default-sink", "wl_other"});
    EXPECT_TRUE(test::waitUntil([&] { return reports->last(6554); }, 10s));
    server().pactl({"set-default-sink", "wl_null"});
    EXPECT_TRUE(test::waitUntil([&] { return reports->last(60000); }, 10s));

    // Events that leave the volume as it was (a mute, another sink's
    // volume) report nothing new.
    const std::size_t before = reports->seen().size();
    server().pactl({"set-sink-volume", "wl_other", "30000"});
    server().pactl({"set-sink-mute", "wl_null", "1"});
    server().pactl({"set-sink-mute", "wl_null", "0"});
    server().pactl({"set-sink-volume", "wl_null", "12000"});
    ASSERT_TRUE(test::waitUntil([&] { return reports->last(12000); }, 10s));
    EXPECT_EQ(reports->seen().size(), before + 1);

    // After the watcher is gone nothing more arrives.
    watcher.reset();
    const std::size_t atEnd = reports->seen().size();
    server().pactl({"set-sink-volume", "wl_null", "20000"});
    ASSERT_NEAR(static_cast<double>(MasterVolume().read().value_or(0)), 20000, 1.0);
    EXPECT_EQ(reports->seen().size(), atEnd);
    server().pactl({"unload-module", module});
}

TEST(MasterVolume, AWatcherHasNothingToWatchWithoutAServer)
{
    test::TempDir dir;
    ServerAddress nowhere("unix:" + (dir / "no-server").string());
    EXPECT_EQ(MasterVolumeWatcher::start([](std::uint32_t) {}), nullptr);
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
