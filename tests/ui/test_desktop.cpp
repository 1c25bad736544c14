// The windows as a desktop user meets them, under the openbox and fluxbox
// window managers and without one: dragging with each mouse button, hiding
// to the notification area and coming back, the questions and warnings as
// dialogs over their owner, the Input Device Wizard's place and drag, and
// windows kept on a small (scaled) screen. The real program, the real pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "desktop.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// How long a window manager may take to hide, map, place and focus the
// program's windows while the machine is busy (a wait ends as soon as it
// is done).
constexpr auto WindowManagerSeconds = 15s;

const QSize MainSize(411, 96);
const std::string MainTitle = "Wavelark v 2.01";

// Points on the main window, from its top-left corner: the main panel's
// interior starts at (2, 2); the display frame sits at (102, 6) in it, the
// caption bar at (2, 70) with its "---" button at (355, 1).
QPoint onDisplay(const QRect& main)
{
    return main.topLeft() + QPoint(2 + 102 + 150, 2 + 6 + 28);
}
QPoint onCaptionBar(const QRect& main)
{
    return main.topLeft() + QPoint(2 + 2 + 1 + 200, 2 + 70 + 1 + 9);
}
QPoint onMinimizeButton(const QRect& main)
{
    return main.topLeft() + QPoint(2 + 2 + 1 + 355 + 12, 2 + 70 + 1 + 1 + 8);
}

QPoint onAboutButton(const QRect& main)
{
    return main.topLeft() + QPoint(2 + 2 + 1 + 330 + 12, 2 + 70 + 1 + 1 + 8);
}
// The Source List's "Add" button: the button bar sits at (2, 325) in the
// window, the button at (71, 1) in the bar, 39 x 22.
QPoint onAddButton(const QRect& list)
{
    return list.topLeft() + QPoint(2 + 71 + 19, 325 + 1 + 11);
}

// The five numbers of _MOTIF_WM_HINTS: flags, functions, decorations, ...
std::vector<unsigned long> motifHints(const std::string& line)
{
    std::vector<unsigned long> numbers;
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return numbers;
    std::istringstream in(line.substr(eq + 1));
    std::string word;
    while (std::getline(in, word, ','))
        numbers.push_back(std::stoul(word, nullptr, 16));
    return numbers;
}
// The owner named by a WM_TRANSIENT_FOR line.
WindowId transientFor(const std::string& line)
{
    const auto at = line.find("0x");
    return at == std::string::npos ? 0 : std::stoul(line.substr(at), nullptr, 16);
}

constexpr unsigned long MotifMinimize = 0x08;
constexpr unsigned long MotifMaximize = 0x10;
constexpr unsigned long MotifMinimizeButton = 0x20;
constexpr unsigned long MotifMaximizeButton = 0x40;

std::string describe(Desktop& desktop, WindowId window)
{
    const auto g = desktop.geometry(window);
    std::string out = "viewable " + std::to_string(desktop.viewable(window));
    if (g)
        out += " at " + std::to_string(g->x()) + "," + std::to_string(g->y());
    const auto active = desktop.activeWindow();
    out += " active " + (active ? std::to_string(*active) : std::string("none")) + " (window " +
           std::to_string(window) + ") " + desktop.property(window, "WM_STATE");
    return out;
}

class Windows : public DesktopSuite {
protected:
    QRect where(WindowId window)
    {
        const auto g = desktop().geometry(window);
        return g ? *g : QRect();
    }

    // On the screen, not iconic, and holding the keyboard focus.
    bool isUp(WindowId window)
    {
        if (!desktop().viewable(window) || desktop().activeWindow() != window)
            return false;
        return !desktop().hasWindowManager() ||
               desktop().property(window, "WM_STATE").find("Normal") != std::string::npos;
    }

