#include "core/windowqueue.h"

#include <QThread>

#include <memory>

namespace wavelark {

WindowQueue::WindowQueue(QObject* parent) : QObject(parent), m_windowThread(QThread::currentThreadId())
{}

WindowQueue::~WindowQueue()
{
    beginClose();
}

bool WindowQueue::onWindowThread() const
{
    return QThread::currentThreadId() == m_windowThread;
}

void WindowQueue::beginClose()
{
    {
        std::lock_guard l(m_waitMutex);
        m_closing = true;
    }
    m_waitDone.notify_all();
}

void WindowQueue::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (!m_closing)
                fn();
        },
        Qt::QueuedConnection);
}

bool WindowQueue::callOnWindow(const std::function<void()>& fn)
{
    if (onWindowThread()) {
        fn();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, fn, done] {
            if (!m_closing)
                fn();
            {
                std::lock_guard l(m_waitMutex);
                *done = true;
            }
            m_waitDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock l(m_waitMutex);
    m_waitDone.wait(l, [&] { return *done || m_closing; });
    return *done;
}

} // namespace wavelark
