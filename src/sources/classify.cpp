// Source classification: fixed markers tested in a fixed order. The order is
// what makes it work on real station addresses, so keep it.
#include "sources/classify.h"

#include "core/text.h"

#include <algorithm>
#include <string>

namespace wavelark {

namespace {

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// HLS playlists are played by the stream reader itself, never downloaded and
// picked apart like PLS or M3U, so ".m3u8" (before any query) is a stream.
bool isHlsAddress(std::string_view lower)
{
    const std::size_t query = lower.find('?');
    return endsWith(lower.substr(0, query), ".m3u8");
}

} // namespace

SourceKind classifySource(std::string_view text)
{
    const std::string lower = toLowerAscii(text);

    const bool hasHttp = contains(lower, "http://") || contains(lower, "https://");
    const bool hasMmsOrRtsp = contains(lower, "mms://") || contains(lower, "rtsp://");
    if (!hasHttp && !hasMmsOrRtsp)
        return skInvalid;

    if (isHlsAddress(lower))
        return skStream;

    // The tail is the last four characters; shorter texts never match one.
    const std::string_view tail = std::string_view(lower).substr(lower.size() >= 4 ? lower.size() - 4 : 0);

    if (tail == ".htm" || tail == "html")
        return skInvalid;
    if (tail == ".pls" || tail == ".m3u")
        return skPlaylist;
    if (tail == ".asx" || tail == "asx/")
        return skAsxFile;
    if ((tail == ".mp3" || tail == ".asf" || tail == ".wma") && !contains(lower, "="))
        return skStream;
    if (hasMmsOrRtsp && !contains(lower, "<asx"))
        return skStream;
    if (contains(lower, "<asx") || contains(lower, "ref"))
        return skAsxText;

    // What follows the scheme: a host with a port and no query is taken as a
    // stream server (Shoutcast and Icecast serve their stream at the root).
    const std::size_t schemeLength = lower.starts_with("https://") ? 8 : 7;
    const std::string_view rest = std::string_view(lower).substr(std::min(schemeLength, lower.size()));
    if (contains(rest, ":") && !contains(rest, "?") && !contains(rest, "="))
        return skStream;
    return skPage;
}

} // namespace wavelark
