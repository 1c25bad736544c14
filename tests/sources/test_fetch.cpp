// Document download against real HTTP servers on loopback: Python's static
// file server, and a small server of our own for redirect chains, error
// statuses with bodies and an endless body.
#include "sources/fetch.h"

#include "support/process.h"
#include "support/shapeserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

namespace wavelark {
namespace {

using namespace std::literals;

// Passed to every fetch as its connection time-out.
constexpr std::chrono::seconds ConnectTimeout{5};

// One blocking connect to the loopback port; it is polled until a child server starts listening.
bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class FetchUrlTextTest : public ::testing::Test {
protected:
    // Writes the served files, then starts a static file server and the redirect tool as child
    // processes, each on a free port and logging into the temp directory.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<test::TempDir>();
        const auto files = s_dir->path() / "files";
        std::filesystem::create_directory(files);
        test::writeFile(files / "empty.pls", "");
        // A body holding the digits 404 must not be taken for an error status.
        test::writeFile(files / "port8404.pls", "[playlist]\nFile1=http://127.0.0.1:8404/stream\n");
        // A file name with a space, to see how the space goes out on the request line.
        test::writeFile(files / "my list.pls", "[playlist]\nFile1=http://host:8000/\n");

        // A free port is picked here and handed to the child, which then binds to it.
        s_filePort = test::freeLoopbackPort();
        s_files = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"python3", "-m", "http.server", std::to_string(s_filePort), "--bind", "127.0.0.1",
                                     "--directory", files.string()},
            std::map<std::string, std::string>{}, s_dir->path() / "files.log");
        s_toolPort = test::freeLoopbackPort();
        s_tool = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"python3", WAVELARK_TEST_TOOLS "/sources_redirect.py", std::to_string(s_toolPort)},
            std::map<std::string, std::string>{}, s_dir->path() / "tool.log");
        // Waits up to twenty seconds for each child to accept connections before any test runs.
        ASSERT_TRUE(test::waitUntil([] { return acceptsConnections(s_filePort); }, 20s));
        ASSERT_TRUE(test::waitUntil([] { return acceptsConnections(s_toolPort); }, 20s));
    }

    // The servers are stopped before the directory they serve from is removed.
    static void TearDownTestSuite()
    {
        s_files.reset();
        s_tool.reset();
        s_dir.reset();
    }

    static std::string fileUrl(const std::string& name)
    {
        return "http://127.0.0.1:" + std::to_string(s_filePort) + "/" + name;
    }
    static std::string toolUrl(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_toolPort) + "/" + path;
    }
    static std::filesystem::path filesDir() { return s_dir->path() / "files"; }

    // Shared by all tests in this suite and defined below.
    static std::unique_ptr<test::TempDir> s_dir;
    static std::unique_ptr<test::ChildProcess> s_files;
    static std::unique_ptr<test::ChildProcess> s_tool;
    static int s_filePort;
    static int s_toolPort;
};

std::unique_ptr<test::TempDir> FetchUrlTextTest::s_dir;
std::unique_ptr<test::ChildProcess> FetchUrlTextTest::s_files;
std::unique_ptr<test::ChildProcess> FetchUrlTextTest::s_tool;
int FetchUrlTextTest::s_filePort = 0;
int FetchUrlTextTest::s_toolPort = 0;

