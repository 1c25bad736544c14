// The program on a desktop of the test's own: Xvfb, openbox, trayer.
#include "app/desktoprun.h"

#include <csignal>
#include <regex>
#include <sstream>
#include <vector>

namespace wavelark::test {

namespace {

using namespace std::chrono_literals;

constexpr const char* MainWindowTitle = "Wavelark v 2.01";
// A popup menu is taller than any hint or tooltip the program shows.
constexpr int MinMenuHeightPx = 100;
// trayer's strip at the screen's bottom right, as desktops have one.
const std::vector<std::string> TrayerCommand{
    "trayer", "--edge",   "bottom", "--align",       "right", "--widthtype",       "pixel", "--width",
    "120",    "--height", "24",     "--SetDockType", "true",  "--SetPartialStrut", "true"};

bool onPath(const std::string& tool)
{
    return runCommand({"sh", "-c", "command -v " + tool}) == 0;
}

std::vector<std::string> hexIds(const std::string& text)
{
    std::vector<std::string> ids;
    const std::regex id(R"((^|\s)(0x[0-9a-f]+) )");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
        ids.push_back((*it)[2].str());
    return ids;
}

} // namespace

DesktopRun::DesktopRun(const AppHome& home, const std::map<std::string, std::string>& extraEnv, const RunDesktop& kind)
    : m_home(home), m_kind(kind)
{
    std::vector<std::string> tools{"Xvfb", "xwininfo", "xprop", "xdotool"};
    if (kind.windowManager)
        tools.push_back("openbox");
    if (kind.tray)
        tools.push_back("trayer");
    for (const std::string& tool : tools) {
        if (!onPath(tool)) {
            m_missing = tool;
            return;
        }
    }
    if (!m_pulse.ok())
        return;
    m_display = startXvfb(m_xvfb, m_dir / "xvfb.log");
    if (!m_display)
        return;
    if (kind.windowManager) {
        m_windowManager = ChildProcess({"openbox", "--sm-disable"}, x(), m_dir / "openbox.log");
        std::string out;
        if (!waitUntil(
                [&] {
                    return runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out, x()) == 0 &&
                           out.find("window id") != std::string::npos;
                },
                10s)) {
            m_failed = "openbox did not start: " + readFile(m_dir / "openbox.log");
            return;
        }
    }
    if (kind.tray) {
        m_trayer = ChildProcess(TrayerCommand, x(), m_dir / "trayer.log");
        if (!waitUntil([&] { return runCommand({"xwininfo", "-name", "panel"}, nullptr, x()) == 0; }, 10s)) {
            m_failed = "trayer did not start: " + readFile(m_dir / "trayer.log");
            return;
        }
    }
    auto env = m_pulse.environment();
    for (const auto& [k, v] : extraEnv)
        env[k] = v;
    env["DISPLAY"] = *m_display;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["WAVELARK_HOME"] = home.path().string() + "/";
    m_app = ChildProcess({std::string(WAVELARK_BINARY_DIR) + "/src/wavelark", "-s1"}, env, home.path() / "app.log");
    std::string info;
    std::smatch id;
    waitUntil(
        [&] {
            return runCommand({"xwininfo", "-name", MainWindowTitle}, &info, x()) == 0 &&
                   std::regex_search(info, id, std::regex(R"(Window id: (0x[0-9a-f]+))")) &&
                   info.find("IsViewable") != std::string::npos;
        },
        20s);
    if (!id.empty())
        m_window = std::to_string(std::stoul(id[1].str(), nullptr, 16));
    if (kind.tray && !m_window.empty() && !waitUntil([&] { return trayIcon().has_value(); }, 10s))
        m_failed = "the icon was not docked";
}

DesktopRun::~DesktopRun()
{
    if (m_app.running()) {
        m_app.signal(SIGTERM);
        m_app.wait(30s);
    }
    m_trayer.stop();
    m_windowManager.stop();
    m_xvfb.stop();
}

