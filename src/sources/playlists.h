// Playlist readers: plain functions that pick stream addresses out of PLS,
// M3U, ASX and XSPF text, tell those kinds apart by their content, and read
// local PLS and M3U files into a list of items.
// None of them validates a format; each looks for fixed markers. None reports
// failure: missing markers give an empty result, an unreadable file an empty
// list. Pure functions (the loaders read a file); any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

// The first "http://" or "https://" address in downloaded PLS or M3U text
// (markers found without regard to letter case; the address keeps its own),
// up to its line end (CR or LF) and trimmed; empty when there is none.
std::string firstHttpAddress(std::string_view text);

// Most stream addresses taken from one downloaded playlist. Stations list a
// few relays of one stream; a longer list is a programme, and each dead
// address costs a connection time-out before the next is tried.
inline constexpr std::size_t MaxStreamAddresses = 10;

// The stream addresses downloaded PLS or M3U text lists, in order, each
// once, at most `most`: firstHttpAddress(text) first, then the http(s)
// addresses of the further entries (PLS "FileN=" lines, M3U lines that are
// not comments). Empty exactly when firstHttpAddress(text) is.
std::vector<std::string> httpAddresses(std::string_view text, std::size_t most = MaxStreamAddresses);

// The address an ASX playlist (or a source text holding ASX markup) names,
// with its own letter case; an advertisement reference ("ads", "ad_") gives way to the
// second reference. Without any "ref href" the first http(s) address line is
// taken. Empty when nothing is found.
std::string pickAsxAddress(std::string_view text);

// The address of one reference in an ASX segment: the first mms
// address, else the first http(s) address, up to the first "/>" after its
// scheme, trimmed and without its closing quote. Empty when there is none or
// no "/>" follows.
std::string extractAsxRef(std::string_view segment);

// What a downloaded text is, by its content alone (its address may say
// nothing: many stations serve playlists from addresses like "/listen?id=3").
enum class PlaylistKind {
    None, // none of these: a page whose text is an address, or nothing
    Pls,  // first line "[playlist]"
    M3u,  // first line "#EXTM3U", or address lines with comments or more than one address
    Asx,  // holds "<asx"
    Xspf, // holds "<playlist" and "<location>"
};
PlaylistKind playlistKindOf(std::string_view text);

// True when `text` is an HLS playlist: an extended M3U with "#EXT-X-" tags.
// HLS is played by the stream reader, never picked apart like M3U.
bool isHlsPlaylist(std::string_view text);

// The first <location> of an XSPF playlist, trimmed, its XML character
// references (&amp; &lt; &gt; &quot; &apos;) decoded; empty when none.
std::string firstXspfLocation(std::string_view text);

// Every <location> of an XSPF playlist, in order, each once, at most `most`:
// firstXspfLocation(text) first, then the further http(s) locations.
std::vector<std::string> xspfLocations(std::string_view text, std::size_t most = MaxStreamAddresses);

// Most entries a local PLS file is read with: a file declaring more (a
// corrupt or hostile one says 2000000000) is cut here instead of filling
// memory with empty items.
inline constexpr int MaxPlsEntries = 100000;

// Fills `list` with the File1..FileN values of a local PLS file (section
// "playlist", N from "NumberOfEntries"); a missing key gives an empty item.
// Items are kept exactly as written (not lower-cased, not trimmed).
void loadPlsFile(const std::string& path, std::vector<std::string>& list);

// Fills `list` with the lines of a local M3U file, leaving out every line
// that contains "#". Lines end at CR, LF, CR LF or a zero byte; empty lines
// are kept as empty items; items are kept exactly as written.
void loadM3uFile(const std::string& path, std::vector<std::string>& list);

} // namespace wavelark
