#include "core/windowqueue.h"

#include <QThread>

#include <memory>

namespace wavelark {

namespace {

// Qt carries a queued call to the window thread under its event queue's own
// lock, inside a library not built for ThreadSanitizer: in such a build the
// call's captures, written by the posting thread, would read as a race. This
// lock, held while a call is posted and taken once before it runs, shows the
// same order where the sanitizer can see it. It is never contended for long:
// posting only queues an event.
std::mutex handOver;

} // namespace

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
    std::lock_guard posting(handOver);
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            {
                std::lock_guard handedOver(handOver);
            }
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
    std::unique_lock posting(handOver);
    QMetaObject::invokeMethod(
        this,
        [this, fn, done] {
            {
                std::lock_guard handedOver(handOver);
            }
            if (!m_closing)
                fn();
            {
                std::lock_guard l(m_waitMutex);
                *done = true;
            }
            m_waitDone.notify_all();
        },
        Qt::QueuedConnection);
    posting.unlock();
    std::unique_lock l(m_waitMutex);
    m_waitDone.wait(l, [&] { return *done || m_closing; });
    return *done;
}

} // namespace wavelark
