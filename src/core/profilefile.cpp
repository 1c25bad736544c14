// An ini ("profile") file kept in memory line by line, written back in one
// pass through a temporary file.
#include "core/profilefile.h"

#include "core/text.h"
#include "platform/fileio.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelark {

namespace {

enum class LineEnd : unsigned char { None, Lf, CrLf, Cr };

std::string_view lineEndText(LineEnd end)
{
    switch (end) {
    case LineEnd::Lf: return "\n";
    case LineEnd::CrLf: return "\r\n";
    case LineEnd::Cr: return "\r";
    case LineEnd::None: break;
    }
    return {};
}

// A line's text (without its line end) points into the file as it was read
// or into the file's store of written lines, so reading a long list costs no
// allocation per line.
struct Line {
    std::string_view text;
    LineEnd end = LineEnd::None;
};

enum class LineKind { Blank, Comment, Header, Entry };

// A UTF-8 byte order mark at the very start of a hand-edited file would
// otherwise hide the first section header.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view skipLeadingBlanks(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= 32)
        ++pos;
    return text.substr(pos);
}

LineKind classify(std::string_view text)
{
    const std::string_view start = skipLeadingBlanks(text);
    if (start.empty())
        return LineKind::Blank;
    if (start.front() == ';')
        return LineKind::Comment;
    // A line that holds "=" is a key even when it starts with "[": a station
    // called "[Live] Jazz" must not turn into a section of its own when the
    // list is read back. Section names never contain "=".
    if (start.front() == '[' && start.find('=') == std::string_view::npos)
        return LineKind::Header;
    return LineKind::Entry;
}

// The section name of a header line: between "[" and the first "]", or to
// the end of the line when the "]" is missing.
std::string headerName(std::string_view text)
{
    std::string_view start = skipLeadingBlanks(text);
    start.remove_prefix(1);
    const auto close = start.find(']');
    if (close != std::string_view::npos)
        start = start.substr(0, close);
    return toLowerAscii(trim(start));
}

// The lower-cased key of a key line, or nothing for a line without "=".
std::string_view trimView(std::string_view text)
{
    text = skipLeadingBlanks(text);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

// The trimmed key of a key line, or false for a line without "=".
bool lineKey(std::string_view text, std::string_view& key)
{
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = trimView(text.substr(0, equals));
    return true;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// FNV-1a over the key with the letters A to Z lower-cased.
std::uint64_t keyHash(std::string_view key)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(lowerAscii(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool sameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// The keys of one section: key -> position in the section's lines. An open
// hash table of (hash, position) pairs that compares keys against the lines
// themselves, so a key costs no allocation and a lookup touches little memory
// (a 50,000-station list stays fast).
class KeyIndex {
public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    // The position of the line whose key is `key` (trimmed), or None.
    std::size_t find(std::string_view key, std::uint64_t hash, const std::vector<Line>& lines) const
    {
        if (m_slots.empty())
            return None;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.position == None)
                return None;
            std::string_view slotKey;
            if (slot.hash == hash && lineKey(lines[slot.position].text, slotKey) && sameKey(slotKey, key))
                return slot.position;
        }
    }

    // Adds a key known not to be there yet.
    void add(std::uint64_t hash, std::size_t position)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        place(Slot{hash, position});
        ++m_count;
    }

    void reserve(std::size_t keys)
    {
        while (keys * 2 > m_slots.size())
            grow();
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t position = None;
    };

    void place(const Slot& slot)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
        while (m_slots[i].position != None)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        for (const Slot& slot : old) {
            if (slot.position != None)
                place(slot);
        }
    }

    std::vector<Slot> m_slots; // a power of two in size, at most half full
    std::size_t m_count = 0;
};

struct Section {
    bool hasHeader = false; // false only for the lines before the first header
    Line header;
    std::string lowerName;
    std::vector<Line> body;

    // Each key's first line, built on first use so that reading a list
    // never pays for it.
    mutable bool indexed = false;
    mutable KeyIndex keys;

