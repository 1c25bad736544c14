#include "recording/bufferfile.h"

#include <QDateTime>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recording/songsaver.h"

namespace wavelark {

namespace fs = std::filesystem;

namespace {

// How often a claim looks again at a name whose file was replaced or kept
// between its open and its lock.
constexpr int ClaimAttempts = 3;
// How many "unsaved-<date>-<n>.mp3" names a recording to keep tries.
constexpr int MaxUnsavedNames = 100;

std::string dateStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

} // namespace

std::string moveToUnsaved(const std::string& from, const std::string& folder, const std::string& extension)
{
    const std::string stem = folder + "unsaved-" + dateStamp();
    for (int n = 1; n <= MaxUnsavedNames; ++n) {
        const std::string name = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + extension;
        if (moveWithoutReplacing(from, name))
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
}

BufferFile::BufferFile(std::string path, std::string programFolder, Warn warn)
    : m_path(std::move(path)), m_programFolder(std::move(programFolder)), m_warn(std::move(warn))
{}

std::size_t BufferFile::size() const
{
    struct stat st {};
    return m_fd.valid() && ::fstat(m_fd.get(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

bool BufferFile::isEmpty() const
{
    struct stat st {};
    return !m_fd.valid() || (::fstat(m_fd.get(), &st) == 0 && st.st_size == 0);
}

bool BufferFile::claimAt(const std::string& path)
{
    // The name may be removed or replaced between the open and the lock (its
    // owner saving or closing): a lock on a file no longer at the name is
    // worth nothing, so look again.
    for (int attempt = 0; attempt < ClaimAttempts; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!fd.valid())
            return false;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            fd.reset();
            errno = err == EWOULDBLOCK ? EBUSY : err;
            return false;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino)
            continue;
        if (held.st_size > 0) {
            // Audio no running process owns: a run that was killed left it.
            // It is moved away before anything can empty it.
            const std::string kept = moveToUnsaved(path, m_programFolder);
            fd.reset();
            if (kept.empty()) {
                m_warn("A recording left by an earlier run could not be moved.\r\nIt is kept as " + path);
                m_keptPath = path;
                errno = EBUSY;
                return false;
            }
            m_warn("A recording left by an earlier run is kept as " + kept);
            continue;
        }
        m_fd = std::move(fd);
        m_path = path;
        return true;
    }
    errno = EBUSY;
    return false;
}

bool BufferFile::claim()
{
    if (m_fd.valid())
        return true;
    const std::string own = m_programFolder + "buffer-" + std::to_string(::getpid()) + ".mp3";
    int err = 0;
    for (const std::string& path : {m_path, own}) {
        if (path == m_keptPath)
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

void BufferFile::keepOtherLeftovers()
{
    // Buffers of second processes ("buffer-<pid>.mp3") that were killed:
    // nobody holds their lock any more.
    std::vector<std::string> names;
    {
        const DirHandle dir = openDir(m_programFolder);
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name.rfind("buffer-", 0) == 0 && name.size() > 11 && name.compare(name.size() - 4, 4, ".mp3") == 0)
                names.push_back(m_programFolder + name);
        }
    }
    for (const std::string& path : names) {
        if (path == m_path)
            continue;
        const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid())
            continue;
        struct stat held {
        }, named{};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &held) == 0 &&
            ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            if (held.st_size == 0) {
                ::unlink(path.c_str());
            } else if (const std::string kept = moveToUnsaved(path, m_programFolder); !kept.empty()) {
                m_warn("A recording left by an earlier run is kept as " + kept);
            }
        }
    }
}

bool BufferFile::open()
{
    m_open = false;
    if (!claim())
        return false;
    if (::ftruncate(m_fd.get(), 0) != 0 || ::lseek(m_fd.get(), 0, SEEK_SET) != 0)
        return false;
    m_open = true;
    return true;
}

bool BufferFile::write(std::string_view bytes)
{
    if (!m_open || writeAll(m_fd.get(), bytes))
        return true;
    m_open = false;
    return false;
}

std::optional<std::string> BufferFile::takeEnd(std::size_t length)
{
    struct stat st {};
    if (!m_open || ::fstat(m_fd.get(), &st) != 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t from = size - std::min(length, size);
    std::string bytes(size - from, '\0');
    for (std::size_t got = 0; got < bytes.size();) {
        const ssize_t n = ::pread(m_fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the file is shorter than it said
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    // Placed first, then cut: a cut that fails puts the place back, and
    // the file is as it was.
    if (::lseek(m_fd.get(), static_cast<off_t>(from), SEEK_SET) < 0)
        return std::nullopt;
    if (::ftruncate(m_fd.get(), static_cast<off_t>(from)) != 0) {
        const int err = errno;
        ::lseek(m_fd.get(), static_cast<off_t>(size), SEEK_SET);
        errno = err;
        return std::nullopt;
    }
    return bytes;
}

void BufferFile::discard()
{
    m_open = false;
    if (m_fd.valid()) {
        // Nothing recorded is at stake: the file only held what waited in
        // case a recording started, and the next open empties it again.
        [[maybe_unused]] const int cut = ::ftruncate(m_fd.get(), 0);
    }
}

void BufferFile::release()
{
    m_open = false;
    m_fd.reset();
}

void BufferFile::remove()
{
    m_open = false;
    if (m_fd.valid() && m_path != m_keptPath)
        ::unlink(m_path.c_str());
    release();
}

std::string BufferFile::keepUnsaved(const std::string& extension, std::string_view tag)
{
    m_open = false;
    if (!m_fd.valid() && !fs::exists(m_path))
        return m_path;
    // Moved while still locked: no other process can take it in between.
    const std::string kept = moveToUnsaved(m_path, m_programFolder, extension);
    if (kept.empty())
        m_keptPath = m_path;
    release();
    if (kept.empty())
        return m_path;
    // Tagged like a saved song where the disk allows; the audio counts more.
    if (!tag.empty())
        appendTag(kept, tag);
    return kept;
}

} // namespace wavelark