std::string DesktopRun::problem() const
{
    if (!m_missing.empty())
        return m_missing + " is not installed";
    if (!m_pulse.ok())
        return "no sound server";
    if (!m_display)
        return "Xvfb did not start";
    if (!m_failed.empty())
        return m_failed;
    return m_window.empty() ? "no main window:\n" + m_home.log() : std::string();
}

bool DesktopRun::press(const std::string& keys)
{
    const bool focused = waitUntil(
        [&] {
            runCommand({"xdotool", "windowfocus", "--sync", m_window}, nullptr, x());
            std::string out;
            runCommand({"xdotool", "getwindowfocus"}, &out, x());
            return out.find(m_window) != std::string::npos;
        },
        10s);
    return focused && runCommand({"xdotool", "key", "--clearmodifiers", keys}, nullptr, x()) == 0;
}

int DesktopRun::popups() const
{
    std::string out;
    runCommand({"xwininfo", "-root", "-children"}, &out, x());
    const auto list = out.find("children");
    int count = 0;
    for (const std::string& id : hexIds(list == std::string::npos ? std::string() : out.substr(list))) {
        std::string info;
        runCommand({"xwininfo", "-id", id}, &info, x());
        std::smatch height;
        if (info.find("IsViewable") != std::string::npos &&
            info.find("Override Redirect State: yes") != std::string::npos &&
            std::regex_search(info, height, std::regex(R"(Height: (\d+))")) && std::stoi(height[1]) > MinMenuHeightPx)
            ++count;
    }
    return count;
}

std::optional<std::pair<int, int>> DesktopRun::trayIcon() const
{
    std::string tree;
    runCommand({"xwininfo", "-root", "-tree"}, &tree, x());
    // The icon's window is embedded in the panel: a line indented deeper
    // than the panel's, before the next window of the panel's own level.
    std::istringstream in(tree);
    std::size_t panelIndent = std::string::npos;
    const std::regex icon(R"re("Wavelark": \("wavelark" "Wavelark"\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+))re");
    for (std::string line; std::getline(in, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (panelIndent == std::string::npos) {
            if (line.find("\"panel\":") != std::string::npos)
                panelIndent = indent;
            continue;
        }
        if (indent <= panelIndent)
            break;
        std::smatch m;
        if (std::regex_search(line, m, icon))
            return std::make_pair(std::stoi(m[3]) + std::stoi(m[1]) / 2, std::stoi(m[4]) + std::stoi(m[2]) / 2);
    }
    return std::nullopt;
}

bool DesktopRun::chooseFromMenu(int downs, std::optional<int> submenuDowns)
{
    const auto icon = trayIcon();
    if (!icon)
        return false;
    runCommand({"xdotool", "mousemove", std::to_string(icon->first), std::to_string(icon->second), "click", "3"},
               nullptr, x());
    if (!waitUntil([&] { return popups() == 1; }, 10s))
        return false;
    const auto keys = [&](const std::string& key, int times) {
        std::vector<std::string> argv{"xdotool", "key"};
        for (int i = 0; i < times; ++i)
            argv.push_back(key);
        return times == 0 || runCommand(argv, nullptr, x()) == 0;
    };
    if (!keys("Down", downs))
        return false;
    if (submenuDowns) {
        if (!keys("Right", 1) || !waitUntil([&] { return popups() == 2; }, 10s) || !keys("Down", *submenuDowns))
            return false;
    }
    return keys("Return", 1) && waitUntil([&] { return popups() == 0; }, 10s);
}

int DesktopRun::close()
{
    m_app.signal(SIGTERM);
    return m_app.wait(30s);
}

std::vector<std::string> heard(const AppHome& home)
{
    std::vector<std::string> titles;
    std::istringstream in(readFile(home.path() / "history.txt"));
    for (std::string line; std::getline(in, line);)
        titles.push_back(line.substr(line.rfind('\t') + 1));
    return titles;
}

std::map<std::string, std::string> firstSaved(const AppHome& home, std::chrono::seconds within)
{
    std::map<std::string, std::string> saved;
    waitUntil(
        [&] {
            saved = home.saved();
            return !saved.empty();
        },
        within);
    return saved;
}

} // namespace wavelark::test
