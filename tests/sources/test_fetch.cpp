// Document download against real HTTP servers on loopback: Python's static
// file server, and a small server of our own for redirect chains, error
// statuses with bodies and an endless body.
#include "sources/fetch.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace wavelark {
namespace {

using namespace std::literals;

constexpr std::chrono::seconds ConnectTimeout{5};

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
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<test::TempDir>();
        const auto files = s_dir->path() / "files";
        std::filesystem::create_directory(files);
        test::writeFile(files / "empty.pls", "");
        test::writeFile(files / "port8404.pls", "[playlist]\nFile1=http://127.0.0.1:8404/stream\n");
        test::writeFile(files / "my list.pls", "[playlist]\nFile1=http://host:8000/\n");

        s_filePort = test::freeLoopbackPort();
        s_files = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"python3", "-m", "http.server", std::to_string(s_filePort), "--bind", "127.0.0.1",
                                     "--directory", files.string()},
            std::map<std::string, std::string>{}, s_dir->path() / "files.log");
        s_toolPort = test::freeLoopbackPort();
        s_tool = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"python3", WAVELARK_TEST_TOOLS "/sources_redirect.py", std::to_string(s_toolPort)},
            std::map<std::string, std::string>{}, s_dir->path() / "tool.log");
        ASSERT_TRUE(test::waitUntil([] { return acceptsConnections(s_filePort); }, 20s));
        ASSERT_TRUE(test::waitUntil([] { return acceptsConnections(s_toolPort); }, 20s));
    }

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchResult result = fetchUrlText(c.url, ConnectTimeout);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.text, c.text);
    }

    // The space went out escaped on the request line.
    EXPECT_NE(test::readFile(s_dir->path() / "files.log").find("GET /my%20list.pls "), std::string::npos);
}

TEST_F(FetchUrlTextTest, EndlessBodyStopsAtTheBound)
{
    const FetchResult result = fetchUrlText(toolUrl("endless"), ConnectTimeout);
    EXPECT_EQ(result.status, FetchStatus::Ok);
    EXPECT_EQ(result.text.size(), MaxFetchBytes);
    EXPECT_EQ(result.text.find_first_not_of('x'), std::string::npos);
}

TEST(fetchUrlText, RefusedConnectionGivesNothing)
{
    const int port = test::freeLoopbackPort();
    const FetchResult result = fetchUrlText("http://127.0.0.1:" + std::to_string(port) + "/a.pls", ConnectTimeout);
    EXPECT_EQ(result.status, FetchStatus::Failed);
    EXPECT_TRUE(result.text.empty());
}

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
    EXPECT_EQ(test::runCommand({"curl", "-sk", https}, &out), 0);
    EXPECT_TRUE(out.starts_with("curl/")) << out;
}

} // namespace
} // namespace wavelark
