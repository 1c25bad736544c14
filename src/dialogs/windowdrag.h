// Moves a frameless dialog by a press on one of its surfaces (a title bar,
// a button bar, the window's own margin), the way a caption bar would. The
// move itself is the main window's (dragWindow): the window system moves it
// where it can, else the window follows the mouse until the release.
#pragma once

#include <QObject>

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
};

} // namespace wavelark::dialogs