TEST_F(FetchUrlTextTest, BodiesComeBackAsServed)
{
    std::string large;
    // Builds a body of at least 5000 bytes, so it spans several 1024-byte blocks.
    for (int i = 0; large.size() < 5000; ++i)
        large += "File" + std::to_string(i) + "=http://host:8000/\r\n";
    // The body is read in 1024-byte blocks, each cut at its first zero byte.
    const std::string withZeros = "abc\0"s + std::string(1020, 'z') + "ghi\0jkl"s;
    test::writeFile(filesDir() / "large.pls", large);
    test::writeFile(filesDir() / "zeros.bin", withZeros);

    struct Case {
        const char* name;
        std::string url;
        FetchStatus status;
        std::string text;
    };
    // Each failed fetch gives empty text, even when the error status came with a body.
    const Case cases[] = {
        {"longer than one block", fileUrl("large.pls"), FetchStatus::Ok, large},
        {"zero bytes cut their block", fileUrl("zeros.bin"), FetchStatus::Ok, "abcghi"},
        {"a body holding 404 is kept", fileUrl("port8404.pls"), FetchStatus::Ok,
         "[playlist]\nFile1=http://127.0.0.1:8404/stream\n"},
        {"empty body", fileUrl("empty.pls"), FetchStatus::Ok, ""},
        {"space in the address", fileUrl("my list.pls"), FetchStatus::Ok, "[playlist]\nFile1=http://host:8000/\n"},
        {"not found", fileUrl("missing.pls"), FetchStatus::Failed, ""},
        {"error status with a body", toolUrl("status/500"), FetchStatus::Failed, ""},
        {"forbidden", toolUrl("status/403"), FetchStatus::Failed, ""},
        {"five redirects are followed", toolUrl("redirect/5"), FetchStatus::Ok, "arrived"},
        {"six redirects are too many", toolUrl("redirect/6"), FetchStatus::Failed, ""},
        {"agent name", toolUrl("agent"), FetchStatus::Ok, "Wavelark"},
        {"not an address", "http://", FetchStatus::Failed, ""},
        {"scheme not fetched", "ftp://127.0.0.1:" + std::to_string(s_filePort) + "/empty.pls", FetchStatus::Failed, ""},
    };
    // Each case fetches once with the five-second connection time-out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchResult result = fetchUrlText(c.url, ConnectTimeout);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.text, c.text);
    }

    // The space went out escaped on the request line.
    EXPECT_NE(test::readFile(s_dir->path() / "files.log").find("GET /my%20list.pls "), std::string::npos);
}

// A body that never ends is cut at MaxFetchBytes and still counts as a success.
TEST_F(FetchUrlTextTest, EndlessBodyStopsAtTheBound)
{
    const FetchResult result = fetchUrlText(toolUrl("endless"), ConnectTimeout);
    EXPECT_EQ(result.status, FetchStatus::Ok);
    EXPECT_EQ(result.text.size(), MaxFetchBytes);
    // Every byte kept is 'x', so nothing other than the body got into the text.
    EXPECT_EQ(result.text.find_first_not_of('x'), std::string::npos);
}

// Nothing listens on a freshly picked free port, so the connect is refused.
TEST(fetchUrlText, RefusedConnectionGivesNothing)
{
    const int port = test::freeLoopbackPort();
    const FetchResult result = fetchUrlText("http://127.0.0.1:" + std::to_string(port) + "/a.pls", ConnectTimeout);
    EXPECT_EQ(result.status, FetchStatus::Failed);
    EXPECT_TRUE(result.text.empty());
}

// A self-signed certificate is refused, while curl with verification turned off gets an answer
// from the same server.
TEST(fetchUrlText, UntrustedCertificateGivesNothing)
{
    // Certificates are checked against the system's store: a self-signed
    // server is not trusted, even on loopback.
    test::TempDir dir;
    const auto cert = dir / "cert.pem";
    const auto key = dir / "key.pem";
    ASSERT_EQ(test::runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key.string(), "-out",
                                cert.string()}),
              0);
    const int port = test::freeLoopbackPort();
    // Given a certificate and a key, the redirect tool serves over TLS.
    test::ChildProcess server(
        {"python3", WAVELARK_TEST_TOOLS "/sources_redirect.py", std::to_string(port), cert.string(), key.string()}, {},
        dir / "server.log");
    ASSERT_TRUE(test::waitUntil([&] { return acceptsConnections(port); }, 20s));

    const std::string https = "https://127.0.0.1:" + std::to_string(port) + "/agent";
    const FetchResult result = fetchUrlText(https, ConnectTimeout);
    EXPECT_EQ(result.status, FetchStatus::Failed);
    EXPECT_TRUE(result.text.empty());
    // The server itself answers over TLS once the check is left out.
    std::string out;
    // curl's -k skips certificate checks; /agent returns the request's user agent, so the body
    // starts with curl's own name.
    EXPECT_EQ(test::runCommand({"curl", "-sk", https}, &out), 0);
    EXPECT_TRUE(out.starts_with("curl/")) << out;
}

