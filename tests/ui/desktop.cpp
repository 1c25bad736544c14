#include "desktop.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "support/pulseserver.h"

namespace wavelark::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool onPath(const std::string& tool)
{
    return runCommand({"sh", "-c", "command -v " + tool}) == 0;
}

// The display number an X server started with "-displayfd 1" wrote on a
// line of its own into its log.
std::optional<int> announcedDisplay(const fs::path& log)
{
    std::istringstream in(readFile(log));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return std::stoi(line);
    }
    return std::nullopt;
}

std::vector<WindowId> parseIds(const std::string& text)
{
    std::vector<WindowId> ids;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
            ids.push_back(std::stoul(word));
    }
    return ids;
}

// Every "0x..." number in `text`, in order.
std::vector<WindowId> hexIds(const std::string& text)
{
    std::vector<WindowId> ids;
    for (auto at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        ids.push_back(std::stoul(text.substr(at), nullptr, 16));
    return ids;
}

// `text` matched literally by xdotool's extended regular expressions.
std::string literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

Desktop::Desktop(const Options& options) : m_options(options)
{
    std::vector<std::string> tools{"Xvfb", "trayer", "xwininfo", "xprop", "xdotool", "wmctrl", "xwd", "convert"};
    if (!options.windowManager.empty())
        tools.push_back(options.windowManager);
    for (const auto& tool : tools) {
        if (!onPath(tool)) {
            m_problem = tool + " is not installed";
            return;
        }
    }
    m_pulse = std::make_unique<PulseServer>();
    if (!m_pulse->ok()) {
        m_problem = "no sound server";
        return;
    }

    // The server picks a free display number itself and tells it: one
    // chosen here could be taken by another program at the same moment.
    // Without -noreset the server resets each time its last client leaves
    // (the probe below, with no window manager), and a client that connects
    // during the reset is turned away.
    const std::string size = std::to_string(options.screen.width()) + "x" + std::to_string(options.screen.height());
    m_xvfb = ChildProcess({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", size + "x24", "-nolisten", "tcp"}, {},
                          m_dir / "xvfb.log");
    std::optional<int> number;
    if (!waitUntil([&] { return (number = announcedDisplay(m_dir / "xvfb.log")).has_value() || !m_xvfb.running(); },
                   10s) ||
        !number) {
        m_problem = "Xvfb did not start: " + readFile(m_dir / "xvfb.log");
        return;
    }
    m_env = {{"DISPLAY", ":" + std::to_string(*number)}};
    if (!waitUntil([&] { return run({"xwininfo", "-root"}) == 0; }, 10s)) {
        m_problem = "Xvfb does not answer: " + readFile(m_dir / "xvfb.log");
        return;
    }
    if (!options.windowManager.empty()) {
        fs::create_directories(m_dir / "home");
        auto env = m_env;
        env["HOME"] = (m_dir / "home").string();
        std::vector<std::string> argv{options.windowManager};
        if (options.windowManager == "openbox") {
            argv.push_back("--sm-disable");
        } else if (options.windowManager == "fluxbox") {
            // Its toolbar as a panel along the top, without the tray of its
            // own: the notification area is trayer's, where the tests look
            // for the icon on every desktop. No wallpaper: setting one
            // fails here and says so in a window of its own.
            const fs::path config = m_dir / "home" / ".fluxbox";
            const fs::path rc = config / "init";
            fs::create_directories(config);
            writeFile(config / "overlay", "background: none\n");
            writeFile(rc, "session.screen0.toolbar.visible: true\n"
                          "session.screen0.toolbar.placement: TopCenter\n"
                          "session.screen0.toolbar.tools: workspacename, iconbar, clock\n"
                          "session.screen0.workspaces: 1\n"
                          "session.styleOverlay: " +
                              (config / "overlay").string() + "\n");
            argv.insert(argv.end(), {"-rc", rc.string()});
        }
        const fs::path log = m_dir / (options.windowManager + ".log");
        m_windowManager = ChildProcess(argv, env, log);
        if (!waitUntil([&] { return !rootProperty("_NET_SUPPORTING_WM_CHECK").empty(); }, 10s)) {
            m_problem = options.windowManager + " did not start: " + readFile(log);
            return;
        }
    }
    // A panel as desktops have one: it keeps its strip of the screen free
    // of windows (where a window manager honours that).
    // A panel that quits at once (a display it could not open on a loaded
    // machine) or shows no window in time is started again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_trayer = ChildProcess({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                                 "120", "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "true"},
                                m_env, m_dir / "trayer.log");
        if (waitUntil([&] { return !windows("^panel$").empty() || !m_trayer.running(); }, 10s) &&
            !windows("^panel$").empty()) {
            m_problem.clear();
            return;
        }
        m_trayer.stop();
        m_problem = "trayer did not start: " + readFile(m_dir / "trayer.log");
    }
}

