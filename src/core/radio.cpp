#include "core/radio.h"

#include <QCoreApplication>
#include <QThread>

#include <filesystem>
#include <limits>
#include <system_error>

#include "core/text.h"
#include "playback/player.h"
#include "playback/volume.h"
#include "recording/recorder.h"
#include "sources/playrequest.h"
#include "stations/tuner.h"

namespace wavelark {

namespace {

constexpr int UnattendedIntervalMs = 10000;
constexpr int LocalPlayStartMs = 500;
constexpr int DefaultScanIntervalMs = 15000;

// The engine's error texts by code. Note the two spellings: -1 reads
// "uknown error", codes without a text of their own "unknown error".
std::string engineErrorDescription(int code)
{
    switch (code) {
    case -1: return "uknown error";
    case 0: return "all is OK";
    case 1: return "memory error";
    case 2: return "can't open the file";
    case 3: return "can't find a free sound driver";
    case 4: return "the sample buffer was lost - please report this!";
    case 5: return "invalid handle";
    case 6: return "unsupported sample format";
    case 7: return "invalid playback position";
    case 8: return "BASS_Init has not been successfully called";
    case 9: return "BASS_Start has not been successfully called";
    case 14: return "already initialized/paused/whatever";
    case 16: return "not paused";
    case 18: return "can't get a free channel";
    case 19: return "an illegal type was specified";
    case 20: return "an illegal parameter was specified";
    case 21: return "no 3D support";
    case 22: return "no EAX support";
    case 23: return "illegal device number";
    case 24: return "not playing ";
    case 25: return "illegal sample rate";
    case 27: return "the stream is not a file stream";
    case 29: return "no hardware voices available";
    case 31: return "the MOD music has no sequence data";
    case 32: return "no internet connection could be opened";
    case 33: return "couldn't create the file";
    case 34: return "effects are not enabled";
    case 35: return "the channel is playing";
    case 37: return "requested data is not available";
    case 38: return "the channel is a \"decoding channel\"";
    case 39: return "a sufficient DirectX version is not installed";
    case 40: return "connection timeout";
    case 41: return "unsupported file format";
    case 42: return "unavailable speaker";
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 17:
    case 26:
    case 28:
    case 30:
    case 36: return "unknown error";
    case 1000: return "the file is protected";
    case 1001: return "Windows Media Player 9 is required";
    case 1002: return "access denied (user/pass is invalid)";
    case 1003: return "no appropriate codec is installed";
    case 1004: return "individualization is needed";
    default:
        // A code the table does not know still says something.
        return "unknown error";
    }
}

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

Radio::Radio(audio::AudioEngine& engine, ProgramPaths paths, QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_paths(std::move(paths)),
      m_windowThread(QThread::currentThreadId()),
      m_tuner(std::make_unique<Tuner>(*this)),
      m_playRequest(std::make_unique<PlayRequest>(*this)),
      m_player(std::make_unique<Player>(*this)),
      m_volume(std::make_unique<Volume>(*this)),
      m_recorder(std::make_unique<Recorder>(*this))
{
    scanTimer.setInterval(DefaultScanIntervalMs);
    unattendedTimer.setInterval(UnattendedIntervalMs);
    localPlayTimer.setInterval(LocalPlayStartMs);
    connect(&scanTimer, &QTimer::timeout, this, [this] { m_tuner->scanStep(); });
    connect(&unattendedTimer, &QTimer::timeout, this, [this] { unattendedTick(); });
    connect(&localPlayTimer, &QTimer::timeout, this, [this] { m_player->advanceLocalPlay(); });
}

Radio::~Radio()
{
    {
        std::lock_guard l(m_waitMutex);
        m_closing = true;
    }
    m_waitDone.notify_all();
    m_player->join();
}

bool Radio::onWindowThread() const
{
    return QThread::currentThreadId() == m_windowThread;
}

void Radio::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (!m_closing)
                fn();
        },
        Qt::QueuedConnection);
}

