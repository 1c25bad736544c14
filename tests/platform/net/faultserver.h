// Test helpers for the URL reader: icyfault.py on a free loopback port, the
// stream it would send, and a recorder of the reader's callbacks.
#pragma once

#include "platform/audio/net/urlreader.h"
#include "support/icecastserver.h"
#include "support/process.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wavelark::test {

inline std::string python3()
{
    // The system interpreter starts in a fraction of the time a version
    // manager's shim needs; the tool uses the standard library only.
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline std::string icyfaultScript()
{
    return std::string(WAVELARK_TEST_TOOLS) + "/icyfault.py";
}

// icyfault.py serving on 127.0.0.1; `extra` adds arguments (--tls CERT KEY).
class FaultServer {
public:
    explicit FaultServer(const std::vector<std::string>& extra = {}) : m_port(freeLoopbackPort())
    {
        std::vector<std::string> argv = {python3(), icyfaultScript(), std::to_string(m_port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_process = ChildProcess(argv, {}, m_log.path() / "icyfault.log");
        m_ok = waitUntil([this] { return loopbackPortAccepts(m_port); }, std::chrono::seconds(20));
    }
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    std::string url(const std::string& path, const std::string& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    TempDir m_log;
    int m_port;
    ChildProcess m_process;
    bool m_ok = false;
};

// What icyfault.py's /stream sends for these parameters: the audio bytes and
// each reported metadata text at its audio offset.
struct ExpectedStream {
    std::string audio;
    std::vector<std::pair<std::size_t, std::string>> metas;
};

inline ExpectedStream expectedStream(std::size_t metaInterval, std::size_t audioBytes)
{
    TempDir dir;
    ExpectedStream e;
    if (runCommand({python3(), icyfaultScript(), "--expect", dir.path().string(), "--metaint",
                    std::to_string(metaInterval), "--audio", std::to_string(audioBytes)}) != 0)
        return e;
    e.audio = readFile(dir / "audio.bin");
    const std::string lines = readFile(dir / "meta.tsv");
    std::size_t from = 0;
    while (from < lines.size()) {
        const std::size_t end = lines.find('\n', from);
        const std::string line = lines.substr(from, end - from);
        const std::size_t tab = line.find('\t');
        e.metas.emplace_back(std::stoul(line.substr(0, tab)), line.substr(tab + 1));
        from = end + 1;
    }
    return e;
}

// Records every callback of one reader, with the checks that need the
// moment of the call (thread, order).
struct CallbackRecorder {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> headers;
    std::string audio;
    std::size_t audioBytes = 0;
    std::vector<std::pair<std::size_t, std::string>> metas; // audio offset, text
    int headerCalls = 0;
    int endCalls = 0;
    bool outOfOrder = false; // audio or metadata before the headers, anything after the end
    std::set<std::thread::id> threads;
    bool keepAudio = true;

    wavelark::audio::net::UrlReader::Callbacks callbacks()
    {
        wavelark::audio::net::UrlReader::Callbacks c;
        c.onHeaders = [this](const std::vector<std::string>& h) {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            outOfOrder = outOfOrder || audioBytes > 0 || endCalls > 0 || headerCalls > 0;
            headers = h;
            ++headerCalls;
            changed.notify_all();
        };
        c.onAudio = [this](const char* data, std::size_t n) {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            outOfOrder = outOfOrder || headerCalls == 0 || endCalls > 0 || n == 0;
            if (keepAudio)
                audio.append(data, n);
            audioBytes += n;
            changed.notify_all();
        };
        c.onMeta = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            outOfOrder = outOfOrder || headerCalls == 0 || endCalls > 0 || text.empty();
            metas.emplace_back(audioBytes, text);
            changed.notify_all();
        };
        c.onEnd = [this] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++endCalls;
            changed.notify_all();
        };
        return c;
    }

    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }
    bool waitEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitFor([this] { return endCalls > 0; }, timeout);
    }
};

// Reads until the reader reports the end (or `limit` bytes).
inline std::string drain(wavelark::audio::net::UrlReader& reader, std::size_t limit = SIZE_MAX)
{
    std::string out;
    char buf[3000];
    while (out.size() < limit) {
        const std::size_t n = reader.read(buf, std::min(sizeof buf, limit - out.size()));
        if (n == 0)
            break;
        out.append(buf, n);
    }
    return out;
}

} // namespace wavelark::test
