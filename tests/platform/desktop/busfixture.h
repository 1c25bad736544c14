// What the tests of the bus services share: one private session bus for the
// whole test program with one connection of ours to it, the event loop run
// until a condition holds, and bus clients (gdbus, playerctl) run while this
// thread keeps answering on the bus.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/eventloop.h"
#include "support/process.h"
#include "support/sessionbus.h"

namespace wavelark::test {

inline SessionBus& bus()
{
    static SessionBus instance;
    return instance;
}

// This process's one connection to the private bus: names released and
// asked for on one connection are handled in order.
inline QDBusConnection connection()
{
    static const QString name = QStringLiteral("wavelark-test");
    static QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(bus().address()), name);
    return c;
}

// Runs a client on the bus to its end while this thread serves; returns
// its output (stdout and stderr), `code` its exit code.
inline std::string client(const std::vector<std::string>& argv, int* code = nullptr)
{
    TempDir dir;
    ChildProcess child(argv, bus().environment(), dir / "out");
    const bool ended = runUntil([&] { return !child.running(); });
    const int status = ended ? child.wait(std::chrono::milliseconds(0)) : -1;
    if (code)
        *code = status;
    std::string out = readFile(dir / "out");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A client started now and left running (gdbus monitor, say).
class Watcher {
public:
    explicit Watcher(const std::vector<std::string>& argv) : m_child(argv, bus().environment(), m_dir / "out") {}
    std::string output() const { return readFile(m_dir / "out"); }

private:
    TempDir m_dir;
    ChildProcess m_child;
};

} // namespace wavelark::test
