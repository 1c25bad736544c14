// The tuner driven as the buttons, the menu and WM_PLAYINDEX drive it, with
// the station each command asked the play request for read off the station
// label. Sources are local files that do not exist, so nothing connects;
// the engine is never started.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "playback/harness/logicharness.h"

namespace wavelark::test {
namespace {

const std::vector<std::string> Stations = {"S0=/nowhere/s0.mp3", "S1=/nowhere/s1.mp3", "S2=/nowhere/s2.mp3"};

struct Step {
    std::string what;
    std::function<void(Logic&)> action;
    std::string station; // the station the step asked for (empty: none)
    int index;           // currentIndex afterwards
};

struct TunerCase {
    std::string name;
    std::vector<std::string> fixed;
    std::vector<std::string> servers;
    int startIndex;
    std::vector<Step> steps;
};

void seekUp(Logic& l)
{
    l.tuner().seekUp();
}
void seekDown(Logic& l)
{
    l.tuner().seekDown();
}
void toggleScan(Logic& l)
{
    l.tuner().toggleScan();
}
void scanStep(Logic& l)
{
    l.tuner().scanStep();
}
void toggleStore(Logic& l)
{
    l.tuner().toggleStore();
}
std::function<void(Logic&)> channel(int k)
{
    return [k](Logic& l) { l.tuner().playChannel(k); };
}
std::function<void(Logic&)> playIndex(int i)
{
    return [i](Logic& l) { l.radio->tuner().sendPlayIndex(i); };
}

TEST(Tuner, StationCommands)
{
    const std::vector<TunerCase> cases = {
        {"seek up from the last wraps to the first", {}, Stations, 2, {{"seek up", seekUp, "S0", 0}}},
        {"seek down from the first wraps to the last", {}, Stations, 0, {{"seek down", seekDown, "S2", 2}}},
        {"seek down after a channel not in the list plays the last",
         {"Foreign=/nowhere/f.mp3"},
         Stations,
         1,
         {{"channel 1", channel(1), "Foreign", -1}, {"seek down", seekDown, "S2", 2}}},
        {"a scan starts at the current station and continues where it stopped",
         {},
         Stations,
         0,
         {{"seek up", seekUp, "S1", 1},
          {"scan on", toggleScan, "S1", 2},
          {"scan off", toggleScan, "", 2},
          {"scan on", toggleScan, "S2", 3}}},
        {"after the last scan step seek up plays the first",
         {},
         Stations,
         2,
         {{"scan step", scanStep, "S2", 3}, {"seek up", seekUp, "S0", 0}}},
        {"after the last scan step the next step plays the first",
         {},
         Stations,
         2,
         {{"scan step", scanStep, "S2", 3}, {"scan step", scanStep, "S0", 1}}},
        {"a channel finds its station in the list",
         {"F1=/nowhere/f1.mp3", "S2=/nowhere/s2.mp3"},
         Stations,
         0,
         {{"channel 2", channel(2), "S2", 2}, {"seek up", seekUp, "S0", 0}}},
        {"Set then channel 3 stores the current station",
         {"F1=/nowhere/f1.mp3", "F2=/nowhere/f2.mp3", "F3=/nowhere/f3.mp3"},
         Stations,
         1,
         {{"set", toggleStore, "", 1}, {"channel 3", channel(3), "S1", 1}, {"channel 1", channel(1), "F1", -1}}},
        {"Set, seek up, channel 2 stores the station seek up reached",
         {"F1=/nowhere/f1.mp3", "F2=/nowhere/f2.mp3"},
         Stations,
         0,
         {{"set", toggleStore, "", 0}, {"seek up", seekUp, "S1", 1}, {"channel 2", channel(2), "S1", 1}}},
        {"storing past the end of the fixed list pads it",
         {"F1=/nowhere/f1.mp3"},
         Stations,
         2,
         {{"set", toggleStore, "", 2}, {"channel 5", channel(5), "S2", 2}}},
        {"WM_PLAYINDEX 4 plays the fifth station",
         {},
         {"S0=/a.mp3", "S1=/b.mp3", "S2=/c.mp3", "S3=/d.mp3", "S4=/e.mp3"},
         0,
         {{"play index 4", playIndex(4), "S4", 4}}},
        {"WM_PLAYINDEX -1 changes nothing", {}, Stations, 1, {{"play index -1", playIndex(-1), "", 1}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logic logic;
        logic.radio->lists().fixedList = c.fixed;
        logic.radio->lists().serverList = c.servers;
        logic.tuner().currentIndex = c.startIndex;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.what);
            const std::size_t before = logic.display.eventCount();
            step.action(logic);
            const auto stations = logic.display.texts("station", before);
            const std::string played = stations.empty() ? std::string() : stations.back();
            EXPECT_EQ(played, step.station) << logic.display.dump();
            EXPECT_EQ(logic.tuner().currentIndex, step.index);
            EXPECT_TRUE(logic.display.warnings(before).empty()) << logic.display.dump();
        }
    }
}

// A station command leaves the channel buttons, Set and Scan as the user
// expects to see them, and storing changes the fixed list.
TEST(Tuner, StoringMarksTheListAndDisarms)
{
    Logic logic;
    auto& lists = logic.radio->lists();
    lists.fixedList = {"F1=/nowhere/f1.mp3", "F2=/nowhere/f2.mp3", "F3=/nowhere/f3.mp3"};
    lists.serverList = Stations;
    logic.tuner().currentIndex = 1;

    logic.tuner().toggleStore();
    EXPECT_TRUE(logic.display.lit(Toggle::Set));
    logic.tuner().playChannel(3);
    EXPECT_EQ(lists.fixedList, (std::vector<std::string>{"F1=/nowhere/f1.mp3", "F2=/nowhere/f2.mp3", Stations[1]}));
    EXPECT_TRUE(lists.listChanged);
    EXPECT_FALSE(logic.tuner().storeArmed());
    EXPECT_FALSE(logic.display.lit(Toggle::Set));
    EXPECT_TRUE(logic.display.lit(Toggle::Channel3));
    EXPECT_EQ(logic.tuner().currentChannel, 3);

    // Not armed any more: channel 1 plays, stores nothing.
    lists.listChanged = false;
    logic.tuner().playChannel(1);
    EXPECT_FALSE(lists.listChanged);
    EXPECT_TRUE(logic.display.lit(Toggle::Channel1));
    EXPECT_FALSE(logic.display.lit(Toggle::Channel3));

    // Set, then a seek: Set turns white but storing stays armed; the next
    // channel stores the seeked station.
    logic.tuner().currentIndex = 0;
    logic.tuner().toggleStore();
    logic.tuner().seekUp();
    EXPECT_FALSE(logic.display.lit(Toggle::Set));
    EXPECT_TRUE(logic.tuner().storeArmed());
    logic.tuner().playChannel(2);
    EXPECT_EQ(lists.fixedList[1], Stations[1]);
    EXPECT_FALSE(logic.tuner().storeArmed());

    // Past the end: padded with empty entries, the station lands on channel 5.
    logic.tuner().currentIndex = 2;
    logic.tuner().toggleStore();
    logic.tuner().playChannel(5);
    ASSERT_EQ(lists.fixedList.size(), 5u);
    EXPECT_EQ(lists.fixedList[3], "");
    EXPECT_EQ(lists.fixedList[4], Stations[2]);
}

TEST(Tuner, EmptyChannelIsRejectedByThePlayRequest)
{
    Logic logic;
    logic.radio->lists().fixedList = {"F1=/nowhere/f1.mp3"};
    logic.radio->lists().serverList = Stations;
    logic.tuner().playChannel(4);
    EXPECT_EQ(logic.tuner().currentIndex, -1);
    EXPECT_EQ(logic.display.warnings(), std::vector<std::string>{"Invalid server source."});
    EXPECT_TRUE(logic.display.lit(Toggle::Channel4));
}

// Scanning an empty list asks for empty entries: every tick shows the
// warning, and the scan goes on.
TEST(Tuner, ScanningAnEmptyListWarnsAtEveryTick)
{
    Logic logic;
    logic.radio->updateSettings([&](Settings& s) { s.scanTimer = 1; });
    logic.tuner().toggleScan();
    EXPECT_TRUE(logic.display.lit(Toggle::Scan));
    EXPECT_EQ(logic.display.warnings().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return logic.display.warnings().size() >= 3; }));
    for (const auto& w : logic.display.warnings())
        EXPECT_EQ(w, "Invalid server source.");
    EXPECT_TRUE(logic.radio->tuner().scanTimer().isActive());
    logic.tuner().toggleScan();
    EXPECT_FALSE(logic.radio->tuner().scanTimer().isActive());
    EXPECT_FALSE(logic.display.lit(Toggle::Scan));
}

