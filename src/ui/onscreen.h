// Keeping windows on the screen: every window has a fixed place, or one
// beside the main window, chosen for a desktop of the usual size. On a small
// or scaled screen, or beside a second screen, that place can lie partly off
// the screen; the window then moves inside the screen's available area (the
// part that panels leave free) by the least distance.
//
// Window thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace wavelark {

// The top-left corner nearest to `wanted`'s at which a window of its size lies
// inside the available area of the screen that holds most of `wanted` (the
// nearest screen when none holds any of it). A window larger than that area
// keeps its top-left corner inside it. Without any screen, `wanted`'s corner.
QPoint onScreenPosition(const QRect& wanted);

// Moves the top-level `window` to `topLeft`, or as near to it as keeps the
// whole window on the screen.
void moveOnScreen(QWidget* window, QPoint topLeft);

// The gap between the main window and a side window beside it.
inline constexpr int SideWindowGap = 5;

// The one rule for a side window (the Source List, Find Stations) of `size`
// beside the main window's frame `main`, inside `area`: right of it with
// bottom edges level where it fits there; otherwise left of it, before it
// would cover the main window; where neither side has room, the side where
// it covers the least of it. Either side is first moved inside `area` by the
// least distance.
QPoint besideMainWindow(const QRect& main, QSize size, const QRect& area);
// Moves the top-level `window` there, inside the available area of the
// screen the main window is on.
void placeBesideMainWindow(QWidget* window, const QWidget* mainWindow);

} // namespace wavelark
