// A real desktop for the window tests: an X server (Xvfb) of a chosen size,
// a window manager (openbox or fluxbox) or none, a notification area
// (trayer), and the real program started on it with a program folder and a
// sound server of its own. What the tests see and do goes through the X
// tools a desktop offers (xwininfo, xprop, xdotool, wmctrl): the pointer
// they move is the real pointer.
//
// One Desktop serves every test of a suite; each test starts its own
// Program. All of it is stopped by PID when destroyed.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

class PulseServer;

using WindowId = unsigned long;

// xdotool's numbers for the mouse buttons.
enum MouseButton { LeftButton = 1, MiddleButton = 2, RightButton = 3 };

class Desktop {
public:
    struct Options {
        // The window manager to run ("openbox", "fluxbox"), empty for none.
        std::string windowManager = "openbox";
        QSize screen{1280, 800};
        // Where the screenshots go, to be looked at by hand (not kept).
        std::string name = "desktop";
    };

    explicit Desktop(const Options& options);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Empty when everything started; otherwise what is missing or failed.
    const std::string& problem() const { return m_problem; }
    bool hasWindowManager() const { return !m_options.windowManager.empty(); }
    QSize screenSize() const { return m_options.screen; }
    const std::string& name() const { return m_options.name; }
    // DISPLAY for the tools and the program.
    const std::map<std::string, std::string>& environment() const { return m_env; }
    const TempDir& dir() const { return m_dir; }
    PulseServer& sound() { return *m_pulse; }

    // The viewable top-level windows whose title matches `titleRegex`
    // (an extended regular expression), in no particular order.
    std::vector<WindowId> windows(const std::string& titleRegex) const;
    // The one viewable window titled exactly `title`, once there is one.
    std::optional<WindowId> waitForWindow(const std::string& title,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Position and size on the screen.
    std::optional<QRect> geometry(WindowId window) const;
    bool viewable(WindowId window) const;
    // xprop's line for the property, or empty when the window has none.
    std::string property(WindowId window, const std::string& name) const;
    std::string rootProperty(const std::string& name) const;
    // The window with the keyboard focus: _NET_ACTIVE_WINDOW under a
    // window manager, the X input focus without one.
    std::optional<WindowId> activeWindow() const;
    // True when `upper` is stacked above `lower`.
    bool stackedAbove(WindowId upper, WindowId lower) const;
    // The area free of panels, as the window manager announces it (the whole
    // screen without one).
    QRect workArea() const;

    void pointerTo(QPoint at) const;
    void press(MouseButton button) const;
    void release(MouseButton button) const;
    // `count` clicks at `at`, 80 ms apart (two make a double click).
    void click(QPoint at, MouseButton button = LeftButton, int count = 1) const;
    // Keys as xdotool names them ("Escape", "ctrl+o"), to the focused window.
    void key(const std::string& keys) const;
    // Gives `window` the keyboard focus.
    void focus(WindowId window) const;

    // The whole screen, also written to `<build>/<name>-<label>.png`.
    QImage screenshot(const std::string& label) const;
    // The program's open popup menu (its tallest viewable window that
    // bypasses the window manager), if there is one.
    std::optional<QRect> popupMenu() const;
    // Where the notification-area icon sits (its bright green), if docked.
    std::optional<QPoint> trayIcon() const;

    int run(const std::vector<std::string>& argv, std::string* out = nullptr) const;

private:
    Options m_options;
    std::string m_problem;
    TempDir m_dir;
    std::map<std::string, std::string> m_env;
    std::unique_ptr<PulseServer> m_pulse;
    ChildProcess m_xvfb;
    ChildProcess m_windowManager;
    ChildProcess m_trayer;
};

// The real program on a Desktop, with its own program folder holding
// `ini` as Wavelark.ini. Stopped with SIGTERM (closing the way the close
// button does) when destroyed.
class Program {
public:
    Program(Desktop& desktop, const std::string& ini, const std::map<std::string, std::string>& env = {});
    ~Program();

    // The main window once it is viewable, or nothing (the log tells why).
    std::optional<WindowId> mainWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string log() const;
    // SIGTERM and the exit code.
    int stop();
    // The exit code once the program has ended by itself, -1 if not in time.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::filesystem::path& home() const { return m_home; }

private:
    Desktop& m_desktop;
    TempDir m_dir;
    std::filesystem::path m_home;
    ChildProcess m_process;
};

// Holds when `predicate` stays true for the whole of `period`, checked every
// 20 ms: for what must not happen after an action (a window that must not
// move), which no event announces.
template <typename Predicate>
bool holdsFor(Predicate predicate, std::chrono::milliseconds period)
{
    return !waitUntil([&] { return !predicate(); }, period);
}

// The kinds of desktop the window tests run on, as the parameter of their
// test suites ("openbox", "fluxbox", "bare" in the test names).
struct DesktopKind {
    // The window manager, empty for none.
    const char* windowManager;
    const char* name;
};
inline constexpr DesktopKind UnderOpenbox{"openbox", "openbox"};
inline constexpr DesktopKind UnderFluxbox{"fluxbox", "fluxbox"};
inline constexpr DesktopKind WithoutWindowManager{"", "bare"};
inline std::string desktopKindName(const ::testing::TestParamInfo<DesktopKind>& info)
{
    return info.param.name;
}
inline void PrintTo(const DesktopKind& kind, std::ostream* out)
{
    *out << kind.name;
}

// One desktop of each kind for the tests of a suite, started by the first
// test that needs it.
class DesktopSuite : public ::testing::TestWithParam<DesktopKind> {
protected:
    static void TearDownTestSuite() { desktops().clear(); }

    void SetUp() override
    {
        if (!std::filesystem::exists(std::filesystem::path(WAVELARK_BINARY_DIR) / "src" / "wavelark"))
            GTEST_SKIP() << "build the wavelark target first";
        auto& slot = desktops()[GetParam().name];
        if (!slot)
            slot = std::make_unique<Desktop>(Desktop::Options{GetParam().windowManager, {1280, 800}, GetParam().name});
        if (slot->problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << slot->problem();
        ASSERT_EQ(slot->problem(), "");
    }

    Desktop& desktop() { return *desktops()[GetParam().name]; }

private:
    static std::map<std::string, std::unique_ptr<Desktop>>& desktops()
    {
        static std::map<std::string, std::unique_ptr<Desktop>> started;
        return started;
    }
};

} // namespace wavelark::test
