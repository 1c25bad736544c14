// HttpHeaders: which of an exchange's responses the stream comes with, and
// what its header lines say, whatever the line ends and the header case.
#include "platform/audio/net/httpheaders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using wavelark::audio::net::HttpHeaders;

namespace {

// One letter per fed line for the step it returned: m(ore), i(nterim),
// r(edirect), f(inal).
char letter(HttpHeaders::Step step)
{
    switch (step) {
    case HttpHeaders::Step::More: return 'm';
    case HttpHeaders::Step::Interim: return 'i';
    case HttpHeaders::Step::Redirect: return 'r';
    case HttpHeaders::Step::Final: return 'f';
    }
    return '?';
}

struct Case {
    const char* name;
    std::vector<std::string> fed; // as libcurl hands them over, line ends included
    std::string steps;
    bool complete;
    int status;
    std::vector<std::string> lines;
    std::string contentType;
    std::size_t metaInterval;
    std::string location;
};

} // namespace

TEST(HttpHeaders, ResponsesOfAnExchange)
{
    // One case a few lines, laid out by hand: name, lines, kinds, then what is read.
    // clang-format off
    const std::vector<Case> cases = {
        {"Icecast, CRLF",
         {"HTTP/1.0 200 OK\r\n", "Content-Type: audio/mpeg\r\n", "icy-br:128\r\n", "icy-metaint:16000\r\n", "\r\n"},
         "mmmmf", true, 200,
         {"HTTP/1.0 200 OK", "Content-Type: audio/mpeg", "icy-br:128", "icy-metaint:16000"},
         "audio/mpeg", 16000, ""},
        {"Icecast, LF only",
         {"HTTP/1.0 200 OK\n", "Content-Type: audio/mpeg\n", "icy-metaint:16000\n", "\n"},
         "mmmf", true, 200,
         {"HTTP/1.0 200 OK", "Content-Type: audio/mpeg", "icy-metaint:16000"},
         "audio/mpeg", 16000, ""},
        {"no line ends, a stray CR before the CRLF",
         {"HTTP/1.1 200 OK", "Content-Type: audio/mpeg\r\r\n", "icy-metaint: 8192", ""},
         "mmmf", true, 200,
         {"HTTP/1.1 200 OK", "Content-Type: audio/mpeg", "icy-metaint: 8192"},
         "audio/mpeg", 8192, ""},
        {"Shoutcast's ICY status line",
         {"ICY 200 OK\r\n", "icy-notice1:<BR>This stream requires Winamp<BR>\r\n", "icy-name:Radio Lark\r\n",
          "icy-genre:Jazz\r\n", "content-type:audio/aacp\r\n", "icy-pub:1\r\n", "icy-metaint:8192\r\n",
          "icy-br:64\r\n", "\r\n"},
         "mmmmmmmmf", true, 200,
         {"ICY 200 OK", "icy-notice1:<BR>This stream requires Winamp<BR>", "icy-name:Radio Lark", "icy-genre:Jazz",
          "content-type:audio/aacp", "icy-pub:1", "icy-metaint:8192", "icy-br:64"},
         "audio/aacp", 8192, ""},
        {"an ICY refusal",
         {"ICY 404 Resource Not Found\r\n", "\r\n"}, "mf", true, 404, {"ICY 404 Resource Not Found"}, "", 0, ""},
        {"HTTP/2 as libcurl writes it",
         {"HTTP/2 200 \r\n", "content-type: application/ogg\r\n", "\r\n"},
         "mmf", true, 200, {"HTTP/2 200 ", "content-type: application/ogg"}, "application/ogg", 0, ""},
        {"100-continue, then 200",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Type: audio/ogg\r\n", "\r\n"},
         "mimmf", true, 200, {"HTTP/1.1 200 OK", "Content-Type: audio/ogg"}, "audio/ogg", 0, ""},
        {"two interim answers with headers of their own",
         {"HTTP/1.1 100 Continue\r\n", "Content-Type: text/html\r\n", "\r\n", "HTTP/1.1 102 Processing\r\n",
          "icy-metaint: 5\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         "mmimmimf", true, 200, {"HTTP/1.1 200 OK"}, "", 0, ""},
        {"a redirect with a page, then the stream",
         {"HTTP/1.1 302 Found\r\n", "Location: http://relay.example/live\r\n", "Content-Type: text/html\r\n",
          "icy-metaint: 99\r\n", "\r\n", "HTTP/1.0 200 OK\r\n", "Content-Type: audio/mpeg\r\n", "\r\n"},
         "mmmmrmmf", true, 200, {"HTTP/1.0 200 OK", "Content-Type: audio/mpeg"}, "audio/mpeg", 0,
         "http://relay.example/live"},
        {"two redirects, odd-case Location",
         {"HTTP/1.1 301 Moved Permanently\r\n", "LOCATION: https://a.example/\r\n", "\r\n",
          "HTTP/1.1 307 Temporary Redirect\r\n", "location:   /b  \r\n", "\r\n", "ICY 200 OK\r\n", "\r\n"},
         "mmrmmrmf", true, 200, {"ICY 200 OK"}, "", 0, "/b"},
        {"a redirect without a Location is the answer",
         {"HTTP/1.1 302 Found\r\n", "Location:  \r\n", "Content-Type: text/plain\r\n", "\r\n"},
         "mmmf", true, 302, {"HTTP/1.1 302 Found", "Location:  ", "Content-Type: text/plain"}, "text/plain", 0, ""},
        {"not modified",
         {"HTTP/1.1 304 Not Modified\r\n", "\r\n"}, "mf", true, 304, {"HTTP/1.1 304 Not Modified"}, "", 0, ""},
        {"duplicated and odd-case headers: the last counts",
         {"HTTP/1.0 200 OK\r\n", "Content-Type: text/html\r\n", "CONTENT-TYPE:  Audio/MPEG \r\n",
          "Icy-MetaInt:4096\r\n", "ICY-METAINT:\t8192\r\n", "Content-Typex: video/mp4\r\n", "Content-Type : x/y\r\n",
          "X-Content-Type: x/z\r\n", "\r\n"},
         "mmmmmmmmf", true, 200,
         {"HTTP/1.0 200 OK", "Content-Type: text/html", "CONTENT-TYPE:  Audio/MPEG ", "Icy-MetaInt:4096",
          "ICY-METAINT:\t8192", "Content-Typex: video/mp4", "Content-Type : x/y", "X-Content-Type: x/z"},
         "audio/mpeg", 8192, ""},
        {"a later garbage metaint wins", {"ICY 200 OK\r\n", "icy-metaint:8192\r\n", "icy-metaint:8k\r\n", "\r\n"},
         "mmmf", true, 200, {"ICY 200 OK", "icy-metaint:8192", "icy-metaint:8k"}, "", 0, ""},
        {"blank lines before any response end nothing",
         {"\r\n", "\n", "HTTP/1.0 200 OK\r\n", "\r\n"}, "mmmf", true, 200, {"HTTP/1.0 200 OK"}, "", 0, ""},
        {"lines after the answer are trailers and change nothing",
         {"HTTP/1.1 200 OK\r\n", "Content-Type: audio/mpeg\r\n", "\r\n", "HTTP/1.1 500 Oops\r\n",
          "Content-Type: text/html\r\n", "icy-metaint: 1\r\n", "\r\n"},
         "mmfmmmm", true, 200, {"HTTP/1.1 200 OK", "Content-Type: audio/mpeg"}, "audio/mpeg", 0, ""},
        {"an answer still coming",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Type: audio/mpeg\r\n"},
         "mimm", false, 0, {"HTTP/1.1 200 OK", "Content-Type: audio/mpeg"}, "", 0, ""},
        {"a code below 100 is no status", {"ICY 002 OK\r\n", "icy-metaint:-1\r\n", "\r\n"},
         "mmf", true, 0, {"ICY 002 OK", "icy-metaint:-1"}, "", 0, ""},
        {"a status line that is not one of ours",
         {"SOURCE /live ICE/1.0\r\n", "Content-Type: audio/mpeg\r\n", "\r\n"},
         "mmf", true, 0, {"SOURCE /live ICE/1.0", "Content-Type: audio/mpeg"}, "audio/mpeg", 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders headers;
        std::string steps;
        for (const std::string& line : c.fed)
            steps += letter(headers.feed(line));
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(headers.complete(), c.complete);
        EXPECT_EQ(headers.status(), c.status);
        EXPECT_EQ(headers.lines(), c.lines);
        EXPECT_EQ(headers.contentType(), c.contentType);
        EXPECT_EQ(headers.metaInterval(), c.metaInterval);
        EXPECT_EQ(headers.location(), c.location);
        EXPECT_EQ(headers.takeLines(), c.lines);
    }
}

TEST(HttpHeaders, MetaIntervalIsAPlainDecimalSizeOrNothing)
{
    const struct {
        const char* value;
        std::size_t interval;
    } cases[] = {
        {"16000", 16000},
        {"0", 0},
        {"  8192\t", 8192},
        {"000000000000000000000000000008192", 8192},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 0},
        {"99999999999999999999999999999999", 0},
        {"-1", 0},
        {"-0", 0},
        {"+8192", 0},
        {"8192abc", 0},
        {"8 192", 0},
        {"0x2000", 0},
        {"8192.0", 0},
        {"", 0},
        {"garbage", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        HttpHeaders headers;
        headers.feed("ICY 200 OK\r\n");
        headers.feed(std::string("icy-metaint:") + c.value + "\r\n");
        ASSERT_EQ(headers.feed("\r\n"), HttpHeaders::Step::Final);
        EXPECT_EQ(headers.metaInterval(), c.interval);
    }
}

TEST(HttpHeaders, StatusCodeAsLibcurlReadsIt)
{
    const struct {
        const char* line;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},   {"HTTP/1.0 404 Not Found", 404},
        {"HTTP/2 200", 200},        {"HTTP/1.1 302\tFound", 302},
        {"ICY 200 OK", 200},        {"ICY 401 Service Unavailable", 401},
        {"HTTP/1.1 2000 OK", 0},    {"HTTP/1.1 20", 0},
        {"HTTP/1.1 abc", 0},        {"HTTP/1.1", 0},
        {"HTTP/1.1  200 OK", 0},    {"http/1.1 200 OK", 0},
        {"ICY 002 OK", 0},          {"HTTP/1.0 099 Early", 0},
        {"HTTP/1.1 000", 0},        {"ICY200 OK", 0},
        {"Location: http://x/", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(HttpHeaders::statusCode(c.line), c.code);
    }
}
