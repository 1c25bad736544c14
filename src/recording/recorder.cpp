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
#include "core/radio.h"
#include "core/text.h"
#include "playback/player.h"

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

Recorder::Recorder(Radio& radio) : m_radio(radio)
{}

Recorder::~Recorder() = default;

void Recorder::warn(std::string text)
{
    m_pendingWarnings.push_back(std::move(text));
}

void Recorder::flushWarnings()
{
    std::vector<std::string> warnings;
    {
        std::lock_guard l(m_operation);
        warnings.swap(m_pendingWarnings);
    }
    for (const auto& w : warnings) {
        if (m_radio.onWindowThread())
            m_radio.showWarning(w);
        else
            // The reader thread must not stop the stream while a box waits.
            m_radio.post([this, w] { m_radio.showWarning(w); });
    }
}

void Recorder::setRecButton(bool recording)
{
    m_radio.updateDisplay([recording](Display& d) { d.setRecRecording(recording); }, false);
}

void Recorder::openBuffer()
{
    std::lock_guard l(m_bufferLock);
    m_bufferFile.reset(std::fopen(m_radio.paths().bufferFilePath.c_str(), "wb"));
}

void Recorder::closeBuffer()
{
    std::lock_guard l(m_bufferLock);
    m_bufferFile.reset();
}

bool Recorder::bufferFileOpen() const
{
    std::lock_guard l(m_bufferLock);
    return m_bufferFile != nullptr;
}

bool Recorder::isRecording() const
{
    std::lock_guard l(const_cast<std::recursive_mutex&>(m_operation));
    return m_isRecording;
}

std::string Recorder::lastTitle() const
{
    std::lock_guard l(const_cast<std::recursive_mutex&>(m_operation));
    return m_lastTitle;
}

audio::Handle Recorder::RecordChannel() const
{
    std::lock_guard l(const_cast<std::recursive_mutex&>(m_operation));
    return m_recordChannel;
}

void Recorder::appendStreamBytes(const char* data, std::uint32_t length)
{
    std::lock_guard l(m_bufferLock);
    if (m_bufferFile)
        std::fwrite(data, 1, length, m_bufferFile.get());
}

void Recorder::toggleRecording()
{
    {
        std::lock_guard l(m_operation);
        toggleLocked();
    }
    flushWarnings();
}

void Recorder::toggleLocked()
{
    if (m_isRecording) {
        saveLocked();
        m_isRecording = false;
        // A save that had nothing to keep leaves the button as it was.
        setRecButton(false);
        return;
    }
    if (m_radio.player().useInputCapture) {
        m_isRecording = startInputCaptureLocked();
    } else {
        m_isRecording = true;
        if (!bufferFileOpen())
            openBuffer();
    }
    if (m_isRecording)
        setRecButton(true);
}

bool Recorder::startInputCapture()
{
    bool started;
    {
        std::lock_guard l(m_operation);
        started = startInputCaptureLocked();
    }
    flushWarnings();
    return started;
}

bool Recorder::startInputCaptureLocked()
{
    auto& engine = m_radio.engine();
    const Settings& settings = m_radio.settings;
    if (m_radio.player().currentStream == 0)
        return false;
    if (settings.inputDevice == -1) {
        warn("Couldn't start recording: unknown input device.");
        return false;
    }
    if (m_recordChannel != 0)
        engine.encodeStop(m_recordChannel);
    engine.recordSetInput(settings.inputDevice,
                          audio::InputOn + static_cast<std::uint32_t>(std::clamp(settings.recordLevel, 0, 100)));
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
    const std::string command =
        lameCommandLine(settings.recordQuality, settings.recordBitRate, m_radio.paths().bufferFilePath);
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
    {
        std::lock_guard l(m_operation);
        saveLocked();
    }
    flushWarnings();
}

