// Playlist readers on texts shaped like the ones stations serve.
#include "sources/playlists.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wavelark {
namespace {

using Items = std::vector<std::string>;
using namespace std::string_literals;

struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(firstHttpAddress, Table)
{
    const TextCase cases[] = {
        {"pls with two entries gives the first",
         "[playlist]\r\nNumberOfEntries=2\r\nFile1=http://Host:8000/Live\r\nTitle1=One\r\n"
         "File2=http://other:8000/\r\nTitle2=Two\r\nLength1=-1\r\nVersion=2\r\n",
         "http://Host:8000/Live"},
        {"m3u with comments", "#EXTM3U\n#EXTINF:-1,Station\nhttp://host/a.mp3\nhttp://b/\n", "http://host/a.mp3"},
        {"bare carriage returns end the line", "[playlist]\rFile1=http://host:8000/\rTitle1=x\rFile2=http://b/\r",
         "http://host:8000/"},
        {"no line end", "File1=http://host:8000/ ", "http://host:8000/"},
        {"https", "#EXTM3U\nhttps://host/live\n", "https://host/live"},
        {"the earlier of http and https", "File1=https://a/\nFile2=http://b/\n", "https://a/"},
        {"other schemes are not found", "File1=mms://host/live\n", ""},
        {"nothing", "[playlist]\nNumberOfEntries=0\n", ""},
        {"an address holding 404 is kept", "File1=http://host:8404/\n", "http://host:8404/"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstHttpAddress(c.text), c.expected);
    }
}

struct ListCase {
    const char* name;
    std::string text;
    Items expected;
};

// The relays a station's playlist lists, in order, each once; the first is
// always the one firstHttpAddress gives.
TEST(httpAddresses, Table)
{
    std::string many = "#EXTM3U\n";
    Items firstTen;
    for (int i = 1; i <= 12; ++i) {
        const std::string address = "http://relay" + std::to_string(i) + ":8000/live";
        many += address + "\n";
        if (i <= static_cast<int>(MaxStreamAddresses))
            firstTen.push_back(address);
    }
    const ListCase cases[] = {
        {"pls with File1..File3, letter case kept",
         "[playlist]\r\nNumberOfEntries=3\r\nFile1=http://Relay1:8000/Live\r\nTitle1=Radio\r\nLength1=-1\r\n"
         "File2=http://relay2:8000/Live\r\nTitle2=Radio\r\nFile3= https://relay3/Live \r\nVersion=2\r\n",
         {"http://Relay1:8000/Live", "http://relay2:8000/Live", "https://relay3/Live"}},
        {"pls keys in capitals", "[playlist]\nFILE1=http://a/\nfile2=http://b/\n", {"http://a/", "http://b/"}},
        {"pls titles naming a web site are not entries",
         "[playlist]\nFile1=http://a:8000/\nTitle1=Radio (http://radio.example/)\nFile2=http://b:8000/\n",
         {"http://a:8000/", "http://b:8000/"}},
        {"m3u with comments and blank lines",
         "#EXTM3U\n\n#EXTINF:-1,Radio\nhttp://a/live\n\n   \n#EXTINF:-1,Radio\r\n"
         "http://b/live\r\n\r\nhttp://c/live",
         {"http://a/live", "http://b/live", "http://c/live"}},
        {"bare carriage returns", "[playlist]\rFile1=http://a/\rFile2=http://b/\r", {"http://a/", "http://b/"}},
        {"duplicates are listed once",
         "[playlist]\nFile1=http://a/\nFile2=http://b/\nFile3=http://a/\nFile4=http://b/\n",
         {"http://a/", "http://b/"}},
        {"addresses differing in letter case are different relays",
         "#EXTM3U\nhttp://a/Live\nhttp://a/live\n",
         {"http://a/Live", "http://a/live"}},
        {"non-http lines are left out",
         "#EXTM3U\nmms://a/live\nhttp://b/live\nrtsp://c/live\n/local/file.mp3\nrelay.mp3\nftp://d/x\n"
         "https://e/live\n",
         {"http://b/live", "https://e/live"}},
        {"a single address", "[playlist]\nNumberOfEntries=1\nFile1=http://a:8000/\n", {"http://a:8000/"}},
        {"at most the bound", many, firstTen},
        {"nothing", "[playlist]\nNumberOfEntries=0\n", {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Items addresses = httpAddresses(c.text);
        EXPECT_EQ(addresses, c.expected);
        EXPECT_EQ(addresses.empty() ? std::string() : addresses.front(), firstHttpAddress(c.text));
    }
}

TEST(xspfLocations, Table)
{
    const ListCase cases[] = {
        {"every track in order, references decoded",
         "<playlist><trackList><track><location>http://a/Live</location></track>"
         "<track><LOCATION> http://b/s?x=1&amp;y=2 </location></track>"
         "<track><location>http://c/</location></track></trackList></playlist>",
         {"http://a/Live", "http://b/s?x=1&y=2", "http://c/"}},
        {"duplicates and non-http locations left out",
         "<playlist><location>http://a/</location><location>file:///music/x.mp3</location>"
         "<location>http://a/</location><location>https://b/</location></playlist>",
         {"http://a/", "https://b/"}},
        {"an unclosed last location ends the list",
         "<playlist><location>http://a/</location><location>http://b/",
         {"http://a/"}},
        {"no location", "<playlist><trackList/></playlist>", {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Items locations = xspfLocations(c.text);
        EXPECT_EQ(locations, c.expected);
        EXPECT_EQ(locations.empty() ? std::string() : locations.front(), firstXspfLocation(c.text));
    }
}

TEST(pickAsxAddress, Table)
{
    const TextCase cases[] = {
        {"capitals and a space before the close; the address keeps its case",
         "<ASX version=\"3.0\">\r\n<Entry>\r\n<REF HREF=\"HTTP://Host:8000/Live\" />\r\n</Entry>\r\n</ASX>",
         "HTTP://Host:8000/Live"},
        {"single quotes", "<asx><entry><ref href='http://host/a'/></entry></asx>", "http://host/a"},
        {"mms is preferred to an earlier http",
         "<asx><entry><ref href=\"http://host/a.asf\"/><ref href=\"mms://host/a\"/></entry></asx>", "mms://host/a"},
        {"an advertisement gives way to the second reference",
         "<asx><entry><ref href=\"http://ads.host/x.asf\"/></entry>"
         "<entry><ref href=\"http://host/show.asf\"/></entry></asx>",
         "http://host/show.asf"},
        {"ad_ counts as an advertisement",
         "<asx><ref href=\"http://host/ad_1.asf\"/><ref href=\"http://host/show.asf\"/></asx>", "http://host/show.asf"},
        {"downloads holds ads too",
         "<asx><ref href=\"http://host/downloads/live.asf\"/><ref href=\"http://host/b.asf\"/></asx>",
         "http://host/b.asf"},
        {"an advertisement alone is kept", "<asx><ref href=\"http://host/ad_1.asf\"/></asx>", "http://host/ad_1.asf"},
        {"end tag instead of a self-closing reference",
         "<asx><entry><ref href=\"http://host/a.asf\"></ref></entry></asx>", ""},
        {"an extra attribute stays in the address", "<asx><ref href=\"http://host/a.asf\" title=\"x\"/></asx>",
         "http://host/a.asf\" title=\"x"},
        {"https reference", "<asx><ref href=\"https://host/a\"/></asx>", "https://host/a"},
        {"reference text", "[Reference]\r\nRef1=http://Host:8000/Live?MSWMExt=.asf\r\nRef2=http://b/\r\n",
         "http://Host:8000/Live?MSWMExt=.asf"},
        {"reference text without a line end", "[Reference]\nRef1=http://host/a.asf", "http://host/a.asf"},
        {"reference text with bare carriage returns", "[Reference]\rRef1=http://host/a\rRef2=http://b/\r",
         "http://host/a"},
        {"a bare address", "  http://host:8000  ", "http://host:8000"},
        {"no address", "<asx><entry><title>x</title></entry></asx>", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickAsxAddress(c.text), c.expected);
    }
}

TEST(extractAsxRef, Table)
{
    const TextCase cases[] = {
        {"quoted", "ref href=\"http://host/a\"/>", "http://host/a"},
        {"unquoted", "ref href=http://host/a/>", "http://host/a"},
        {"no close", "ref href=\"http://host/a\">", ""},
        {"no address", "ref href=\"/local/a\"/>", ""},
        {"mms first, wherever it is", "ref href=\"http://a/\"/> ref href=\"mms://b/\"/>", "mms://b/"},
        // Found by fuzzing: the "//" of the scheme is no tag end.
        {"scheme slashes before >", "ht/http://>;t\xbb", ""},
        {"close right after the scheme", "ref href=http:///>", "http://"},
        {"mms scheme slashes before >", "ref href=mms://>x/>", "mms://>x"},
        {"a later close after the scheme's",
         "<REF HREF=\"http://></com/Live\" /[Reference] /></com/Live\" /[Reference]</ISX>\r\n",
         "http://></com/Live\" /[Reference]"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractAsxRef(c.text), c.expected);
    }
}

struct FileCase {
    const char* name;
    std::string content;
    Items expected;
};

TEST(loadPlsFile, Table)
{
    const std::string longValue(3000, 'a');
    const FileCase cases[] = {
        {"two entries",
         "[playlist]\nNumberOfEntries=2\nFile1=/music/A.mp3\nFile2=http://Host/b\n",
         {"/music/A.mp3", "http://Host/b"}},
        {"declares three, holds one",
         "[playlist]\r\nNumberOfEntries=3\r\nFile1=http://host:8000/\r\n",
         {"http://host:8000/", "", ""}},
        {"mixed-case section and keys",
         "[PlayList]\nnumberofentries=2\nfile1=/a.mp3\nFILE2=/b.mp3\n",
         {"/a.mp3", "/b.mp3"}},
        {"bare carriage returns", "[playlist]\rNumberOfEntries=2\rFile1=/a.mp3\rFile2=/b.mp3\r", {"/a.mp3", "/b.mp3"}},
        {"a long value is cut",
         "[playlist]\nNumberOfEntries=1\nFile1=" + longValue + "\n",
         {longValue.substr(0, 2047)}},
        {"no count", "[playlist]\nFile1=/a.mp3\n", {}},
        {"negative count", "[playlist]\nNumberOfEntries=-4\nFile1=/a.mp3\n", {}},
        {"other section", "[other]\nNumberOfEntries=1\nFile1=/a.mp3\n", {}},
        {"not a playlist at all", "\x01\x02garbage"s, {}},
    };
    test::TempDir dir;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "list.pls", c.content);
        Items list{"left over"};
        loadPlsFile((dir / "list.pls").string(), list);
        EXPECT_EQ(list, c.expected);
    }
}

TEST(loadPlsFile, HostileCountIsBounded)
{
    test::TempDir dir;
    test::writeFile(dir / "big.pls", "[playlist]\nNumberOfEntries=2000000000\nFile1=/a.mp3\n");
    Items list;
    loadPlsFile((dir / "big.pls").string(), list);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(MaxPlsEntries));
    EXPECT_EQ(list.front(), "/a.mp3");
    EXPECT_EQ(list.back(), "");
}

TEST(loadPlsFile, MissingFileGivesEmptyList)
{
    test::TempDir dir;
    Items list{"left over"};
    loadPlsFile((dir / "none.pls").string(), list);
    EXPECT_TRUE(list.empty());
}

TEST(loadM3uFile, Table)
{
    const FileCase cases[] = {
        {"extended m3u",
         "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\n/music/A b.mp3\r\nhttp://Host/x\r\n",
         {"/music/A b.mp3", "http://Host/x"}},
        {"every line end", "lf\ncr\rcrlf\r\nnul"s + '\0' + "last"s, {"lf", "cr", "crlf", "nul", "last"}},
        {"empty lines are kept", "a\n\nb\r\n\r\n\rc", {"a", "", "b", "", "", "c"}},
        {"a final line end adds nothing", "a\n", {"a"}},
        {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
        {"a hash anywhere drops the line", "/music/a#1.mp3\n  # note\n/music/b.mp3\n", {"/music/b.mp3"}},
        {"items are kept as written", "  /Music/A.MP3 \t\n", {"  /Music/A.MP3 \t"}},
        {"empty file", "", {}},
        {"only a line end", "\n", {""}},
    };
    test::TempDir dir;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "list.m3u", c.content);
        Items list{"left over"};
        loadM3uFile((dir / "list.m3u").string(), list);
        EXPECT_EQ(list, c.expected);
    }
}

TEST(loadM3uFile, MissingFileGivesEmptyList)
{
    test::TempDir dir;
    Items list{"left over"};
    loadM3uFile((dir / "none.m3u").string(), list);
    EXPECT_TRUE(list.empty());
}

// What downloaded text is, by its content: payloads shaped like the ones
// stations and directories serve.
TEST(playlistKindOf, Table)
{
    struct Case {
        const char* name;
        std::string text;
        PlaylistKind kind;
    };
    const Case cases[] = {
        {"PLS", "[playlist]\nnumberofentries=1\nFile1=https://ice1.somafm.com/dronezone-128-mp3\n", PlaylistKind::Pls},
        {"PLS in capitals after a byte order mark and blank lines",
         "\xEF\xBB\xBF\r\n\r\n[Playlist]\r\nFile1=http://a/\r\n", PlaylistKind::Pls},
        {"extended M3U", "#EXTM3U\n#EXTINF:-1,Radio\nhttp://host/live\n", PlaylistKind::M3u},
        {"HLS is an extended M3U too", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\nseg1.aac\n",
         PlaylistKind::M3u},
        {"plain M3U with a comment", "# Radio\r\nhttp://host/live\r\n", PlaylistKind::M3u},
        {"plain M3U of two addresses", "http://a/live\nhttp://b/live\n", PlaylistKind::M3u},
        {"ASX", "<ASX version=\"3.0\"><Entry><Ref href=\"http://a/\"/></Entry></ASX>", PlaylistKind::Asx},
        {"XSPF",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
         "<trackList><track><location>http://a/live</location></track></trackList></playlist>",
         PlaylistKind::Xspf},
        {"a page naming its stream", "  http://host:8000/\r\n", PlaylistKind::None},
        {"a reference file", "[Reference]\r\nRef1=http://host/s?mswmext=.asf\r\n", PlaylistKind::None},
        {"an address among words", "Listen at http://a/ and http://b/\n", PlaylistKind::None},
        {"HTML", "<html><body><a href=\"http://a/\">x</a></body></html>", PlaylistKind::None},
        {"empty", "", PlaylistKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playlistKindOf(c.text), c.kind);
    }
}

TEST(isHlsPlaylist, Table)
{
    EXPECT_TRUE(isHlsPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nfip_hifi.m3u8?id=radiofrance\n"));
    EXPECT_TRUE(isHlsPlaylist("#EXTM3U\r\n#EXT-X-TARGETDURATION:4\r\n#EXTINF:4,\r\nseg.ts\r\n"));
    EXPECT_FALSE(isHlsPlaylist("#EXTM3U\n#EXTINF:-1,Radio\nhttp://host/live\n"));
    EXPECT_FALSE(isHlsPlaylist("[playlist]\nFile1=http://a/#EXT-X-\n"));
    EXPECT_FALSE(isHlsPlaylist(""));
}

TEST(firstXspfLocation, Table)
{
    const TextCase cases[] = {
        {"first of two tracks",
         "<playlist><trackList><track><location>http://a/Live</location></track>"
         "<track><location>http://b/</location></track></trackList></playlist>",
         "http://a/Live"},
        {"references decoded and blanks trimmed", "<playlist><LOCATION>\n  http://a/s?x=1&amp;y=2 </Location>",
         "http://a/s?x=1&y=2"},
        {"no location", "<playlist><trackList/></playlist>", ""},
        {"unclosed", "<playlist><location>http://a/", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstXspfLocation(c.text), c.expected);
    }
}

} // namespace
} // namespace wavelark