    // Checks the question box that stands over `owner` and answers it with `key`.
    void answerQuestion(WindowId owner, const std::string& key)
    {
        const auto box = desktop().waitForWindow("Wavelark");
        ASSERT_TRUE(box) << "no question";
        ASSERT_TRUE(waitUntil([&] { return desktop().activeWindow() == *box; }, 5s)) << describe(desktop(), *box);
        EXPECT_TRUE(desktop().viewable(owner)) << describe(desktop(), owner);
        EXPECT_TRUE(desktop().stackedAbove(*box, owner));
        EXPECT_TRUE(where(*box).intersects(where(owner)));
        EXPECT_NE(desktop().property(*box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
                  std::string::npos);
        EXPECT_EQ(transientFor(desktop().property(*box, "WM_TRANSIENT_FOR")), owner);
        desktop().key(key);
        ASSERT_TRUE(waitUntil([&] { return !desktop().viewable(*box); }, 5s));
    }
};
INSTANTIATE_TEST_SUITE_P(Desktops, Windows, ::testing::Values(UnderOpenbox, UnderFluxbox, WithoutWindowManager),
                         desktopKindName);

// The boxes that wait for an answer over the main window, and how each is
// opened there.
struct WaitingBox {
    const char* name;
    const char* ini;
    const char* title;
    // Opens the box over the main window at `main` (nothing for the
    // question, which comes by itself).
    void (*open)(Desktop& desktop, const QRect& main);
};
const WaitingBox WaitingBoxes[] = {
    {"input-device question", "[Main Options]\nInput Device=-1\n", "Wavelark", [](Desktop&, const QRect&) {}},
    {"About", "[Main Options]\nInput Device=0\n", "About",
     [](Desktop& desktop, const QRect& main) { desktop.click(onAboutButton(main)); }},
    {"station dialog", "[Main Options]\nInput Device=0\n", "Station",
     [](Desktop& desktop, const QRect&) {
         const auto main = desktop.waitForWindow(MainTitle);
         ASSERT_TRUE(main);
         desktop.focus(*main);
         desktop.key("ctrl+l");
         const auto list = desktop.waitForWindow("Source List");
         ASSERT_TRUE(list);
         const auto at = desktop.geometry(*list);
         ASSERT_TRUE(at);
         desktop.click(onAddButton(*at));
     }},
};

// The ways a desktop iconifies a window, each the command that does it.
struct Iconify {
    const char* name;
    // Sent to the main window, which a task bar lists alone, not to the box.
    bool toOwner;
    std::vector<std::string> (*command)(WindowId window);
};
const Iconify Iconifies[] = {
    // What a minimise button sends (openbox's own).
    {"WM_CHANGE_STATE to the box", false,
     [](WindowId w) -> std::vector<std::string> {
         return {"xdotool", "windowminimize", std::to_string(w)};
     }},
    // What a pager or a task bar asks the window manager for.
    {"_NET_WM_STATE_HIDDEN to the box", false,
     [](WindowId w) -> std::vector<std::string> {
         return {"wmctrl", "-i", "-r", std::to_string(w), "-b", "add,hidden"};
     }},
    {"_NET_WM_STATE_HIDDEN to the main window", true,
     [](WindowId w) -> std::vector<std::string> {
         return {"wmctrl", "-i", "-r", std::to_string(w), "-b", "add,hidden"};
     }},
};

// A box the window manager iconifies (openbox offers that on every dialog,
// and takes the main window with it), or whose owner a task bar iconifies,
// comes straight back with its owner: nothing else could answer it.
TEST_P(Windows, IconifiedBoxComesBackWithItsOwner)
{
    Desktop& desktop = this->desktop();
    for (const WaitingBox& c : WaitingBoxes) {
        SCOPED_TRACE(c.name);
        Program app(desktop, c.ini);
        const auto main = app.mainWindow();
        ASSERT_TRUE(main) << app.log();
        c.open(desktop, this->where(*main));
        const auto box = desktop.waitForWindow(c.title);
        ASSERT_TRUE(box) << app.log();
        if (desktop.hasWindowManager()) {
            const std::string actions = desktop.property(*box, "_NET_WM_ALLOWED_ACTIONS");
            EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
        }
        const auto hints = motifHints(desktop.property(*box, "_MOTIF_WM_HINTS"));
        if (hints.size() == 5u) {
            EXPECT_EQ(hints[1] & (MotifMinimize | MotifMaximize), 0u);
            EXPECT_EQ(hints[2] & (MotifMinimizeButton | MotifMaximizeButton), 0u);
        }
        for (int round = 0; round < 3 * static_cast<int>(std::size(Iconifies)); ++round) {
            const Iconify& way = Iconifies[round % std::size(Iconifies)];
            SCOPED_TRACE(way.name);
            SCOPED_TRACE(round);
            desktop.run(way.command(way.toOwner ? *main : *box));
            EXPECT_TRUE(waitUntil(
                [&] {
                    return desktop.viewable(*box) && desktop.viewable(*main) &&
                           (!desktop.hasWindowManager() ||
                            desktop.property(*box, "WM_STATE").find("Normal") != std::string::npos);
                },
                5s))
                << describe(desktop, *box);
            EXPECT_TRUE(holdsFor([&] { return desktop.viewable(*box) && desktop.viewable(*main); }, 300ms))
                << describe(desktop, *box);
        }
        EXPECT_EQ(app.stop(), 0) << app.log();
    }
}

// While a box waits, the notification-area icon still works: the right
// press opens the menu, a double click puts the main window up with the
// box above it, and "Exit" dismisses the box and ends the program cleanly.
TEST_P(Windows, TrayIconWorksWhileABoxWaits)
{
    Desktop& desktop = this->desktop();
    for (const WaitingBox& c : WaitingBoxes) {
        SCOPED_TRACE(c.name);
        Program app(desktop, c.ini);
        const auto main = app.mainWindow();
        ASSERT_TRUE(main) << app.log();
        const auto icon = desktop.trayIcon();
        ASSERT_TRUE(icon);
        c.open(desktop, this->where(*main));
        const auto box = desktop.waitForWindow(c.title);
        ASSERT_TRUE(box) << app.log();

        desktop.click(*icon + QPoint(3, 3), RightButton);
        ASSERT_TRUE(waitUntil([&] { return desktop.popupMenu().has_value(); }, 5s)) << "no menu";
        desktop.key("Escape");
        ASSERT_TRUE(waitUntil([&] { return !desktop.popupMenu(); }, 5s));

        // The icon puts the main window up, the box still above it.
        desktop.click(*icon + QPoint(3, 3), LeftButton, 2);
        EXPECT_TRUE(waitUntil(
            [&] {
                return desktop.viewable(*main) && desktop.viewable(*box) && desktop.stackedAbove(*box, *main) &&
                       desktop.activeWindow() == *box;
            },
            5s))
            << describe(desktop, *box) << " / main " << describe(desktop, *main);

        desktop.click(*icon + QPoint(3, 3), RightButton);
        std::optional<QRect> menu;
        ASSERT_TRUE(waitUntil([&] { return (menu = desktop.popupMenu()).has_value(); }, 5s)) << "no menu";
        // "Exit" is the last entry.
        desktop.click(QPoint(menu->center().x(), menu->bottom() - 10));
        EXPECT_EQ(app.waitForExit(), 0) << app.log();
        EXPECT_FALSE(desktop.viewable(*box));
    }
}

TEST_P(Windows, DragFollowsOnlyTheButtonThatStartedIt)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=0\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    struct Case {
        const char* name;
        MouseButton button;
        QPoint (*at)(const QRect&);
    };
    const Case cases[] = {
        {"left on the display", LeftButton, onDisplay},
        {"right on the display", RightButton, onDisplay},
        {"middle on the display", MiddleButton, onDisplay},
        {"right on the caption bar", RightButton, onCaptionBar},
        {"middle on the caption bar", MiddleButton, onCaptionBar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect start = this->where(*main);
        ASSERT_EQ(start.size(), MainSize);
        const QPoint at = c.at(start);

        // A click that does not move leaves the window where it is, and
        // the pointer moves on without it.
        desktop.pointerTo(at);
        desktop.press(c.button);
        desktop.release(c.button);
        desktop.pointerTo(at + QPoint(60, 40));
        EXPECT_TRUE(holdsFor([&] { return this->where(*main) == start; }, 300ms)) << describe(desktop, *main);
        desktop.pointerTo(at);
        ASSERT_EQ(this->where(*main), start) << "the window follows a pointer whose button is up";

        // Held and moved, it follows every step; released, it stays.
        desktop.press(c.button);
        for (const QPoint step : {QPoint(10, 5), QPoint(70, 45)}) {
            desktop.pointerTo(at + step);
            EXPECT_TRUE(waitUntil([&] { return this->where(*main) == start.translated(step); }, 5s))
                << describe(desktop, *main);
        }
        desktop.release(c.button);
        desktop.pointerTo(at + QPoint(120, 90));
        EXPECT_TRUE(holdsFor([&] { return this->where(*main) == start.translated(70, 45); }, 300ms))
            << describe(desktop, *main);

        // Back by the same button, from the same spot on the window.
        desktop.pointerTo(at + QPoint(70, 45));
        desktop.press(c.button);
        desktop.pointerTo(at);
        EXPECT_TRUE(waitUntil([&] { return this->where(*main) == start; }, 5s)) << describe(desktop, *main);
        desktop.release(c.button);
    }
    EXPECT_EQ(app.stop(), 0) << app.log();
}

TEST_P(Windows, RestoredFromTheTrayUpAndActiveEveryTime)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=0\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    const auto icon = desktop.trayIcon();
    ASSERT_TRUE(icon);
    const QRect start = this->where(*main);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        desktop.click(onMinimizeButton(start));
        ASSERT_TRUE(waitUntil([&] { return !desktop.viewable(*main); }, 5s)) << describe(desktop, *main);
        desktop.click(*icon + QPoint(3, 3), LeftButton, 2);
        ASSERT_TRUE(waitUntil([&] { return this->isUp(*main); }, 5s)) << describe(desktop, *main);
        EXPECT_EQ(this->where(*main), start);
    }
    EXPECT_EQ(app.stop(), 0) << app.log();
}

