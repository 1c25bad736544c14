/*
 * Uses a self-pipe: the handler writes one byte per signal into a non-blocking pipe, and a
 * QSocketNotifier on its read end drains it on the event loop's thread and emits closeRequested.
 * The pipe is process-wide and made once; the destructor restores the default action for all three
 * signals.
 */
#include "app/signalwatcher.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace wavelark {

namespace {
// The write end of the self-pipe; a signal handler may only write to it.
int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const char byte = static_cast<char>(sig);
    // With O_NONBLOCK a full pipe drops the byte instead of blocking inside the handler.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    // A later watcher reuses the pipe; if pipe2 fails, no notifier or handler is installed.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains until the pipe is empty, so signals arriving together give one closeRequested.
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        Q_EMIT closeRequested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace wavelark
