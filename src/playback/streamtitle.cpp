#include "playback/streamtitle.h"

#include "core/text.h"

namespace wavelark {

namespace {
constexpr std::string_view Marker = "StreamTitle=";
// The title starts after the marker and its opening quote.
constexpr std::size_t TitleOffset = Marker.size() + 1;
} // namespace

std::optional<StreamTitle> parseStreamTitle(std::string_view meta)
{
    const std::size_t p = meta.find(Marker);
    if (p == std::string_view::npos)
        return std::nullopt;

    StreamTitle out;
    const std::size_t start = p + TitleOffset;
    const std::size_t close = start <= meta.size() ? meta.find("';", start) : std::string_view::npos;
    if (close != std::string_view::npos) {
        out.title = std::string(meta.substr(start, close - start));
    } else {
        // Older rule: the character before the first ";" is the closing quote.
        const std::size_t semicolon = meta.find(';');
        if (semicolon != std::string_view::npos && semicolon > start)
            out.title = std::string(meta.substr(start, semicolon - 1 - start));
    }

    const std::size_t dash = out.title.find('-');
    if (!out.title.empty() && dash != std::string::npos) {
        out.artist = trim(std::string_view(out.title).substr(0, dash));
        out.song = trim(std::string_view(out.title).substr(dash + 1));
        const std::size_t paren = out.song.find('(');
        if (paren != std::string::npos)
            out.song = trim(std::string_view(out.song).substr(0, paren));
    }
    return out;
}

} // namespace wavelark