// "---" takes every window of the program with the main window, and the
// tray icon brings them all back where they were. Each side window shows
// the title a task switcher lists.
TEST_P(Windows, HidingTakesEveryWindowAndTheTrayBringsThemBack)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=0\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    const auto icon = desktop.trayIcon();
    ASSERT_TRUE(icon);
    struct Side {
        const char* keys;
        const char* title;
        std::optional<WindowId> id;
        QRect at;
    };
    Side sides[] = {
        {"ctrl+o", "Options", {}, {}}, {"ctrl+l", "Source List", {}, {}}, {"ctrl+f", "Find Stations", {}, {}}};
    for (Side& side : sides) {
        SCOPED_TRACE(side.title);
        desktop.focus(*main);
        ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == *main; }, WindowManagerSeconds))
            << describe(desktop, *main);
        desktop.key(side.keys);
        side.id = desktop.waitForWindow(side.title);
        ASSERT_TRUE(side.id) << app.log();
    }
    for (Side& side : sides)
        side.at = this->where(*side.id);
    const QRect start = this->where(*main);

    desktop.click(onMinimizeButton(start));
    ASSERT_TRUE(waitUntil([&] { return !desktop.viewable(*main); }, WindowManagerSeconds)) << describe(desktop, *main);
    for (const Side& side : sides)
        EXPECT_TRUE(waitUntil([&] { return !desktop.viewable(*side.id); }, WindowManagerSeconds)) << side.title;
    desktop.screenshot("all-hidden");

    desktop.click(*icon + QPoint(3, 3), LeftButton, 2);
    ASSERT_TRUE(waitUntil([&] { return this->isUp(*main); }, WindowManagerSeconds)) << describe(desktop, *main);
    for (const Side& side : sides) {
        SCOPED_TRACE(side.title);
        EXPECT_TRUE(waitUntil([&] { return desktop.viewable(*side.id) && this->where(*side.id) == side.at; },
                              WindowManagerSeconds))
            << describe(desktop, *side.id);
    }
    desktop.screenshot("all-back");
    EXPECT_EQ(app.stop(), 0) << app.log();
}

