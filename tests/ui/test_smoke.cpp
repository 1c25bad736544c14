// The real program on a real X server (Xvfb) with a notification area
// (trayer) and a private sound server, under the openbox window manager and
// without one: the window appears where and as large as it should, with the
// display's gradient, its icon docks, it carries the class of the installed
// desktop entry, and SIGTERM closes it.
#include <gtest/gtest.h>

#include <csignal>

#include "desktop.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

class Smoke : public DesktopSuite {};
INSTANTIATE_TEST_SUITE_P(Desktops, Smoke, ::testing::Values(UnderOpenbox, WithoutWindowManager), desktopKindName);

TEST_P(Smoke, WindowAndTrayIconOnARealXServer)
{
    Desktop& desktop = this->desktop();
    // A chosen recording input, so no question covers the window.
    Program app(desktop, "[Main Options]\nInput Device=0\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    const auto geometry = desktop.geometry(*main);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(*geometry, QRect(348, 530, 411, 96));

    // The class of the installed desktop entry (its StartupWMClass), and an icon.
    EXPECT_NE(desktop.property(*main, "WM_CLASS").find("\"wavelark\", \"Wavelark\""), std::string::npos)
        << desktop.property(*main, "WM_CLASS");
    EXPECT_NE(desktop.property(*main, "_NET_WM_ICON"), "");

    // Give the window and the docked icon a moment to paint.
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = desktop.screenshot("1x");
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
    // The icon sits in the notification area, bottom right.
    const auto icon = desktop.trayIcon();
    ASSERT_TRUE(icon);

    // "---" takes the window off the screen; a double click on the icon
    // brings it back.
    desktop.click(geometry->topLeft() + QPoint(2 + 2 + 1 + 355 + 12, 2 + 70 + 1 + 1 + 8));
    EXPECT_TRUE(waitUntil([&] { return !desktop.viewable(*main); }, 10s));
    desktop.click(*icon + QPoint(3, 3), LeftButton, 2);
    EXPECT_TRUE(waitUntil([&] { return desktop.viewable(*main); }, 10s));

    // SIGTERM closes it the way its close button does.
    EXPECT_EQ(app.stop(), 0) << app.log();
}

} // namespace
} // namespace wavelark::test
