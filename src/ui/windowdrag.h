// Moving a borderless window with the mouse, the way a caption bar would: a
// press with any button on one of the window's drag surfaces (a bar, a panel,
// the display) arms a drag; the window follows the pointer while that same
// button stays down and stops where it is released. A click that does not
// move leaves the window where it is. Every window of the program moves this
// way.
//
// Window thread only.
#pragma once

class QMouseEvent;
class QWidget;

namespace wavelark {

class WindowDrag {
public:
    // Presses with any mouse button on `surface` (and the second press of a
    // double click) drag the window `surface` belongs to. The watcher is the
    // surface's own and goes with it.
    static void attach(QWidget* surface);

    // Arms a drag of `window` for `press`, for a control that takes its
    // presses itself. While a drag of `window` runs, a press of another
    // button changes nothing: the drag ends with its own button.
    static void begin(QWidget* window, const QMouseEvent* press);

    // True while a drag of `window` is armed or under way.
    static bool isDragging(const QWidget* window);
};

} // namespace wavelark
