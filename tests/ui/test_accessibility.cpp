// The windows as a screen reader meets them: the real program on an X server
// with Qt's accessibility on, a private session bus with an accessibility
// bus of its own (at-spi-bus-launcher), read through AT-SPI by atspitree.py.
// Every button, strip and edit box has a name, the hint it shows as its
// description, the toggles say whether they are lit, the title and station
// lines read as what they show, and the station search's columns are named.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "support/sessionbus.h"
#include "support/tonestation.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const AtSpiLauncher = "/usr/libexec/at-spi-bus-launcher";

// An accessibility bus for the programs on `bus`: the launcher owns
// org.a11y.Bus there and starts the bus and its registry. Stopped by PID.
class AccessibilityBus {
public:
    AccessibilityBus(const SessionBus& bus, const std::map<std::string, std::string>& display)
    {
        if (!fs::exists(AtSpiLauncher))
            return;
        fs::create_directories(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all);
        m_env = bus.environment();
        for (const auto& [k, v] : display)
            m_env[k] = v;
        m_env["XDG_RUNTIME_DIR"] = (m_dir / "runtime").string();
        m_launcher = ChildProcess({AtSpiLauncher, "--launch-immediately"}, m_env, m_dir / "launcher.log");
        m_ok = waitUntil([&] { return bus.hasOwner("org.a11y.Bus"); }, 15s);
    }
    ~AccessibilityBus() { m_launcher.stop(); }

    bool installed() const { return fs::exists(AtSpiLauncher); }
    bool ok() const { return m_ok; }
    // For the program and the reader.
    const std::map<std::string, std::string>& environment() const { return m_env; }

private:
    TempDir m_dir;
    std::map<std::string, std::string> m_env;
    ChildProcess m_launcher;
    bool m_ok = false;
};

// One object as AT-SPI lists it.
struct Accessible {
    std::string window;
    std::string role;
    std::string name;
    std::string description;
    std::string states;
    bool has(const std::string& state) const
    {
        return ("," + states + ",").find("," + state + ",") != std::string::npos;
    }
};

// The program's accessible objects, or nothing while it is not on the bus.
std::optional<std::vector<Accessible>> readTree(const std::map<std::string, std::string>& env, std::string* out)
{
    if (runCommand({"/usr/bin/python3", std::string(WAVELARK_TEST_TOOLS) + "/atspitree.py", "Wavelark"}, out, env) != 0)
        return std::nullopt;
    std::vector<Accessible> tree;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        fields.resize(5);
        tree.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return tree;
}

const Accessible* find(const std::vector<Accessible>& tree, const std::string& window, const std::string& name)
{
    for (const auto& a : tree)
        if (a.window == window && a.name == name)
            return &a;
    return nullptr;
}

class Accessibility : public DesktopSuite {};
INSTANTIATE_TEST_SUITE_P(Desktops, Accessibility, ::testing::Values(UnderOpenbox, UnderFluxbox, WithoutWindowManager),
                         desktopKindName);

