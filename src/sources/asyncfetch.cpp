// The download: a libcurl easy handle driven through a multi handle on a
// thread of its own, so a cancel breaks curl's wait at once
// (curl_multi_wakeup) instead of waiting for curl's next progress call.
#include "sources/asyncfetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/audio/net/curlhandle.h"

namespace wavelark {

namespace {

using audio::net::CurlEasy;
using audio::net::CurlMulti;
using audio::net::CurlSlist;

constexpr long MaxRedirects = 5;
// The download thread's longest sleep in curl_multi_poll. A cancel wakes it
// at once; this only bounds how late a time-out is noticed.
constexpr int MaxPollWaitMs = 1000;

struct Body {
    std::string text;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* body = static_cast<Body*>(context);
    const std::size_t length = size * count;
    if (length > body->maxBytes - body->text.size()) {
        body->tooLarge = true;
        // Taking less than offered ends the transfer.
        return 0;
    }
    body->text.append(data, length);
    return length;
}

// Any header line means the server has begun its answer.
std::size_t onHeader(char*, std::size_t size, std::size_t count, void* context)
{
    *static_cast<bool*>(context) = true;
    return size * count;
}

AsyncFetchResult classify(CURLcode code, long httpStatus, Body& body)
{
    AsyncFetchResult result;
    result.httpStatus = httpStatus;
    const bool answering = httpStatus >= 200 && httpStatus < 300;
    if (body.tooLarge) {
        result.status = AsyncFetchStatus::TooLarge;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.status = AsyncFetchStatus::TimedOut;
    } else if (code != CURLE_OK) {
        // Redirects that never end count as no answer, like a refusal.
        result.status = answering ? AsyncFetchStatus::Broken : AsyncFetchStatus::Unreachable;
        // An error status says more than the broken page that carried it.
        if (httpStatus >= 400)
            result.status = AsyncFetchStatus::HttpError;
    } else if (!answering) {
        result.status = AsyncFetchStatus::HttpError;
    } else {
        result.status = AsyncFetchStatus::Ok;
    }
    if (code != CURLE_OK && !body.tooLarge)
        result.error = curl_easy_strerror(code);
    result.body = std::move(body.text);
    return result;
}

} // namespace

struct AsyncFetch::Impl {
    AsyncFetchRequest request;
    Done done;
    bool curlReady = false;
    CurlMulti multi;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    // Held while `done` runs: a cancel waits for a call under way, so none
    // comes after it.
    std::mutex doneMutex;
    std::thread thread;

    // Runs on the download thread.
    void run()
    {
        AsyncFetchResult result = perform();
        {
            const std::lock_guard lock(doneMutex);
            if (!cancelled && done)
                done(std::move(result));
        }
        finished = true;
    }

    AsyncFetchResult perform()
    {
        AsyncFetchResult result;
        result.status = AsyncFetchStatus::CurlUnavailable;
        if (!curlReady || !multi)
            return result;
        const CurlEasy easy(curl_easy_init());
        CurlSlist headers;
        if (!easy || !audio::net::appendToSlist(headers, "Accept: application/json"))
            return result;

        Body body;
        body.maxBytes = request.maxBytes;
        CURL* h = easy.get();
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        // Compressed answers are welcome; the size bound counts what they unpack to.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaxRedirects);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.transferTimeout.count()));
        // Signals may not be used for name-lookup time-outs in a threaded program.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // A cancel during a name lookup abandons the lookup instead of waiting for it.
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        bool answering = false;
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &answering);
        if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
            return result;

        CURLcode code = CURLE_OK;
        bool ended = false;
        using Clock = std::chrono::steady_clock;
        const bool boundFirstByte = request.firstByteTimeout.count() > 0;
        const Clock::time_point firstByteDue = Clock::now() + request.firstByteTimeout;
        while (!cancelled && !ended) {
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    code = msg->data.result;
                    ended = true;
                }
            }
            if (!ended && running == 0)
                ended = true;
            int waitMs = MaxPollWaitMs;
            if (!ended && boundFirstByte && !answering) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(firstByteDue - Clock::now()).count();
                if (left <= 0) {
                    code = CURLE_OPERATION_TIMEDOUT;
                    ended = true;
                }
                waitMs = static_cast<int>(std::clamp<long long>(left, 0, MaxPollWaitMs));
            }
            if (!ended)
                curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        }
        curl_multi_remove_handle(multi.get(), h);

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return classify(code, status, body);
    }
};

AsyncFetch::AsyncFetch(AsyncFetchRequest request, Done done) : m_impl(std::make_unique<Impl>())
{
    m_impl->request = std::move(request);
    m_impl->done = std::move(done);
    // libcurl's set-up must come before any thread makes a handle.
    m_impl->curlReady = audio::net::initCurlOnce();
    if (m_impl->curlReady)
        m_impl->multi.reset(curl_multi_init());
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

AsyncFetch::~AsyncFetch()
{
    cancel();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void AsyncFetch::cancel()
{
    m_impl->cancelled = true;
    // Safe from any thread; breaks curl_multi_poll at once.
    if (m_impl->multi)
        curl_multi_wakeup(m_impl->multi.get());
    const std::lock_guard lock(m_impl->doneMutex);
}

bool AsyncFetch::finished() const
{
    return m_impl->finished.load();
}

} // namespace wavelark
