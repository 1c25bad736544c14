// Volume steps and Mute against a private sound server's master volume.
#include <gtest/gtest.h>

#include "app/application.h"
#include "playback/player.h"
#include "playback/volume.h"
#include "stations/tuner.h"
#include "support/fakedisplay.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark {
namespace {

// Each case sets its own starting level, so no case depends on the one before. The expected values
// show a step of 6000 (0 up to 6000, 30000 down to 24000), clamped to the ends of the 0 to 65535
// range: 62000 up stops at 65535 and 4000 down stops at 0.
TEST(Volume, StepsStopAtTheEnds)
{
    // The volume calls below act on this private sound server, so the test stops at once when it
    // failed to start.
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    test::TempDir home;
    audio::AudioEngine engine;
    test::FakeDisplay display;
    // The program's folder is passed with a trailing slash, next to the settings file and the
    // buffer file inside it.
    Application radio(engine, ProgramPaths{home.path().string() + "/", (home / "Wavelark.ini").string(),
                                           (home / "buffer.mp3").string()});
    radio.setDisplay(&display);
    Volume& volume = radio.volume();

    struct Case {
        const char* name;
        std::uint32_t start;
        bool up;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"up from 62000", 62000, true, 65535},    {"up from 0", 0, true, 6000},
        {"up at the top", 65535, true, 65535},    {"down from 4000", 4000, false, 0},
        {"down from 30000", 30000, false, 24000}, {"down at the bottom", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volume.setMasterVolume(c.start);
        // The mapping onto the server's scale may round by one step.
        ASSERT_NEAR(volume.getMasterVolume(), c.start, 1);
        if (c.up)
            volume.volumeStepUp();
        else
            volume.volumeStepDown();
        EXPECT_NEAR(volume.getMasterVolume(), c.expected, 1);
        // The level Volume remembers must agree with what the server now reports.
        EXPECT_NEAR(radio.volume().lastVolume(), c.expected, 1);
    }
    // The ends are exact: nothing past them.
    volume.setMasterVolume(62000);
    // These clamps are checked again with exact equality, because the tolerance of one used in the
    // loop would also accept 65534 or 1.
    volume.volumeStepUp();
    EXPECT_EQ(volume.getMasterVolume(), 65535u);
    volume.setMasterVolume(4000);
    volume.volumeStepDown();
    EXPECT_EQ(volume.getMasterVolume(), 0u);
    // Neither clamping nor setting a level may show a warning.
    EXPECT_TRUE(display.warnings().empty());
}

// No sound server is started here. With no stream open, three toggles, an odd number, would leave
// the sound muted if toggling acted at all, so a false muted flag shows each toggle was ignored.
TEST(Volume, MuteWithNothingPlayingChangesNothing)
{
    test::TempDir home;
    audio::AudioEngine engine;
    test::FakeDisplay display;
    Application radio(engine, ProgramPaths{home.path().string() + "/", (home / "Wavelark.ini").string(),
                                           (home / "buffer.mp3").string()});
    radio.setDisplay(&display);
    ASSERT_EQ(radio.player().currentStream(), 0u);
    radio.volume().toggleMute();
    radio.volume().toggleMute();
    radio.volume().toggleMute();
    EXPECT_FALSE(radio.nowPlaying().now().muted);
    // Nothing may be lit on the display either.
    EXPECT_EQ(static_cast<int>(display.count("lit")), 0);
}

} // namespace
} // namespace wavelark
