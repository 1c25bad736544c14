// The program's logic hub: the program-wide state every subsystem shares,
// start-up and close, the warning box, and the way other threads reach the
// window thread. It drives the windows only through Display, so it runs
// headless in tests.
//
// Threads: Radio lives on the window thread; every operation of the tuner,
// the play request and the timers runs there. The player thread and the
// engine's threads reach the window thread through post() (fire and forget)
// and callOnWindow() (run there and wait). Once closing has begun, neither
// touches the display any more, and waits end at once.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/display.h"
#include "core/settings.h"
#include "platform/audio/audioengine.h"
#include "stations/stationlist.h"

namespace wavelark {

class Tuner;
class PlayRequest;
class Player;
class Volume;
class Recorder;

// Where the program keeps its files.
struct ProgramPaths {
    std::string exeFolder;      // ends in "/"
    std::string settingsPath;   // exeFolder + "Wavelark.ini"
    std::string bufferFilePath; // exeFolder + "buffer.mp3"
};

class Radio : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Caption = "Wavelark v 2.01";
    static constexpr std::uint32_t EngineVersion = 0x00020002;

    // scanTimer's interval for a "Scan Timer" setting in seconds: at least a
    // second (a zero would make the scan spin) and at most what a timer holds.
    static int scanIntervalMs(std::int32_t seconds);

    Radio(audio::AudioEngine& engine, ProgramPaths paths, QObject* parent = nullptr);
    ~Radio() override;

    // The windows; must be set before startMainWindow.
    void setDisplay(Display* display) { m_display = display; }
    // Where there is no sound server (a headless run), streams play into the
    // engine's silent output and the program runs without recording inputs.
    void setAllowNoCapture(bool allow) { m_allowNoCapture = allow; }

    // The start-up sequence, run once before the window is first shown.
    // False when the process must end at once (wrong engine version, no
    // sound device); nothing has been written then.
    bool startMainWindow(const std::vector<std::string>& arguments);
    // The close sequence; runs whenever the main window closes, once.
    void closeMainWindow();
    bool closing() const { return m_closing.load(); }

    // The warning box, from any thread (other threads wait for the click).
    void showWarning(const std::string& text);
    // The warning box with the calling thread's last engine error appended.
    void showEngineError(const std::string& message);
    // The text showEngineError shows for `message` and engine error `code`.
    static std::string engineErrorText(const std::string& message, int code);

    // WM_PLAYINDEX: play serverList's entry at `index`. postPlayIndex queues
    // it on the window thread; sendPlayIndex runs it there and waits.
    static constexpr int WM_PLAYINDEX = 1054;
    void postPlayIndex(int index);
    void sendPlayIndex(int index);

    // The command-line actions of start-up and the unattended timer.
    void applyCommandLine();
    void unattendedTick();

    // Reaching the window thread. post() runs `fn` there later unless the
    // program is closing by then. callOnWindow() runs it there and waits;
    // on the window thread it runs at once. False when closing began first.
    void post(std::function<void()> fn);
    bool callOnWindow(const std::function<void()>& fn);
    bool onWindowThread() const;

    // Display changes from any thread: run on the window thread. `wait` makes
    // the caller wait until it has happened.
    void updateDisplay(std::function<void(Display&)> change, bool wait);

    // Shared state (the window thread owns it unless a member says otherwise).
    audio::AudioEngine& engine() { return m_engine; }
    Display& display() { return *m_display; }
    const ProgramPaths& paths() const { return m_paths; }
    Settings settings;
    StationLists lists;
    CommandLineState commandLine;
    std::vector<std::string> inputNames;
    std::uint32_t lastVolume = 0;

    QTimer scanTimer;
    QTimer unattendedTimer;
    QTimer localPlayTimer;

    Tuner& tuner() { return *m_tuner; }
    PlayRequest& playRequest() { return *m_playRequest; }
    Player& player() { return *m_player; }
    Volume& volume() { return *m_volume; }
    Recorder& recorder() { return *m_recorder; }

private:
    audio::AudioEngine& m_engine;
    ProgramPaths m_paths;
    Display* m_display = nullptr;
    bool m_allowNoCapture = false;
    Qt::HANDLE m_windowThread;

    std::atomic<bool> m_closing{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitDone;

    std::unique_ptr<Tuner> m_tuner;
    std::unique_ptr<PlayRequest> m_playRequest;
    std::unique_ptr<Player> m_player;
    std::unique_ptr<Volume> m_volume;
    std::unique_ptr<Recorder> m_recorder;
};

} // namespace wavelark