// Addresses that look like pages but answer with a stream: the download stops
// at the headers or the first bytes, however endless the stream.
TEST(fetchUrlText, StreamsAreRecognisedNotRead)
{
    // Builds a three-second 440 Hz tone as WAV, then encodes it to a constant-rate 128 kbit/s MP3
    // that the stream routes serve.
    test::TempDir dir;
    const auto wav = dir / "tone.wav";
    const auto mp3 = dir / "tone.mp3";
    ASSERT_EQ(test::runCommand(
                  {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "3", "sine", "440"}),
              0);
    ASSERT_EQ(test::runCommand({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), mp3.string()}), 0);
    // A one-entry playlist served as a document, with CRLF line ends.
    const std::string pls = "[playlist]\r\nFile1=http://127.0.0.1:9/live\r\n";

    struct Case {
        const char* name;
        test::ShapeRoute route;
        FetchStatus status;
        std::string text;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // A route that keeps sending the MP3 in a loop under the given status line and headers.
    auto stream = [&](std::string target, std::string status, Headers headers) {
        test::ShapeRoute r;
        r.target = std::move(target);
        r.status = std::move(status);
        r.headers = std::move(headers);
        r.file = mp3;
        r.loop = true;
        r.rate = 16000;
        return r;
    };
    // A route that sends fixed text with one Content-Type header.
    auto document = [&](std::string target, std::string type, std::string text) {
        test::ShapeRoute r;
        r.target = std::move(target);
        r.headers = {{"Content-Type", std::move(type)}};
        r.text = std::move(text);
        return r;
    };
    // Streams are told apart by their headers, or by MP3 frames under a generic type; playlists
    // stay documents even when their type is audio or when an icy header comes with them.
    const std::vector<Case> cases = {
        {"Icecast headers",
         stream("/live?type=.mp3", "HTTP/1.0 200 OK", {{"Content-Type", "audio/mpeg"}, {"icy-br", "128"}}),
         FetchStatus::Stream, ""},
        {"ICY status without a type", stream("/icy", "ICY 200 OK", {{"icy-name", "Radio"}}), FetchStatus::Stream, ""},
        {"audio type and MP3 frames", stream("/stream?ua=x", "HTTP/1.1 200 OK", {{"Content-Type", "audio/mpeg"}}),
         FetchStatus::Stream, ""},
        {"octet stream of MP3 frames",
         stream("/radio", "HTTP/1.0 200 OK", {{"Content-Type", "application/octet-stream"}}), FetchStatus::Stream, ""},
        {"a PLS served as audio", document("/listen?id=3", "audio/x-scpls", pls), FetchStatus::Ok, pls},
        {"a PLS served as text", document("/listen?id=4", "text/plain", pls), FetchStatus::Ok, pls},
        {"a playlist with a stray icy header",
         [&] {
             auto r = document("/listen?id=5", "audio/x-scpls", pls);
             r.headers.push_back({"icy-notice1", "x"});
             return r;
         }(),
         FetchStatus::Ok, pls},
    };
    // All routes are served by one server, each under its own target.
    std::vector<test::ShapeRoute> routes;
    for (const Case& c : cases)
        routes.push_back(c.route);
    test::ShapeServer server(routes);
    ASSERT_TRUE(server.ok()) << server.log();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchResult result = fetchUrlText(server.url(c.route.target), ConnectTimeout);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.text, c.text);
        if (c.status == FetchStatus::Ok) {
            // contentType carries the Content-Type header, which is the first header on every
            // document route.
            EXPECT_EQ(result.contentType, c.route.headers.front().second);
        }
    }
}

