// Turns a network source into the stream address to play, the way stations
// publish them: stream addresses, playlists (PLS, M3U, ASX, XSPF) and pages
// naming a stream, whatever their addresses look like. An address is first
// classified by its text; what a download brings then decides: an audio
// stream is played from that address, a playlist is read as the kind its
// content shows, other text by the rule of the address's kind. A playlist
// listing several relays of one station gives them all, in its order.
//
// Window thread only (the fetch hook may wait there).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/classify.h"
#include "sources/fetch.h"

namespace wavelark {

class SourceResolver {
public:
    // Pages and playlists may point to further pages; resolving follows at
    // most this many levels, so a cycle of pages ends.
    static constexpr int MaxDepth = 5;

    struct Hooks {
        std::function<void(const std::string&)> setTitle;        // the title line's status texts
        std::function<void(const std::string&)> setDisplayTitle; // the title shown once playing
        std::function<FetchResult(const std::string&)> fetch;    // downloads a document
    };

    explicit SourceResolver(Hooks hooks);

    // The stream address `text` leads to, or empty; sets the display title
    // and the title line's status texts on the way.
    std::string resolve(const std::string& text, int depth = 0);
    // The same, with the further addresses of a playlist that lists several
    // (the station's relays, to try in order when one does not answer):
    // at most MaxStreamAddresses, the one resolve() gives first.
    std::vector<std::string> resolveAll(const std::string& text, int depth = 0);

    // The last resolve() ended because its download was aborted (the program
    // is closing): its empty result is not to be reported.
    bool aborted() const { return m_aborted; }

private:
    std::vector<std::string> fromDownload(SourceKind kind, const std::string& body, int depth);
    std::vector<std::string> follow(const std::string& named, int depth);
    // A playlist's addresses: the first resolved further, the others as
    // they stand.
    std::vector<std::string> relays(const std::vector<std::string>& addresses, int depth);

    Hooks m_hooks;
    bool m_aborted = false;
    bool m_tooDeep = false;
};

} // namespace wavelark
