#include "platform/desktop/sessionbus.h"

#include <QByteArray>

#include <sys/stat.h>

namespace wavelark::desktop {

namespace {

bool namedSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Where a systemd user session runs, the bus sits at a fixed place.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    // A socket itself, not a link to one, as the bus library wants it.
    struct stat info {};
    const QByteArray socket = runtime + "/bus";
    return ::lstat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

std::optional<QDBusConnection> sessionBus()
{
    // Without an address the bus library would try to start a bus of its
    // own through X11: a run without a session must stay without one.
    if (!namedSessionBus())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

} // namespace wavelark::desktop
