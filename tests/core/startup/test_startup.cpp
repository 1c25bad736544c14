// Start-up and close of the logic hub, headless: the engine checks and what
// they leave behind, the station list file, what every exit writes, and the
// command-line actions. A real engine on a private PulseAudio, or one whose
// version or device start is scripted to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/version.h"
#include "playback/harness/logicharness.h"

namespace wavelark::test {
namespace {

// A real engine that reports another version, or fails to start a device
// with "can't find a free sound driver" as a machine without sound would;
// it notes which of its start-up calls were made.
class ScriptedEngine : public audio::AudioEngine {
public:
    // Defaults to EngineVersion, so only a test that overwrites it makes getVersion report a
    // mismatch.
    std::uint32_t version = wavelark::EngineVersion;
    // When set, recordInit returns false without reaching the base engine, so no recording device
    // is opened.
    bool failRecordInit = false;
    // When set, init returns false without reaching the base engine, so no output device is
    // opened.
    bool failInit = false;
    // Mutable so that the const getVersion can record itself too; the tests compare this list to
    // prove which start-up steps ran and in what order.
    mutable std::vector<std::string> calls;

    // Records the call before answering, so a start that never asks for the version shows up as an
    // empty call list.
    std::uint32_t getVersion() const override
    {
        calls.push_back("getVersion");
        return version;
    }
    // Reports ErrorDriver whenever either failure flag is set, whatever was or was not called;
    // otherwise the real engine's code is returned.
    int errorGetCode() const override
    {
        return (failRecordInit || failInit) ? audio::ErrorDriver : AudioEngine::errorGetCode();
    }
    bool recordInit(int device) override
    {
        calls.push_back("recordInit");
        return failRecordInit ? false : AudioEngine::recordInit(device);
    }
    bool init(int device, std::uint32_t frequency, std::uint32_t flags) override
    {
        calls.push_back("init");
        return failInit ? false : AudioEngine::init(device, frequency, flags);
    }
};

// Returns the entry names of one folder level, sorted so that two snapshots compare equal
// regardless of directory iteration order; comparing a snapshot from before start with one from
// after shows that no file was created or removed.
std::vector<std::string> folderContents(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Matches whole lines only: with "File Number=12" in the text, "File Number=1" is not found. The
// leading "\n" lets the first line match, and either "\n" or "\r\n" must follow, so a last line
// with no line end is never found.
bool containsLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos ||
           ("\n" + text).find("\n" + line + "\r\n") != std::string::npos;
}

class Startup : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs against a missing private
    // sound server.
    void SetUp() override { ASSERT_TRUE(pulseServer().ok()) << "no private PulseAudio"; }
};

// A wrong engine version ends start-up before anything else: a plain box,
// no device opened, no file written.
TEST_F(Startup, WrongEngineVersionStopsBeforeAnything)
{
    // Each value is run as the reported version with a fresh engine and hub, so one iteration
    // cannot leave state for the next.
    for (std::uint32_t version : {0x00010002u, 0x00020001u, 0x00020003u, 0x00030002u, 0u}) {
        SCOPED_TRACE(version);
        auto engine = std::make_unique<ScriptedEngine>();
        engine->version = version;
        // The reference is taken before ownership moves into Logic; it stays valid while logic
        // lives and lets the test read the recorded calls.
        ScriptedEngine& scripted = *engine;
        Logic logic(std::move(engine));
        // A list and "-s1" are supplied so that a start that went past the version check would
        // have a station to play; the empty station texts below show it did not.
        logic.writeList({}, {"S0=/nowhere/s0.mp3"});
        const auto before = folderContents(logic.folder());

        EXPECT_FALSE(logic.start({"-s1"}));
        EXPECT_EQ(logic.display.texts("plain"),
                  std::vector<std::string>{"Incorrect BASS.DLL|BASS version 2.2 was not loaded"});
        EXPECT_TRUE(logic.display.warnings().empty()) << logic.display.dump();
        // Only getVersion was called: the check comes before recordInit and init, so no device is
        // opened.
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"getVersion"});
        EXPECT_EQ(folderContents(logic.folder()), before);
        EXPECT_TRUE(logic.display.texts("station").empty()) << "nothing may play";
    }
}