// A server that accepts and then stalls, before or after its headers, or
// trickles: the download gives up once nothing has come for the connection
// time-out, long before the bound on the whole transfer.
TEST(fetchUrlText, StalledServersAreGivenUp)
{
    // Three misbehaving routes: one that never responds, one that sends its headers and then
    // nothing, and one that sends its body a byte at a time.
    test::ShapeRoute silent, stall, trickle;
    silent.target = "/silent";
    silent.mode = "silent";
    stall.target = "/stall?id=1";
    stall.mode = "stall";
    stall.headers = {{"Content-Type", "audio/x-scpls"}};
    trickle.target = "/trickle";
    trickle.mode = "trickle";
    // Far apart enough that libcurl's speed check (its speed is an average
    // over the last seconds, so the give-up comes a second or so after the
    // limit) always ends the download before the second byte.
    trickle.every = 6;
    trickle.headers = {{"Content-Type", "text/plain"}};
    trickle.text = "[playlist]\nFile1=http://127.0.0.1:9/live\n";
    test::ShapeServer server({silent, stall, trickle});
    ASSERT_TRUE(server.ok()) << server.log();

    // Passed as the fetch's time-out; the checks below show that it also bounds how long a
    // download may go without progress.
    constexpr std::chrono::seconds NoProgress{2};
    for (const std::string target : {"/silent", "/stall?id=1", "/trickle"}) {
        SCOPED_TRACE(target);
        const auto start = std::chrono::steady_clock::now();
        const FetchResult result = fetchUrlText(server.url(target), NoProgress);
        const auto took = std::chrono::steady_clock::now() - start;
        // The trickle may deliver its first byte before the give-up, so up to one byte of text is
        // allowed.
        EXPECT_TRUE(result.text.size() <= 1) << result.text;
        EXPECT_GE(took, NoProgress);
        // Each download ended after the two seconds of no progress but before the bound on the
        // whole transfer.
        EXPECT_LT(took, FetchTransferTimeout) << "given up by the time-out of no progress";
    }
}

// An abort from another thread ends a download at once, whatever it waits
// for; one made before the download starts keeps it from connecting.
TEST(fetchUrlText, AbortEndsTheDownload)
{
    test::ShapeRoute stall;
    stall.target = "/stall";
    stall.mode = "stall";
    stall.headers = {{"Content-Type", "text/plain"}};
    test::ShapeServer server({stall});
    ASSERT_TRUE(server.ok()) << server.log();

    // Long enough that only the abort can end the stalled download.
    constexpr std::chrono::seconds LongTimeout{60};
    {
        FetchAbort abort;
        // Runs on its own thread because fetchUrlText blocks until the download ends.
        auto download =
            std::async(std::launch::async, [&] { return fetchUrlText(server.url("/stall"), LongTimeout, &abort); });
        // Waits until the server has received the request, so the abort hits a download under way.
        ASSERT_TRUE(test::waitUntil([&] { return !server.requests().empty(); }, 20s));
        abort.abort();
        // Half the transfer bound, so an abort that only took effect at that bound would fail this
        // check.
        ASSERT_EQ(download.wait_for(FetchTransferTimeout / 2), std::future_status::ready)
            << "the abort did not end the download";
        const FetchResult result = download.get();
        EXPECT_EQ(result.status, FetchStatus::Aborted);
        EXPECT_TRUE(result.text.empty());
    }
    {
        // An abort set before the call makes it return Aborted without connecting: the server's
        // request count stays at the one from the first block.
        FetchAbort abort;
        abort.abort();
        EXPECT_EQ(fetchUrlText(server.url("/stall"), LongTimeout, &abort).status, FetchStatus::Aborted);
        EXPECT_EQ(server.requests().size(), 1u) << "no second request";
    }
}

} // namespace
} // namespace wavelark
