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

} // namespace wavelark
