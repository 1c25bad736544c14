// parseStreamTitle on any metadata text: the title is text that stood in the
// metadata after the marker, artist and song are trimmed pieces of it, and
// the title written back in the server's own form reads as the same title.
#include "playback/streamtitle.h"

#include "check.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool isTrimmed(std::string_view text)
{
    return text.empty() ||
           (static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view meta(reinterpret_cast<const char*>(data), size);
    const auto parsed = wavelark::parseStreamTitle(meta);
    const std::size_t marker = meta.find("StreamTitle=");
    FUZZ_CHECK(parsed.has_value() == (marker != std::string_view::npos));
    if (!parsed)
        return 0;

    const std::string& title = parsed->title;
    FUZZ_CHECK(title.empty() || meta.find(title, marker + 12) != std::string_view::npos);
    FUZZ_CHECK(title.find("';") == std::string::npos);
    FUZZ_CHECK(isTrimmed(parsed->artist) && isTrimmed(parsed->song));
    FUZZ_CHECK(parsed->song.find('(') == std::string::npos);
    if (title.find('-') == std::string::npos) {
        FUZZ_CHECK(parsed->artist.empty() && parsed->song.empty());
    } else {
        FUZZ_CHECK(parsed->artist.size() + parsed->song.size() < title.size());
        FUZZ_CHECK(title.find(parsed->artist) != std::string::npos);
        FUZZ_CHECK(title.find(parsed->song) != std::string::npos);
    }

    // What a server would send for this title reads back as it.
    const auto again = wavelark::parseStreamTitle("StreamTitle='" + title + "';StreamUrl='';");
    FUZZ_CHECK(again && again->title == title && again->artist == parsed->artist && again->song == parsed->song);
    return 0;
}
