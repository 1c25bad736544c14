// The program's place on the Linux desktop: the media-player service (MPRIS)
// that the media keys, the media widget and the lock screen talk to, a
// notification at each new song while the window is hidden (the logic's
// recent titles tell of it), and the tray icon's tooltip. It renders what the logic's
// now-playing model holds, and hands the desktop's commands to the
// actions (raise and quit to the main window).
//
// Lifecycle: construct after the main window, start() once start-up has
// succeeded. Without a session bus only the recent titles and the tooltip
// work, and nothing is said.
// Window thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

#include "playback/nowplaying.h"
#include "playback/settledfollower.h"

namespace wavelark {

class Application;
class MainWindow;
class MasterVolumeWatcher;

namespace desktop {
class DesktopNotifier;
class MprisService;
} // namespace desktop

class DesktopSession : public QObject {
public:
    // The name of the installed .desktop file and of the icon.
    static constexpr const char* DesktopEntry = "wavelark";
    // The key of a song notification's "Keep" button.
    static constexpr const char* KeepAction = "keep";

    DesktopSession(Application& logic, MainWindow& window);
    ~DesktopSession() override;

    // Joins the session bus where there is one.
    void start();

private:
    // What plays now, once the window thread's step is done.
    void follow();
    void publish();
    void showToolTip(const NowPlaying& now);
    // The desktop's volume, from 0 to 1.
    void setVolume(double volume);

    Application& m_logic;
    MainWindow& m_window;
    NowPlayingModel& m_nowPlaying;

    std::unique_ptr<desktop::MprisService> m_mpris;
    std::unique_ptr<desktop::DesktopNotifier> m_notifier;
    std::unique_ptr<MasterVolumeWatcher> m_volumeWatcher;
    std::uint32_t m_volume = 0;
    // A new track id whenever station or title change.
    std::uint64_t m_track = 0;
    std::string m_trackStation, m_trackTitle;
    // The song the notification shown announces, its title as sent.
    std::string m_notifiedTitle;
    // The desktop sees the state once a step's changes are made.
    SettledFollower m_follower;
};

} // namespace wavelark
