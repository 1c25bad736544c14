// Playlist readers. They look for fixed markers in a fixed order, the way
// real station playlists have been read for years; they do not parse XML or
// ini syntax beyond that.
#include "sources/playlists.h"

#include "core/profilefile.h"
#include "core/text.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace wavelark {

namespace {

// Position of the first "http://" or "https://", whichever comes first.
std::size_t findHttp(std::string_view text)
{
    return std::min(text.find("http://"), text.find("https://"));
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
