#include "recording/recorder.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/display.h"
#include "core/engineerror.h"
#include "core/text.h"
#include "platform/audio/audioframes.h"
#include "platform/fileio.h"

namespace wavelark {

namespace fs = std::filesystem;

namespace {

// A title that is a web address is an announcement (a station's jingle or
// advert), not a song: it is never saved.
bool isAnnouncement(const std::string& title)
{
    const std::string lower = toLowerAscii(title);
    return contains(lower, "http://") || contains(lower, "https://");
}

constexpr std::size_t MaxFileNameBytes = 200;

// The invisible marks that reorder text (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), written in UTF-8 at `i`: in a file name they
// make a file manager show the name in another order than it has
// ("song<U+202E>3pm.exe" shows as "songexe.mp3").
bool isBidiControl(const std::string& name, std::size_t i)
{
    const auto at = [&](std::size_t k) { return k < name.size() ? static_cast<unsigned char>(name[k]) : 0u; };
    if (at(i) == 0xD8 && at(i + 1) == 0x9C)
        return true;
    if (at(i) != 0xE2)
        return false;
    const unsigned second = at(i + 1);
    const unsigned third = at(i + 2);
    if (second == 0x80)
        return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
    return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}
// How far into a new connection the first whole frame is looked for: two
// of the longest MP3 frames, or an AAC frame and the next header.
constexpr std::size_t ResyncWindow = 16 * 1024;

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
        const int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    char buffer[1 << 16];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (!writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            err = errno;
            break;
        }
    }
    if (::fsync(out) != 0 && err == 0)
        err = errno;
    if (::close(out) != 0 && err == 0)
        err = errno;
    ::close(in);
    if (err != 0) {
        ::unlink(to.c_str());
        errno = err;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// Errors that another numbered name cannot cure: retrying would only use up
// numbers.
bool anotherNameCannotHelp(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case ENOTDIR:
    case ENOENT:
    case EIO: return true;
    default: return false;
    }
}

std::string errorText(int err)
{
    return std::strerror(err);
}

std::string dateStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

// Moves `from` to "unsaved-<date>.mp3" in `folder` (with "-2", "-3" ... when
// that name is taken); the new path, or empty when it cannot be moved.
std::string moveToUnsaved(const std::string& from, const std::string& folder)
{
    const std::string stem = folder + "unsaved-" + dateStamp();
    for (int n = 1; n <= 100; ++n) {
        const std::string name = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".mp3";
        if (moveWithoutReplacing(from, name))
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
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
    if (name.empty() || name.size() > MaxFileNameBytes)
        return false;
    // A leading dot hides the file; a name of nothing but dots and blanks
    // ("...", " . ", "   ") looks like no name at all in a file manager.
    if (name.front() == '.' || name.find_first_not_of(". ") == std::string::npos)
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
        if (isBidiControl(name, i))
            return false;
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

std::set<std::int32_t> takenFileNumbers(const std::string& folder, const std::string& base, std::int32_t after)
{
    std::set<std::int32_t> taken;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return taken;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        constexpr std::string_view ext = ".mp3";
        if (name.size() <= base.size() + ext.size() || name.compare(0, base.size(), base) != 0 ||
            name.substr(name.size() - ext.size()) != ext)
            continue;
        const std::string_view digits = name.substr(base.size(), name.size() - base.size() - ext.size());
        std::int64_t n = 0;
        bool plain = digits.size() <= 10 && (digits.size() == 1 || digits.front() != '0');
        for (char c : digits) {
            plain = plain && c >= '0' && c <= '9';
            n = n * 10 + (c - '0');
        }
        if (plain && n > after && n <= INT32_MAX)
            taken.insert(static_cast<std::int32_t>(n));
    }
    ::closedir(dir);
    return taken;
}

Recorder::Recorder(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings,
                   NowPlayingModel& nowPlaying, std::string bufferPath, std::string programFolder)
    : m_engine(engine),
      m_port(port),
      m_settings(settings),
      m_nowPlaying(nowPlaying),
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
    releaseBuffer();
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
            takeStreamBytes(std::move(task.bytes));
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
    later([this, recording] { m_nowPlaying.setRecording(recording); });
}

bool Recorder::claimAt(const std::string& path)
{
    // The name may be removed or replaced between the open and the lock (its
    // owner saving or closing): a lock on a file no longer at the name is
    // worth nothing, so look again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err == EWOULDBLOCK ? EBUSY : err;
            return false;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        if (held.st_size > 0) {
            // Audio no running process owns: a run that was killed left it.
            // It is moved away before anything can empty it.
            const std::string kept = moveToUnsaved(path, m_programFolder);
            ::close(fd);
            if (kept.empty()) {
                warn("A recording left by an earlier run could not be moved.\r\nIt is kept as " + path);
                m_keptBufferPath = path;
                errno = EBUSY;
                return false;
            }
            warn("A recording left by an earlier run is kept as " + kept);
            continue;
        }
        m_bufferFd = fd;
        m_bufferPath = path;
        return true;
    }
    errno = EBUSY;
    return false;
}

