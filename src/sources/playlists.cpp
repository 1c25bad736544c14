// Playlist readers. They look for fixed markers in a fixed order, the way
// real station playlists have been read for years; they do not parse XML or
// ini syntax beyond that.
#include "sources/playlists.h"

#include "core/profilefile.h"
#include "core/text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

namespace wavelark {

namespace {

// Position of the first "http://" or "https://", whichever comes first.
std::size_t findHttp(std::string_view text)
{
    return std::min(text.find("http://"), text.find("https://"));
}

// The text's lines (CR, LF or CR LF end one), trimmed, empty ones left out.
// A UTF-8 byte order mark in front is not part of the first line.
std::vector<std::string> nonEmptyLines(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string line = trim(text.substr(0, end));
        if (!line.empty())
            lines.push_back(std::move(line));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "scheme://..." with a scheme of letters only (http, https, mms, rtsp ...).
bool isAddressLine(std::string_view line)
{
    const std::size_t colon = line.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool isHttpAddress(std::string_view text)
{
    const std::string lower = toLowerAscii(text.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Adds `address` to `list` unless it is there already.
void addOnce(std::vector<std::string>& list, std::string address)
{
    if (std::find(list.begin(), list.end(), address) == list.end())
        list.push_back(std::move(address));
}

// The value of a PLS "FileN=" line, or the whole line when it is not one.
std::string entryOf(const std::string& line)
{
    if (!toLowerAscii(line).starts_with("file"))
        return line;
    const std::size_t equals = line.find('=');
    constexpr std::size_t KeyStart = 4; // after "file"
    if (equals == std::string::npos || equals == KeyStart)
        return line;
    const bool numbered = std::all_of(line.begin() + KeyStart, line.begin() + static_cast<std::ptrdiff_t>(equals),
                                      [](char c) { return c >= '0' && c <= '9'; });
    return numbered ? trim(std::string_view(line).substr(equals + 1)) : line;
}

std::string decodeXmlReferences(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> References[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [reference, character] : References) {
                if (text.substr(i, reference.size()) == reference) {
                    decoded += character;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            decoded += text[i++];
    }
    return decoded;
}

} // namespace

// The readers look for their markers in lower case, but hand back addresses
// with the letter case they were written in: the paths of stream servers
// (Icecast mount points, say) are case-sensitive. Lower-casing keeps every
// position, so a position found in the lower-case copy holds in the text.

std::string firstHttpAddress(std::string_view text)
{
    const std::string lower = toLowerAscii(text);
    const std::size_t start = findHttp(lower);
    if (start == std::string::npos)
        return {};
    // The address ends with its line. A playlist saved with bare carriage
    // returns must not drag the following lines into the address.
    const std::string_view rest = text.substr(start);
    return trim(rest.substr(0, rest.find_first_of("\r\n")));
}

std::vector<std::string> httpAddresses(std::string_view text, std::size_t most)
{
    std::vector<std::string> addresses;
    std::string first = firstHttpAddress(text);
    if (first.empty() || most == 0)
        return addresses;
    // The first address is found as it always was, wherever it stands; the
    // rest are the entries after it that are stream addresses themselves.
    addresses.push_back(std::move(first));
    for (const std::string& line : nonEmptyLines(text)) {
        if (addresses.size() >= most)
            break;
        if (line.front() == '#')
            continue;
        std::string entry = entryOf(line);
        if (isHttpAddress(entry))
            addOnce(addresses, std::move(entry));
    }
    return addresses;
}

std::string extractAsxRef(std::string_view segment)
{
    const std::string lower = toLowerAscii(segment);
    std::size_t start = lower.find("mms://");
    if (start == std::string::npos)
        start = findHttp(lower);
    if (start == std::string::npos)
        return {};
    const std::string_view rest = segment.substr(start);
    // The tag's "/>" comes after the scheme: the "//" of "http://>" is part
    // of the scheme, not the end of the tag.
    const std::size_t close = rest.find("/>", rest.find("://") + 3);
    if (close == std::string_view::npos)
        return {};
    std::string address = trim(rest.substr(0, close));
    if (!address.empty() && (address.back() == '"' || address.back() == '\''))
        address.pop_back();
    return address;
}

std::string pickAsxAddress(std::string_view text)
{
    const std::string lower = toLowerAscii(text);
    const std::string_view all = lower;

    const std::size_t firstRef = all.find("ref href");
    if (firstRef == std::string_view::npos) {
        // Not ASX markup: the "[Reference] Ref1=http://..." form, or a bare
        // address line.
        const std::size_t start = findHttp(all);
        if (start == std::string_view::npos)
            return {};
        const std::string_view rest = text.substr(start);
        return trim(rest.substr(0, rest.find_first_of("\r\n")));
    }

    const std::string_view firstSegment = all.substr(firstRef);
    const std::string firstAddress = extractAsxRef(text.substr(firstRef));

    std::size_t secondStart = firstRef;
    const std::size_t close = firstSegment.find("/>");
    if (close != std::string_view::npos) {
        const std::size_t secondRef = firstSegment.find("ref href", close + 2);
        if (secondRef != std::string_view::npos)
            secondStart = firstRef + secondRef;
    }

    // Stations put an advertisement first; the second reference is the
    // programme itself.
    const std::string firstLower = toLowerAscii(firstAddress);
    if (contains(firstLower, "ads") || contains(firstLower, "ad_"))
        return extractAsxRef(text.substr(secondStart));
    return firstAddress;
}

PlaylistKind playlistKindOf(std::string_view text)
{
    const std::vector<std::string> lines = nonEmptyLines(text);
    if (lines.empty())
        return PlaylistKind::None;
    const std::string first = toLowerAscii(lines.front());
    if (first == "[playlist]")
        return PlaylistKind::Pls;
    if (first.starts_with("#extm3u"))
        return PlaylistKind::M3u;

    const std::string lower = toLowerAscii(text);
    if (contains(lower, "<playlist") && contains(lower, "<location>"))
        return PlaylistKind::Xspf;
    if (contains(lower, "<asx"))
        return PlaylistKind::Asx;

    // A plain M3U: address lines, perhaps with comments. A single bare address
    // is a page naming its stream, which resolves the same way by itself.
    int addresses = 0;
    int comments = 0;
    for (const std::string& line : lines) {
        if (line.front() == '#')
            ++comments;
        else if (isAddressLine(line))
            ++addresses;
        else
            return PlaylistKind::None;
    }
    if (addresses > 0 && (comments > 0 || addresses > 1))
        return PlaylistKind::M3u;
    return PlaylistKind::None;
}

bool isHlsPlaylist(std::string_view text)
{
    const std::vector<std::string> lines = nonEmptyLines(text);
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return toLowerAscii(line).starts_with("#ext-x-"); });
}

std::string firstXspfLocation(std::string_view text)
{
    constexpr std::string_view Open = "<location>";
    constexpr std::string_view Close = "</location>";
    const std::string lower = toLowerAscii(text);
    const std::size_t start = lower.find(Open);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + Open.size();
    const std::size_t end = lower.find(Close, from);
    if (end == std::string::npos)
        return {};
    return trim(decodeXmlReferences(text.substr(from, end - from)));
}

std::vector<std::string> xspfLocations(std::string_view text, std::size_t most)
{
    constexpr std::string_view Open = "<location>";
    constexpr std::string_view Close = "</location>";
    std::vector<std::string> locations;
    std::string first = firstXspfLocation(text);
    if (first.empty() || most == 0)
        return locations;
    locations.push_back(std::move(first));
    const std::string lower = toLowerAscii(text);
    std::size_t from = lower.find(Open);
    while (from != std::string::npos && locations.size() < most) {
        from += Open.size();
        const std::size_t end = lower.find(Close, from);
        if (end == std::string::npos)
            break;
        std::string location = trim(decodeXmlReferences(text.substr(from, end - from)));
        if (isHttpAddress(location))
            addOnce(locations, std::move(location));
        from = lower.find(Open, end + Close.size());
    }
    return locations;
}

void loadPlsFile(const std::string& path, std::vector<std::string>& list)
{
    list.clear();
    const ProfileFile file(path);
    const int count = std::min(file.readInt("playlist", "NumberOfEntries", 0), MaxPlsEntries);
    for (int i = 1; i <= count; ++i)
        list.push_back(file.readString("playlist", "File" + std::to_string(i), ""));
}

void loadM3uFile(const std::string& path, std::vector<std::string>& list)
{
    list.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = pos;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n' && content[end] != '\0')
            ++end;
        const std::string_view line = std::string_view(content).substr(pos, end - pos);
        if (!contains(line, "#"))
            list.emplace_back(line);
        pos = end;
        if (pos < content.size()) {
            // Consume the end mark: CR LF counts as one.
            const char mark = content[pos++];
            if (mark == '\r' && pos < content.size() && content[pos] == '\n')
                ++pos;
        }
    }
}

} // namespace wavelark
