// What the logic shows before the main window is made reaches the window
// once it is there: the latest of each, nothing the logic did not set, the
// close it asked for; then every call goes straight on.
#include <gtest/gtest.h>

#include "app/gui/startdisplay.h"
#include "support/fakedisplay.h"

namespace wavelark {
namespace {

TEST(StartDisplay, KeepsTheLatestOfEachUntilTheWindowIsThere)
{
    StartDisplay early(true);
    early.setCaptionText("Wavelark v 2.01");
    early.setStationText("");
    early.setStationText("Station A");
    early.setTitleText("connecting..");
    early.setTitleText("Artist - Song");
    early.setBitRateText("128");
    early.setMetaIndicatorVisible(true);
    early.setRecRecording(true);
    early.setLit(Toggle::Channel1, true);
    early.setLit(Toggle::Channel1, false);
    early.setLit(Toggle::Channel2, true);
    early.requestClose();

    test::FakeDisplay window;
    early.attach(window);
    EXPECT_EQ(window.texts("caption"), std::vector<std::string>{"Wavelark v 2.01"});
    EXPECT_EQ(window.titles(), std::vector<std::string>{"Artist - Song"});
    EXPECT_EQ(window.station(), "Station A");
    EXPECT_EQ(window.bitRate(), "128");
    EXPECT_TRUE(window.metaVisible());
    EXPECT_TRUE(window.recRecording());
    EXPECT_FALSE(window.lit(Toggle::Channel1));
    EXPECT_TRUE(window.lit(Toggle::Channel2));
    EXPECT_EQ(window.count("close"), 1u);
    // Only what was set: the window keeps its own for the rest.
    for (const char* unset : {"inputCapture", "bitrateVisible", "recEnabled"})
        EXPECT_EQ(window.count(unset), 0u) << unset << "\n" << window.dump();
    EXPECT_EQ(window.count("lit"), 2u) << window.dump();

    window.clearEvents();
    early.setTitleText("Artist - Next");
    early.showWarning("a warning");
    early.setLit(Toggle::Scan, true);
    EXPECT_EQ(window.titles(), std::vector<std::string>{"Artist - Next"});
    EXPECT_EQ(window.warnings(), std::vector<std::string>{"a warning"});
    EXPECT_TRUE(window.lit(Toggle::Scan));
    EXPECT_EQ(window.station(), "Station A");
}

} // namespace
} // namespace wavelark