Desktop::~Desktop()
{
    m_trayer.stop();
    m_windowManager.stop();
    m_xvfb.stop();
}

int Desktop::run(const std::vector<std::string>& argv, std::string* out) const
{
    return runCommand(argv, out, m_env);
}

std::vector<WindowId> Desktop::windows(const std::string& titleRegex) const
{
    std::string out;
    run({"xdotool", "search", "--onlyvisible", "--name", titleRegex}, &out);
    return parseIds(out);
}

std::optional<WindowId> Desktop::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const
{
    const std::string regex = "^" + literal(title) + "$";
    std::vector<WindowId> found;
    if (!waitUntil([&] { return (found = windows(regex)).size() == 1; }, timeout))
        return std::nullopt;
    return found.front();
}

std::optional<QRect> Desktop::geometry(WindowId window) const
{
    std::string out;
    if (run({"xwininfo", "-id", std::to_string(window)}, &out) != 0)
        return std::nullopt;
    auto field = [&](const std::string& name) -> std::optional<int> {
        const auto at = out.find(name + ":");
        if (at == std::string::npos)
            return std::nullopt;
        return std::stoi(out.substr(at + name.size() + 1));
    };
    const auto x = field("Absolute upper-left X");
    const auto y = field("Absolute upper-left Y");
    const auto w = field("Width");
    const auto h = field("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

bool Desktop::viewable(WindowId window) const
{
    std::string out;
    run({"xwininfo", "-id", std::to_string(window)}, &out);
    return out.find("IsViewable") != std::string::npos;
}

std::string Desktop::property(WindowId window, const std::string& name) const
{
    std::string out;
    if (run({"xprop", "-id", std::to_string(window), name}, &out) != 0)
        return {};
    return out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos ? std::string()
                                                                                                       : out;
}

std::string Desktop::rootProperty(const std::string& name) const
{
    std::string out;
    if (run({"xprop", "-root", name}, &out) != 0)
        return {};
    return out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos ? std::string()
                                                                                                       : out;
}

std::optional<WindowId> Desktop::activeWindow() const
{
    if (hasWindowManager()) {
        const auto ids = hexIds(rootProperty("_NET_ACTIVE_WINDOW"));
        if (ids.empty())
            return std::nullopt;
        return ids.front();
    }
    std::string out;
    if (run({"xdotool", "getwindowfocus"}, &out) != 0)
        return std::nullopt;
    const auto ids = parseIds(out);
    if (ids.empty())
        return std::nullopt;
    return ids.front();
}

bool Desktop::stackedAbove(WindowId upper, WindowId lower) const
{
    // The window manager keeps the stacking order of its windows; without
    // one, they are children of the root, which xwininfo lists from the top.
    std::vector<WindowId> bottomToTop;
    if (hasWindowManager()) {
        bottomToTop = hexIds(rootProperty("_NET_CLIENT_LIST_STACKING"));
    } else {
        std::string out;
        run({"xwininfo", "-root", "-children"}, &out);
        const auto list = out.find("children");
        const std::vector<WindowId> topToBottom = hexIds(list == std::string::npos ? std::string() : out.substr(list));
        bottomToTop.assign(topToBottom.rbegin(), topToBottom.rend());
    }
    const auto u = std::find(bottomToTop.begin(), bottomToTop.end(), upper);
    const auto l = std::find(bottomToTop.begin(), bottomToTop.end(), lower);
    return u != bottomToTop.end() && l != bottomToTop.end() && u > l;
}

QRect Desktop::workArea() const
{
    const QRect screen(QPoint(0, 0), m_options.screen);
    const std::string line = rootProperty("_NET_WORKAREA");
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return screen;
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(line.c_str() + eq + 1, " %d, %d, %d, %d", &x, &y, &w, &h) != 4)
        return screen;
    return QRect(x, y, w, h);
}

void Desktop::pointerTo(QPoint at) const
{
    run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())});
}

