// Shared pieces of the engine tests: one private sound server for the whole
// program, an engine initialised on it per test, a plain HTTP server for
// files, and checks on what the null sink's monitor heard.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "platform/audio/audioengine.h"
#include "support/heard.h"
#include "support/icecastserver.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark::test {

inline PulseServer& pulseServer()
{
    static PulseServer server;
    return server;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulseServer().ok()) << "no private PulseAudio";
        ASSERT_TRUE(m_engine.init(-1, 44100, 0)) << m_engine.errorGetCode();
    }
    void TearDown() override { m_engine.free(); }

    audio::AudioEngine m_engine;
};

// python3 -m http.server on a free loopback port, serving one folder.
class HttpFileServer {
public:
    explicit HttpFileServer(const std::filesystem::path& folder)
        : m_port(freeLoopbackPort()),
          m_server({"python3", "-m", "http.server", std::to_string(m_port), "--bind", "127.0.0.1", "--directory",
                    folder.string()},
                   {}, folder / ".." / ("http-" + std::to_string(m_port) + ".log"))
    {
        m_ok = waitUntil([this] { return loopbackPortAccepts(m_port); }, std::chrono::seconds(15));
    }
    bool ok() const { return m_ok; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name; }

private:
    int m_port;
    ChildProcess m_server;
    bool m_ok = false;
};

// The monitor starts delivering 1-2 s after a capture starts: capture long
// enough that a real stretch of what plays is in it.
inline std::string captureHeard(double seconds = 3.0)
{
    return pulseServer().captureMonitor(seconds);
}

// The tone is heard for a second, listening for up to `most` seconds.
inline ::testing::AssertionResult hearsTone(double frequency, double most = 4.0)
{
    return listenForTone(pulseServer(), frequency, most);
}

// Built with AddressSanitizer or ThreadSanitizer, decoding runs several
// times slower: a gap in the sound there says nothing of the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

// Longest run of near-silent frames (left channel) between the first and the
// last loud frame: a gap in what should be one continuous tone.
inline std::size_t longestGapFrames(const std::string& pcm)
{
    const std::size_t frames = pcm.size() / 4;
    auto loud = [&](std::size_t i) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + i * 4, 2);
        return std::abs(static_cast<int>(v)) > 300;
    };
    std::size_t first = 0;
    while (first < frames && !loud(first))
        ++first;
    std::size_t last = frames;
    while (last > first && !loud(last - 1))
        --last;
    std::size_t longest = 0, run = 0;
    for (std::size_t i = first; i < last; ++i) {
        run = loud(i) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// Runs `call` on another thread; true when it finished within `limit`
// (a guard against hangs, not a timing goal).
template <typename Call>
bool finishesWithin(Call call, std::chrono::milliseconds limit)
{
    auto done = std::async(std::launch::async, std::move(call));
    return done.wait_for(limit) == std::future_status::ready;
}

} // namespace wavelark::test
