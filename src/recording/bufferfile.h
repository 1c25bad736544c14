// The buffer file a recording grows in until it is saved: one per process,
// held under an advisory lock (flock) from its creation until it is moved
// away as a saved song or removed at close. A second process in the same
// program folder finds the lock taken and uses "buffer-<pid>.mp3" instead.
// Audio nobody can save, and buffers a killed run left behind, are kept in
// the program folder as "unsaved-<date>.mp3".
//
// Threads: used by the recorder's thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fileio.h"

namespace wavelark {

// Moves `from` to "unsaved-<date>.mp3" (or the extension given) in `folder`
// (with "-2", "-3" ... when that name is taken); the new path, or empty when
// it cannot be moved.
std::string moveToUnsaved(const std::string& from, const std::string& folder, const std::string& extension = ".mp3");

class BufferFile {
public:
    // Shows one warning (a leftover that was kept, or could not be).
    using Warn = std::function<void(const std::string&)>;

    // `path` is the usual buffer's name; `programFolder` (ending with "/")
    // is where second buffers and unsaved recordings go. Nothing is taken yet.
    BufferFile(std::string path, std::string programFolder, Warn warn);
    BufferFile(const BufferFile&) = delete;
    BufferFile& operator=(const BufferFile&) = delete;

    // The buffer file's name: it changes when another process holds the
    // usual one.
    const std::string& path() const { return m_path; }
    // The file is held under its lock.
    bool held() const { return m_fd.valid(); }
    // Bytes written go into it.
    bool isOpen() const { return m_open; }
    // No file is held, or the one held is empty.
    bool isEmpty() const;
    // Bytes in the file held; 0 when none is.
    std::size_t size() const;

    // Takes the buffer file under its lock unless it is held already. A
    // non-empty file no process holds (left by a run that was killed) is
    // first kept as "unsaved-<date>.mp3", with a warning. False (the reason
    // in errno, EBUSY when others hold the names) when no file can be had.
    bool claim();
    // Keeps the buffers of killed second processes ("buffer-<pid>.mp3" that
    // nobody holds) as "unsaved-<date>.mp3", with a warning each; empty ones
    // are removed.
    void keepOtherLeftovers();

    // Empties the file (claiming it first) and lets bytes in; false when the
    // file cannot be had (the reason in errno).
    bool open();
    // Lets no more bytes in; the file stays as it is.
    void close() { m_open = false; }
    // Writes all of `bytes` when open (nothing otherwise). False (the reason
    // in errno) when a write fails or falls short: the buffer is closed then.
    bool write(std::string_view bytes);
    // Takes the file's last `length` bytes (all of it, when shorter) out of
    // it: they are read, and the file is cut before them, so what is written
    // next follows what stays. Nothing (the file as it was, the reason in
    // errno) when the buffer is not open or the file cannot be read or cut.
    std::optional<std::string> takeEnd(std::size_t length);
    // Closes the buffer and empties the file; it stays, under its lock, this
    // process's own.
    void discard();
    // Closes the buffer and lets go of the file and its lock.
    void release();
    // Closes the buffer and removes the file, while still locked so no other
    // process takes it for its own in between, unless it is kept in place;
    // then lets it go.
    void remove();
    // Moves the buffer to "unsaved-<date>" with `extension` (".mp3", ...) in
    // the program folder, with `tag` appended where the disk allows (none
    // when empty), lets it go, and gives the path the audio is at now. A
    // buffer that can be moved nowhere stays in place and is never emptied
    // or removed by this process.
    std::string keepUnsaved(const std::string& extension, std::string_view tag);

private:
    bool claimAt(const std::string& path);

    std::string m_path;
    const std::string m_programFolder;
    const Warn m_warn;
    UniqueFd m_fd;       // the buffer file, locked; none while not held
    bool m_open = false; // bytes written go into it
    // A buffer left in place because it could be moved nowhere.
    std::string m_keptPath;
};

} // namespace wavelark