    void buildIndex() const
    {
        if (indexed)
            return;
        keys.reserve(body.size());
        std::string_view key;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (classify(body[i].text) != LineKind::Entry || !lineKey(body[i].text, key))
                continue;
            const std::uint64_t hash = keyHash(key);
            if (keys.find(key, hash, body) == KeyIndex::None)
                keys.add(hash, i);
        }
        indexed = true;
    }

    // The position of the first line of the (trimmed) key, or KeyIndex::None.
    std::size_t findKey(std::string_view key, std::uint64_t hash) const
    {
        buildIndex();
        return keys.find(key, hash, body);
    }

    const Line* findKey(std::string_view key) const
    {
        const std::size_t pos = findKey(key, keyHash(key));
        return pos == KeyIndex::None ? nullptr : &body[pos];
    }

    // Where the next new key goes, remembered so that a run of new keys does
    // not rescan the lines that end the section each time.
    std::optional<std::size_t> appendAt;

    // Where a new key goes: after the section's last entry line, so blank
    // lines and comments that end the section stay between it and the next.
    std::size_t insertPosition()
    {
        if (appendAt)
            return *appendAt;
        std::size_t pos = body.size();
        while (pos > 0) {
            const LineKind kind = classify(body[pos - 1].text);
            if (kind == LineKind::Entry)
                break;
            --pos;
        }
        appendAt = pos;
        return pos;
    }
};

// The whole file, or empty text; `error` gets the errno of a file that is
// there but could not be read, 0 otherwise. A missing file (or a path through
// something that is not a folder) is no error: it is simply not there yet.
std::string readWholeFile(const std::string& path, int& error)
{
    std::string content;
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            error = errno;
        return content;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (S_ISREG(info.st_mode)) {
        content.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                content.clear();
            }
            if (got <= 0)
                break;
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return content;
}

} // namespace

struct ProfileFile::Impl {
    std::string path;
    std::string original;                                      // the file as read; never changed, lines point into it
    int readError = 0;                                         // errno of a file there but unreadable
    std::deque<std::string> stored;                            // texts of written lines; a deque never moves them
    std::vector<Section> sections;                             // sections[0]: the lines before any header
    std::unordered_map<std::string, std::size_t> sectionIndex; // first of each name
    // A new file gets the line ends Windows editors and the original
    // program write; an existing one keeps its own.
    LineEnd newLineEnd = LineEnd::CrLf;

    std::string_view store(std::string text)
    {
        stored.push_back(std::move(text));
        return stored.back();
    }

    void parse(std::string_view content)
    {
        sections.clear();
        sections.emplace_back();
        bool endChosen = false;
        std::size_t pos = 0;
        bool first = true;
        while (pos < content.size()) {
            std::size_t stop = pos;
            while (stop < content.size() && content[stop] != '\n' && content[stop] != '\r')
                ++stop;
            Line line;
            line.text = content.substr(pos, stop - pos);
            if (stop < content.size()) {
                if (content[stop] == '\r' && stop + 1 < content.size() && content[stop + 1] == '\n') {
                    line.end = LineEnd::CrLf;
                    pos = stop + 2;
                } else {
                    line.end = content[stop] == '\n' ? LineEnd::Lf : LineEnd::Cr;
                    pos = stop + 1;
                }
                if (!endChosen) {
                    newLineEnd = line.end; // new lines follow the file's own style
                    endChosen = true;
                }
            } else {
                pos = stop;
            }
            std::string_view text = line.text;
            if (first && text.substr(0, ByteOrderMark.size()) == ByteOrderMark)
                text.remove_prefix(ByteOrderMark.size());
            first = false;
            if (classify(text) == LineKind::Header) {
                Section section;
                section.hasHeader = true;
                section.lowerName = headerName(text);
                section.header = std::move(line);
                sections.push_back(std::move(section));
            } else {
                sections.back().body.push_back(std::move(line));
            }
        }
        rebuildSectionIndex();
    }

    void rebuildSectionIndex()
    {
        sectionIndex.clear();
        for (std::size_t i = 1; i < sections.size(); ++i)
            sectionIndex.emplace(sections[i].lowerName, i);
    }

    const Section* findSection(std::string_view name) const
    {
        const auto it = sectionIndex.find(toLowerAscii(trim(name)));
        return it == sectionIndex.end() ? nullptr : &sections[it->second];
    }

    const Line* findKey(std::string_view section, std::string_view key) const
    {
        const Section* found = findSection(section);
        return found ? found->findKey(trimView(key)) : nullptr;
    }

    const Line* lastLine() const
    {
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
            if (!it->body.empty())
                return &it->body.back();
            if (it->hasHeader)
                return &it->header;
        }
        return nullptr;
    }

    Section& appendSection(std::string_view name)
    {
        // A blank line before the new section keeps the file readable; none is
        // added when one is there already, so repeated rewrites stay stable.
        const Line* last = lastLine();
        if (last && classify(last->text) != LineKind::Blank)
            sections.back().body.push_back(Line{std::string_view(), newLineEnd});
        Section section;
        section.hasHeader = true;
        section.header = Line{store("[" + std::string(name) + "]"), newLineEnd};
        section.lowerName = toLowerAscii(trim(name));
        section.indexed = true; // empty, so its index is complete already
        sections.push_back(std::move(section));
        sectionIndex.emplace(sections.back().lowerName, sections.size() - 1);
        return sections.back();
    }
};