void Desktop::press(MouseButton button) const
{
    run({"xdotool", "mousedown", std::to_string(button)});
}

void Desktop::release(MouseButton button) const
{
    run({"xdotool", "mouseup", std::to_string(button)});
}

void Desktop::click(QPoint at, MouseButton button, int count) const
{
    pointerTo(at);
    run({"xdotool", "click", "--repeat", std::to_string(count), "--delay", "80", std::to_string(button)});
}

void Desktop::key(const std::string& keys) const
{
    run({"xdotool", "key", "--clearmodifiers", keys});
}

void Desktop::focus(WindowId window) const
{
    if (hasWindowManager())
        run({"xdotool", "windowactivate", "--sync", std::to_string(window)});
    else
        run({"xdotool", "windowfocus", "--sync", std::to_string(window)});
}

QImage Desktop::screenshot(const std::string& label) const
{
    const fs::path raw = m_dir / "screen.xwd";
    const fs::path png = fs::path(WAVELARK_BINARY_DIR) / (m_options.name + "-" + label + ".png");
    if (run({"xwd", "-root", "-silent", "-out", raw.string()}) != 0)
        return {};
    if (runCommand({"convert", "xwd:" + raw.string(), png.string()}) != 0)
        return {};
    return QImage(QString::fromStdString(png.string()));
}

std::optional<QRect> Desktop::popupMenu() const
{
    std::string out;
    run({"xwininfo", "-root", "-children"}, &out);
    const auto list = out.find("children");
    std::optional<QRect> tallest;
    for (const WindowId id : hexIds(list == std::string::npos ? std::string() : out.substr(list))) {
        std::string info;
        run({"xwininfo", "-id", std::to_string(id)}, &info);
        // The program's own: fluxbox's frames bypass it as well.
        if (info.find("IsViewable") == std::string::npos ||
            info.find("Override Redirect State: yes") == std::string::npos ||
            property(id, "WM_CLASS").find("\"wavelark\"") == std::string::npos)
            continue;
        const auto g = geometry(id);
        if (g && (!tallest || g->height() > tallest->height()))
            tallest = g;
    }
    // Hints are small; a menu has many entries.
    constexpr int MenuHeightAtLeast = 100;
    return tallest && tallest->height() >= MenuHeightAtLeast ? tallest : std::nullopt;
}

std::optional<QPoint> Desktop::trayIcon() const
{
    std::optional<QPoint> icon;
    waitUntil(
        [&] {
            const QImage shot = screenshot("tray");
            if (shot.isNull())
                return false;
            const int w = m_options.screen.width();
            const int h = m_options.screen.height();
            for (int x = w - 120; x < w; ++x)
                for (int y = h - 24; y < h; ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.green() > 200 && c.red() < 60 && c.blue() < 60) {
                        icon = QPoint(x, y);
                        return true;
                    }
                }
            return false;
        },
        10s);
    return icon;
}

Program::Program(Desktop& desktop, const std::string& ini, const std::map<std::string, std::string>& env)
    : m_desktop(desktop), m_home(m_dir / "home")
{
    fs::create_directories(m_home);
    writeFile(m_home / "Wavelark.ini", ini);
    auto all = desktop.environment();
    all["WAVELARK_HOME"] = m_home.string() + "/";
    // The test program itself runs offscreen; the real one must not.
    all["QT_QPA_PLATFORM"] = "xcb";
    for (const auto& [k, v] : desktop.sound().environment())
        all[k] = v;
    for (const auto& [k, v] : env)
        all[k] = v;
    const fs::path program = fs::path(WAVELARK_BINARY_DIR) / "src" / "wavelark";
    m_process = ChildProcess({program.string()}, all, m_dir / "wavelark.log");
}

Program::~Program()
{
    m_process.stop();
}

std::optional<WindowId> Program::mainWindow(std::chrono::milliseconds timeout)
{
    return m_desktop.waitForWindow("Wavelark v 2.01", timeout);
}

std::string Program::log() const
{
    return readFile(m_dir / "wavelark.log");
}

int Program::stop()
{
    m_process.signal(SIGTERM);
    return m_process.wait(20s);
}

int Program::waitForExit(std::chrono::milliseconds timeout)
{
    return m_process.wait(timeout);
}

} // namespace wavelark::test
