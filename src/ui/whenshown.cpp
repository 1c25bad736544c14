#include "ui/whenshown.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace wavelark {

void WhenShown::run(QWidget* window, std::chrono::milliseconds limit, std::function<void()> action)
{
    auto* watcher = new WhenShown(window, limit, std::move(action));
    // Already up (a platform that shows at once): no event will come.
    watcher->check();
}

WhenShown::WhenShown(QWidget* window, std::chrono::milliseconds limit, std::function<void()> action)
    : QObject(window), m_window(window), m_action(std::move(action))
{
    window->installEventFilter(this);
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(this);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &WhenShown::fire);
    m_deadline.start(limit);
}

bool WhenShown::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide: giveUp(); break;
    // The checks wait until the event has been handled, when the window's
    // state reflects it.
    case QEvent::Expose:
    case QEvent::WindowActivate:
    case QEvent::ActivationChange: QMetaObject::invokeMethod(this, &WhenShown::check, Qt::QueuedConnection); break;
    default: break;
    }
    return false;
}

void WhenShown::check()
{
    if (m_done || !m_window)
        return;
    const QWindow* handle = m_window->windowHandle();
    if (handle && handle->isExposed() && m_window->isActiveWindow())
        fire();
}

void WhenShown::fire()
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    deleteLater();
    // The action may open a box with its own event loop: it runs from a
    // copy, owing nothing to this watcher.
    const auto action = std::move(m_action);
    if (m_window && m_window->isVisible())
        action();
}

void WhenShown::giveUp()
{
    m_done = true;
    m_deadline.stop();
    deleteLater();
}

} // namespace wavelark