// Device start-up runs recordInit before init: a failing recordInit stops before init is tried,
// while a failing init comes after a successful recordInit; both show the same warning.
TEST_F(Startup, DeviceFailureShowsTheEngineError)
{
    struct Case {
        const char* name;
        bool failRecordInit;
        bool failInit;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no recording device", true, false, {"getVersion", "recordInit"}},
        {"no output device", false, true, {"getVersion", "recordInit", "init"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<ScriptedEngine>();
        engine->failRecordInit = c.failRecordInit;
        engine->failInit = c.failInit;
        ScriptedEngine& scripted = *engine;
        Logic logic(std::move(engine));
        logic.writeList({}, {"S0=/nowhere/s0.mp3"});
        const auto before = folderContents(logic.folder());

        EXPECT_FALSE(logic.start());
        EXPECT_EQ(logic.display.warnings(),
                  std::vector<std::string>{"Can't initialize device: \r\ncan't find a free sound driver\r\n"
                                           "(error code: 3)"})
            << logic.display.dump();
        EXPECT_EQ(scripted.calls, c.calls);
        EXPECT_EQ(folderContents(logic.folder()), before);
        // In the output-device case recordInit went through to the real engine, so its devices are
        // released here before the next case builds a new engine.
        scripted.free();
        scripted.recordFree();
    }
}

// The real engine with no sound server to reach fails the same way.
TEST_F(Startup, NoSoundServer)
{
    // The current server address is kept, empty when unset, and put back after the block.
    const std::string server = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    // The socket path lies in a new empty folder, so nothing listens there and the real engine
    // cannot reach any sound server.
    TempDir empty;
    ::setenv("PULSE_SERVER", ("unix:" + (empty / "none").string()).c_str(), 1);
    {
        // Logic lives in an inner block so it is destroyed before the environment is restored.
        Logic logic;
        logic.writeList({}, {"S0=/nowhere/s0.mp3"});
        const auto before = folderContents(logic.folder());
        EXPECT_FALSE(logic.start());
        EXPECT_EQ(logic.display.warnings(),
                  std::vector<std::string>{"Can't initialize device: \r\ncan't find a free sound driver\r\n"
                                           "(error code: 3)"})
            << logic.display.dump();
        EXPECT_EQ(folderContents(logic.folder()), before);
    }
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

TEST_F(Startup, StartsWithTheListLoadedAndTheLabelsCleared)
{
    Logic logic;
    // "S1 = ..." keeps its spaces: the lists hold entry lines as read, not split into name and
    // path.
    logic.writeList({"F1=/nowhere/f1.mp3"}, {"S0=/nowhere/s0.mp3", "S1 = /nowhere/s1.mp3"});
    ASSERT_TRUE(logic.start());

    const auto& events = logic.display.events();
    // At least four events are needed before the first one can be read; the caption must come
    // first.
    ASSERT_GE(events.size(), 4u) << logic.display.dump();
    EXPECT_EQ(events[0].kind, "caption");
    EXPECT_EQ(events[0].text, "Wavelark v 2.01");
    // The station and title labels are set to empty text on start.
    EXPECT_TRUE(inOrder(logic.display.texts("station"), {""}));
    EXPECT_TRUE(inOrder(logic.display.titles(), {""}));
    EXPECT_TRUE(logic.display.warnings().empty()) << logic.display.dump();

    const auto& lists = logic.radio->lists();
    EXPECT_EQ(lists.fixedList, std::vector<std::string>{"F1=/nowhere/f1.mp3"});
    EXPECT_EQ(lists.serverList, (std::vector<std::string>{"S0=/nowhere/s0.mp3", "S1 = /nowhere/s1.mp3"}));
    EXPECT_EQ(lists.listFilePath, logic.file("servers.lst").string());
    EXPECT_FALSE(lists.listChanged);
    // With a list loaded, start-up sits on index 0 and channel 1 and is not in local-list mode.
    EXPECT_EQ(logic.tuner().currentIndex, 0);
    EXPECT_EQ(logic.tuner().currentChannel, 1);
    EXPECT_FALSE(logic.player().playingLocalList());
    // The private server's null sink has a monitor: at least one input.
    EXPECT_FALSE(logic.radio->inputNames().empty());
    // Loading names the list in the settings file.
    EXPECT_TRUE(containsLine(readFile(logic.paths.settingsPath), "List File=" + lists.listFilePath))
        << readFile(logic.paths.settingsPath);
}

// Where the list path setting points: absolute paths are used as they are, anything else is joined
// to the program folder, and a missing file leaves the server list empty with a warning naming the
// full path.
TEST_F(Startup, ListFileSetting)
{
    TempDir elsewhere;
    const std::string absolute = (elsewhere / "other.lst").string();
    struct Case {
        std::string name;
        std::vector<std::string> settings; // "Main Options" lines
        std::string listAt;                // where the test writes the list ("" for none)
        // Compared as given when it begins with '/', otherwise after exeFolder; the join is plain
        // string concatenation, so exeFolder is expected to end with a separator.
        std::string expectedPath;          // relative to the program folder unless absolute
        bool loads;
    };
    // A "C:\..." name does not begin with '/', so it is joined to the program folder; an empty
    // setting gives the program folder itself, which cannot be read as a list.
    const std::vector<Case> cases = {
        {"default", {}, "servers.lst", "servers.lst", true},
        {"relative", {"List File=lists/mine.lst"}, "lists/mine.lst", "lists/mine.lst", true},
        {"absolute", {"List File=" + absolute}, absolute, absolute, true},
        {"relative and missing", {"List File=gone.lst"}, "", "gone.lst", false},
        {"a drive letter is just a name here", {"List File=C:\\lists\\x.lst"}, "", "C:\\lists\\x.lst", false},
        {"empty: the program folder itself, which is no file", {"List File="}, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logic logic;
        logic.writeSettings(c.settings);
        if (!c.listAt.empty()) {
            // The same '/' rule the expected path uses decides where the test puts the list file.
            const std::filesystem::path at =
                c.listAt.front() == '/' ? std::filesystem::path(c.listAt) : logic.file(c.listAt);
            // Creates the "lists" folder for the relative case; for a bare file name the parent is
            // the program folder, which already exists.
            std::filesystem::create_directories(at.parent_path());
            writeFile(at, "[Server List]\nS0=/nowhere/s0.mp3\n");
        }
        ASSERT_TRUE(logic.start());
        const std::string expected = !c.expectedPath.empty() && c.expectedPath.front() == '/'
                                         ? c.expectedPath
                                         : logic.paths.exeFolder + c.expectedPath;
        EXPECT_EQ(logic.radio->lists().listFilePath, expected);
        if (c.loads) {
            EXPECT_EQ(logic.radio->lists().serverList, std::vector<std::string>{"S0=/nowhere/s0.mp3"});
            EXPECT_TRUE(logic.display.warnings().empty()) << logic.display.dump();
        } else {
            EXPECT_TRUE(logic.radio->lists().serverList.empty());
            // The warning quotes the full path that was tried, e.g. exeFolder + "gone.lst", inside
            // parentheses.
            EXPECT_EQ(logic.display.warnings(),
                      std::vector<std::string>{"Can't find the file with server list:\r\n(" + expected + ")"});
        }
    }
}

// Every exit writes "File Number" and "Input Device", creating the settings
// file when there is none, and leaves the rest of the file alone.
TEST_F(Startup, CloseWritesTheExitKeys)
{
    {
        SCOPED_TRACE("no settings file");
        Logic logic;
        // No list is written, so start returns true after a warning, and no settings file exists
        // until close.
        ASSERT_TRUE(logic.start()); // no list either: a warning, start-up goes on
        ASSERT_FALSE(std::filesystem::exists(logic.paths.settingsPath));
        logic.close();
        const std::string ini = readFile(logic.paths.settingsPath);
        EXPECT_TRUE(containsLine(ini, "[Main Options]")) << ini;
        // A new settings file gets the defaults: File Number 0 and Input Device -1.
        EXPECT_TRUE(containsLine(ini, "File Number=0")) << ini;
        EXPECT_TRUE(containsLine(ini, "Input Device=-1")) << ini;
    }
    {
        SCOPED_TRACE("existing settings file");
        Logic logic;
        // The file holds a comment line, an unrelated key and a second section; close must keep
        // them all and rewrite only the two exit keys.
        writeFile(logic.paths.settingsPath,
                  "; mine\n[Main Options]\nScan Timer=7\nFile Number=12\nInput Device=2\n[Other]\nx=1\n");
        logic.writeList({}, {});
        ASSERT_TRUE(logic.start());
        // Only fileNumber changes, so close writes 13 over 12 while Input Device keeps the 2 that
        // was read at start.
        logic.radio->updateSettings([&](Settings& s) { s.fileNumber = 13; });
        logic.close();
        const std::string ini = readFile(logic.paths.settingsPath);
        for (const char* line : {"; mine", "Scan Timer=7", "File Number=13", "Input Device=2", "[Other]", "x=1"})
            EXPECT_TRUE(containsLine(ini, line)) << line << " in\n" << ini;
    }
}

TEST_F(Startup, CloseSavesChangedListsAndDeletesTheBuffer)
{
    // The comment line and the spaces in "S0 = ..." are a way to see whether the file was
    // rewritten: a byte-for-byte match below means it was not.
    const std::string listText = "[Fixed List]\nF1=/nowhere/f1.mp3\n[Server List]\n; a note\nS0 = /nowhere/s0.mp3\n";
    {
        SCOPED_TRACE("unchanged lists are not written");
        Logic logic;
        writeFile(logic.file("servers.lst"), listText);
        ASSERT_TRUE(logic.start());
        // The buffer file is created after start, so its removal can only come from close.
        writeFile(logic.paths.bufferFilePath, "stale recording");
        logic.close();
        EXPECT_EQ(readFile(logic.file("servers.lst")), listText);
        EXPECT_FALSE(std::filesystem::exists(logic.paths.bufferFilePath));
    }
    {
        SCOPED_TRACE("a stored channel is saved");
        Logic logic;
        writeFile(logic.file("servers.lst"), listText);
        ASSERT_TRUE(logic.start());
        // With storing on, playing channel 3 stores the current entry (index 0, S0) onto that
        // channel and marks the lists changed, which makes close save them.
        logic.tuner().toggleStore();
        logic.tuner().playChannel(3); // currentIndex 0: S0 onto channel 3, the list padded
        ASSERT_TRUE(logic.radio->lists().listChanged);
        logic.close();
        const std::string saved = readFile(logic.file("servers.lst"));
        EXPECT_TRUE(containsLine(saved, "F1=/nowhere/f1.mp3")) << saved;
        EXPECT_TRUE(containsLine(saved, "S0 = /nowhere/s0.mp3")) << saved;
        // The padding entry is not written; the stored one is, in the fixed list.
        const auto fixedAt = saved.find("[Fixed List]");
        const auto serverAt = saved.find("[Server List]");
        ASSERT_NE(fixedAt, std::string::npos);
        ASSERT_NE(serverAt, std::string::npos);
        // The fixed section runs from its header up to the server header, or to the end of the
        // text when the server header comes first.
        const std::string fixed = saved.substr(fixedAt, serverAt > fixedAt ? serverAt - fixedAt : std::string::npos);
        EXPECT_NE(fixed.find("S0 = /nowhere/s0.mp3"), std::string::npos) << saved;
        // Two '=' in the fixed section: one for F1 and one for the stored S0; an entry written for
        // the padding would add a third.
        EXPECT_EQ(std::count(fixed.begin(), fixed.end(), '='), 2) << saved;
    }
}

// A WM_PLAYINDEX posted just before the close arrives after it: it must not
// play, nor touch the windows that are going away.
TEST_F(Startup, PlayIndexPostedBeforeCloseIsDropped)
{
    Logic logic;
    logic.writeList({}, {"S0=/nowhere/s0.mp3", "S1=/nowhere/s1.mp3"});
    ASSERT_TRUE(logic.start());
    // The play request is posted, not handled, before close, so it is still waiting in the queue
    // when the hub shuts down.
    logic.radio->tuner().postPlayIndex(1);
    logic.close();
    const std::size_t closedAt = logic.display.eventCount();
    // Runs the event loop long enough for the posted request to be delivered; no new display event
    // and an unchanged index show it was dropped.
    runFor(std::chrono::milliseconds(800));
    EXPECT_EQ(logic.display.eventCount(), closedAt) << logic.display.dump();
    EXPECT_EQ(logic.tuner().currentIndex, 0);
}

// Fixed list F1, S2, F3 and server list S0, S1, S2. "-s2" plays the second server entry, index 1.
// "-c3" wins over "-s", leaving index -1 and channel 3. "-c0" is ignored, and the first "-s" wins.
// "-c7" plays nothing and keeps index 0, channel 1. "-s9" sets index 8 past the three entries and
// warns. "-v3" plays nothing.
TEST_F(Startup, CommandLinePlaysAChannelOrAStation)
{
    struct Case {
        std::vector<std::string> args;
        std::string station; // the one station played ("" none)
        int index;           // currentIndex afterwards
        int channel;         // currentChannel afterwards
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {{"-s2"}, "S1", 1, 1, {}},
        {{"-c3", "-s2"}, "F3", -1, 3, {}},
        {{"-c0", "-s2"}, "S1", 1, 1, {}},
        {{"-s2", "-s3"}, "S1", 1, 1, {}},
        {{"-c2"}, "S2", 2, 2, {}},
        {{"-c7", "-s2"}, "", 0, 1, {}},
        {{"-s9"}, "", 8, 1, {"Invalid server source."}},
        {{"-v3"}, "", 0, 1, {}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args)
            name += a + " ";
        SCOPED_TRACE(name);
        Logic logic;
        logic.writeList({"F1=/nowhere/f1.mp3", "S2=/nowhere/s2.mp3", "F3=/nowhere/f3.mp3"},
                        {"S0=/nowhere/s0.mp3", "S1=/nowhere/s1.mp3", "S2=/nowhere/s2.mp3"});
        ASSERT_TRUE(logic.start(c.args));
        std::vector<std::string> played;
        // Cleared labels also show as empty station texts, so only non-empty ones count as
        // stations played.
        for (const auto& s : logic.display.texts("station"))
            if (!s.empty())
                played.push_back(s);
        EXPECT_EQ(played, c.station.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.station})
            << logic.display.dump();
        EXPECT_EQ(logic.tuner().currentIndex, c.index);
        EXPECT_EQ(logic.tuner().currentChannel, c.channel);
        EXPECT_EQ(logic.display.warnings(), c.warnings) << logic.display.dump();
        // Without "-t" the unattended timer is never started.
        EXPECT_FALSE(logic.radio->unattendedTimer().isActive());
    }
}

// "-t" without "-r1" starts the unattended timer, which stops at its first
// tick; "-e1" then never closes the program.
TEST_F(Startup, TimeLimitWithoutRecordingStopsAtTheFirstTick)
{
    Logic logic;
    logic.writeList({}, {"S0=/nowhere/s0.mp3"});
    // The interval is set before start so the first tick comes within about 50 ms.
    logic.radio->unattendedTimer().setInterval(50);
    ASSERT_TRUE(logic.start({"-t5", "-e1"}));
    ASSERT_TRUE(logic.radio->unattendedTimer().isActive());
    // "-t5" is 5 × 6 = 30 ticks; the parser tests show the same factor ("-t60" gives 360).
    EXPECT_EQ(logic.radio->commandLine().timeLimitTicks, 30);
    ASSERT_TRUE(runUntil([&] { return !logic.radio->unattendedTimer().isActive(); }));
    // Waits past the stop to show that "-e1" asks for no close later either, and that no tick was
    // counted.
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(logic.display.count("close"), 0u);
    EXPECT_EQ(logic.radio->commandLine().tickCount, 0);
}

// With "-r1" the time limit counts ticks and, with "-e1", asks to close.
TEST_F(Startup, TimeLimitWithRecordingClosesAfterItsTicks)
{
    Logic logic;
    logic.writeList({}, {"S0=/nowhere/s0.mp3"});
    // "-t1" is six ticks, 6 × 20 = 120 ms at this interval.
    logic.radio->unattendedTimer().setInterval(20);
    ASSERT_TRUE(logic.start({"-t1", "-r1", "-e1"}));
    ASSERT_TRUE(runUntil([&] { return logic.display.count("close") > 0; }));
    // Recording is switched off by the time the close is asked for.
    EXPECT_FALSE(logic.radio->commandLine().recordSwitch);
    ASSERT_TRUE(runUntil([&] { return !logic.radio->unattendedTimer().isActive(); }));
    // The timer stops after the close request, and exactly one close was asked for.
    EXPECT_EQ(logic.display.count("close"), 1u);
}

} // namespace
} // namespace wavelark::test
