// Writing to a file descriptor without losing bytes to a short write or an
// interrupted call. Header-only: the logic's files (settings, history,
// recordings) all write through it.
#pragma once

#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace wavelark {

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

} // namespace wavelark
