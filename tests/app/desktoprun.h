// The real program on an X server of the test's own, with a sound server of
// the test's own: bare or under the openbox window manager, and with a
// notification area (trayer) where its popup menu lives. Keys and clicks go
// through xdotool, as a user's would; every process is stopped by its PID.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/appfixture.h"
#include "support/pulseserver.h"

namespace wavelark::test {

// What runs on the X server besides the program.
struct RunDesktop {
    const char* name;
    bool windowManager = false; // openbox
    bool tray = false;          // trayer, so the program docks its icon
};

class DesktopRun {
public:
    // Plays the first station of `home`.
    explicit DesktopRun(const AppHome& home, const std::map<std::string, std::string>& extraEnv = {},
                        const RunDesktop& kind = {"bare"});
    ~DesktopRun();
    DesktopRun(const DesktopRun&) = delete;
    DesktopRun& operator=(const DesktopRun&) = delete;

    // Empty when the program's window is up (and its icon docked, with a
    // tray); otherwise what is missing ("... is not installed") or failed.
    std::string problem() const;
    std::map<std::string, std::string> x() const { return {{"DISPLAY", m_display.value_or("")}}; }
    const std::string& window() const { return m_window; }
    bool running() { return m_app.running(); }

    // `keys` (xdotool's names) to the main window, once it holds the focus.
    bool press(const std::string& keys);
    // Opens the icon's popup menu with a right click and chooses with the
    // keyboard: `downs` presses of Down from the top; with `submenuDowns`,
    // that entry's submenu is opened with Right and `submenuDowns` more
    // Downs go from its first entry; then Return. True once the menu has
    // closed again.
    bool chooseFromMenu(int downs, std::optional<int> submenuDowns = std::nullopt);

    // Closes the program the normal way; its exit code.
    int close();

private:
    // The popup menus open now (viewable windows that bypass the window
    // manager and are taller than a hint).
    int popups() const;
    // The middle of the program's icon in the notification area.
    std::optional<std::pair<int, int>> trayIcon() const;

    const AppHome& m_home;
    RunDesktop m_kind;
    TempDir m_dir;
    PulseServer m_pulse;
    std::string m_missing;
    std::string m_failed;
    ChildProcess m_xvfb;
    ChildProcess m_windowManager;
    ChildProcess m_trayer;
    std::optional<std::string> m_display;
    ChildProcess m_app;
    std::string m_window;
};

// The titles history.txt has heard, in order.
std::vector<std::string> heard(const AppHome& home);

// The songs saved in `home`'s music folder once the first is there (empty
// when none came within `within`).
std::map<std::string, std::string> firstSaved(const AppHome& home, std::chrono::seconds within);

} // namespace wavelark::test
