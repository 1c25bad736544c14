// The way other threads reach the window thread: post() runs a call there
// later, callOnWindow() runs it there and waits. Once closing has begun,
// posted calls are dropped and waits end at once, so no thread waits for a
// window that is going away.
//
// Lifecycle: made on the window thread before any other thread runs;
// beginClose() once, on the window thread, when the close sequence starts.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace wavelark {

class WindowQueue : public QObject {
    Q_OBJECT
public:
    explicit WindowQueue(QObject* parent = nullptr);
    ~WindowQueue() override;

    // Runs `fn` on the window thread later, unless the program is closing by then.
    void post(std::function<void()> fn);
    // Runs `fn` on the window thread and waits; at once when called there.
    // False when closing began before it ran.
    bool callOnWindow(const std::function<void()>& fn);
    bool onWindowThread() const;

    // Ends every wait and drops every later call (window thread).
    void beginClose();
    bool closing() const { return m_closing.load(); }

private:
    Qt::HANDLE m_windowThread;
    std::atomic<bool> m_closing{false};
    std::mutex m_waitMutex; // guards the done marks of waiting calls
    std::condition_variable m_waitDone;
};

} // namespace wavelark