// A "Scan Timer" of 0 in the settings file must not make the scan spin:
// it scans as if it said one second.
TEST(Tuner, ScanTimerOfZeroDoesNotSpin)
{
    for (int seconds : {0, -5}) {
        SCOPED_TRACE(seconds);
        Logic logic;
        logic.radio->updateSettings([&](Settings& s) { s.scanTimer = seconds; });
        logic.tuner().toggleScan();
        ASSERT_TRUE(logic.radio->tuner().scanTimer().isActive());
        runFor(std::chrono::milliseconds(1500));
        // The first step at once, then one a second.
        EXPECT_LE(logic.display.warnings().size(), 3u);
        EXPECT_GE(logic.display.warnings().size(), 2u);
    }
}

// WM_PLAYINDEX -1 (posted, as the Source List window sends it) leaves a
// running scan alone; any other index stops it.
TEST(Tuner, PlayIndexMinusOneLeavesTheScanRunning)
{
    Logic logic;
    logic.radio->updateSettings([&](Settings& s) { s.scanTimer = 1; });
    logic.radio->lists().serverList = Stations;
    logic.tuner().toggleScan();
    ASSERT_EQ(logic.display.station(), "S0");

    const std::size_t before = logic.display.eventCount();
    logic.radio->tuner().postPlayIndex(-1);
    ASSERT_TRUE(
        runUntil([&] { return !logic.display.texts("station", before).empty() && logic.display.station() == "S1"; }));
    EXPECT_TRUE(logic.radio->tuner().scanTimer().isActive());
    EXPECT_TRUE(logic.display.lit(Toggle::Scan));

    logic.radio->tuner().postPlayIndex(0);
    ASSERT_TRUE(runUntil([&] { return !logic.radio->tuner().scanTimer().isActive(); }));
    EXPECT_EQ(logic.display.station(), "S0");
    EXPECT_EQ(logic.tuner().currentIndex, 0);
    EXPECT_FALSE(logic.display.lit(Toggle::Scan));
}

} // namespace
} // namespace wavelark::test
