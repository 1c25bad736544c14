// The real program on a real X server (Xvfb) with a notification area
// (trayer) and a private sound server: the window appears where and as large
// as it should, with the display's gradient, and its icon docks.
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool onPath(const char* tool)
{
    return runCommand({"sh", "-c", std::string("command -v ") + tool}) == 0;
}

// A display number no X server holds now.
int freeDisplay()
{
    for (int n = 90 + ::getpid() % 50;; ++n) {
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return n;
    }
}

// The geometry of the top-level window titled `title`, from xwininfo.
std::optional<QRect> windowGeometry(const std::map<std::string, std::string>& env, const QString& title)
{
    std::string out;
    if (runCommand({"xwininfo", "-root", "-tree"}, &out, env) != 0)
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("\"%1\".*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)")
                                      .arg(QRegularExpression::escape(title)));
    const auto m = line.match(QString::fromStdString(out));
    if (!m.hasMatch())
        return std::nullopt;
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

QImage screenshot(const std::map<std::string, std::string>& env, const fs::path& png)
{
    std::string xwd;
    const fs::path raw = png.parent_path() / "screen.xwd";
    if (runCommand({"xwd", "-root", "-silent", "-out", raw.string()}, nullptr, env) != 0)
        return {};
    if (runCommand({"convert", "xwd:" + raw.string(), png.string()}) != 0)
        return {};
    return QImage(QString::fromStdString(png.string()));
}

TEST(Smoke, WindowAndTrayIconOnARealXServer)
{
    for (const char* tool : {"Xvfb", "trayer", "xwininfo", "xwd", "convert"})
        if (!onPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path program = fs::path(WAVELARK_BINARY_DIR) / "src" / "wavelark";
    if (!fs::exists(program))
        GTEST_SKIP() << "build the wavelark target first";

    TempDir dir;
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    const int display = freeDisplay();
    const std::map<std::string, std::string> x{{"DISPLAY", ":" + std::to_string(display)}};

    ChildProcess xvfb({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                      dir / "xvfb.log");
    ASSERT_TRUE(waitUntil([&] { return runCommand({"xwininfo", "-root"}, nullptr, x) == 0; }, 10s));
    ChildProcess trayer({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                         "--height", "24", "--SetDockType", "true"},
                        x, dir / "trayer.log");
    ASSERT_TRUE(waitUntil([&] { return windowGeometry(x, QStringLiteral("panel")).has_value(); }, 10s));

    // A chosen recording input, so no question covers the window.
    const fs::path home = dir / "home";
    fs::create_directories(home);
    writeFile(home / "Wavelark.ini", "[Main Options]\nInput Device=0\n");
    auto env = x;
    env["WAVELARK_HOME"] = home.string() + "/";
    // This test program itself runs offscreen; the real one must not.
    env["QT_QPA_PLATFORM"] = "xcb";
    for (const auto& [k, v] : pulse.environment())
        env[k] = v;
    ChildProcess app({program.string()}, env, dir / "wavelark.log");

    std::optional<QRect> geometry;
    ASSERT_TRUE(
        waitUntil([&] { return (geometry = windowGeometry(x, QStringLiteral("Wavelark v 2.01"))).has_value(); }, 20s))
        << readFile(dir / "wavelark.log");
    EXPECT_EQ(*geometry, QRect(348, 530, 411, 96));

    // Give the window and the docked icon a moment to paint.
    QImage shot;
    const fs::path png = fs::path(WAVELARK_BINARY_DIR) / "ui-smoke.png";
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = screenshot(x, png);
            if (shot.isNull())
                return false;
            const QPoint rightOfDisplay = geometry->topLeft() + QPoint(107 + 248, 11 + 24);
            return shot.pixelColor(rightOfDisplay).green() > 100;
        },
        10s));
    // The display area: 2-pixel edge inside the display frame at (104, 8).
    const QPoint area = geometry->topLeft() + QPoint(107, 11);
    const QColor left = shot.pixelColor(area + QPoint(3, 24));
    const QColor right = shot.pixelColor(area + QPoint(248, 24));
    EXPECT_LT(left.green(), 16);
    EXPECT_GT(right.green(), 100);
    EXPECT_LT(right.red(), 16);
    // The caption bar's text is red on black.
    bool red = false;
    for (int dx = 5; dx < 100 && !red; ++dx)
        for (int dy = 73; dy < 88 && !red; ++dy) {
            const QColor c = shot.pixelColor(geometry->topLeft() + QPoint(dx, dy));
            red = c.red() > 200 && c.green() < 60;
        }
    EXPECT_TRUE(red);
    // The icon sits in the notification area, bottom right: bright green.
    QPoint icon;
    for (int px = 1280 - 120; px < 1280 && icon.isNull(); ++px)
        for (int py = 800 - 24; py < 800 && icon.isNull(); ++py) {
            const QColor c = shot.pixelColor(px, py);
            if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
                icon = QPoint(px, py);
        }
    ASSERT_FALSE(icon.isNull());

    // "---" takes the window off the screen; a double click on the icon
    // brings it back.
    if (onPath("xdotool")) {
        auto mapped = [&] {
            std::string out;
            runCommand({"xwininfo", "-name", "Wavelark v 2.01"}, &out, x);
            return out.find("IsViewable") != std::string::npos;
        };
        auto click = [&](QPoint at, const char* repeat) {
            runCommand({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "--repeat",
                        repeat, "--delay", "80", "1"},
                       nullptr, x);
        };
        // The minimise button: caption bar at (2, 70) in the main panel's
        // interior, which starts at (2, 2); the button at (355, 1) in the bar.
        click(geometry->topLeft() + QPoint(2 + 2 + 1 + 355 + 12, 2 + 70 + 1 + 1 + 8), "1");
        EXPECT_TRUE(waitUntil([&] { return !mapped(); }, 10s));
        click(icon + QPoint(3, 3), "2");
        EXPECT_TRUE(waitUntil(mapped, 10s));
    }

    // SIGTERM closes it the way its close button does.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << readFile(dir / "wavelark.log");
}

} // namespace
} // namespace wavelark::test
