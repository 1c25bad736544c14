// Waiting for a window to be really up: shown is not yet on the screen. A
// window manager maps, raises and activates a window some time after the
// program asks; anything that must appear over the window (a question) waits
// for that, or for a bounded time where the desktop never activates it.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

namespace wavelark {

class WhenShown : public QObject {
public:
    // Calls `action` once `window` is exposed and active, or after `limit`;
    // never when the window is hidden first. The watcher belongs to the
    // window and deletes itself after calling or giving up.
    static void run(QWidget* window, std::chrono::milliseconds limit, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WhenShown(QWidget* window, std::chrono::milliseconds limit, std::function<void()> action);
    void check();
    void fire();
    void giveUp();

    QPointer<QWidget> m_window;
    std::function<void()> m_action;
    QTimer m_deadline;
    bool m_done = false;
};

} // namespace wavelark
