// The playlist readers on any downloaded or local text: every address they
// pick is text that stood in the input, starts with its scheme and holds no
// line end; the relays a playlist lists start with the first address, each
// once; the kind read from the content has its marker in the text;
// local M3U lines and PLS entries keep to their rules.
#include "core/text.h"
#include "sources/playlists.h"

#include "check.h"
#include "memoryfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool startsWithScheme(const std::string& address, bool mmsToo)
{
    const std::string lower = wavelark::toLowerAscii(address);
    return lower.starts_with("http://") || lower.starts_with("https://") || (mmsToo && lower.starts_with("mms://"));
}

bool hasLineEnd(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isTrimmed(std::string_view text)
{
    return text.empty() ||
           (static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wavelark;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string lower = toLowerAscii(text);
    const bool anyHttp = lower.find("http://") != std::string::npos || lower.find("https://") != std::string::npos;

    const std::string first = firstHttpAddress(text);
    FUZZ_CHECK(first.empty() || text.find(first) != std::string_view::npos);
    FUZZ_CHECK(first.empty() || startsWithScheme(first, false));
    FUZZ_CHECK(!first.empty() == anyHttp);
    FUZZ_CHECK(!hasLineEnd(first) && isTrimmed(first));

    // The relays: the first address first, then pieces of the text, each
    // once, within the bound.
    const std::vector<std::string> relays = httpAddresses(text);
    FUZZ_CHECK(relays.empty() ? first.empty() : relays.front() == first);
    FUZZ_CHECK(relays.size() <= MaxStreamAddresses);
    for (std::size_t i = 0; i < relays.size(); ++i) {
        FUZZ_CHECK(text.find(relays[i]) != std::string_view::npos && startsWithScheme(relays[i], false));
        FUZZ_CHECK(!hasLineEnd(relays[i]) && isTrimmed(relays[i]));
        for (std::size_t j = 0; j < i; ++j)
            FUZZ_CHECK(relays[i] != relays[j]);
    }

    const std::string ref = extractAsxRef(text);
    FUZZ_CHECK(ref.empty() || text.find(ref) != std::string_view::npos);
    FUZZ_CHECK(ref.empty() || startsWithScheme(ref, true));
    FUZZ_CHECK(ref.find("/>", ref.find("://") + 3) == std::string::npos);

    const std::string picked = pickAsxAddress(text);
    FUZZ_CHECK(picked.empty() || text.find(picked) != std::string_view::npos);
    FUZZ_CHECK(picked.empty() || startsWithScheme(picked, true));
    if (lower.find("ref href") == std::string::npos)
        FUZZ_CHECK(picked == first); // not ASX markup: the first address line

    const PlaylistKind kind = playlistKindOf(text);
    if (kind == PlaylistKind::Pls)
        FUZZ_CHECK(lower.find("[playlist]") != std::string::npos);
    if (kind == PlaylistKind::Xspf)
        FUZZ_CHECK(lower.find("<location>") != std::string::npos);
    if (kind == PlaylistKind::Asx)
        FUZZ_CHECK(lower.find("<asx") != std::string::npos);
    if (kind == PlaylistKind::M3u)
        FUZZ_CHECK(lower.find("#extm3u") != std::string::npos || lower.find("://") != std::string::npos);
    if (isHlsPlaylist(text))
        FUZZ_CHECK(lower.find("#ext-x-") != std::string::npos);

    const std::string location = firstXspfLocation(text);
    FUZZ_CHECK(isTrimmed(location) && location.size() <= text.size());
    // Without character references the location is a piece of the text.
    if (text.find('&') == std::string_view::npos)
        FUZZ_CHECK(text.find(location) != std::string_view::npos);
    FUZZ_CHECK(location.empty() || lower.find("<location>") != std::string::npos);
    const std::vector<std::string> locations = xspfLocations(text);
    FUZZ_CHECK(locations.empty() ? location.empty() : locations.front() == location);
    FUZZ_CHECK(locations.size() <= MaxStreamAddresses);
    for (std::size_t i = 1; i < locations.size(); ++i)
        FUZZ_CHECK(startsWithScheme(locations[i], false) && isTrimmed(locations[i]));

    // The same text as a local file.
    static MemoryFile file;
    const std::string path = file.write(text);

    std::vector<std::string> lines{"left over"};
    loadM3uFile(path, lines);
    std::size_t kept = 0;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0#", 4)) == std::string::npos);
        FUZZ_CHECK(text.find(line) != std::string_view::npos);
        kept += line.size();
    }
    FUZZ_CHECK(kept <= text.size());
    FUZZ_CHECK(lines.size() <= text.size() + 1);

    std::vector<std::string> entries{"left over"};
    loadPlsFile(path, entries);
    FUZZ_CHECK(entries.size() <= static_cast<std::size_t>(MaxPlsEntries));
    for (const std::string& entry : entries) {
        // Trimmed first, then cut at MaxValueLength, so only the front is sure.
        FUZZ_CHECK(!hasLineEnd(entry) && entry.size() <= 2047);
        FUZZ_CHECK(entry.empty() || static_cast<unsigned char>(entry.front()) > 32);
        FUZZ_CHECK(text.find(entry) != std::string_view::npos);
    }
    return 0;
}
