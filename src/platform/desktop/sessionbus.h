// The user's session bus, where there is one.
#pragma once

#include <QDBusConnection>

#include <optional>

namespace wavelark::desktop {

// The session bus when the environment names one (DBUS_SESSION_BUS_ADDRESS,
// or the user bus socket in XDG_RUNTIME_DIR) and it answers; nullopt
// otherwise (a server, a cron run). Never starts a bus of its own.
std::optional<QDBusConnection> sessionBus();

} // namespace wavelark::desktop
