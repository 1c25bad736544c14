// The program as a media player on the session bus (MPRIS 2): the desktop's
// media keys, its media widget and its lock screen see what plays and send
// their commands here. The service knows nothing of the program: it is fed
// a plain MprisState and calls plain callbacks for the commands.
//
// Lifecycle: construct with a connected bus, start() once (registers the
// object and asks for the name; the bus answers later), publish() at every
// change, destroy (object and name are given up).
//
// Threads: the thread the bus connection delivers on, the window thread in
// the program. Commands are run later on that thread, after the call has
// been answered, so a command that opens a box or fetches a playlist never
// keeps the caller waiting.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace wavelark::desktop {

struct MprisState {
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    QString title;     // the song; empty: none
    QString artist;    // empty: none
    QString album;     // the station's name
    QString url;       // the stream's address
    QString trackId;   // an object path, new with each song; empty: NoTrack
    int bitRate = 0;   // kbit/s; 0 when not known
    double volume = 0; // 0.0 to 1.0

    bool operator==(const MprisState&) const = default;
};

struct MprisCommands {
    std::function<void()> raise;
    std::function<void()> quit;
    std::function<void()> playPause;
    std::function<void()> play;
    std::function<void()> pause;
    std::function<void()> stop;
    std::function<void()> next;
    std::function<void()> previous;
    std::function<void(double)> setVolume; // 0.0 to 1.0, already clamped
};

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ServiceName = "org.mpris.MediaPlayer2.wavelark";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
    // The track id MPRIS reserves for "no track".
    static constexpr const char* NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    // `identity`: the player's name for people; `desktopEntry`: the name of
    // its .desktop file without the extension.
    MprisService(QDBusConnection bus, QString identity, QString desktopEntry, MprisCommands commands,
                 QObject* parent = nullptr);
    ~MprisService() override;

    // Registers the object and asks for the name; where another player of
    // ours holds it, asks for "<name>.instance<pid>" instead. False when the
    // object could not be registered.
    bool start();
    // Publishes `state`; the properties that changed are announced in one
    // PropertiesChanged signal.
    void publish(const MprisState& state);

    const MprisState& state() const { return m_state; }
    // The bus name owned; empty until the bus has granted one.
    const QString& busName() const { return m_busName; }

    // For the adaptors.
    const QString& identity() const { return m_identity; }
    const QString& desktopEntry() const { return m_desktopEntry; }
    QVariantMap metadata() const;
    static QString statusText(MprisState::Status status);
    // Runs a command later on this object's thread (see the header comment).
    void run(const std::function<void()>& command);
    const MprisCommands& commands() const { return m_commands; }

Q_SIGNALS:
    // The bus granted `name`.
    void busNameAcquired(const QString& name);

private:
    void requestName(const QString& name, bool fallBack);

    QDBusConnection m_bus;
    QString m_identity;
    QString m_desktopEntry;
    MprisCommands m_commands;
    MprisState m_state;
    QString m_busName;
    bool m_registered = false;
};

} // namespace wavelark::desktop
