#include "support/sessionbus.h"

#include <regex>
#include <sstream>

namespace wavelark::test {

using namespace std::chrono_literals;

SessionBus::SessionBus()
{
    const auto socket = m_dir / "bus";
    m_address = "unix:path=" + socket.string();
    // A session bus that starts no services of its own: a notification
    // server or a player installed on the machine must not join the tests.
    std::string config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n";
    config += "  <listen>" + m_address + "</listen>\n";
    config += "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n";
    writeFile(m_dir / "session.conf", config);
    // In the foreground, so the fixture holds the daemon's own PID.
    m_daemon = ChildProcess({"dbus-daemon", "--config-file=" + (m_dir / "session.conf").string(), "--nofork",
                             "--nopidfile", "--print-address=1"},
                            {}, m_dir / "daemon.log");
    m_ok = waitUntil([this] { return hasOwner("org.freedesktop.DBus"); }, 15s);
}

SessionBus::~SessionBus()
{
    m_daemon.stop();
}

int SessionBus::run(const std::vector<std::string>& argv, std::string* out) const
{
    return runCommand(argv, out, environment());
}

bool SessionBus::hasOwner(const std::string& name) const
{
    std::string out;
    const int code = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                         &out);
    return code == 0 && out.find("boolean true") != std::string::npos;
}

NotificationServer::NotificationServer(const SessionBus& bus, const std::string& capabilities)
{
    // Debian's own Python, where python3-dbusmock is installed.
    std::vector<std::string> argv{"/usr/bin/python3", "-m",         "dbusmock",
                                  "--session",        "--template", "notification_daemon"};
    if (!capabilities.empty()) {
        argv.push_back("--parameters");
        argv.push_back("{\"capabilities\": \"" + capabilities + "\"}");
    }
    m_server = ChildProcess(argv, bus.environment(), m_dir / "server.log");
    m_ok = waitUntil([&] { return bus.hasOwner("org.freedesktop.Notifications"); }, 20s);
}

NotificationServer::~NotificationServer()
{
    m_server.stop();
}

std::string NotificationServer::log() const
{
    return readFile(m_dir / "server.log");
}

std::vector<SeenNotification> NotificationServer::notifications() const
{
    // 1797436235.244 Notify "app" 0 "icon" "summary" "body" [] {...} -1
    static const std::regex line(R"re(^\S+ Notify "(.*?)" (\d+) "(.*?)" "(.*?)" "(.*?)" \[.*$)re");
    std::vector<SeenNotification> seen;
    std::istringstream in(log());
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            seen.push_back({m[1], static_cast<unsigned>(std::stoul(m[2])), m[3], m[4], m[5]});
    }
    return seen;
}

} // namespace wavelark::test
