#include "recording/recorder.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/display.h"
#include "core/engineerror.h"
#include "core/text.h"

namespace wavelark {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxFileNameBytes = 200;

void copyField(std::array<char, 128>& tag, std::size_t offset, const std::string& text)
{
    std::memcpy(tag.data() + offset, text.data(), std::min<std::size_t>(text.size(), 30));
}

std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool copyThenRemove(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    ::close(out);
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

} // namespace

std::array<char, 128> makeId3v1Tag(const std::string& songTitle, const std::string& artist)
{
    std::array<char, 128> tag{};
    std::memcpy(tag.data(), "TAG", 3);
    copyField(tag, 3, songTitle);
    copyField(tag, 33, artist);
    copyField(tag, 97, "Wavelark recorded");
    return tag;
}

bool isPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > MaxFileNameBytes)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 32 || c == 127 || std::strchr("/\\:*?\"<>|", c))
            return false;
        // U+0080 to U+009F, the C1 controls: a Latin-1 title byte 0x80-0x9F
        // (Windows-1252 punctuation, usually) shows up as one of them.
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return false;
        }
    }
    return true;
}

std::string lameCommandLine(int recordQuality, int recordBitRate, const std::string& bufferPath)
{
    static const char* const presets[] = {"medium", "standard", "standard -f", "extreme", "extreme -f"};
    std::string prefix;
    // A quality outside the presets records at the fixed bit rate.
    if (recordQuality >= 1 && recordQuality <= 5)
        prefix = std::string("lame.exe --preset ") + presets[recordQuality - 1];
    else
        prefix = "lame.exe -b " + std::to_string(recordBitRate);
    return prefix + " - \"" + bufferPath + "\"";
}

bool moveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV)
        return copyThenRemove(from, to);
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a hard link refuses
        // an existing name the same way.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        return errno == EXDEV || errno == EPERM ? copyThenRemove(from, to) : false;
    }
    return false;
}

Recorder::Recorder(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings, std::string bufferPath,
                   std::string programFolder)
    : m_engine(engine),
      m_port(port),
      m_settings(settings),
      m_bufferPath(std::move(bufferPath)),
      m_programFolder(std::move(programFolder)),
      m_worker(&Recorder::workerLoop, this)
{}