TEST_P(Accessibility, ScreenReaderReadsEveryControl)
{
    Desktop& desktop = this->desktop();
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    AccessibilityBus a11y(bus, desktop.environment());
    if (!a11y.installed())
        GTEST_SKIP() << "at-spi2-core is not installed";
    ASSERT_TRUE(a11y.ok());
    ToneStation station;
    ASSERT_TRUE(station.ok());

    const fs::path list = desktop.dir().path() / "a11y-stations.lst";
    writeFile(list, "[Fixed List]\r\nTokyo Tone=" + station.url() + "\r\n");
    auto env = a11y.environment();
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    Program app(desktop, "[Main Options]\nInput Device=0\nMeta=1\nList File=" + list.string() + "\n", env);
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();

    // Channel 1 plays, with its title; Mute is lit; the side windows open.
    desktop.focus(*main);
    desktop.key("ctrl+1");
    std::string out;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto tree = readTree(a11y.environment(), &out);
            return tree && find(*tree, "Wavelark v 2.01", "Tone Artist - Tone Song");
        },
        30s))
        << out << app.log();
    desktop.key("ctrl+m");
    for (const auto& [keys, title] :
         {std::pair{"ctrl+l", "Source List"}, std::pair{"ctrl+f", "Find Stations"}, std::pair{"ctrl+o", "Options"}}) {
        desktop.focus(*main);
        desktop.key(keys);
        ASSERT_TRUE(desktop.waitForWindow(title)) << title;
    }

    std::optional<std::vector<Accessible>> tree;
    ASSERT_TRUE(waitUntil(
        [&] {
            tree = readTree(a11y.environment(), &out);
            const Accessible* mute = tree ? find(*tree, "Wavelark v 2.01", "Mute") : nullptr;
            return mute && mute->has("checked") && find(*tree, "Options", "OK") &&
                   find(*tree, "Source List", "Delete") && find(*tree, "Find Stations", "Find");
        },
        20s))
        << out;

    const std::string Main = "Wavelark v 2.01";
    // Qt reads a checkable button as a check box: checked while lit.
    const char* const Toggle = "check box";
    const char* const Push = "push button";
    const char* const Edit = "text";
    struct Case {
        std::string window;
        const char* name;
        const char* role;
        const char* description;
        bool lit;
    };
    const Case cases[] = {
        {Main, "Volume Up", Push, "Volume up", false},
        {Main, "Volume Down", Push, "Volume down", false},
        {Main, "Seek Up", Push, "Play next station", false},
        {Main, "Seek Down", Push, "Play previous station", false},
        {Main, "Mute", Toggle, "Volume On", true},
        {Main, "Scan", Toggle, "Scan all stations", false},
        {Main, "Set", Toggle, "Set fixed channel", false},
        {Main, "Channel 1", Toggle, "Play fixed channel #1", true},
        {Main, "Channel 2", Toggle, "Play fixed channel #2", false},
        {Main, "Channel 5", Toggle, "Play fixed channel #5", false},
        {Main, "Record", Toggle, "Start recording", false},
        {Main, "Source List", Push, "Stations Dialog", false},
        {Main, "More Playlists", Push, "Get more plyalists", false},
        {Main, "Options", Push, "Options Dialog", false},
        {Main, "About", Push, "About..", false},
        {Main, "Minimize", Push, "Minimize application", false},
        {Main, "Close", Push, "Close application", false},
        {Main, "Tone Artist - Tone Song", "label", "", false},
        {Main, "Tokyo Tone", "label", "", false},
        {"Options", "Close", Push, "Close window", false},
        {"Options", "OK", Push, "", false},
        {"Options", "Cancel", Push, "", false},
        {"Options", "Choose List File", Push, "", false},
        {"Options", "Choose Folder", Push, "", false},
        {"Options", "Wizard", Push, "", false},
        {"Options", "List File", Edit, "", false},
        {"Options", "ConnectionTime Out, sec", Edit, "", false},
        {"Options", "Play Buffer, sec", Edit, "", false},
        {"Options", "Scan Interval, sec", Edit, "", false},
        {"Options", "Folder", Edit, "", false},
        {"Options", "File Name", Edit, "", false},
        {"Options", "File Num", Edit, "", false},
        {"Options", "Record Quality, kbps", Edit, "", false},
        {"Options", "Record Level", Edit, "", false},
        {"Options", "ConnectionTime Out, sec Arrows", "filler", "Steps the value up or down", false},
        {"Options", "Play Buffer, sec Arrows", "filler", "Steps the value up or down", false},
        {"Options", "Scan Interval, sec Arrows", "filler", "Steps the value up or down", false},
        {"Options", "Record Level Arrows", "filler", "Steps the value up or down", false},
        {"Source List", "Close", Push, "Close window", false},
        {"Source List", "Scroll Up", Push, "Scroll the list up", false},
        {"Source List", "Scroll Down", Push, "Scroll the list down", false},
        {"Source List", "Play", Push, "", false},
        {"Source List", "Add", Push, "", false},
        {"Source List", "Delete", Push, "", false},
        {"Source List", "Edit", Push, "", false},
        {"Find Stations", "Close", Push, "Close window", false},
        {"Find Stations", "Search", Edit, "station name", false},
        {"Find Stations", "Find", Push, "Search the station directory", false},
        {"Find Stations", "Play", Push, "Play the selected station", false},
        {"Find Stations", "Add", Push, "Add the selected station to the Server List", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window + ": " + c.name);
        const Accessible* a = find(*tree, c.window, c.name);
        ASSERT_NE(a, nullptr) << out;
        EXPECT_EQ(a->role, c.role);
        EXPECT_EQ(a->description, c.description);
        EXPECT_EQ(a->has("checked"), c.lit) << a->states;
    }
    // The result list names its columns as a reader reads a result's cells,
    // though their header is not drawn.
    std::vector<std::string> headers;
    for (const auto& a : *tree)
        if (a.window == "Find Stations" && a.role == "column header")
            headers.push_back(a.name);
    EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Format", "Country", "Tags"})) << out;
    // Nothing a reader can press or type into goes unnamed.
    for (const auto& a : *tree) {
        if (a.role == Push || a.role == Toggle || a.role == Edit) {
            SCOPED_TRACE(a.window + ": " + a.role);
            EXPECT_NE(a.name, "");
        }
    }
    EXPECT_EQ(app.stop(), 0) << app.log();
}

} // namespace
} // namespace wavelark::test
