// Where windows go on the screens (two offscreen screens side by side, see
// offscreenscreens.h), what the notification-area icon's tip says, and how a
// drag follows its button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "support/offscreenscreens.h"
#include "ui/onscreen.h"
#include "ui/traytip.h"
#include "ui/windowdrag.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

TEST(OnScreen, MovesByTheLeastDistanceOntoTheScreenMostOfItIsOn)
{
    const int right = PrimaryWidth; // the second screen's left edge
    const int secondBottom = SecondHeight;
    struct Case {
        const char* name;
        QRect wanted;
        QPoint expected;
    };
    // Worked examples follow. "Past the bottom" moves y up to PrimaryHeight − 96, so the bottom
    // edge meets the screen's bottom. "Across both screens" has 300 of its 411 pixels on the first
    // screen, so its right edge moves to that screen's edge at right − 411. A window on no screen
    // is pulled to the nearest edges of the second screen.
    const Case cases[] = {
        {"inside: kept", {348, 530, 411, 96}, {348, 530}},
        {"touching the corner: kept",
         {PrimaryWidth - 411, PrimaryHeight - 96, 411, 96},
         {PrimaryWidth - 411, PrimaryHeight - 96}},
        {"past the bottom", {348, 1000, 411, 96}, {348, PrimaryHeight - 96}},
        {"above the top", {348, -66, 413, 477}, {348, 0}},
        {"left of the left edge", {-30, 200, 411, 96}, {0, 200}},
        {"past a corner", {-5, -7, 100, 100}, {0, 0}},
        {"mostly on the second screen, past its bottom", {right + 100, 700, 411, 96}, {right + 100, secondBottom - 96}},
        {"across both screens: onto the one holding most of it", {right - 300, 100, 411, 96}, {right - 411, 100}},
        {"below the second screen, on neither", {right + 500, 900, 252, 353}, {right + 500, secondBottom - 353}},
        {"larger than the screen: its corner inside", {right + 50, 40, 1100, 900}, {right, 0}},
        {"far off to the right", {5000, 300, 411, 96}, {right + SecondWidth - 411, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the top-left corner is returned; the size is never changed.
        EXPECT_EQ(onScreenPosition(c.wanted), c.expected);
    }
}

TEST(OnScreen, MovesAWindow)
{
    QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
    w.setFixedSize(403, 402);
    // Applies the same rule to a real window: at y 900, its 402 pixels of height are moved up to
    // PrimaryHeight − 402.
    moveOnScreen(&w, {348, 900});
    EXPECT_EQ(w.pos(), QPoint(348, PrimaryHeight - 402));
}

// One rule for the Source List (252 x 353) and Find Stations (448 x 353)
// beside the main window (411 x 96), on screens of 1280 x 800 with a 24-pixel
// panel at 1x and 1.5x, and of 1280 x 1024 with it at 2x; in the program's
// pixels, with the main window where it is kept on such a screen.
TEST(SideWindows, BesideTheMainWindowWithoutCoveringIt)
{
    const QSize list(252, 353);
    const QSize find(448, 353);
    // Work areas in the program's pixels: 800 − 24 = 776 at 1x; 1280 / 1.5 ≈ 853 and 776 / 1.5 ≈
    // 517 at 1.5x; 1280 / 2 = 640 and (1024 − 24) / 2 = 500 at 2x.
    const QRect at1x(0, 0, 1280, 776);
    const QRect at1point5x(0, 0, 853, 517);
    const QRect at2x(0, 0, 640, 500);
    struct Case {
        const char* name;
        QRect area;
        QRect main;
        QSize size;
        QPoint expected;
    };
    // Examples traced through the cases. The usual place is 5 pixels right of the main window, 348
    // + 411 + 5 = 764, with y = 530 + 96 − 353 = 273. Near the right edge the window goes left
    // instead: 800 − 252 − 5 = 543. At 2x there is room on neither side, so the window goes to x
    // 0, overlapping the main window by 252 − 229 = 23 pixels rather than 252 at the right.
    const Case cases[] = {
        {"usual place: right, bottom edges level", at1x, {348, 530, 411, 96}, list, {764, 273}},
        {"usual place, the wider window", at1x, {348, 530, 411, 96}, find, {764, 273}},
        {"at the left edge, right as usual", at1x, {0, 530, 411, 96}, list, {416, 273}},
        {"near the right edge: left rather than over the buttons", at1x, {800, 530, 411, 96}, list, {543, 273}},
        {"near the right edge, the wider window", at1x, {800, 530, 411, 96}, find, {347, 273}},
        {"in the bottom-right corner", at1x, {869, 680, 411, 96}, list, {612, 423}},
        {"in the bottom-right corner, the wider window", at1x, {869, 680, 411, 96}, find, {416, 423}},
        {"at the top: bottom edge level would be above it", at1x, {348, 0, 411, 96}, list, {764, 0}},
        {"1.5x: left where the right has no room", at1point5x, {348, 421, 411, 96}, list, {91, 164}},
        {"1.5x: room on neither side, the side covering less", at1point5x, {348, 421, 411, 96}, find, {0, 164}},
        {"2x: room on neither side", at2x, {229, 404, 411, 96}, list, {0, 147}},
        {"2x: room on neither side, the wider window", at2x, {229, 404, 411, 96}, find, {0, 147}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = besideMainWindow(c.main, c.size, c.area);
        EXPECT_EQ(at, c.expected);
        // Whatever the case, the side window must lie wholly inside the work area.
        EXPECT_TRUE(c.area.contains(QRect(at, c.size)));
    }
}

TEST(TrayTip, StationAndTitleWhileTheWindowIsHidden)
{
    struct Case {
        const char* name;
        bool shown;
        const char* station;
        const char* title;
        const char* expected;
    };
    // Whether hidden or shown, the tip is only the program name unless the window is hidden. A
    // station adds a line; a title that is only a space adds nothing.
    const Case cases[] = {
        {"window shown", true, "Radio One", "Artist - Song", "Wavelark"},
        {"hidden, playing", false, "Radio One", "Artist - Song", "Wavelark\nRadio One\nArtist - Song"},
        {"hidden, nothing chosen", false, "", "", "Wavelark"},
        {"hidden, no title yet", false, "Radio One", " ", "Wavelark\nRadio One"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trayToolTip(c.shown, QString::fromUtf8(c.station), QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.expected));
    }
}

// A plain window with a drag surface, moved by QTest's mouse.
class Drag : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The surface covers the top 50 of the window's 100 rows, and WindowDrag::attach makes
        // presses on it start a drag.
        window.setGeometry(200, 200, 300, 100);
        surface = new QWidget(&window);
        surface->setGeometry(0, 0, 300, 50);
        WindowDrag::attach(surface);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Releases any button still held, so the mouse's button state does not carry into the next
    // test.
    void TearDown() override
    {
        // Whatever a case left pressed goes up.
        for (auto b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (QGuiApplication::mouseButtons() & b)
                QTest::mouseRelease(surface, b, {}, at);
    }
    // Returns only the window's displacement caused by this mouse move.
    QPoint moveTo(QPoint to)
    {
        const QPoint before = window.pos();
        QTest::mouseMove(surface, to);
        return window.pos() - before;
    }

    QWidget window{nullptr, Qt::Window | Qt::FramelessWindowHint};
    QWidget* surface = nullptr;
    // A press point inside the drag surface.
    const QPoint at{100, 20};
};

TEST_F(Drag, AClickThatDoesNotMoveLeavesTheWindowAlone)
{
    // For each button, a press and release at one spot must end with no drag, so a later move
    // leaves the window where it was.
    for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        const QPoint start = window.pos();
        QTest::mousePress(surface, button, {}, at);
        QTest::mouseRelease(surface, button, {}, at);
        EXPECT_FALSE(WindowDrag::isDragging(&window));
        moveTo(at + QPoint(30, 20));
        EXPECT_EQ(window.pos(), start);
    }
}

TEST_F(Drag, EndsWithTheButtonThatStartedItOnly)
{
    const QPoint start = window.pos();
    QTest::mousePress(surface, Qt::RightButton, {}, at);
    EXPECT_EQ(moveTo(at + QPoint(10, 5)), QPoint(10, 5));
    // Another button down and up on the way changes nothing.
    QTest::mousePress(surface, Qt::LeftButton, {}, at + QPoint(10, 5));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at + QPoint(10, 5));
    EXPECT_TRUE(WindowDrag::isDragging(&window));
    EXPECT_EQ(window.pos(), start + QPoint(10, 5));
    // Only releasing the right button, which started the drag, ends it; after that, a move leaves
    // the window at start + (10, 5).
    QTest::mouseRelease(surface, Qt::RightButton, {}, at + QPoint(10, 5));
    EXPECT_FALSE(WindowDrag::isDragging(&window));
    moveTo(at + QPoint(50, 50));
    EXPECT_EQ(window.pos(), start + QPoint(10, 5));
}

TEST_F(Drag, HidingTheWindowEndsIt)
{
    QTest::mousePress(surface, Qt::MiddleButton, {}, at);
    EXPECT_TRUE(WindowDrag::isDragging(&window));
    // Hiding the window while the middle button is still down must end the drag.
    window.hide();
    EXPECT_FALSE(WindowDrag::isDragging(&window));
    window.show();
}

} // namespace
} // namespace wavelark::test
