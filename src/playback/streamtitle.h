// Reading the song title out of a stream's metadata text
// ("StreamTitle='Artist - Song';StreamUrl='…';") and splitting it into
// artist and song for the recording's tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wavelark {

struct StreamTitle {
    std::string title;  // empty when the metadata names no title
    std::string artist; // text before the first "-", trimmed
    std::string song;   // text after it, trimmed, cut before any "("
};

// The title runs from after "StreamTitle='" to the first "';" after it, so a
// ";" inside a title does not cut it. Without a "';" the closing quote is
// taken to stand just before the first ";" of the whole text.
// nullopt when the text holds no "StreamTitle=" (letter case as written).
std::optional<StreamTitle> parseStreamTitle(std::string_view meta);

} // namespace wavelark