Recorder::~Recorder()
{
    {
        std::lock_guard l(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void Recorder::workerLoop()
{
    for (;;) {
        Task task;
        {
            std::unique_lock l(m_queueMutex);
            m_queueChanged.wait(l, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= task.bytes.size();
        }
        m_queueChanged.notify_all();
        if (task.work)
            task.work();
        else
            writeBytes(task.bytes);
        if (task.done) {
            {
                std::lock_guard l(m_queueMutex);
                *task.done = true;
            }
            m_queueChanged.notify_all();
        }
    }
}

void Recorder::enqueue(Task task)
{
    {
        std::unique_lock l(m_queueMutex);
        // A disk that cannot keep up holds the reader back instead of
        // filling memory; the end of the recorder lets it go.
        m_queueChanged.wait(l, [&] { return m_queuedBytes < MaxQueuedBytes || m_stopping; });
        if (m_stopping)
            return;
        m_queuedBytes += task.bytes.size();
        m_queue.push_back(std::move(task));
    }
    m_queueChanged.notify_all();
}

void Recorder::call(std::function<void()> work)
{
    auto done = std::make_shared<bool>(false);
    Task task{std::move(work), {}, done};
    {
        std::unique_lock l(m_queueMutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(task));
    }
    m_queueChanged.notify_all();
    {
        std::unique_lock l(m_queueMutex);
        m_queueChanged.wait(l, [&] { return *done || (m_stopping && m_queue.empty()); });
    }
    // Elsewhere the window queue brings them.
    if (m_port.queue().onWindowThread())
        runEffects();
}

void Recorder::later(std::function<void()> effect)
{
    bool first;
    {
        std::lock_guard l(m_effectsMutex);
        first = m_effects.empty();
        m_effects.push_back(std::move(effect));
    }
    // One wake-up of the window thread for whatever piles up meanwhile.
    if (first)
        m_port.queue().post([this] { runEffects(); });
}

void Recorder::runEffects()
{
    std::vector<std::function<void()>> effects;
    {
        std::lock_guard l(m_effectsMutex);
        effects.swap(m_effects);
    }
    for (auto& effect : effects)
        effect();
}

void Recorder::flush()
{
    call([] {});
}

void Recorder::warn(const std::string& text)
{
    later([this, text] { m_port.display().showWarning(text); });
}

void Recorder::setRecButton(bool recording)
{
    later([this, recording] { m_port.display().setRecRecording(recording); });
}

void Recorder::openBuffer()
{
    m_bufferFile.reset(std::fopen(m_bufferPath.c_str(), "wb"));
}

void Recorder::closeBuffer()
{
    m_bufferFile.reset();
}

void Recorder::writeBytes(const std::string& bytes)
{
    if (m_bufferFile)
        std::fwrite(bytes.data(), 1, bytes.size(), m_bufferFile.get());
}

void Recorder::streamStarting()
{
    enqueue({[this] {
                 m_artist.clear();
                 m_song.clear();
             },
             {},
             nullptr});
}

void Recorder::streamBytes(const char* data, std::uint32_t length)
{
    enqueue({nullptr, std::string(data, length), nullptr});
}

void Recorder::streamTitle(const TitleEvent& event)
{
    enqueue({[this, event] { titleStep(event); }, {}, nullptr});
}

void Recorder::setRun(const RecordingRun& run)
{
    call([this, run] { m_run = run; });
}

bool Recorder::runRecording()
{
    bool recording = false;
    call([&] { recording = m_run.recordSwitch; });
    return recording;
}

void Recorder::setFileNumber(std::int32_t number)
{
    call([this, number] { m_fileNumber = number; });
}

std::int32_t Recorder::fileNumber()
{
    std::int32_t number = 0;
    call([&] { number = m_fileNumber; });
    return number;
}

bool Recorder::bufferFileOpen()
{
    bool open = false;
    call([&] { open = m_bufferFile != nullptr; });
    return open;
}

bool Recorder::isRecording()
{
    bool recording = false;
    call([&] { recording = m_isRecording; });
    return recording;
}

std::string Recorder::lastTitle()
{
    std::string title;
    call([&] { title = m_lastTitle; });
    return title;
}

audio::Handle Recorder::recordChannel()
{
    audio::Handle channel = 0;
    call([&] { channel = m_recordChannel; });
    return channel;
}

bool Recorder::bufferMayBeDeleted()
{
    bool keep = false;
    call([&] { keep = m_keepBuffer; });
    return !keep;
}

void Recorder::toggleRecording()
{
    call([this] { toggleNow(); });
}

void Recorder::toggleNow()
{
    if (m_isRecording) {
        saveNow();
        m_isRecording = false;
        // A save that had nothing to keep leaves the button as it was.
        setRecButton(false);
        return;
    }
    if (m_inputCapture) {
        m_isRecording = startInputCaptureNow();
    } else {
        m_isRecording = true;
        if (!m_bufferFile)
            openBuffer();
    }
    if (m_isRecording)
        setRecButton(true);
}

bool Recorder::startInputCapture()
{
    bool started = false;
    call([&] { started = startInputCaptureNow(); });
    return started;
}

bool Recorder::startInputCaptureNow()
{
    auto& engine = m_engine;
    const auto settings = m_settings.snapshot();
    if (!m_streamOpen)
        return false;
    if (settings->inputDevice == -1) {
        warn("Couldn't start recording: unknown input device.");
        return false;
    }
    if (m_recordChannel != 0)
        engine.encodeStop(m_recordChannel);
    engine.recordSetInput(settings->inputDevice,
                          audio::InputOn + static_cast<std::uint32_t>(std::clamp(settings->recordLevel, 0, 100)));
    m_recordChannel = engine.recordStart(
        44100, 2, audio::RecordPause,
        [&engine](audio::Handle channel, const void*, std::uint32_t, void*) {
            return engine.encodeIsActive(channel) != 0;
        },
        nullptr);
    if (m_recordChannel == 0) {
        warn("Couldn't start recording: unknown error");
        return false;
    }
    const std::string command = lameCommandLine(settings->recordQuality, settings->recordBitRate, m_bufferPath);
    if (engine.encodeStart(m_recordChannel, command, 0, nullptr, nullptr) == 0) {
        warn("Couldn't start encoding: \nmake sure LAME.EXE is in the same direcory as this program.");
        engine.channelStop(m_recordChannel);
        m_recordChannel = 0;
        return false;
    }
    engine.channelPlay(m_recordChannel, false);
    return true;
}

void Recorder::saveRecording()
{
    call([this] { saveNow(); });
}

void Recorder::saveNow()
{
    const auto snapshot = m_settings.snapshot();
    const Settings& settings = *snapshot;
    const bool inputCapture = m_inputCapture;

    if (!inputCapture && !m_bufferFile)
        return;
    // A title that is a web address is an announcement, not a song.
    const std::string lowerTitle = toLowerAscii(m_lastTitle);
    if (m_metaReceived && settings.meta && (contains(lowerTitle, "http://") || contains(lowerTitle, "https://")))
        return;

    std::string folder = settings.musicDir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        warn("Couldn't create record folder.");
        m_isRecording = false;
        setRecButton(false);
        return;
    }

    const auto tag = makeId3v1Tag(m_song, m_artist);

    if (settings.dateSubfolder) {
        const QString date = QLocale::system()
                                 .toString(QDate::currentDate(), QLocale::ShortFormat)
                                 .replace(QLatin1Char('/'), QLatin1Char('-'));
        folder = withSlash(folder) + date.toStdString();
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            warn("Couldn't create Date subfolder.");
            m_isRecording = false;
            setRecButton(false);
            return;
        }
    }
    folder = withSlash(folder);

    // Titles arrive as the station sends them; the file name is their
    // display form. A title that is no plain file name takes a numbered
    // name, so no title can place a file outside the music folder.
    const std::string name = displayText(m_lastTitle);
    std::string target = isPlainFileName(name) ? folder + name + ".mp3" : std::string();

    closeBuffer();
    if (m_recordChannel != 0) {
        m_engine.encodeStop(m_recordChannel);
        m_engine.channelStop(m_recordChannel);
        m_recordChannel = 0;
    }

    const std::string& buffer = m_bufferPath;
    if (settings.fileRewrite && !target.empty())
        fs::remove(target, ec);

    const std::int32_t numberBefore = m_fileNumber;
    if (fs::exists(buffer, ec)) {
        bool moved = !target.empty() && moveWithoutReplacing(buffer, target);
        for (int attempt = 0; !moved && attempt < MaxSaveAttempts; ++attempt) {
            ++m_fileNumber;
            target = folder + settings.musicFile + std::to_string(m_fileNumber) + ".mp3";
            if (settings.fileRewrite)
                fs::remove(target, ec);
            moved = moveWithoutReplacing(buffer, target);
        }
        if (!moved) {
            // Keep what was recorded where the next start will not remove it.
            const std::string kept =
                m_programFolder + "unsaved-" +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + ".mp3";
            const bool keptOk = moveWithoutReplacing(buffer, kept);
            warn("Couldn't save the recording in " + folder + ".\r\nIt is kept as " + (keptOk ? kept : buffer));
            if (!keptOk)
                m_keepBuffer = true;
            target = keptOk ? kept : std::string();
        }
    }

    if (!target.empty())
        appendId3v1Tag(target, tag);
    if (m_fileNumber != numberBefore && onFileNumberChanged)
        later([this, number = m_fileNumber] { onFileNumberChanged(number); });
    setRecButton(false);
    if (!settings.continuousRecording)
        m_isRecording = false;
    if (m_run.recordCount > 0)
        --m_run.recordCount;
}

void Recorder::endRecording()
{
    call([this] {
        saveNow();
        m_isRecording = false;
        setRecButton(false);
        m_run.recordSwitch = false;
    });
}

void Recorder::appendId3v1Tag(const std::string& path, const std::array<char, 128>& tag)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, tag.data(), tag.size());
    ::close(fd);
}