TEST_P(Windows, QuestionStandsOverTheRestoredWindowEveryTime)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=-1\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    // Asked when the window first appears, then each time it comes back.
    this->answerQuestion(*main, "Escape");
    ASSERT_TRUE(waitUntil([&] { return this->isUp(*main); }, 5s)) << describe(desktop, *main);
    const auto icon = desktop.trayIcon();
    ASSERT_TRUE(icon);
    const QRect start = this->where(*main);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        desktop.click(onMinimizeButton(start));
        ASSERT_TRUE(waitUntil([&] { return !desktop.viewable(*main); }, 5s)) << describe(desktop, *main);
        desktop.click(*icon + QPoint(3, 3), LeftButton, 2);
        this->answerQuestion(*main, round % 2 ? "Escape" : "n");
        // Answered No: the window is still there and has the focus back.
        ASSERT_TRUE(waitUntil([&] { return this->isUp(*main); }, 5s)) << describe(desktop, *main);
    }
    EXPECT_EQ(app.stop(), 0) << app.log();
}

TEST_P(Windows, WizardSitsAboveTheMainWindowAndDragsByItsTopBar)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=-1\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    this->answerQuestion(*main, "y");
    const auto wizard = desktop.waitForWindow("Input Device Wizard");
    ASSERT_TRUE(wizard);
    const QRect start = this->where(*wizard);
    EXPECT_EQ(start, QRect(348, 530 - 402 - 5, 403, 402));
    desktop.screenshot("wizard");

    const QPoint bar = start.topLeft() + QPoint(200, 10);
    desktop.pointerTo(bar);
    desktop.press(LeftButton);
    // The first small move moves it by as much, no more.
    for (const QPoint step : {QPoint(5, 3), QPoint(35, 23)}) {
        desktop.pointerTo(bar + step);
        EXPECT_TRUE(waitUntil([&] { return this->where(*wizard) == start.translated(step); }, 5s))
            << describe(desktop, *wizard);
    }
    desktop.release(LeftButton);
    desktop.pointerTo(bar + QPoint(90, 70));
    EXPECT_TRUE(holdsFor([&] { return this->where(*wizard) == start.translated(35, 23); }, 400ms));
    EXPECT_EQ(app.stop(), 0) << app.log();
}

