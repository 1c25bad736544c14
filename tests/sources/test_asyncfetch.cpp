// The asynchronous download against a fault-injecting server on loopback
// (icyfault.py): what each kind of answer gives, and that a cancel ends a
// download at once whatever the server is doing.
#include "sources/asyncfetch.h"

#include "support/fakedirectory.h"
#include "support/icecastserver.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace wavelark {
namespace {

using namespace std::chrono_literals;

// Collects the result handed to `done` on the download thread.
class Outcome {
public:
    AsyncFetch::Done callback()
    {
        return [this](AsyncFetchResult result) {
            const std::lock_guard lock(m_mutex);
            m_result = std::move(result);
            ++m_calls;
            m_changed.notify_all();
        };
    }
    std::optional<AsyncFetchResult> wait(std::chrono::seconds bound)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, bound, [this] { return m_result.has_value(); });
        return m_result;
    }
    int calls()
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<AsyncFetchResult> m_result;
    int m_calls = 0;
};

class AsyncFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<test::TempDir>();
        s_port = test::freeLoopbackPort();
        s_server = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"python3", WAVELARK_TEST_TOOLS "/icyfault.py", std::to_string(s_port)},
            std::map<std::string, std::string>{}, s_dir->path() / "server.log");
        ASSERT_TRUE(test::waitUntil([] { return test::loopbackPortAccepts(s_port); }, 20s));
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_dir.reset();
    }

    static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_port) + path; }

    static AsyncFetchRequest request(const std::string& path)
    {
        AsyncFetchRequest r;
        r.url = url(path);
        r.userAgent = "Wavelark/2.01";
        r.maxBytes = 64 * 1024;
        r.connectTimeout = 5s;
        r.transferTimeout = 2s;
        return r;
    }

    static std::unique_ptr<test::TempDir> s_dir;
    static std::unique_ptr<test::ChildProcess> s_server;
    static int s_port;
};

std::unique_ptr<test::TempDir> AsyncFetchTest::s_dir;
std::unique_ptr<test::ChildProcess> AsyncFetchTest::s_server;
int AsyncFetchTest::s_port = 0;