bool Recorder::claimBufferNow()
{
    if (m_bufferFd >= 0)
        return true;
    const std::string own = m_programFolder + "buffer-" + std::to_string(::getpid()) + ".mp3";
    int err = 0;
    for (const std::string& path : {m_bufferPath, own}) {
        if (path == m_keptBufferPath)
            continue;
        if (claimAt(path))
            return true;
        // Only a name another process holds is worth a second name.
        err = errno;
        if (err != EBUSY)
            break;
    }
    errno = err;
    return false;
}

void Recorder::claimBuffer()
{
    call([this] {
        claimBufferNow();
        keepOtherLeftovers();
    });
}

void Recorder::keepOtherLeftovers()
{
    // Buffers of second processes ("buffer-<pid>.mp3") that were killed:
    // nobody holds their lock any more.
    DIR* dir = ::opendir(m_programFolder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("buffer-", 0) == 0 && name.size() > 11 && name.compare(name.size() - 4, 4, ".mp3") == 0)
            names.push_back(m_programFolder + name);
    }
    ::closedir(dir);
    for (const std::string& path : names) {
        if (path == m_bufferPath)
            continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            if (held.st_size == 0) {
                ::unlink(path.c_str());
            } else if (const std::string kept = moveToUnsaved(path, m_programFolder); !kept.empty()) {
                warn("A recording left by an earlier run is kept as " + kept);
            }
        }
        ::close(fd);
    }
}

void Recorder::releaseBuffer()
{
    m_bufferOpen = false;
    if (m_bufferFd >= 0) {
        ::close(m_bufferFd);
        m_bufferFd = -1;
    }
}

bool Recorder::openBuffer()
{
    m_bufferOpen = false;
    if (!claimBufferNow())
        return false;
    if (::ftruncate(m_bufferFd, 0) != 0 || ::lseek(m_bufferFd, 0, SEEK_SET) != 0)
        return false;
    m_bufferOpen = true;
    return true;
}

void Recorder::closeBuffer()
{
    m_bufferOpen = false;
}

void Recorder::writeBytes(const std::string& bytes)
{
    if (!m_bufferOpen || writeAll(m_bufferFd, bytes))
        return;
    const int err = errno;
    m_bufferOpen = false;
    // Not recording, the buffer only holds a song in case a recording
    // starts: nothing anyone asked for is lost.
    if (!m_isRecording)
        return;
    const std::string kept = keepUnsaved();
    warn("Couldn't write the recording (" + errorText(err) + ").\r\nIt is kept as " + kept);
    stopAfterFault(RunFault::SaveFailed);
}

std::string Recorder::keepUnsaved()
{
    m_bufferOpen = false;
    if (m_bufferFd < 0 && !fs::exists(m_bufferPath))
        return m_bufferPath;
    // Moved while still locked: no other process can take it in between.
    const std::string kept = moveToUnsaved(m_bufferPath, m_programFolder);
    if (kept.empty())
        m_keptBufferPath = m_bufferPath;
    releaseBuffer();
    if (kept.empty())
        return m_bufferPath;
    // Tagged like a saved song where the disk allows; the audio counts more.
    appendId3v1Tag(kept, makeId3v1Tag(m_song, m_artist));
    return kept;
}

void Recorder::stopAfterFault(RunFault fault)
{
    if (m_recordChannel != 0) {
        m_engine.encodeStop(m_recordChannel);
        m_engine.channelStop(m_recordChannel);
        m_recordChannel = 0;
    }
    m_isRecording = false;
    setRecButton(false);
    endRun(fault);
}