TEST_P(Windows, WarningsAndQuestionsAreDialogsOfTheMainWindow)
{
    Desktop& desktop = this->desktop();
    // A list file that is not there: a warning before the window shows;
    // then the question as the window appears.
    Program app(desktop, "[Main Options]\nInput Device=-1\nList File=/nonexistent/stations.lst\n");
    for (const char* box : {"warning", "question"}) {
        SCOPED_TRACE(box);
        const auto id = desktop.waitForWindow("Wavelark");
        ASSERT_TRUE(id) << app.log();
        EXPECT_NE(desktop.property(*id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
            << desktop.property(*id, "_NET_WM_WINDOW_TYPE");
        EXPECT_NE(desktop.property(*id, "WM_TRANSIENT_FOR"), "");
        // Neither minimise nor maximise among the functions and buttons it
        // asks for (openbox offers minimising every dialog all the same).
        const auto hints = motifHints(desktop.property(*id, "_MOTIF_WM_HINTS"));
        ASSERT_EQ(hints.size(), 5u) << desktop.property(*id, "_MOTIF_WM_HINTS");
        EXPECT_EQ(hints[0] & 3, 3u) << "functions and decorations given";
        EXPECT_EQ(hints[1] & (MotifMinimize | MotifMaximize), 0u);
        EXPECT_EQ(hints[2] & (MotifMinimizeButton | MotifMaximizeButton), 0u);
        if (desktop.hasWindowManager()) {
            const std::string actions = desktop.property(*id, "_NET_WM_ALLOWED_ACTIONS");
            EXPECT_NE(actions, "");
            EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
        }
        desktop.screenshot(box);
        desktop.focus(*id);
        desktop.key("Escape");
        // Gone; the next box may follow at once.
        ASSERT_TRUE(waitUntil([&] { return !desktop.viewable(*id); }, 5s));
    }
    EXPECT_TRUE(app.mainWindow());
    EXPECT_EQ(app.stop(), 0) << app.log();
}

// A stop signal (a shutdown, a scheduler's kill) while a box waits for an
// answer: nobody will answer it, so the program must close all the same,
// the normal way.
TEST_P(Windows, StopSignalWhileABoxWaitsClosesTheProgram)
{
    struct Case {
        const char* what;
        const char* ini;
    };
    const Case cases[] = {
        // Before the main window shows: the start-up warning.
        {"warning during start-up", "[Main Options]\nInput Device=0\nList File=/nonexistent/stations.lst\n"},
        // With the window up: the input-device question over it.
        {"question over the window", "[Main Options]\nInput Device=-1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program app(desktop(), c.ini);
        const auto box = desktop().waitForWindow("Wavelark");
        ASSERT_TRUE(box) << app.log();
        EXPECT_EQ(app.stop(), 0) << app.log();
        EXPECT_TRUE(waitUntil([&] { return !desktop().viewable(*box); }, 5s));
    }
}

// Near the right edge of the screen, neither side window covers the main
// window: both go to its left, bottom edges level.
TEST_P(Windows, SideWindowsGoLeftOfTheMainWindowNearTheRightEdge)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=0\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    const QRect area = desktop.workArea();
    const QRect start = this->where(*main);
    // Dragged until its right edge is 10 pixels from the area's.
    const QPoint shift(area.right() - 10 - start.right(), 0);
    const QPoint grab = onDisplay(start);
    desktop.pointerTo(grab);
    desktop.press(LeftButton);
    desktop.pointerTo(grab + QPoint(10, 0));
    desktop.pointerTo(grab + shift);
    ASSERT_TRUE(waitUntil([&] { return this->where(*main) == start.translated(shift); }, 5s))
        << describe(desktop, *main);
    desktop.release(LeftButton);
    const QRect moved = this->where(*main);
    for (const auto& [keys, title] : {std::pair{"ctrl+l", "Source List"}, std::pair{"ctrl+f", "Find Stations"}}) {
        SCOPED_TRACE(title);
        desktop.focus(*main);
        ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == *main; }, 5s)) << describe(desktop, *main);
        desktop.key(keys);
        const auto side = desktop.waitForWindow(title);
        ASSERT_TRUE(side) << app.log();
        const QRect at = this->where(*side);
        EXPECT_FALSE(at.intersects(moved)) << at.x() << "," << at.y();
        EXPECT_EQ(at.right() + 1 + 5, moved.left());
        EXPECT_EQ(at.bottom(), moved.bottom());
        EXPECT_TRUE(area.contains(at));
    }
    desktop.screenshot("side-windows-left");
    EXPECT_EQ(app.stop(), 0) << app.log();
}

