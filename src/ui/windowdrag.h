// Moving a borderless window with the mouse: a press on a window's bar or
// background hands the move to the window system; where it cannot (no window
// manager, the offscreen platform) the window follows the mouse itself until
// the button is released.
//
// Window thread only.
#pragma once

class QMouseEvent;
class QWidget;

namespace wavelark {

// Starts moving `window` for the press `event` (any mouse button).
void dragWindow(QWidget* window, const QMouseEvent* event);

} // namespace wavelark
