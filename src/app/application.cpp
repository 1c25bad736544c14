#include "app/application.h"

#include <filesystem>
#include <system_error>

#include "core/engineerror.h"
#include "core/settings.h"
#include "platform/audio/starttiming.h"

namespace wavelark {

namespace {

constexpr int UnattendedIntervalMs = 10000;

std::uint64_t folderTreeSize(const std::string& folder)
{
    std::uint64_t total = 0;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError)
                total += size;
        }
    }
    return total;
}

} // namespace

Application::Application(audio::AudioEngine& engine, ProgramPaths paths, QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_paths(std::move(paths)),
      m_port(m_queue),
      m_recorder(engine, m_port, m_settings, m_nowPlaying, m_paths.bufferFilePath, m_paths.exeFolder),
      m_player(engine, m_port, m_settings, m_recorder, m_nowPlaying),
      m_playRequest(m_player, m_port, m_settings, m_nowPlaying),
      m_tuner(m_lists, m_playRequest, m_port, m_settings, m_nowPlaying),
      m_volume(m_player, m_port, m_nowPlaying),
      m_inputTest(engine, m_paths.exeFolder),
      m_recentTitles(m_nowPlaying, m_recorder, m_port, m_paths.exeFolder),
      m_sleepTimer(m_nowPlaying,
                   {[this](std::uint32_t percent) { m_engine.setOutputLevel(percent); }, [this] { m_actions.stop(); }}),
      m_actions(*this)
{
    m_sleepTimer.setTiming(SleepTimer::Timing::fromEnvironment());
    m_nowPlaying.subscribe([this](const NowPlaying& now, const NowPlaying& before) { render(now, before); });
    m_unattendedTimer.setInterval(UnattendedIntervalMs);
    connect(&m_unattendedTimer, &QTimer::timeout, this, [this] { unattendedTick(); });
    m_recorder.onRunEnded = [this] {
        m_commandLine.recordSwitch = false;
        m_unattendedTimer.stop();
    };
    // File Number belongs to the settings the window thread keeps; the
    // recorder only tells it which number it used.
    m_recorder.onFileNumberChanged = [this](std::int32_t number) {
        m_settings.update([number](Settings& s) { s.fileNumber = number; });
    };
    m_recorder.onRunFault = [this](RunFault fault) {
        const int status = fault == RunFault::NotPlayed    ? ExitNotPlayed
                           : fault == RunFault::SaveFailed ? ExitSaveFailed
                                                           : ExitStationLost;
        // Audio saved somewhere else than asked is what a script must hear
        // of first.
        if (m_exitStatus == ExitAsked || status == ExitSaveFailed)
            m_exitStatus = status;
    };
}

void Application::render(const NowPlaying& now, const NowPlaying& before)
{
    m_port.update(
        [now, before](Display& d) {
            if (now.stationShown != before.stationShown)
                d.setStationText(now.station);
            if (now.titleShown != before.titleShown)
                d.setTitleText(now.titleLine);
            if (now.bitRateText != before.bitRateText)
                d.setBitRateText(now.bitRateText);
            if (now.muted != before.muted)
                d.setLit(Toggle::Mute, now.muted);
            if (now.scanning != before.scanning)
                d.setLit(Toggle::Scan, now.scanning);
            if (now.setLit != before.setLit)
                d.setLit(Toggle::Set, now.setLit);
            if (now.channel != before.channel) {
                if (before.channel >= 1 && before.channel <= 5)
                    d.setLit(static_cast<Toggle>(before.channel), false);
                if (now.channel >= 1 && now.channel <= 5)
                    d.setLit(static_cast<Toggle>(now.channel), true);
            }
            if (now.recording != before.recording)
                d.setRecRecording(now.recording);
        },
        false);
}

Application::~Application()
{
    m_queue.beginClose();
    m_player.join();
}

bool Application::start(const std::vector<std::string>& arguments)
{
    Display& display = m_port.display();
    setCommandLine(parseCommandLine(arguments));
    // Nothing can ask a run without windows or session bus to keep a song.
    m_recorder.setSongKeeping(!m_commandLine.recordOnly);
    display.setCaptionText(Caption);

    if (m_engine.getVersion() != EngineVersion) {
        display.showPlainMessage("Incorrect BASS.DLL", "BASS version 2.2 was not loaded");
        return false;
    }
    // Capture first, then output, as the engine expects. Where streams may
    // play silently (no sound server on a headless machine) the program also
    // runs without recording inputs. A run that only records ("-p0") asks no
    // sound server for anything: no output, no inputs, no master volume.
    const bool sound = !m_commandLine.recordOnly;
    const bool recordReady = sound && m_engine.recordInit(-1);
    if (sound && !recordReady && !m_allowNoCapture) {
        m_port.showWarning(engineErrorText("Can't initialize device", m_engine.errorGetCode()));
        return false;
    }
    if (!m_engine.init(-1, 44100, sound ? 0 : audio::InitNoSound)) {
        m_port.showWarning(engineErrorText("Can't initialize device", m_engine.errorGetCode()));
        return false;
    }

    // Before anything records: a buffer a killed run left behind is kept.
    m_recorder.claimBuffer();

    if (sound)
        m_volume.setLastVolume(m_volume.getMasterVolume());

    display.setStationText("");
    display.setBitRateText("");
    display.setTitleText("");

    m_tuner.currentChannel = 1;
    m_tuner.currentIndex = 0;
    m_player.stopLocalList();

    std::vector<std::string> settingsWarnings;
    int settingsError = 0;
    Settings settings = readSettings(m_paths.settingsPath, m_paths.exeFolder, &settingsWarnings, &settingsError);
    m_settings.setFileReadError(settingsError);
    if (settingsError != 0)
        m_port.showWarning(unreadableSettingsText(m_paths.settingsPath, settingsError));
    for (const std::string& warning : settingsWarnings)
        m_port.showWarning(warning);

    // Absolute paths start with "/"; anything else lives in the program folder.
    m_lists.listFilePath = settings.listFile;
    if (m_lists.listFilePath.empty() || m_lists.listFilePath.front() != '/')
        m_lists.listFilePath = m_paths.exeFolder + m_lists.listFilePath;
    settings.listFile = m_lists.listFilePath;
    m_settings.replace(settings);
    m_recorder.setFileNumber(settings.fileNumber);
    // A scan interval below one second would make the scan spin.
    m_tuner.applyScanInterval();

    m_lists.fixedList.clear();
    m_lists.serverList.clear();
    std::error_code ec;
    if (std::filesystem::is_regular_file(m_lists.listFilePath, ec)) {
        m_lists.loadStationList(m_lists.listFilePath, settingsError == 0 ? m_paths.settingsPath : std::string());
        if (m_lists.loadError != 0)
            m_port.showWarning(unreadableListText(m_lists.listFilePath, m_lists.loadError));
    } else {
        m_port.showWarning("Can't find the file with server list:\r\n(" + m_lists.listFilePath + ")");
    }

    m_player.setLocalPlayList({});
    m_lists.listChanged = false;

    if (m_commandLine.hasArguments)
        applyCommandLine();
    else
        audio::markStartStep("command line: no station");

    m_inputNames.clear();
    for (int i = 0; m_engine.recordGetInput(i) != 0; ++i)
        m_inputNames.push_back(m_engine.recordGetInputName(i).value_or(std::string()));
    for (int i = 0; m_engine.recordSetInput(i, audio::InputOff); ++i) {
    }
    return true;
}

void Application::close()
{
    if (m_queue.closing())
        return;
    // A player thread that waits for the window must not wait for a window
    // that is going away.
    m_queue.beginClose();

    m_tuner.scanTimer().stop();
    m_unattendedTimer.stop();
    m_sleepTimer.cancel();
    m_player.localPlayTimer().stop();
    m_player.stopReconnecting();

    if (!m_recorder.saveAtClose())
        m_exitStatus = ExitSaveFailed;
    if (m_lists.listChanged)
        m_lists.saveStationList(m_lists.listFilePath);
    Settings settings = *m_settings.snapshot();
    settings.fileNumber = m_recorder.fileNumber();
    m_settings.replace(settings);
    if (m_settings.fileReadError() == 0)
        writeExitSettings(m_paths.settingsPath, settings);

    m_lists.fixedList.clear();
    m_lists.serverList.clear();
    m_player.setLocalPlayList({});
    m_inputNames.clear();

    // The recorder removes its own buffer file, unless it holds audio that
    // could be saved nowhere else; nothing of an input test stays.
    m_recorder.shutdown();
    m_inputTest.end();
    m_engine.recordFree();
    m_engine.free();
    // The engine is released, so a connection still in progress has ended.
    m_player.join();
    m_player.forgetStream();
}

void Application::applySettings(const Settings& settings)
{
    // The recorder counts on from where it is unless File Number was changed.
    const bool numberChanged = settings.fileNumber != m_settings.snapshot()->fileNumber;
    m_settings.replace(settings);
    // A station being tried again stops being tried: the new time-outs
    // and reconnect time take effect at the next opening.
    m_player.cancelReconnect();
    if (numberChanged)
        m_recorder.setFileNumber(settings.fileNumber);
    // Running or not, the scan timer takes the new interval at once.
    m_tuner.applyScanInterval();
}

void Application::applyOptions(const Settings& settings, std::int32_t scanSecondsTyped)
{
    m_lists.listFilePath = settings.listFile;
    applySettings(settings);
    // Running or not, the scan timer takes the new interval at once; below a
    // second the scan would spin.
    m_tuner.scanTimer().setInterval(Tuner::scanIntervalMs(scanSecondsTyped));

    // Edits to the lists not yet saved are dropped; listChanged stays.
    m_lists.fixedList.clear();
    m_lists.serverList.clear();
    // A settings file that could not be read at start-up is left as it is:
    // the dialog showed the defaults, not what the file holds.
    const bool settingsWritable = m_settings.fileReadError() == 0;
    const std::string& settingsPath = m_paths.settingsPath;
    m_lists.loadStationList(m_lists.listFilePath, settingsWritable ? settingsPath : std::string());
    if (m_lists.loadError != 0)
        m_port.showWarning(unreadableListText(m_lists.listFilePath, m_lists.loadError));

    if (settingsWritable)
        writeAllSettings(settingsPath, settings);
    else
        m_port.showWarning("Can't save the settings to the file:\r\n(" + settingsPath +
                           ")\r\nIt could not be read when the program started, so it is left as it "
                           "is.\r\nThe new settings last until the program closes.");
}

void Application::setCommandLine(const CommandLineState& commandLine)
{
    m_commandLine = commandLine;
    RecordingRun run;
    run.hasArguments = commandLine.hasArguments;
    run.recordSwitch = commandLine.recordSwitch;
    run.exitSwitch = commandLine.exitSwitch;
    run.countGiven = commandLine.countGiven;
    run.recordCount = commandLine.recordCount;
    m_recorder.setRun(run);
}

void Application::applyCommandLine()
{
    const auto& cmd = m_commandLine;
    if (!cmd.recordOnly)
        m_volume.setMasterVolume(static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(cmd.volumeArg) * Volume::Step, 0, Volume::Maximum)));
    if (!cmd.folderArg.empty())
        m_settings.update([&](Settings& s) { s.musicDir = runMusicFolder(cmd.folderArg); });

    if (cmd.channelArg >= 1 && cmd.channelArg <= 5)
        m_tuner.playChannel(cmd.channelArg);
    if (cmd.stationArg > 0 && cmd.channelArg <= 0)
        m_tuner.sendPlayIndex(cmd.stationArg - 1);
    // A station the play request refused (no such entry, no playlist) never
    // reaches the player: the run has nothing to wait for.
    const bool playAsked = (cmd.channelArg >= 1 && cmd.channelArg <= 5) || (cmd.stationArg > 0 && cmd.channelArg <= 0);
    if (playAsked && m_player.state() == PlayerState::Stopped && !m_player.localPlayTimer().isActive())
        m_recorder.streamEnded(false);
    // What the command line came to, for the timing log (and the tests that
    // must know a run asked for nothing).
    audio::markStartStep(playAsked ? "command line: a station asked for" : "command line: no station");
    m_commandLine.tickCount = 0;
    if (cmd.timeLimitTicks > 0)
        m_unattendedTimer.start();
    if (cmd.recordSwitch && (cmd.timeLimitTicks > 0 || cmd.sizeLimit != 0))
        m_unattendedTimer.start();
}

void Application::endRun()
{
    m_recorder.endRecording();
    m_commandLine.recordSwitch = false;
    if (m_commandLine.exitSwitch)
        m_port.display().requestClose();
}

void Application::unattendedTick()
{
    auto& cmd = m_commandLine;
    if (!cmd.recordSwitch || !m_recorder.runRecording()) {
        cmd.recordSwitch = false;
        m_unattendedTimer.stop();
        return;
    }
    if (cmd.timeLimitTicks > 0) {
        ++cmd.tickCount;
        if (cmd.tickCount >= cmd.timeLimitTicks) {
            cmd.timeLimitTicks = 0;
            cmd.tickCount = 0;
            endRun();
            return;
        }
    }
    if (cmd.sizeLimit > 0) {
        std::error_code ec;
        std::uint64_t total = folderTreeSize(m_settings.snapshot()->musicDir);
        const auto buffer = std::filesystem::file_size(m_recorder.bufferPath(), ec);
        if (!ec)
            total += buffer;
        if (total >= static_cast<std::uint64_t>(cmd.sizeLimit))
            endRun();
    }
}

} // namespace wavelark
