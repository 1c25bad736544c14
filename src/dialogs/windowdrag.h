// Moves a frameless window by a press on one of its surfaces (a title bar,
// a button bar, the window's own margin), the way a caption bar would: the
// window system moves it where it can, and where it cannot (no window
// manager) the window follows the mouse until the button is released.
#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace wavelark::dialogs {

class WindowDrag : public QObject {
public:
    // Watches `surface`; a press with any mouse button on it moves `window`.
    // The filter belongs to the surface.
    static void attach(QWidget* surface, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowDrag(QWidget* surface, QWidget* window);

    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_offset; // from the window's top-left to the press point
};

} // namespace wavelark::dialogs