void Recorder::endRun(std::optional<RunFault> fault)
{
    if (!m_run.hasArguments || !m_run.recordSwitch)
        return;
    m_run.recordSwitch = false;
    m_isRecording = false;
    setRecButton(false);
    const bool exit = m_run.exitSwitch;
    later([this, exit, fault] {
        if (fault && onRunFault)
            onRunFault(*fault);
        if (onRunEnded)
            onRunEnded();
        if (exit)
            m_port.display().requestClose();
    });
}

void Recorder::streamStarting()
{
    enqueue({[this] { changeStation(); }, {}, nullptr});
}

void Recorder::changeStation()
{
    // Bytes a reconnect still held are the end of the song in progress.
    finishResync();
    m_resyncing = false;
    m_resyncHeld.clear();
    // An encoder still running is the old station's input capture.
    const bool capturing = m_recordChannel != 0;
    if (m_isRecording && (capturing || (m_bufferOpen && !bufferIsEmpty()))) {
        // The song in progress ends with its station: it is saved as it is,
        // as at close, and the recording goes on with the new station.
        const bool saved = saveNow();
        if (saved && (!m_run.hasArguments || m_run.recordSwitch)) {
            m_isRecording = true;
            setRecButton(true);
        }
    }
    if (m_bufferOpen && !bufferIsEmpty()) {
        // What is left is no song to keep (one that only waited in case a
        // recording started, or an announcement): the new station's bytes
        // must not join it.
        openBuffer();
    }
    // What the new station sends before its first title belongs to the song
    // that title names, not to the station's name or address shown until
    // then (which would pass for an announcement).
    if (m_isRecording && !m_inputCapture && !m_bufferOpen && !openBuffer()) {
        warn("Couldn't open the buffer file " + m_bufferPath + " (" + errorText(errno) + ").\r\nNothing is recorded.");
        stopAfterFault(RunFault::SaveFailed);
    }
    m_leadIn = m_isRecording && m_bufferOpen && m_settings.snapshot()->meta;
    m_artist.clear();
    m_song.clear();
}

bool Recorder::bufferIsEmpty() const
{
    struct stat st {};
    return m_bufferFd < 0 || (::fstat(m_bufferFd, &st) == 0 && st.st_size == 0);
}

void Recorder::streamResuming()
{
    enqueue({[this] {
                 finishResync();
                 m_resyncing = true;
             },
             {},
             nullptr});
}

void Recorder::takeStreamBytes(std::string bytes)
{
    if (!m_resyncing) {
        writeBytes(bytes);
        return;
    }
    m_resyncHeld += bytes;
    const audio::FrameStart start = audio::findFrameStart(m_resyncHeld, ResyncWindow, false);
    if (start.result != audio::FrameStart::Result::NeedMore)
        endResync(start);
}

void Recorder::finishResync()
{
    // A title before the new connection's first byte (the one the player
    // reads as it opens) changes nothing: the search goes on.
    if (m_resyncing && !m_resyncHeld.empty())
        endResync(audio::findFrameStart(m_resyncHeld, ResyncWindow, true));
}

void Recorder::endResync(const audio::FrameStart& start)
{
    // Where no frame start shows, the bytes go in as they came: nothing the
    // station sent is dropped on a guess.
    const std::size_t from = start.result == audio::FrameStart::Result::Found ? start.offset : 0;
    const std::string held = std::move(m_resyncHeld);
    m_resyncHeld.clear();
    m_resyncing = false;
    if (from < held.size())
        writeBytes(held.substr(from));
}

void Recorder::streamBytes(const char* data, std::uint32_t length)
{
    enqueue({nullptr, std::string(data, length), nullptr});
}

void Recorder::streamTitle(const TitleEvent& event)
{
    enqueue({[this, event] { titleStep(event); }, {}, nullptr});
}

