// Desktop notifications (org.freedesktop.Notifications on the session bus):
// the program keeps at most one on the screen, each new one replacing the
// one before instead of piling up.
//
// Lifecycle: construct with a connected bus, notify() any number of times.
// Threads: the thread the bus connection delivers on (the window thread).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace wavelark::desktop {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // `appName`: the program's name; `icon`: its icon's name in the icon
    // theme; `desktopEntry`: its .desktop file's name without the extension.
    DesktopNotifier(QDBusConnection bus, QString appName, QString icon, QString desktopEntry,
                    QObject* parent = nullptr);

    // Shows `summary` over `body` (plain texts), replacing the program's last
    // notification. Nothing waits for the notification server: while a call
    // is on its way (the first one asks what the server can show) the
    // newest request waits for its answer (it needs the id to replace), and
    // any older waiting one is dropped. A missing server costs nothing but
    // the failed call.
    // `actions`: the buttons it offers, each a key and the label shown;
    // the key of the one pressed is told by actionInvoked.
    void notify(const QString& summary, const QString& body, const QStringList& actions = {});

    // The id the server gave the last notification; 0 before the first.
    uint lastId() const { return m_id; }

Q_SIGNALS:
    // The server has answered a request (`id`: the notification's id; 0 when
    // the call failed).
    void answered(uint id);
    // A button of the program's notification now shown was pressed.
    void actionInvoked(const QString& key);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& key);

private:
    struct Request {
        QString summary;
        QString body;
        QStringList actions;
    };
    void send(const Request& request);
    // A call has been answered: the request that waited for it goes out.
    void sendWaiting();

    QDBusConnection m_bus;
    QString m_appName;
    QString m_icon;
    QString m_desktopEntry;
    uint m_id = 0;
    bool m_inFlight = false;
    std::optional<Request> m_waiting;
    // Servers that read the body as markup need "&", "<" and ">" escaped;
    // the others would show the escapes.
    bool m_bodyMarkup = false;
};

} // namespace wavelark::desktop