TEST_F(AsyncFetchTest, EachKindOfAnswer)
{
    const int refused = test::freeLoopbackPort();
    struct Case {
        const char* name;
        std::string url;
        AsyncFetchStatus status;
        long httpStatus;
        std::string bodyStart; // empty: not checked
    };
    const Case cases[] = {
        {"a whole body", url("/stream?audio=30000"), AsyncFetchStatus::Ok, 200, std::string("\x00\x07\x0e", 3)},
        {"the agent is sent", url("/echo"), AsyncFetchStatus::Ok, 200, "GET /echo HTTP/1.1"},
        {"redirects are followed", url("/redirect/2/echo"), AsyncFetchStatus::Ok, 200, "GET /redirect/0/echo HTTP/1.1"},
        {"too many redirects", url("/redirect/9/echo"), AsyncFetchStatus::Unreachable, 302, ""},
        {"an error page", url("/code/503"), AsyncFetchStatus::HttpError, 503, "<html>"},
        {"not found", url("/code/404"), AsyncFetchStatus::HttpError, 404, ""},
        {"a body past the bound", url("/stream?audio=-1"), AsyncFetchStatus::TooLarge, 200, ""},
        {"a body one byte past the bound", url("/stream?audio=65537"), AsyncFetchStatus::TooLarge, 200, ""},
        {"a body exactly at the bound", url("/stream?audio=65536"), AsyncFetchStatus::Ok, 200, ""},
        {"a server that never answers", url("/silent"), AsyncFetchStatus::TimedOut, 0, ""},
        {"a body that stalls", url("/stream?audio=-1&stall=100"), AsyncFetchStatus::TimedOut, 200, ""},
        {"a connection reset midway", url("/stream?audio=50000&chunked=1&drop=1000"), AsyncFetchStatus::Broken, 200,
         ""},
        {"not HTTP at all", url("/garbage"), AsyncFetchStatus::Unreachable, 0, ""},
        {"nobody listens", "http://127.0.0.1:" + std::to_string(refused) + "/", AsyncFetchStatus::Unreachable, 0, ""},
        {"not a web address", "ftp://127.0.0.1/", AsyncFetchStatus::Unreachable, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncFetchRequest r = request("/");
        r.url = c.url;
        Outcome outcome;
        AsyncFetch fetch(r, outcome.callback());
        const auto result = outcome.wait(30s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, c.status) << result->error;
        EXPECT_EQ(result->httpStatus, c.httpStatus);
        if (!c.bodyStart.empty()) {
            EXPECT_EQ(result->body.substr(0, c.bodyStart.size()), c.bodyStart);
        }
        if (c.status == AsyncFetchStatus::Ok && c.url.find("audio=") != std::string::npos) {
            EXPECT_EQ(result->body.size(), c.url.find("65536") != std::string::npos ? 65536u : 30000u);
        }
        if (c.status == AsyncFetchStatus::Unreachable || c.status == AsyncFetchStatus::TimedOut) {
            EXPECT_FALSE(result->error.empty());
        }
        EXPECT_LE(result->body.size(), r.maxBytes);
        EXPECT_TRUE(test::waitUntil([&] { return fetch.finished(); }, 5s));
        EXPECT_EQ(outcome.calls(), 1);
    }

    // The request line and the agent, as the server saw them.
    AsyncFetchRequest r = request("/echo");
    Outcome outcome;
    AsyncFetch fetch(r, outcome.callback());
    const auto echo = outcome.wait(30s);
    ASSERT_TRUE(echo.has_value());
    EXPECT_NE(echo->body.find("\r\nUser-Agent: Wavelark/2.01\r\n"), std::string::npos) << echo->body;
    EXPECT_NE(echo->body.find("\r\nAccept: application/json"), std::string::npos) << echo->body;
}

// The bound on the answer's first byte ends a server's silence, and only
// that: an answer begun goes on as slowly as it comes. The transfer
// time-out is far beyond the wait, so only that bound can end the first.
TEST_F(AsyncFetchTest, TheFirstByteBoundEndsOnlyASilence)
{
    struct Case {
        const char* name;
        std::string path;
        AsyncFetchStatus status;
        std::size_t bodySize;
    };
    const Case cases[] = {
        {"a server that never answers", "/silent", AsyncFetchStatus::TimedOut, 0},
        {"an answer slower than the bound", "/stream?audio=3000&write=1000&delay=1", AsyncFetchStatus::Ok, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncFetchRequest r = request(c.path);
        r.transferTimeout = 600s;
        r.firstByteTimeout = 1s;
        Outcome outcome;
        AsyncFetch fetch(r, outcome.callback());
        const auto result = outcome.wait(30s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, c.status) << result->error;
        EXPECT_EQ(result->body.size(), c.bodySize);
    }
}

// A cancel, or the owner going, ends a download that waits on a silent
// server or a stalled body at once: `done` never comes, and the server sees
// the client leave long before any time-out would have ended the download.
TEST(AsyncFetchCancel, EndsAWaitingDownloadAtOnce)
{
    test::FakeDirectory directory("[]");
    ASSERT_TRUE(directory.ok());
    int held = 0;
    for (const char* mode : {"stall", "stallbody"}) {
        for (const bool byDestructor : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (byDestructor ? ", destroyed" : ", cancelled"));
            AsyncFetchRequest r;
            r.url = directory.base(mode) + "/json/stations/search?name=x";
            r.connectTimeout = 60s;
            r.transferTimeout = 600s;
            Outcome outcome;
            const std::size_t before = directory.searches().size();
            auto fetch = std::make_unique<AsyncFetch>(r, outcome.callback());
            ASSERT_TRUE(test::waitUntil([&] { return directory.searches().size() > before; }, 20s));
            const auto start = std::chrono::steady_clock::now();
            if (byDestructor) {
                fetch.reset();
            } else {
                fetch->cancel();
                EXPECT_TRUE(test::waitUntil([&] { return fetch->finished(); }, 20s));
            }
            // A hang guard, far below the time-outs set above.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
            ++held;
            EXPECT_TRUE(test::waitUntil([&] { return directory.closedCount() == held; }, 20s));
            EXPECT_EQ(outcome.calls(), 0);
        }
    }
}

} // namespace
} // namespace wavelark
