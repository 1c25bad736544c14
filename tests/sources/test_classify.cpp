// Source classification on the addresses stations really use.
#include "sources/classify.h"

#include <gtest/gtest.h>

#include <string>

namespace wavelark {
namespace {

struct ClassifyCase {
    const char* text;
    SourceKind kind;
};

TEST(classifySource, Table)
{
    const ClassifyCase cases[] = {
        // A host with a port and no query is a stream server.
        {"http://host:8000", skStream},
        {"http://10.0.0.1:8000/", skStream},
        {"http://host:8000/stream?x", skPage},
        {"http://host/listen?id=3", skPage},
        {"http://host/radio", skPage},
        // Stream files, unless a query makes them a script's answer.
        {"http://host/stream.mp3", skStream},
        {"http://host/a.wma", skStream},
        {"http://host/a.asf", skStream},
        {"http://host/stream.mp3?x=1", skPage},
        {"http://host/get?f=a.mp3", skPage},
        // Web pages are not sources.
        {"http://host/index.html", skInvalid},
        {"http://host/index.htm", skInvalid},
        {"http://host:8000/index.html", skInvalid},
        // Playlists and ASX files by their ending.
        {"http://host/a.pls", skPlaylist},
        {"HTTP://Host/A.PLS", skPlaylist},
        {"http://host/a.m3u", skPlaylist},
        {"http://host/a.asx", skAsxFile},
        {"http://host/asx/", skAsxFile},
        // Other schemes.
        {"ftp://host/a.mp3", skInvalid},
        {"mms://host/live", skStream},
        {"rtsp://host:554/live", skStream},
        {"MMS://Host/Live", skStream},
        {"/home/u/music/a.mp3", skInvalid},
        {"", skInvalid},
        // ASX markup and reference text.
        {"<asx version=\"3.0\"><entry><ref href=\"http://host/a\"/></entry></asx>", skAsxText},
        {"<ASX><REF HREF=\"mms://host/a\"/></ASX>", skAsxText},
        {"[Reference]\nRef1=http://host/a?MSWMExt=.asf", skAsxText},
        {"http://host/referrer", skAsxText},
        // https counts as http; the whole scheme is dropped before the port test.
        {"https://host:8443", skStream},
        {"https://host:8443/", skStream},
        {"https://host/radio", skPage},
        {"https://host/a.pls", skPlaylist},
        {"https://host/index.htm", skInvalid},
        {"https://host/listen?id=3", skPage},
        // HLS plays as a stream, with or without a query.
        {"http://host/live.m3u8", skStream},
        {"http://host/live.m3u8?token=1", skStream},
        {"https://host/hls/Live.M3U8", skStream},
        {"http://host/live.m3u8?x=a.html", skStream},
        {"http://host/m3u8/index", skPage},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classifySource(c.text), c.kind);
    }
}

} // namespace
} // namespace wavelark
