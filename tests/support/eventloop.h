// Waiting on a thread that runs a Qt event loop (the tests' main thread,
// with windows, bus connections or the program's logic on it): the loop
// runs while the test waits, so what it waits for can happen. Header-only,
// for the tests that link Qt; the support library itself links none.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

#include "support/process.h"

namespace wavelark::test {

// Long enough for any connection, download, bus call or player run in the
// tests to finish; only a hang reaches it.
inline constexpr std::chrono::milliseconds Patience{30000};

// Runs this thread's event loop until `predicate` holds or `timeout` passes;
// false on time-out. A short timer wakes the loop so conditions set by
// other threads are seen too.
inline bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = Patience)
{
    QTimer wake;
    wake.start(10);
    QEventLoop loop;
    return waitUntil(predicate, timeout, [&loop] { loop.processEvents(QEventLoop::WaitForMoreEvents); });
}

// Runs the event loop for `duration`, whatever happens.
inline void runFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    runUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

} // namespace wavelark::test
