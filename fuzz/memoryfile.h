// A file in memory with a path, for the readers that only take a path (the
// profile file, local PLS and M3U lists): each fuzz input is written into it
// without touching the disk or leaving files behind.
#pragma once

#include "check.h"

#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("wavelark-fuzz", MFD_CLOEXEC)) { FUZZ_CHECK(m_fd >= 0); }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the content; returns a path that opens it.
    std::string write(std::string_view content)
    {
        FUZZ_CHECK(::ftruncate(m_fd, 0) == 0);
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::pwrite(m_fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        return "/proc/self/fd/" + std::to_string(m_fd);
    }

private:
    int m_fd;
};
