// A private D-Bus session bus (dbus-daemon) for tests of the program's
// desktop side, and a stand-in notification server on it (python-dbusmock's
// notification_daemon template) that logs every notification it gets.
//
// Each lives as long as its object and is stopped by PID. Nothing here
// touches the user's own session bus: children get the private address in
// their environment; this process's environment is left as it is.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return m_ok; }
    // The bus's address ("unix:path=...").
    const std::string& address() const { return m_address; }
    // Environment for child processes that should use this bus.
    std::map<std::string, std::string> environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", m_address}}; }
    // Runs a client (gdbus, playerctl, dbus-send) on this bus to its end;
    // returns its exit code, output (stdout and stderr) in `out`.
    int run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
    // True when someone owns `name` on the bus.
    bool hasOwner(const std::string& name) const;

private:
    TempDir m_dir;
    ChildProcess m_daemon;
    std::string m_address;
    bool m_ok = false;
};

// One Notify call as the notification server got it.
struct SeenNotification {
    std::string appName;
    unsigned replacesId = 0;
    std::string icon;
    std::string summary;
    std::string body;
};

class NotificationServer {
public:
    // `capabilities`: what the server says it can show (space-separated);
    // empty: the template's defaults, "body-markup" among them.
    explicit NotificationServer(const SessionBus& bus, const std::string& capabilities = {});
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool ok() const { return m_ok; }
    // Every notification so far, in order.
    std::vector<SeenNotification> notifications() const;
    std::string log() const;

private:
    TempDir m_dir;
    ChildProcess m_server;
    bool m_ok = false;
};

} // namespace wavelark::test
