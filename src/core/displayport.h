// The logic's one way to the windows from any thread: display changes and the
// warning box run on the window thread, through the window queue; once
// closing has begun, nothing reaches the windows any more.
#pragma once

#include <functional>
#include <string>

#include "core/display.h"
#include "core/windowqueue.h"

namespace wavelark {

class DisplayPort {
public:
    explicit DisplayPort(WindowQueue& queue) : m_queue(queue) {}

    // The windows; set once, before anything is shown.
    void setDisplay(Display* display) { m_display = display; }
    // The display itself, for the window thread.
    Display& display() { return *m_display; }
    WindowQueue& queue() { return m_queue; }

    // A display change from any thread; `wait` makes the caller wait until it
    // has happened.
    void update(std::function<void(Display&)> change, bool wait);
    // The warning box from any thread; other threads wait for the click.
    void showWarning(const std::string& text);
    // The warning box without waiting: for threads that must not stop while
    // a box is open (a stream's reader, the recorder).
    void postWarning(const std::string& text);

private:
    WindowQueue& m_queue;
    Display* m_display = nullptr;
};

} // namespace wavelark
