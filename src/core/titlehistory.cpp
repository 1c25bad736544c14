// The recent titles in memory and in the history file.
#include "core/titlehistory.h"

#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelark {

namespace {

constexpr char Separator = '\t';

std::string errorText(int code)
{
    return std::strerror(code);
}

// One line's worth of text: every control character (tabs and line breaks
// among them) becomes a space.
std::string oneLine(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 32 || c == '\x7f')
            c = ' ';
    }
    return out;
}

std::string localTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, n);
}

// What is read of the file.
struct FileText {
    std::string text;
    // The file was longer than ever read: `text` is its end, from a line's
    // start, and the file holds more lines than the limit.
    bool cut = false;
};

// The file's text; an empty one for a missing file, nullopt when it exists
// but cannot be read or is no plain file (a device would never end), so it
// is not rewritten from nothing. `error` gets the reason of a failure.
std::optional<FileText> readFile(const std::string& path, int& error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? std::optional<FileText>(FileText{}) : std::nullopt;
    }
    FileText result;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return std::nullopt;
    }
    // A history of a thousand lines is far smaller; only the end of a
    // bigger file (someone else's) is read.
    constexpr off_t MaxRead = 4 * 1024 * 1024;
    if (info.st_size > MaxRead) {
        result.cut = ::lseek(fd, info.st_size - MaxRead, SEEK_SET) >= 0;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0 || static_cast<off_t>(result.text.size()) >= MaxRead)
            break;
        result.text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (error != 0)
        return std::nullopt;
    if (result.cut) {
        const std::size_t lineStart = result.text.find('\n');
        result.text.erase(0, lineStart == std::string::npos ? result.text.size() : lineStart + 1);
    }
    return result;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

TitleHistory::TitleHistory(std::string path) : m_path(std::move(path))
{
    int error = 0;
    const auto content = readFile(m_path, error);
    if (!content)
        return;
    const auto lines = splitLines(content->text);
    m_fileLines = content->cut ? MaxFileLines + 1 : lines.size();
    m_missingLineEnd = !content->text.empty() && content->text.back() != '\n';
    for (const auto line : lines) {
        HeardTitle heard;
        if (parseLine(line, heard))
            remember(std::move(heard));
    }
}

std::string TitleHistory::formatLine(const HeardTitle& heard)
{
    return oneLine(heard.time) + Separator + oneLine(heard.station) + Separator + oneLine(heard.title) + '\n';
}

bool TitleHistory::parseLine(std::string_view line, HeardTitle& heard)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t first = line.find(Separator);
    const std::size_t second = first == std::string_view::npos ? first : line.find(Separator, first + 1);
    if (second == std::string_view::npos)
        return false;
    // A fourth field is a note on the song (a gap), not a title.
    if (line.find(Separator, second + 1) != std::string_view::npos)
        return false;
    heard.time = std::string(line.substr(0, first));
    heard.station = std::string(line.substr(first + 1, second - first - 1));
    heard.title = std::string(line.substr(second + 1));
    return !heard.title.empty();
}

void TitleHistory::remember(HeardTitle heard)
{
    m_recent.push_back(std::move(heard));
    while (m_recent.size() > RecentCount)
        m_recent.pop_front();
}

TitleHistory::Result TitleHistory::add(std::string_view station, std::string_view title,
                                       std::chrono::system_clock::time_point when)
{
    if (title.empty() || (m_haveLast && station == m_lastStation && title == m_lastTitle))
        return Result::Unchanged;
    m_haveLast = true;
    m_lastStation = std::string(station);
    m_lastTitle = std::string(title);

    HeardTitle heard{localTime(when), oneLine(station), oneLine(title)};
    const std::string line = formatLine(heard);
    remember(std::move(heard));
    return write(line);
}

TitleHistory::Result TitleHistory::addGap(std::string_view station, std::string_view title,
                                          std::chrono::milliseconds length, std::chrono::system_clock::time_point when)
{
    std::string line = formatLine({localTime(when), oneLine(station), oneLine(title)});
    line.pop_back();
    line += Separator + gapText(length) + '\n';
    return write(line);
}

std::string TitleHistory::gapText(std::chrono::milliseconds length)
{
    // Tenths of a second, rounded.
    const long long tenths = (std::max<long long>(length.count(), 0) + 50) / 100;
    return "gap of " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

TitleHistory::Result TitleHistory::write(const std::string& line)
{
    const bool written = m_fileLines + 1 > MaxFileLines ? rewriteKeepingTail(line) : append(line);
    if (written)
        m_lastError.clear();
    return written ? Result::Saved : Result::NotSaved;
}

bool TitleHistory::append(const std::string& line)
{
    // Never waiting: a pipe put where the file should be is an error.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        m_lastError = errorText(errno);
        return false;
    }
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    const std::string data = m_missingLineEnd && sized && before.st_size > 0 ? "\n" + line : line;
    bool ok = writeAll(fd, data);
    int error = ok ? 0 : errno;
    // A line cut short by a full disk comes off again, so the next line
    // starts on a line of its own.
    if (!ok && sized && S_ISREG(before.st_mode))
        (void)::ftruncate(fd, before.st_size);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        m_lastError = errorText(error);
        return false;
    }
    m_missingLineEnd = false;
    ++m_fileLines;
    return true;
}

bool TitleHistory::rewriteKeepingTail(const std::string& line)
{
    int readError = 0;
    const auto content = readFile(m_path, readError);
    if (!content) {
        m_lastError = errorText(readError);
        return false;
    }
    const auto lines = splitLines(content->text);
    const std::size_t keep = std::min(lines.size(), LinesAfterTrim - 1);
    std::string data;
    for (std::size_t i = lines.size() - keep; i < lines.size(); ++i) {
        data.append(lines[i]);
        data += '\n';
    }
    data += line;

    // Into a new file renamed over the old one: a crash never leaves half a history.
    if (!replaceFileWith(m_path, data)) {
        m_lastError = errorText(errno);
        return false;
    }
    m_fileLines = keep + 1;
    m_missingLineEnd = false;
    return true;
}

} // namespace wavelark
