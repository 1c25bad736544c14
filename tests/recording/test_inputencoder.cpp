// Input capture's encoder against a private sound server: what each start
// leaves running, and that nothing of a channel outlives its owner.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audioengine.h"
#include "recording/inputencoder.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for the server to add or drop a capture stream.
constexpr auto ServerTimeout = 15s;

// Capture streams the server has open (ours are the only ones).
int captureStreams(const test::PulseServer& pulse)
{
    std::istringstream lines(pulse.pactl({"list", "short", "source-outputs"}));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.empty() ? 0 : 1;
    return count;
}

TEST(InputEncoder, WhatEachStartLeavesRunning)
{
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    struct Case {
        const char* name;
        bool captureReady; // the engine is connected for recording
        std::string program;
        InputEncoder::Start expected;
    };
    const std::vector<Case> cases = {
        {"no capture connection", false, "lame.exe", InputEncoder::Start::NoChannel},
        {"an encoder that cannot start", true, "wavelark-no-such-encoder", InputEncoder::Start::NoEncoder},
        {"lame", true, "lame.exe", InputEncoder::Start::Started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path mp3 = dir / "test.mp3";
        audio::AudioEngine engine;
        if (c.captureReady) {
            ASSERT_TRUE(engine.recordInit(-1));
        }
        {
            InputEncoder encoder(engine);
            encoder.stop(); // never started: nothing to stop
            EXPECT_FALSE(encoder.running());
            const auto started =
                encoder.start(0, audio::InputOn + 100, c.program + " -b 64 - \"" + mp3.string() + "\"");
            EXPECT_EQ(started, c.expected);
            EXPECT_EQ(encoder.running(), c.expected == InputEncoder::Start::Started);
            if (encoder.running()) {
                EXPECT_TRUE(test::waitUntil([&] { return captureStreams(pulse) == 1; }, ServerTimeout));
            }
        }
        // The channel goes with its owner, on every path.
        EXPECT_TRUE(test::waitUntil([&] { return captureStreams(pulse) == 0; }, ServerTimeout));
        // A stopped encoder has finished its file.
        EXPECT_EQ(fs::exists(mp3), c.expected == InputEncoder::Start::Started);
    }
}

} // namespace
} // namespace wavelark
