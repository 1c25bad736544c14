#include "recording/songtags.h"

#include <QDate>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/fileio.h"

namespace wavelark {

namespace {

constexpr char Utf8Encoding = 0x03;
constexpr std::size_t CopyChunkBytes = 1 << 16;

// ID3v2.4 sizes: 28 bits, seven to a byte, the top bit of each clear.
void appendSyncSafe(std::string& out, std::size_t size)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out += static_cast<char>((size >> shift) & 0x7F);
}

void appendFrame(std::string& out, const char* id, const std::string& body)
{
    out.append(id, 4);
    appendSyncSafe(out, body.size());
    out.append(2, '\0');
    out += body;
}

void appendTextFrame(std::string& out, const char* id, const std::string& text)
{
    if (!text.empty())
        appendFrame(out, id, Utf8Encoding + text);
}

// URL frames are ISO-8859-1; an address is written with every byte outside
// printable ASCII escaped, as in a URL.
std::string urlBytes(std::string_view address)
{
    std::string out;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 32 && byte < 127) {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// Copies the rest of `in` to the end of `out`; false (errno why) when it cannot.
bool copyAll(int in, int out)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, CopyChunkBytes, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    // A file system that cannot copy in the kernel: by hand.
    char buffer[CopyChunkBytes];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n))))
            return false;
    }
}

} // namespace

SongTag makeSongTag(std::string_view title, std::string_view artist, std::string_view song, std::string_view station,
                    std::string_view address)
{
    SongTag tag;
    tag.title = title.empty() ? displayText(song) : displayPart(song, title);
    tag.artist = title.empty() ? displayText(artist) : displayPart(artist, title);
    tag.album = displayText(station);
    tag.date = QDate::currentDate().toString(Qt::ISODate).toStdString();
    tag.address = std::string(address);
    tag.comment = "Wavelark recorded";
    return tag;
}

std::string makeId3v2Tag(const SongTag& tag)
{
    std::string frames;
    appendTextFrame(frames, "TIT2", tag.title);
    appendTextFrame(frames, "TPE1", tag.artist);
    appendTextFrame(frames, "TALB", tag.album);
    appendTextFrame(frames, "TDRC", tag.date);
    if (!tag.address.empty())
        appendFrame(frames, "WOAS", urlBytes(tag.address));
    if (!tag.comment.empty()) {
        // Language, then an empty short description and its end.
        appendFrame(frames, "COMM", Utf8Encoding + std::string("eng") + '\0' + tag.comment);
    }
    std::string out("ID3\x04\x00\x00", 6);
    appendSyncSafe(out, frames.size());
    return out + frames;
}

namespace {

// Writes the song's new bytes with `write` into a new file beside it that
// then takes its place; errno says why not.
template <typename Write>
bool writeBeside(const std::string& path, Write write)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden, and no name a song can take (those never start with a dot).
    const std::string wrapped = folder + "." + name + ".tagging";

    // One a crashed run left behind holds nothing anyone needs.
    ::unlink(wrapped.c_str());
    UniqueFd out(::open(wrapped.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.valid())
        return false;
    bool ok = write(out.get()) && ::fsync(out.get()) == 0;
    int err = ok ? 0 : errno;
    if (!out.close() && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(wrapped.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(wrapped.c_str());
        errno = err;
    }
    return ok;
}

} // namespace

bool wrapSong(const std::string& path, std::string_view front, std::string_view back)
{
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return false;
    return writeBeside(path,
                       [&](int out) { return writeAll(out, front) && copyAll(in.get(), out) && writeAll(out, back); });
}

bool replaceSong(const std::string& path, std::string_view content)
{
    return writeBeside(path, [&](int out) { return writeAll(out, content); });
}

std::optional<std::string> readSong(const std::string& path)
{
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return std::nullopt;
    std::string content;
    char chunk[CopyChunkBytes];
    for (;;) {
        const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return content;
        content.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace wavelark