// The side windows are tool windows (utility windows to the desktop) of the
// main window: task bars leave out such windows and those transient for
// another, and list the main window alone.
TEST_P(Windows, ToolWindowsStayOutOfTheTaskBar)
{
    Desktop& desktop = this->desktop();
    Program app(desktop, "[Main Options]\nInput Device=0\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    EXPECT_EQ(desktop.property(*main, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
    EXPECT_EQ(desktop.property(*main, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos);
    for (const auto& [keys, title] :
         {std::pair{"ctrl+o", "Options"}, std::pair{"ctrl+l", "Source List"}, std::pair{"ctrl+f", "Find Stations"}}) {
        SCOPED_TRACE(title);
        desktop.focus(*main);
        ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == *main; }, 5s)) << describe(desktop, *main);
        desktop.key(keys);
        const auto side = desktop.waitForWindow(title);
        ASSERT_TRUE(side) << app.log();
        // The first type a desktop knows is the one it takes: Qt names
        // the normal type last, for desktops that know no other.
        const std::string type = desktop.property(*side, "_NET_WM_WINDOW_TYPE");
        const auto utility = type.find("_NET_WM_WINDOW_TYPE_UTILITY");
        EXPECT_NE(utility, std::string::npos) << type;
        EXPECT_LT(utility, type.find("_NET_WM_WINDOW_TYPE_NORMAL")) << type;
        EXPECT_EQ(transientFor(desktop.property(*side, "WM_TRANSIENT_FOR")), *main);
    }
    EXPECT_EQ(app.stop(), 0) << app.log();
}

