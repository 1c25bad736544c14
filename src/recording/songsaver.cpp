#include "recording/songsaver.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/fileio.h"

namespace wavelark {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxFileNameBytes = 200;
constexpr std::size_t Id3v1FieldBytes = 30;
constexpr std::size_t CopyChunkBytes = 1 << 16;
constexpr std::array<std::string_view, 5> RecordingExtensions = {".mp3", ".aac", ".ogg", ".opus", ".oga"};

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

void copyField(std::array<char, 128>& tag, std::size_t offset, const std::string& text)
{
    std::memcpy(tag.data() + offset, text.data(), std::min(text.size(), Id3v1FieldBytes));
}

std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool copyThenRemove(const std::string& from, const std::string& to)
{
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return false;
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.valid())
        return false;
    char buffer[CopyChunkBytes];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (!writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
            err = errno;
            break;
        }
    }
    if (::fsync(out.get()) != 0 && err == 0)
        err = errno;
    if (!out.close() && err == 0)
        err = errno;
    in.reset();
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

bool appendTag(const std::string& path, std::string_view tag)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return false;
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    bool ok = size >= 0 && writeAll(fd.get(), tag);
    int err = errno;
    if (!ok && size >= 0) {
        // Half a tag would play as noise: the song is left as it was.
        [[maybe_unused]] const int cut = ::ftruncate(fd.get(), size);
    }
    if (!fd.close() && ok) {
        ok = false;
        err = errno;
    }
    errno = err;
    return ok;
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
    const DirHandle dir = openDir(folder);
    if (!dir)
        return taken;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot <= base.size() || name.compare(0, base.size(), base) != 0)
            continue;
        const std::string_view ext = name.substr(dot);
        if (std::find(RecordingExtensions.begin(), RecordingExtensions.end(), ext) == RecordingExtensions.end())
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
    return taken;
}

std::string SongSaver::makeFolder(std::string& failure) const
{
    std::string folder = m_settings.musicDir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        failure = "Couldn't create record folder.";
        return {};
    }
    if (m_settings.dateSubfolder) {
        const QString date = QLocale::system()
                                 .toString(QDate::currentDate(), QLocale::ShortFormat)
                                 .replace(QLatin1Char('/'), QLatin1Char('-'));
        folder = withSlash(folder) + date.toStdString();
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            failure = "Couldn't create Date subfolder.";
            return {};
        }
    }
    return withSlash(folder);
}

SongPlacement SongSaver::place(const std::string& buffer, const std::string& folder, const std::string& title,
                               std::int32_t fileNumber, const std::string& extension) const
{
    // Titles arrive as the station sends them; the file name is their
    // display form. A title that is no plain file name takes a numbered
    // name, so no title can place a file outside the music folder.
    const std::string name = displayText(title);
    std::string target = isPlainFileName(name) ? folder + name + extension : std::string();
    std::error_code ec;
    if (m_settings.fileRewrite && !target.empty())
        fs::remove(target, ec);

    bool moved = !target.empty() && moveWithoutReplacing(buffer, target);
    int err = moved || target.empty() ? 0 : errno;
    std::int32_t number = fileNumber;
    if (!moved && !anotherNameCannotHelp(err)) {
        // The numbers in use are read once; a name taken meanwhile (by
        // another process) is skipped like them.
        const std::set<std::int32_t> taken =
            m_settings.fileRewrite ? std::set<std::int32_t>() : takenFileNumbers(folder, m_settings.musicFile, number);
        for (int attempt = 0; !moved && attempt < MaxSaveAttempts && number < INT32_MAX; ++attempt) {
            ++number;
            if (taken.count(number))
                continue;
            target = folder + m_settings.musicFile + std::to_string(number) + extension;
            if (m_settings.fileRewrite)
                fs::remove(target, ec);
            moved = moveWithoutReplacing(buffer, target);
            err = moved ? 0 : errno;
            if (!moved && anotherNameCannotHelp(err))
                break;
        }
    }
    // Only a name that was used counts: a failed save leaves File Number as
    // it was.
    if (!moved)
        return {false, {}, err, fileNumber};
    return {true, target, 0, number};
}

} // namespace wavelark
