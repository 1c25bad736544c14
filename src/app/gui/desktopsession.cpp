#include "app/gui/desktopsession.h"

#include <QMetaObject>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cmath>

#include "app/application.h"
#include "core/text.h"
#include "platform/desktop/desktopnotifier.h"
#include "platform/desktop/mprisservice.h"
#include "platform/desktop/sessionbus.h"
#include "platform/mastervolume.h"
#include "platform/mastervolumewatcher.h"
#include "ui/mainwindow.h"
#include "ui/traytip.h"

namespace wavelark {

namespace {

const QString Identity = QStringLiteral("Wavelark");

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

DesktopSession::DesktopSession(Application& logic, MainWindow& window)
    : m_logic(logic), m_window(window), m_nowPlaying(logic.nowPlaying()), m_follower(m_nowPlaying, [this] { follow(); })
{
    // A new song is told while the window is hidden.
    m_logic.recentTitles().onNewSong = [this](const std::string& station, const std::string& title) {
        if (m_notifier && m_logic.settings().songNotifications && !m_window.isVisible()) {
            // "Keep" keeps the song announced, as the station sent its title,
            // though another may play by the time it is pressed.
            m_notifiedTitle = m_nowPlaying.now().title;
            m_notifier->notify(fromUtf8(title), fromUtf8(station),
                               {QString::fromLatin1(KeepAction), QStringLiteral("Keep")});
        }
    };
}

DesktopSession::~DesktopSession()
{
    // No volume report may arrive while the rest goes away.
    m_volumeWatcher.reset();
    m_logic.recentTitles().onNewSong = nullptr;
}

void DesktopSession::start()
{
    const auto bus = desktop::sessionBus();
    if (!bus)
        return;
    const QString entry = QString::fromLatin1(DesktopEntry);

    // Commands arrive after start-up; none runs once the program is closing.
    auto guarded = [this](auto command) {
        return [this, command] {
            if (!m_logic.closing())
                command();
        };
    };
    desktop::MprisCommands commands;
    commands.raise = guarded([this] { m_window.showMainWindow(); });
    commands.quit = guarded([this] { m_window.close(); });
    Actions& actions = m_logic.actions();
    commands.playPause = guarded([this, &actions] {
        if (m_nowPlaying.now().playing())
            actions.toggleMute();
        else
            actions.play();
    });
    commands.play = guarded([&actions] { actions.play(); });
    // The program has no stopped state of its own: Stop pauses the stream.
    commands.pause = guarded([&actions] { actions.pause(); });
    commands.stop = guarded([&actions] { actions.pause(); });
    // Next and previous step through the station list as the Seek strips do.
    commands.next = guarded([&actions] { actions.seekUp(); });
    commands.previous = guarded([&actions] { actions.seekDown(); });
    commands.setVolume = [this](double volume) {
        if (!m_logic.closing())
            setVolume(volume);
    };

    m_mpris = std::make_unique<desktop::MprisService>(*bus, Identity, entry, std::move(commands));
    if (!m_mpris->start())
        m_mpris.reset();
    m_notifier = std::make_unique<desktop::DesktopNotifier>(*bus, Identity, entry, entry);
    QObject::connect(m_notifier.get(), &desktop::DesktopNotifier::actionInvoked, this, [this](const QString& key) {
        if (key == QLatin1String(KeepAction) && !m_logic.closing())
            m_logic.actions().keepSongTitled(m_notifiedTitle);
    });
    if (m_mpris) {
        m_volumeWatcher = MasterVolumeWatcher::start([this](std::uint32_t volume) {
            // From the sound server's thread to the window's.
            QMetaObject::invokeMethod(
                this,
                [this, volume] {
                    m_volume = volume;
                    publish();
                },
                Qt::QueuedConnection);
        });
    }
    publish();
}

void DesktopSession::follow()
{
    showToolTip(m_nowPlaying.now());
    publish();
}

void DesktopSession::publish()
{
    if (!m_mpris)
        return;
    const NowPlaying& now = m_nowPlaying.now();
    const std::string station = displayText(now.station);
    const std::string title = displayText(now.title);
    desktop::MprisState state;
    if (now.playing())
        state.status = now.muted ? desktop::MprisState::Status::Paused : desktop::MprisState::Status::Playing;
    // A station that sends no titles shows its name where the song would be.
    state.title = fromUtf8(title.empty() ? station : displayText(now.song));
    state.artist = fromUtf8(displayText(now.artist));
    state.album = fromUtf8(station);
    if (!station.empty())
        state.url = fromUtf8(displayText(now.address));
    state.bitRate = now.bitRate();
    state.volume = static_cast<double>(m_volume) / MasterVolume::MaxValue;
    if (station != m_trackStation || title != m_trackTitle) {
        m_trackStation = station;
        m_trackTitle = title;
        ++m_track;
    }
    if (!station.empty())
        state.trackId = QStringLiteral("/org/wavelark/Track/%1").arg(m_track);
    m_mpris->publish(state);
}

void DesktopSession::showToolTip(const NowPlaying& now)
{
    QSystemTrayIcon* tray = m_window.trayIcon();
    if (!tray)
        return;
    QStringList lines;
    for (const std::string* text : {&now.station, &now.titleLine}) {
        if (!text->empty())
            lines << fromUtf8(displayText(*text));
    }
    if (const QString sleep = sleepTipLine(now.sleepMinutesLeft); !sleep.isEmpty())
        lines << sleep;
    tray->setToolTip(lines.isEmpty() ? Identity : lines.join(QLatin1Char('\n')));
}

void DesktopSession::setVolume(double volume)
{
    const auto value = static_cast<std::uint32_t>(std::lround(volume * Volume::Maximum));
    m_logic.actions().setVolume(value);
    // Shown at once; the sound server's report of it then changes nothing.
    m_volume = value;
    publish();
}

} // namespace wavelark
