/*
 * Routes display changes to the window thread: on that thread a change runs at once, and from
 * elsewhere it is queued, either waited for or posted. Each run checks the display when it
 * executes, so a null display drops the change.
 */
#include "core/displayport.h"

namespace wavelark {

void DisplayPort::update(std::function<void(Display&)> change, bool wait)
{
    if (m_queue.onWindowThread()) {
        if (m_display)
            change(*m_display);
        return;
    }
    auto run = [this, change = std::move(change)] {
        if (m_display)
            change(*m_display);
    };
    if (wait)
        m_queue.callOnWindow(run);
    else
        m_queue.post(run);
}

void DisplayPort::showWarning(const std::string& text)
{
    update([text](Display& d) { d.showWarning(text); }, true);
}

void DisplayPort::postWarning(const std::string& text)
{
    if (m_queue.onWindowThread()) {
        showWarning(text);
        return;
    }
    update([text](Display& d) { d.showWarning(text); }, false);
}

} // namespace wavelark
