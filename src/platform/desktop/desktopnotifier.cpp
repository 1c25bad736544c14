/*
 * Sends desktop notifications over D-Bus, one call at a time. The constructor subscribes to
 * ActionInvoked and asks GetCapabilities, marking a call as in flight. notify() either sends at
 * once or parks the newest request, and each answer's handler clears the flag and sends the parked
 * request through sendWaiting. Every Notify carries the id from the last good answer, so the
 * server replaces that notification, and onActionInvoked passes on only presses for that id.
 */
#include "platform/desktop/desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace wavelark::desktop {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The server's own default display time.
constexpr int DefaultTimeout = -1;

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QString appName, QString icon, QString desktopEntry,
                                 QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_appName(std::move(appName)),
      m_icon(std::move(icon)),
      m_desktopEntry(std::move(desktopEntry))
{
    // The server tells every program's pressed buttons; onActionInvoked
    // picks the program's own.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    // Asked once, first: a notification sent before the answer waits for it.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    // Set before the call, so a notify() made before the answer parks its request.
    m_inFlight = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // deleteLater rather than delete, because the watcher is still emitting finished.
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // On a failed reply m_bodyMarkup stays false and bodies go out unescaped.
        if (reply.isValid())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        sendWaiting();
    });
}

void DesktopNotifier::sendWaiting()
{
    m_inFlight = false;
    if (m_waiting) {
        // Taken out before sending so m_waiting is free again; send sets m_inFlight back to true.
        const Request next = std::move(*m_waiting);
        m_waiting.reset();
        send(next);
    }
}

void DesktopNotifier::onActionInvoked(uint id, const QString& key)
{
    // id 0 means nothing has been shown yet, so presses on other programs' notifications never
    // match.
    if (id != 0 && id == m_id)
        Q_EMIT actionInvoked(key);
}

void DesktopNotifier::notify(const QString& summary, const QString& body, const QStringList& actions)
{
    Request request{summary, body, actions};
    if (m_inFlight) {
        // Overwrites any request already waiting: three notify calls during one call leave only
        // the third.
        m_waiting = std::move(request);
        return;
    }
    send(request);
}

void DesktopNotifier::send(const Request& request)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    // Notify takes app name, id to replace (0 asks for a new one), icon, summary, body, actions,
    // hints and timeout, in this order.
    call << m_appName << m_id << m_icon << request.summary
         << (m_bodyMarkup ? request.body.toHtmlEscaped() : request.body) << request.actions << hints << DefaultTimeout;
    m_inFlight = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // On failure m_id is kept, so the next request still replaces the last notification shown.
        if (reply.isValid())
            m_id = reply.value();
        Q_EMIT answered(reply.isValid() ? reply.value() : 0);
        sendWaiting();
    });
}

} // namespace wavelark::desktop