bool Radio::callOnWindow(const std::function<void()>& fn)
{
    if (onWindowThread()) {
        fn();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, fn, done] {
            if (!m_closing)
                fn();
            {
                std::lock_guard l(m_waitMutex);
                *done = true;
            }
            m_waitDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock l(m_waitMutex);
    m_waitDone.wait(l, [&] { return *done || m_closing; });
    return *done;
}

void Radio::updateDisplay(std::function<void(Display&)> change, bool wait)
{
    if (onWindowThread()) {
        if (m_display)
            change(*m_display);
        return;
    }
    auto run = [this, change = std::move(change)] {
        if (m_display)
            change(*m_display);
    };
    if (wait)
        callOnWindow(run);
    else
        post(run);
}

int Radio::scanIntervalMs(std::int32_t seconds)
{
    constexpr std::int32_t MaxSeconds = std::numeric_limits<int>::max() / 1000;
    return std::clamp(seconds, 1, MaxSeconds) * 1000;
}

std::string Radio::engineErrorText(const std::string& message, int code)
{
    return message + ": \r\n" + engineErrorDescription(code) + "\r\n(error code: " + std::to_string(code) + ")";
}

void Radio::showWarning(const std::string& text)
{
    callOnWindow([this, text] {
        if (m_display)
            m_display->showWarning(text);
    });
}

void Radio::showEngineError(const std::string& message)
{
    showWarning(engineErrorText(message, m_engine.errorGetCode()));
}

void Radio::postPlayIndex(int index)
{
    // Through post(): a request still queued when the window closes is dropped.
    post([this, index] { m_tuner->playByIndex(index); });
}

void Radio::sendPlayIndex(int index)
{
    callOnWindow([this, index] { m_tuner->playByIndex(index); });
}

bool Radio::startMainWindow(const std::vector<std::string>& arguments)
{
    commandLine = parseCommandLine(arguments);
    m_display->setCaptionText(Caption);

    if (m_engine.getVersion() != EngineVersion) {
        m_display->showPlainMessage("Incorrect BASS.DLL", "BASS version 2.2 was not loaded");
        return false;
    }
    // Capture first, then output, as the engine expects. Where streams may
    // play silently (no sound server on a headless machine) the program also
    // runs without recording inputs.
    const bool recordReady = m_engine.recordInit(-1);
    if (!recordReady && !m_allowNoCapture) {
        showEngineError("Can't initialize device");
        return false;
    }
    if (!m_engine.init(-1, 44100, 0)) {
        showEngineError("Can't initialize device");
        return false;
    }

    lastVolume = m_volume->getMasterVolume();

    m_display->setStationText("");
    m_display->setBitRateText("");
    m_display->setTitleText("");

    m_tuner->currentChannel = 1;
    m_tuner->currentIndex = 0;
    m_player->localPlayIndex = -2;

    settings = readSettings(m_paths.settingsPath, m_paths.exeFolder);
    // A scan interval below one second would make the scan spin.
    scanTimer.setInterval(scanIntervalMs(settings.scanTimer));

    // Absolute paths start with "/"; anything else lives in the program folder.
    lists.listFilePath = settings.listFile;
    if (lists.listFilePath.empty() || lists.listFilePath.front() != '/')
        lists.listFilePath = m_paths.exeFolder + lists.listFilePath;
    settings.listFile = lists.listFilePath;

    lists.fixedList.clear();
    lists.serverList.clear();
    std::error_code ec;
    if (std::filesystem::is_regular_file(lists.listFilePath, ec)) {
        lists.loadStationList(lists.listFilePath, m_paths.settingsPath);
    } else {
        showWarning("Can't find the file with server list:\r\n(" + lists.listFilePath + ")");
    }

    m_player->localPlayList.clear();
    lists.listChanged = false;

    if (commandLine.hasArguments)
        applyCommandLine();

    inputNames.clear();
    for (int i = 0; m_engine.recordGetInput(i) != 0; ++i)
        inputNames.push_back(m_engine.recordGetInputName(i).value_or(std::string()));
    for (int i = 0; m_engine.recordSetInput(i, audio::InputOff); ++i) {
    }
    return true;
}

void Radio::closeMainWindow()
{
    if (m_closing.exchange(true))
        return;
    // Wake a player thread that waits for the window: it must not wait for a
    // window that is going away.
    {
        std::lock_guard l(m_waitMutex);
    }
    m_waitDone.notify_all();

    scanTimer.stop();
    unattendedTimer.stop();
    localPlayTimer.stop();

    if (m_recorder->isRecording() && m_recorder->bufferFileOpen())
        m_recorder->saveRecording();
    if (lists.listChanged)
        lists.saveStationList(lists.listFilePath);
    writeExitSettings(m_paths.settingsPath, settings);

    lists.fixedList.clear();
    lists.serverList.clear();
    m_player->localPlayList.clear();
    inputNames.clear();

    m_recorder->shutdown();
    m_engine.recordFree();
    m_engine.free();
    // The engine is released, so a connection still in progress has ended.
    m_player->join();
    m_player->currentStream = 0;

    std::error_code ec;
    if (m_recorder->bufferMayBeDeleted())
        std::filesystem::remove(m_paths.bufferFilePath, ec);
}

void Radio::applyCommandLine()
{
    m_volume->setMasterVolume(static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(commandLine.volumeArg) * Volume::Step, 0, Volume::Maximum)));
    if (commandLine.channelArg >= 1 && commandLine.channelArg <= 5)
        m_tuner->playChannel(commandLine.channelArg);
    if (commandLine.stationArg > 0 && commandLine.channelArg <= 0)
        sendPlayIndex(commandLine.stationArg - 1);
    commandLine.tickCount = 0;
    if (commandLine.timeLimitTicks > 0)
        unattendedTimer.start();
    if (commandLine.recordSwitch && (commandLine.timeLimitTicks > 0 || commandLine.sizeLimit != 0))
        unattendedTimer.start();
    if (!commandLine.folderArg.empty())
        settings.musicDir = runMusicFolder(commandLine.folderArg);
}

void Radio::unattendedTick()
{
    auto& cmd = commandLine;
    if (!cmd.recordSwitch) {
        unattendedTimer.stop();
        return;
    }
    if (cmd.timeLimitTicks > 0) {
        ++cmd.tickCount;
        if (cmd.tickCount >= cmd.timeLimitTicks) {
            m_recorder->endRecording();
            cmd.recordSwitch = false;
            cmd.timeLimitTicks = 0;
            cmd.tickCount = 0;
            if (cmd.exitSwitch)
                m_display->requestClose();
            return;
        }
    }
    if (cmd.sizeLimit > 0) {
        std::error_code ec;
        std::uint64_t total = folderTreeSize(settings.musicDir);
        const auto buffer = std::filesystem::file_size(m_paths.bufferFilePath, ec);
        if (!ec)
            total += buffer;
        if (total >= static_cast<std::uint64_t>(cmd.sizeLimit)) {
            m_recorder->endRecording();
            cmd.recordSwitch = false;
            if (cmd.exitSwitch)
                m_display->requestClose();
        }
    }
}

} // namespace wavelark