void Recorder::streamEnded(bool opened)
{
    enqueue({[this, opened] {
                 // Only an unattended run waits for more of the station; the
                 // window's user sees it has stopped.
                 if (!m_run.hasArguments || !m_run.recordSwitch)
                     return;
                 if (m_isRecording)
                     saveNow();
                 endRun(opened ? RunFault::StationLost : RunFault::NotPlayed);
             },
             {},
             nullptr});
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

std::string Recorder::bufferPath()
{
    std::string path;
    call([&] { path = m_bufferPath; });
    return path;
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
        m_isRecording = m_bufferOpen || openBuffer();
        if (!m_isRecording) {
            warn("Couldn't open the buffer file " + m_bufferPath + " (" + errorText(errno) +
                 ").\r\nNothing is recorded.");
            endRun(RunFault::SaveFailed);
        }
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
    // The encoder writes the buffer file by its name; holding the name's
    // lock keeps another process from using the same file meanwhile.
    if (!claimBufferNow()) {
        warn("Couldn't open the buffer file " + m_bufferPath + " (" + errorText(errno) + ").\r\nNothing is recorded.");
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

bool Recorder::saveAtClose()
{
    bool saved = true;
    call([&] {
        // Stream capture writes the buffer as bytes come; input capture
        // through its encoder, which the save finishes first.
        if (m_isRecording && (m_bufferOpen || m_recordChannel != 0))
            saved = saveNow();
    });
    return saved;
}

bool Recorder::saveNow()
{
    finishResync();
    const auto snapshot = m_settings.snapshot();
    const Settings& settings = *snapshot;
    // A running encoder is an input capture, even once a new station that
    // the URL reader plays has been announced.
    const bool inputCapture = m_inputCapture || m_recordChannel != 0;

    if (!inputCapture && !m_bufferOpen)
        return true;
    if (m_metaReceived && settings.meta && isAnnouncement(m_lastTitle))
        return true;
    // A recording switched off before any audio came is no song: no file,
    // no File Number. With titles flowing the empty buffer waits for the
    // song that has just begun; without, nothing goes in until the next
    // recording.
    if (!inputCapture && bufferIsEmpty()) {
        if (!(settings.meta && m_metaReceived))
            closeBuffer();
        return true;
    }

    const auto stopEncoder = [this] {
        if (m_recordChannel != 0) {
            m_engine.encodeStop(m_recordChannel);
            m_engine.channelStop(m_recordChannel);
            m_recordChannel = 0;
        }
    };
    // A save that cannot happen where asked keeps the audio in the program
    // folder, says so once, and stops the recording.
    const auto keep = [&](const std::string& why) {
        stopEncoder();
        const std::string kept = keepUnsaved();
        warn(why + "\r\nIt is kept as " + kept);
        stopAfterFault(RunFault::SaveFailed);
    };

    std::string folder = settings.musicDir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        keep("Couldn't create record folder.");
        return false;
    }

    const auto tag = makeId3v1Tag(m_song, m_artist);

    if (settings.dateSubfolder) {
        const QString date = QLocale::system()
                                 .toString(QDate::currentDate(), QLocale::ShortFormat)
                                 .replace(QLatin1Char('/'), QLatin1Char('-'));
        folder = withSlash(folder) + date.toStdString();
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            keep("Couldn't create Date subfolder.");
            return false;
        }
    }
    folder = withSlash(folder);

    // Titles arrive as the station sends them; the file name is their
    // display form. A title that is no plain file name takes a numbered
    // name, so no title can place a file outside the music folder.
    const std::string name = displayText(m_lastTitle);
    std::string target = isPlainFileName(name) ? folder + name + ".mp3" : std::string();

    closeBuffer();
    stopEncoder();

    const std::string buffer = m_bufferPath;
    if (m_bufferFd < 0 && !fs::exists(buffer, ec))
        return true;
    // Nothing went in (an input capture whose encoder never ran): no song.
    if (const auto size = fs::file_size(buffer, ec); !ec && size == 0)
        return true;
    if (settings.fileRewrite && !target.empty())
        fs::remove(target, ec);

    // The buffer is moved while its lock is still held, so no other process
    // can take it for a leftover in between.
    bool moved = !target.empty() && moveWithoutReplacing(buffer, target);
    int err = moved || target.empty() ? 0 : errno;
    std::int32_t number = m_fileNumber;
    if (!moved && !anotherNameCannotHelp(err)) {
        // The numbers in use are read once; a name taken meanwhile (by
        // another process) is skipped like them.
        std::set<std::int32_t> taken =
            settings.fileRewrite ? std::set<std::int32_t>() : takenFileNumbers(folder, settings.musicFile, number);
        for (int attempt = 0; !moved && attempt < MaxSaveAttempts && number < INT32_MAX; ++attempt) {
            ++number;
            if (taken.count(number))
                continue;
            target = folder + settings.musicFile + std::to_string(number) + ".mp3";
            if (settings.fileRewrite)
                fs::remove(target, ec);
            moved = moveWithoutReplacing(buffer, target);
            err = moved ? 0 : errno;
            if (!moved && anotherNameCannotHelp(err))
                break;
        }
        // Only a name that was used counts: a failed save leaves File
        // Number as it was.
        if (moved && number != m_fileNumber) {
            m_fileNumber = number;
            if (onFileNumberChanged)
                later([this, number] { onFileNumberChanged(number); });
        }
    }
    if (!moved) {
        keep("Couldn't save the recording in " + folder + (err ? " (" + errorText(err) + ")" : std::string()) + ".");
        return false;
    }
    releaseBuffer();

    if (!appendId3v1Tag(target, tag)) {
        warn("Couldn't write the tag of the recording (" + errorText(errno) + ").\r\nIt is kept without it as " +
             target);
        stopAfterFault(RunFault::SaveFailed);
        return false;
    }
    setRecButton(false);
    if (!settings.continuousRecording)
        m_isRecording = false;
    if (m_run.recordCount > 0)
        --m_run.recordCount;
    return true;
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

bool Recorder::appendId3v1Tag(const std::string& path, const std::array<char, 128>& tag)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bool ok = size >= 0 && writeAll(fd, std::string_view(tag.data(), tag.size()));
    int err = errno;
    if (!ok && size >= 0) {
        // Half a tag would play as noise: the song is left as it was.
        [[maybe_unused]] const int cut = ::ftruncate(fd, size);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    errno = err;
    return ok;
}

void Recorder::titleStep(const TitleEvent& event)
{
    // The bytes before a title belong before its cut.
    finishResync();
    const auto settings = m_settings.snapshot();
    m_metaReceived = event.metaReceived;
    const bool metaFlowing = settings->meta && event.metaReceived;
    const std::string& title = event.title;
    const bool wasOpen = m_bufferOpen;

    if (m_lastTitle != title && m_lastTitle != NoTitle) {
        const bool announcement = isAnnouncement(m_lastTitle);
        // The bytes since the stream opened belong to the song the stream
        // names first: they take its title instead of being a song of the
        // station's name.
        const bool leadIn = m_leadIn;
        const bool adoptTitle = leadIn && metaFlowing && m_isRecording;
        m_leadIn = false;
        if (m_isRecording && metaFlowing && !announcement && !adoptTitle)
            saveNow();

        m_lastTitle = title;
        m_artist = event.artist;
        m_song = event.song;
        if (!settings->meta)
            m_lastTitle = NoTitle;

        if (metaFlowing && !m_run.hasArguments && !adoptTitle) {
            // The buffer holds the new song from its first byte.
            closeBuffer();
            openBuffer();
        }

        if (m_run.hasArguments && m_run.recordSwitch) {
            if (!m_run.countGiven || m_run.recordCount > 0) {
                m_isRecording = false;
                toggleNow();
            } else {
                // The run's recording is over. Left on, Continious
                // Recording would start it again at the next title and
                // record past the count.
                endRun(std::nullopt);
            }
        } else if (settings->continuousRecording && m_isRecording) {
            m_isRecording = false;
            toggleNow();
        }
        // A recording that began at a title the stream did not send (the
        // station's name, before its first title) holds the lead-in.
        // The station's name or address shown before the stream's first
        // title keeps a lead-in going.
        m_leadIn = !event.metaReceived && (!wasOpen || leadIn) && m_bufferOpen && m_isRecording;
    } else if (!m_bufferOpen && metaFlowing && !m_isRecording) {
        openBuffer();
    }
    // A recording carried across a station change into a station only the
    // fallback reader plays: its capture starts with the station's first
    // title.
    if (m_isRecording && m_inputCapture && m_recordChannel == 0) {
        m_isRecording = startInputCaptureNow();
        if (!m_isRecording)
            setRecButton(false);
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
        // Removed while still locked, so no other process takes the old
        // file for its own in between.
        if (m_bufferFd >= 0 && m_bufferPath != m_keptBufferPath)
            ::unlink(m_bufferPath.c_str());
        releaseBuffer();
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
        if (m_settings.snapshot()->meta || m_isRecording || !m_bufferOpen)
            return;
        closeBuffer();
        // The file stays, empty, under its lock: the name remains this
        // process's own.
        if (m_bufferFd >= 0) {
            [[maybe_unused]] const int cut = ::ftruncate(m_bufferFd, 0);
        }
    });
}

} // namespace wavelark
