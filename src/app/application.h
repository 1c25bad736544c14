// The program's logic as one whole: makes every component with the
// collaborators it needs, runs start-up and close, and carries out the
// command line's unattended run. Nothing below this layer includes it.
//
// Threads: lives on the window thread; every method runs there.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/inputtest.h"
#include "app/recenttitles.h"
#include "app/sleeptimer.h"
#include "core/commandline.h"
#include "core/displayport.h"
#include "core/programpaths.h"
#include "core/settingsstore.h"
#include "core/windowqueue.h"
#include "platform/audio/audioengine.h"
#include "playback/nowplaying.h"
#include "playback/player.h"
#include "playback/volume.h"
#include "recording/recorder.h"
#include "sources/playrequest.h"
#include "stations/stationlist.h"
#include "stations/tuner.h"

namespace wavelark {

class Application : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Caption = "Wavelark v 2.01";
    static constexpr std::uint32_t EngineVersion = 0x00020002;

    // The process's exit status, for scripts that run it unattended.
    static constexpr int ExitAsked = 0;       // the run ended as asked (or was closed with all saved)
    static constexpr int ExitStartFailed = 1; // no sound device, wrong engine
    static constexpr int ExitNotPlayed = 2;   // the station could not be played
    static constexpr int ExitSaveFailed = 3;  // a recording could not be saved where asked
    static constexpr int ExitStationLost = 4; // the station ended or broke before the run's end

    Application(audio::AudioEngine& engine, ProgramPaths paths, QObject* parent = nullptr);
    ~Application() override;

    // The windows; must be set before start().
    void setDisplay(Display* display) { m_port.setDisplay(display); }
    // Where there is no sound server (a headless run), streams play into the
    // engine's silent output and the program runs without recording inputs.
    void setAllowNoCapture(bool allow) { m_allowNoCapture = allow; }

    // The start-up sequence, run once before any window is shown.
    // False when the process must end at once (wrong engine version, no
    // sound device); nothing has been written then.
    bool start(const std::vector<std::string>& arguments);
    // The close sequence, once: when the main window closes, at a stop
    // signal, or at the end of an unattended run.
    void close();
    bool closing() const { return m_queue.closing(); }
    // What the run came to (ExitAsked ... ExitStationLost).
    int exitStatus() const { return m_exitStatus; }

    // Options OK: the settings take effect (timers, time-outs, File
    // Number), the station lists are read again from "List File", and
    // Wavelark.ini is written, unless it could not be read at start-up.
    // `scanSecondsTyped`: the scan time as typed, which the running scan
    // takes at once.
    void applyOptions(const Settings& settings, std::int32_t scanSecondsTyped);
    // The settings take effect (Options OK, or a change made in code).
    void applySettings(const Settings& settings);
    // The same for a change made in code.
    void updateSettings(const std::function<void(Settings&)>& change)
    {
        Settings copy = settings();
        change(copy);
        applySettings(copy);
    }

    // The command line of this run; its recording part goes to the recorder.
    void setCommandLine(const CommandLineState& commandLine);
    // The command line's actions at start-up: volume, station, timers, folder.
    void applyCommandLine();
    // The unattended timer's tick (every 10 s of a run with limits).
    void unattendedTick();

    audio::AudioEngine& engine() { return m_engine; }
    const ProgramPaths& paths() const { return m_paths; }
    WindowQueue& queue() { return m_queue; }
    DisplayPort& port() { return m_port; }
    SettingsStore& settingsStore() { return m_settings; }
    Settings settings() const { return *m_settings.snapshot(); }
    StationLists& lists() { return m_lists; }
    const CommandLineState& commandLine() const { return m_commandLine; }
    const std::vector<std::string>& inputNames() const { return m_inputNames; }
    QTimer& unattendedTimer() { return m_unattendedTimer; }

    // What plays: the windows, the tray and the desktop render from it.
    NowPlayingModel& nowPlaying() { return m_nowPlaying; }
    Recorder& recorder() { return m_recorder; }
    Player& player() { return m_player; }
    PlayRequest& playRequest() { return m_playRequest; }
    Tuner& tuner() { return m_tuner; }
    Volume& volume() { return m_volume; }
    InputTest& inputTest() { return m_inputTest; }
    RecentTitles& recentTitles() { return m_recentTitles; }
    SleepTimer& sleepTimer() { return m_sleepTimer; }
    // What the windows, the tray and the desktop call.
    Actions& actions() { return m_actions; }

private:
    // The run's recording is over: its timer stops, and "-e1" closes.
    void endRun();
    // Shows on the windows what changed in the model.
    void render(const NowPlaying& now, const NowPlaying& before);

    audio::AudioEngine& m_engine;
    const ProgramPaths m_paths;
    bool m_allowNoCapture = false;
    int m_exitStatus = ExitAsked;

    WindowQueue m_queue;
    DisplayPort m_port;
    SettingsStore m_settings;
    StationLists m_lists;
    CommandLineState m_commandLine;
    std::vector<std::string> m_inputNames;
    QTimer m_unattendedTimer;

    NowPlayingModel m_nowPlaying;
    Recorder m_recorder;
    Player m_player;
    PlayRequest m_playRequest;
    Tuner m_tuner;
    Volume m_volume;
    InputTest m_inputTest;
    RecentTitles m_recentTitles;
    SleepTimer m_sleepTimer;
    Actions m_actions;
};

} // namespace wavelark