void Recorder::saveLocked()
{
    auto& player = m_radio.player();
    Settings& settings = m_radio.settings;
    const bool inputCapture = player.useInputCapture;

    if (!inputCapture && !bufferFileOpen())
        return;
    // A title that is a web address is an announcement, not a song.
    const std::string lowerTitle = toLowerAscii(m_lastTitle);
    if (player.metaReceived && settings.meta && (contains(lowerTitle, "http://") || contains(lowerTitle, "https://")))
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

    std::string artist, song;
    {
        auto l = player.lock();
        artist = player.Artist;
        song = player.songTitle;
    }
    const auto tag = makeId3v1Tag(song, artist);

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
        m_radio.engine().encodeStop(m_recordChannel);
        m_radio.engine().channelStop(m_recordChannel);
        m_recordChannel = 0;
    }

    const std::string& buffer = m_radio.paths().bufferFilePath;
    if (settings.fileRewrite && !target.empty())
        fs::remove(target, ec);

    if (fs::exists(buffer, ec)) {
        bool moved = !target.empty() && moveWithoutReplacing(buffer, target);
        for (int attempt = 0; !moved && attempt < MaxSaveAttempts; ++attempt) {
            ++settings.fileNumber;
            target = folder + settings.musicFile + std::to_string(settings.fileNumber) + ".mp3";
            if (settings.fileRewrite)
                fs::remove(target, ec);
            moved = moveWithoutReplacing(buffer, target);
        }
        if (!moved) {
            // Keep what was recorded where the next start will not remove it.
            const std::string kept =
                m_radio.paths().exeFolder + "unsaved-" +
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
    setRecButton(false);
    if (!settings.continuousRecording)
        m_isRecording = false;
    if (m_radio.commandLine.recordCount > 0)
        --m_radio.commandLine.recordCount;
}

void Recorder::endRecording()
{
    {
        std::lock_guard l(m_operation);
        saveLocked();
        m_isRecording = false;
        setRecButton(false);
    }
    flushWarnings();
}

void Recorder::appendId3v1Tag(const std::string& path, const std::array<char, 128>& tag)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, tag.data(), tag.size());
    ::close(fd);
}

void Recorder::titleStep(const std::string& title, const std::string& artist, const std::string& song)
{
    {
        std::lock_guard l(m_operation);
        auto& player = m_radio.player();
        const Settings& settings = m_radio.settings;
        auto& cmd = m_radio.commandLine;
        const bool metaFlowing = settings.meta && player.metaReceived;

        if (m_lastTitle != title && m_lastTitle != NoTitle) {
            const std::string lowerLast = toLowerAscii(m_lastTitle);
            const bool announcement = contains(lowerLast, "http://") || contains(lowerLast, "https://");
            if (m_isRecording && metaFlowing && !announcement)
                saveLocked();

            m_lastTitle = title;
            {
                auto pl = player.lock();
                player.Artist = artist;
                player.songTitle = song;
            }
            if (!settings.meta)
                m_lastTitle = NoTitle;

            if (metaFlowing && !cmd.hasArguments) {
                // The buffer holds the new song from its first byte.
                closeBuffer();
                openBuffer();
            }

            if (cmd.hasArguments && cmd.recordSwitch) {
                if (!cmd.countGiven || cmd.recordCount > 0) {
                    m_isRecording = false;
                    toggleLocked();
                } else {
                    cmd.recordSwitch = false;
                    // The run's recording is over. Left on, Continious
                    // Recording would start it again at the next title and
                    // record past the count.
                    m_isRecording = false;
                    setRecButton(false);
                    if (cmd.exitSwitch)
                        m_radio.updateDisplay([](Display& d) { d.requestClose(); }, false);
                }
            } else if (settings.continuousRecording && m_isRecording) {
                m_isRecording = false;
                toggleLocked();
            }
        } else if (!bufferFileOpen() && metaFlowing && !m_isRecording) {
            openBuffer();
        }
    }
    flushWarnings();
}

void Recorder::shutdown()
{
    std::lock_guard l(m_operation);
    if (m_recordChannel != 0) {
        m_radio.engine().encodeStop(m_recordChannel);
        m_radio.engine().channelStop(m_recordChannel);
        m_recordChannel = 0;
    }
    closeBuffer();
}

void Recorder::discardIdleBuffer()
{
    std::lock_guard l(m_operation);
    if (m_radio.settings.meta || m_isRecording || !bufferFileOpen())
        return;
    closeBuffer();
    std::error_code ec;
    fs::remove(m_radio.paths().bufferFilePath, ec);
}

} // namespace wavelark
