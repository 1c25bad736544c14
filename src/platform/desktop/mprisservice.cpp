/*
 * Publishes the program on the session bus as an MPRIS player. The constructor attaches the root
 * and player adaptors as children of the service. start() exports them at ObjectPath, then asks
 * the bus for ServiceName without waiting, and falls back once to a per-process name. publish()
 * stores each new MprisState and, once the object is registered, sends one PropertiesChanged
 * signal naming only the player properties that changed. The adaptors read through state(),
 * metadata() and statusText(), and pass commands through run(), which defers them on the event
 * loop.
 */
#include "platform/desktop/mprisservice.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QStringList>

#include <unistd.h>

#include "platform/desktop/mprisplayeradaptor.h"
#include "platform/desktop/mprisrootadaptor.h"

namespace wavelark::desktop {

namespace {

// RequestName's flag and answers (the bus daemon's own numbers).
constexpr uint DoNotQueue = 4;
// Only these two answers count as owning the name in requestName; any other reply, or an error
// reply, goes to the fallback.
constexpr uint PrimaryOwner = 1;
constexpr uint AlreadyOwner = 4;

// Builds a call to the bus daemon itself, used here for RequestName and ReleaseName.
QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

MprisService::MprisService(QDBusConnection bus, QString identity, QString desktopEntry, MprisCommands commands,
                           QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_identity(std::move(identity)),
      m_desktopEntry(std::move(desktopEntry)),
      m_commands(std::move(commands))
{
    // Both adaptors take the service as their QObject parent, so they are deleted with it; they
    // must exist before start(), whose ExportAdaptors exports them.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService()
{
    // Without a registered object start() never asked for a name, so there is nothing to give up.
    if (!m_registered)
        return;
    m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
    // m_busName is set only when a request was granted, so only a name the bus gave us is
    // released.
    if (!m_busName.isEmpty()) {
        // Sent without waiting for the answer: leaving never waits for the bus.
        QDBusMessage release = busCall(QStringLiteral("ReleaseName"));
        release << m_busName;
        m_bus.send(release);
    }
}

bool MprisService::start()
{
    if (!m_bus.isConnected())
        return false;
    // The object is there before the name, so whoever sees the name finds it.
    m_registered = m_bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportAdaptors);
    if (!m_registered)
        return false;
    // The answer arrives later through busNameAcquired, so start() returns true even if no name is
    // ever granted.
    requestName(QString::fromLatin1(ServiceName), true);
    return true;
}

void MprisService::requestName(const QString& name, bool fallBack)
{
    QDBusMessage call = busCall(QStringLiteral("RequestName"));
    // With DoNotQueue a taken name is refused at once instead of putting us in line, which leads
    // straight to the fallback.
    call << name << DoNotQueue;
    // Asked without waiting: a slow bus never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, fallBack](QDBusPendingCallWatcher* w) {
        // deleteLater rather than delete, because the watcher is still inside its finished
        // emission.
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // An error reply is invalid and is treated like a refusal. On a refusal the fallback asks
        // once more, e.g. pid 4321 asks for org.mpris.MediaPlayer2.wavelark.instance4321, passing
        // false so a second refusal ends the attempts.
        if (reply.isValid() && (reply.value() == PrimaryOwner || reply.value() == AlreadyOwner)) {
            m_busName = name;
            Q_EMIT busNameAcquired(name);
        } else if (fallBack) {
            // Another Wavelark (another program folder) holds the plain name.
            requestName(name + QStringLiteral(".instance") + QString::number(::getpid()), false);
        }
    });
}

QString MprisService::statusText(MprisState::Status status)
{
    // Stopped, and any value outside the enum, leaves the switch and reaches the final return.
    switch (status) {
    case MprisState::Status::Playing: return QStringLiteral("Playing");
    case MprisState::Status::Paused: return QStringLiteral("Paused");
    case MprisState::Status::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const
{
    // Only non-empty fields become keys, so a cleared title is left out instead of sent empty; a
    // bitRate of 128 is sent as 128000.
    QVariantMap map;
    // MPRIS always wants a track id, so an empty trackId becomes NoTrack.
    const QString track = m_state.trackId.isEmpty() ? QString::fromLatin1(NoTrack) : m_state.trackId;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track)));
    if (!m_state.title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), m_state.title);
    if (!m_state.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{m_state.artist});
    if (!m_state.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), m_state.album);
    if (!m_state.url.isEmpty())
        map.insert(QStringLiteral("xesam:url"), m_state.url);
    // In bits per second, as the players that show it read it.
    if (m_state.bitRate > 0)
        map.insert(QStringLiteral("xesam:audioBitrate"), m_state.bitRate * 1000);
    return map;
}

void MprisService::publish(const MprisState& state)
{
    // Compared with the defaulted member-wise ==, so an identical state sends nothing.
    if (state == m_state)
        return;
    const MprisState old = m_state;
    m_state = state;
    // Before registration the state is still stored, so later property reads see it, but no signal
    // goes out.
    if (!m_registered)
        return;

    QVariantMap changed;
    if (m_state.status != old.status)
        changed.insert(QStringLiteral("PlaybackStatus"), statusText(m_state.status));
    // Copying the old status and volume into the new state leaves only the metadata fields to
    // compare. For example, a new bitRate alone resends Metadata, while a new volume alone does
    // not.
    MprisState sameMetadata = m_state;
    sameMetadata.status = old.status;
    sameMetadata.volume = old.volume;
    if (!(sameMetadata == old))
        changed.insert(QStringLiteral("Metadata"), metadata());
    if (m_state.volume != old.volume)
        changed.insert(QStringLiteral("Volume"), m_state.volume);
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface, the changed values and an empty list of invalidated
    // properties.
    signal << QString::fromLatin1(PlayerInterface) << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::run(const std::function<void()>& command)
{
    // A command the program left unset is dropped without a word.
    if (!command)
        return;
    // The queued call returns at once, so the D-Bus reply goes out before the command runs; the
    // lambda holds its own copy of the function.
    QMetaObject::invokeMethod(
        this, [command] { command(); }, Qt::QueuedConnection);
}

} // namespace wavelark::desktop