ProfileFile::ProfileFile(std::string path) : m_impl(std::make_unique<Impl>())
{
    m_impl->path = std::move(path);
    m_impl->original = readWholeFile(m_impl->path, m_impl->readError);
    m_impl->parse(m_impl->original);
}

ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile&&) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&&) noexcept = default;

const std::string& ProfileFile::path() const
{
    return m_impl->path;
}

int ProfileFile::readError() const
{
    return m_impl->readError;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const Line* line = m_impl->findKey(section, key);
    if (!line)
        return std::string(fallback);
    const auto equals = line->text.find('=');
    std::string value = trim(std::string_view(line->text).substr(equals + 1));
    if (value.size() > MaxValueLength)
        value.resize(MaxValueLength);
    return value;
}

std::int32_t ProfileFile::readInt(std::string_view section, std::string_view key, std::int32_t fallback) const
{
    if (!m_impl->findKey(section, key))
        return fallback;
    return readNumber32(readString(section, key, {}));
}

std::vector<std::string> ProfileFile::readSection(std::string_view section) const
{
    std::vector<std::string> lines;
    const Section* found = m_impl->findSection(section);
    if (!found)
        return lines;
    lines.reserve(found->body.size());
    for (const Line& line : found->body) {
        if (classify(line.text) == LineKind::Entry)
            lines.push_back(trim(line.text));
    }
    return lines;
}

bool ProfileFile::hasSection(std::string_view section) const
{
    return m_impl->findSection(section) != nullptr;
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string_view trimmedKey = trimView(key);
    const std::uint64_t hash = keyHash(trimmedKey);
    const auto found = m_impl->sectionIndex.find(toLowerAscii(trim(section)));
    Section& target =
        found == m_impl->sectionIndex.end() ? m_impl->appendSection(section) : m_impl->sections[found->second];

    const std::size_t existing = target.findKey(trimmedKey, hash);
    if (existing != KeyIndex::None) {
        // The key keeps its spelling and place; only the value changes.
        Line& line = target.body[existing];
        const auto equals = line.text.find('=');
        std::string text(line.text.substr(0, equals + 1));
        text.append(value);
        line.text = m_impl->store(std::move(text));
        return;
    }
    const std::size_t pos = target.insertPosition();
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).append("=").append(value);
    target.body.insert(target.body.begin() + static_cast<std::ptrdiff_t>(pos),
                       Line{m_impl->store(std::move(text)), m_impl->newLineEnd});
    // Only non-entry lines stood after `pos`, so no indexed position moved.
    target.keys.add(hash, pos);
    target.appendAt = pos + 1;
}

void ProfileFile::writeInt(std::string_view section, std::string_view key, std::int64_t value)
{
    writeString(section, key, std::to_string(value));
}

void ProfileFile::deleteSection(std::string_view section)
{
    // Every section of that name goes, so a rewritten section is the only one
    // left and reads back exactly as it was written.
    const std::string lowerName = toLowerAscii(trim(section));
    auto& sections = m_impl->sections;
    std::vector<Section> kept;
    kept.reserve(sections.size());
    bool removed = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0 && sections[i].lowerName == lowerName) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(sections[i]));
    }
    sections = std::move(kept);
    if (removed)
        m_impl->rebuildSectionIndex();
}

std::string ProfileFile::content() const
{
    std::size_t total = 0;
    for (const Section& section : m_impl->sections) {
        total += section.header.text.size() + 2;
        for (const Line& line : section.body)
            total += line.text.size() + 2;
    }
    std::string out;
    out.reserve(total);
    const Line* last = m_impl->lastLine();
    auto append = [&](const Line& line) {
        out += line.text;
        // A last line that had no line end gets one once something follows it.
        if (line.end == LineEnd::None && &line != last)
            out += lineEndText(m_impl->newLineEnd);
        else
            out += lineEndText(line.end);
    };
    for (const Section& section : m_impl->sections) {
        if (section.hasHeader)
            append(section.header);
        for (const Line& line : section.body)
            append(line);
    }
    return out;
}

bool ProfileFile::save() const
{
    namespace fs = std::filesystem;
    if (m_impl->readError != 0)
        return false;
    // Writing through a symbolic link keeps the link and replaces its target.
    std::string target = m_impl->path;
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        const fs::path resolved = fs::canonical(target, error);
        if (!error)
            target = resolved.string();
    }
    const std::string temporary = target + ".tmp";
    const std::string data = content();

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data);
    struct stat old {};
    if (ok && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777); // the replacement keeps the old permissions
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const std::string folder = fs::path(target).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace wavelark
