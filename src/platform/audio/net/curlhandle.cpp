// libcurl set-up shared by the network readers.
#include "platform/audio/net/curlhandle.h"

#include <condition_variable>
#include <mutex>

namespace wavelark::audio::net {

namespace {

// One thread, started ahead, that waits until it is given a body to run
// (then runs it and ends) or the process ends.
class ReadyThread {
public:
    ReadyThread() = default;
    ReadyThread(const ReadyThread&) = delete;
    ReadyThread& operator=(const ReadyThread&) = delete;

    // Ends an unused thread when the process ends.
    ~ReadyThread()
    {
        std::thread unused;
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
            unused = std::move(m_thread);
        }
        m_wake.notify_all();
        if (unused.joinable())
            unused.join();
    }

    void start()
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() && !m_quit)
            m_thread = std::thread([this] { waitForBody(); });
    }

    // The waiting thread, given `body`; an empty thread when there is none.
    std::thread take(std::function<void()>& body)
    {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                return thread;
            m_body = std::move(body);
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        return thread;
    }

private:
    void waitForBody()
    {
        std::function<void()> body;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_body || m_quit; });
            body = std::move(m_body);
        }
        // Outside the lock, and without touching this object again: once
        // handed out, the thread belongs to its new owner.
        if (body)
            body();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread; // the waiting thread, until taken
    std::function<void()> m_body;
    bool m_quit = false;
};

ReadyThread& readyThread()
{
    static ReadyThread thread;
    return thread;
}

} // namespace

bool appendToSlist(CurlSlist& list, const char* text)
{
    curl_slist* grown = curl_slist_append(list.get(), text);
    if (!grown)
        return false;
    // curl_slist_append returns the same head when the list was not empty.
    (void)list.release();
    list.reset(grown);
    return true;
}

bool initCurlOnce()
{
    // curl_global_init is not thread-safe on every build of libcurl, and it
    // must run before any thread creates a handle.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (ok)
            readyThread().start();
    });
    return ok;
}

std::thread startReaderThread(std::function<void()> body)
{
    if (std::thread ready = readyThread().take(body); ready.joinable())
        return ready;
    return std::thread(std::move(body));
}

} // namespace wavelark::audio::net
