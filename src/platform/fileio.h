// Writing to a file descriptor without losing bytes to a short write or an
// interrupted call, and owners that close descriptors and folder listings on
// every path. Header-only: the logic's files (settings, history, recordings)
// all write through it.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace wavelark {

// Owns one file descriptor and closes it when it goes. Closing keeps errno
// as it was: it is usually the reason of the failure being returned.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Closes the descriptor (if any) without a word.
    void reset()
    {
        if (m_fd < 0)
            return;
        const int err = errno;
        ::close(std::exchange(m_fd, -1));
        errno = err;
    }
    // Closes the descriptor and tells whether that worked (errno says why
    // not): a file's last writes may only fail at its close.
    bool close() { return m_fd < 0 || ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd = -1;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
// A folder's listing, closed when it goes; empty when the folder cannot be read.
using DirHandle = std::unique_ptr<DIR, DirCloser>;

inline DirHandle openDir(const std::string& folder)
{
    return DirHandle(::opendir(folder.c_str()));
}

// Writes every byte of `data`; false (errno set) when the file takes fewer.
inline bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            // A write that takes nothing and says nothing is a full disk.
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Replaces the file at `path` with `data`: written into a file beside it,
// then renamed over it, so a crash leaves the old file or the new one,
// never half of one. False (errno why) when it could not be done; the old
// file is then as it was.
inline bool replaceFileWith(const std::string& path, std::string_view data)
{
    const std::string temporary = path + ".tmp";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid())
        return false;
    bool ok = writeAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int err = errno;
        ::unlink(temporary.c_str());
        errno = err;
    }
    return ok;
}

} // namespace wavelark
