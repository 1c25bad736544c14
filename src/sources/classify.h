// Decides from a source text alone what kind of thing it names, so the play
// request knows whether to play it, download it, or read it as ASX markup.
#pragma once

#include <string_view>

namespace wavelark {

enum SourceKind {
    skInvalid = 0,  // not playable
    skStream = 1,   // a stream address, played unchanged
    skPlaylist = 2, // the address of a PLS or M3U playlist
    skPage = 3,     // the address of a document whose text names the source
    skAsxFile = 4,  // the address of an ASX playlist
    skAsxText = 5,  // the text itself is ASX markup
};

// Classifies a source text (an address, or downloaded text being resolved).
// Letter case does not matter. Pure function; any thread.
SourceKind classifySource(std::string_view text);

} // namespace wavelark