void Recorder::titleStep(const TitleEvent& event)
{
    const auto settings = m_settings.snapshot();
    m_metaReceived = event.metaReceived;
    const bool metaFlowing = settings->meta && event.metaReceived;
    const std::string& title = event.title;

    if (m_lastTitle != title && m_lastTitle != NoTitle) {
        const std::string lowerLast = toLowerAscii(m_lastTitle);
        const bool announcement = contains(lowerLast, "http://") || contains(lowerLast, "https://");
        if (m_isRecording && metaFlowing && !announcement)
            saveNow();

        m_lastTitle = title;
        m_artist = event.artist;
        m_song = event.song;
        if (!settings->meta)
            m_lastTitle = NoTitle;

        if (metaFlowing && !m_run.hasArguments) {
            // The buffer holds the new song from its first byte.
            closeBuffer();
            openBuffer();
        }

        if (m_run.hasArguments && m_run.recordSwitch) {
            if (!m_run.countGiven || m_run.recordCount > 0) {
                m_isRecording = false;
                toggleNow();
            } else {
                m_run.recordSwitch = false;
                // The run's recording is over. Left on, Continious
                // Recording would start it again at the next title and
                // record past the count.
                m_isRecording = false;
                setRecButton(false);
                const bool exit = m_run.exitSwitch;
                later([this, exit] {
                    if (onRunEnded)
                        onRunEnded();
                    if (exit)
                        m_port.display().requestClose();
                });
            }
        } else if (settings->continuousRecording && m_isRecording) {
            m_isRecording = false;
            toggleNow();
        }
    } else if (!m_bufferFile && metaFlowing && !m_isRecording) {
        openBuffer();
    }
}

void Recorder::shutdown()
{
    call([this] {
        if (m_recordChannel != 0) {
            m_engine.encodeStop(m_recordChannel);
            m_engine.channelStop(m_recordChannel);
            m_recordChannel = 0;
        }
        closeBuffer();
    });
    {
        std::lock_guard l(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    runEffects();
}

void Recorder::discardIdleBuffer()
{
    call([this] {
        if (m_settings.snapshot()->meta || m_isRecording || !m_bufferFile)
            return;
        closeBuffer();
        std::error_code ec;
        fs::remove(m_bufferPath, ec);
    });
}

} // namespace wavelark