// A 1280 x 1024 screen at twice the scale is 640 x 512 to the program: the
// main window's place (348, 530) is off it.
class ScaledDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<Desktop>(Desktop::Options{"openbox", {1280, 1024}, "scaled"});
    }
    static void TearDownTestSuite() { s_desktop.reset(); }
    void SetUp() override
    {
        if (s_desktop->problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << s_desktop->problem();
        ASSERT_EQ(s_desktop->problem(), "");
    }
    static inline std::unique_ptr<Desktop> s_desktop;
};

TEST_F(ScaledDesktop, WindowsMoveOntoTheScreenByTheLeastDistance)
{
    Desktop& desktop = *s_desktop;
    Program app(desktop, "[Main Options]\nInput Device=-1\n", {{"QT_SCALE_FACTOR", "2"}});
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    const QRect area = desktop.workArea();
    const auto geometry = desktop.geometry(*main);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->size(), MainSize * 2);
    // Right and bottom edges on the area's: as near to (348, 530) as fits.
    const QPoint expected(std::min(348 * 2, area.right() + 1 - 2 * MainSize.width()),
                          std::min(530 * 2, area.bottom() + 1 - 2 * MainSize.height()));
    EXPECT_EQ(geometry->topLeft(), expected);
    EXPECT_TRUE(area.contains(*geometry));

    // The wizard above the main window, inside the area too.
    const auto box = desktop.waitForWindow("Wavelark");
    ASSERT_TRUE(box);
    desktop.focus(*box);
    desktop.key("y");
    const auto wizard = desktop.waitForWindow("Input Device Wizard");
    ASSERT_TRUE(wizard);
    const auto wizardGeometry = desktop.geometry(*wizard);
    ASSERT_TRUE(wizardGeometry);
    EXPECT_EQ(wizardGeometry->size(), QSize(403, 402) * 2);
    EXPECT_TRUE(area.contains(*wizardGeometry)) << wizardGeometry->x() << "," << wizardGeometry->y();
    EXPECT_EQ(wizardGeometry->left(), geometry->left());
    desktop.screenshot("2x");
    EXPECT_EQ(app.stop(), 0) << app.log();
}

// On the scaled screen the main window sits against the right edge: the
// side windows open left of it, bottom edges level, inside the area; at
// 1.5x the Source List still has room there and covers none of it.
TEST_F(ScaledDesktop, SideWindowsGoLeftOfTheMainWindow)
{
    Desktop& desktop = *s_desktop;
    const struct {
        const char* scale;
        bool listHasRoom;
    } cases[] = {{"1.5", true}, {"2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Program app(desktop, "[Main Options]\nInput Device=0\n", {{"QT_SCALE_FACTOR", c.scale}});
        const auto main = app.mainWindow();
        ASSERT_TRUE(main) << app.log();
        const QRect area = desktop.workArea();
        const auto at = desktop.geometry(*main);
        ASSERT_TRUE(at);
        for (const auto& [keys, title] : {std::pair{"ctrl+l", "Source List"}, std::pair{"ctrl+f", "Find Stations"}}) {
            SCOPED_TRACE(title);
            desktop.focus(*main);
            ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == *main; }, 5s)) << describe(desktop, *main);
            desktop.key(keys);
            const auto side = desktop.waitForWindow(title);
            ASSERT_TRUE(side) << app.log();
            const auto sideAt = desktop.geometry(*side);
            ASSERT_TRUE(sideAt);
            EXPECT_TRUE(area.contains(*sideAt)) << sideAt->x() << "," << sideAt->y();
            EXPECT_LT(sideAt->center().x(), at->center().x());
            // Within the rounding of scaled pixels.
            EXPECT_LE(std::abs(sideAt->bottom() - at->bottom()), 2);
            if (std::string(title) == "Source List" && c.listHasRoom) {
                EXPECT_FALSE(sideAt->intersects(*at));
            }
        }
        desktop.screenshot(std::string("side-windows-") + c.scale + "x");
        EXPECT_EQ(app.stop(), 0) << app.log();
    }
}

} // namespace
} // namespace wavelark::test
