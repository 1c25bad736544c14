// The URL reader: a libcurl easy handle driven through a multi handle on the
// reader thread, so a stop can break curl's wait at once (curl_multi_wakeup)
// instead of waiting for curl's next progress call.
#include "platform/audio/net/urlreader.h"

#include "platform/audio/net/bytering.h"
#include "platform/audio/net/curlhandle.h"
#include "platform/audio/net/httpheaders.h"
#include "platform/audio/net/icyparser.h"
#include "platform/audio/net/oggtitles.h"
#include "platform/base/ascii.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace wavelark::audio::net {

namespace {

constexpr long MaxRedirects = 5;
// The reader thread's longest sleep in curl_multi_poll. A stop wakes it at
// once; this only bounds how late a time-out is noticed.
constexpr std::chrono::milliseconds MaxPollWait{1000};
// Smallest audio buffer used, whatever the options say.
constexpr std::size_t MinBufferBytes = 4096;

// The engine's error codes.
constexpr int ErrorOpen = 2;
constexpr int ErrorTimeout = 40;
constexpr int ErrorFormat = 41;

int errorFor(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorTimeout;
    default: return ErrorOpen;
    }
}

} // namespace

struct UrlReader::Impl {
    Impl(const std::string& url, const Options& options, Callbacks callbacks);

    bool setUp();
    // The reader thread's body.
    void run();
    // Asks the reader thread to finish and wakes every waiter; any thread.
    void requestStop();
    bool stopping() const { return m_stopRequested.load(); }

    // libcurl callbacks, on the reader thread.
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self);
    bool headerLine(std::string_view line);
    bool finishHeaders();
    bool body(const char* data, std::size_t length);
    bool deliverAudio(const char* data, std::size_t length);
    bool deliverMeta(std::string text);
    // True once a whole rate window has passed with less than the least
    // rate; a window that met it starts the next one.
    bool trickling(std::chrono::steady_clock::time_point now);

    const std::string m_url;
    const Options m_options;
    const Callbacks m_callbacks;

    // Reader thread only (set up before it starts).
    CurlEasy m_easy;
    CurlMulti m_multi;
    CurlSlist m_requestHeaders;
    CurlSlist m_statusAliases;
    IcyParser m_parser;
    // Ogg stations name their songs inside the stream instead.
    OggTitleScanner m_ogg;
    bool m_oggTitles = false; // read-only once the headers are in
    HttpHeaders m_response;   // the exchange's header lines so far
    bool m_headersDone = false;
    bool m_failedInHeaders = false;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::chrono::steady_clock::time_point m_started;
    // The running stream's rate, measured in windows of `timeout` from the
    // headers on; the start moves on by the time spent in our own hands.
    std::chrono::steady_clock::time_point m_rateWindowStart;
    std::size_t m_rateWindowBytes = 0;

    // Written by the reader thread before the open completes, read-only after.
    std::vector<std::string> m_headers;
    ConnectTimes m_connectTimes;
    std::string m_contentType;
    std::size_t m_metaInterval = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // phase, buffer, end or stop changed
    enum class Phase { Connecting, Open, Failed };
    Phase m_phase = Phase::Connecting;        // guarded by m_mutex
    int m_error = 0;                          // guarded by m_mutex
    std::string m_lastMeta;                   // guarded by m_mutex
    ByteRing m_ring;                          // guarded by m_mutex
    bool m_ended = false;                     // guarded by m_mutex
    std::atomic<bool> m_stopRequested{false}; // written under m_mutex

    std::mutex m_joinMutex; // one joiner at a time
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId; // m_thread's, readable without the join lock
};

UrlReader::Impl::Impl(const std::string& url, const Options& options, Callbacks callbacks)
    : m_url(url),
      m_options(options),
      m_callbacks(std::move(callbacks)),
      m_ring(options.keepAudio ? std::max(options.bufferBytes, MinBufferBytes) : 0)
{}

bool UrlReader::Impl::setUp()
{
    m_easy.reset(curl_easy_init());
    m_multi.reset(curl_multi_init());
    if (!m_easy || !m_multi)
        return false;
    if (!appendToSlist(m_requestHeaders, "Icy-MetaData: 1") || !appendToSlist(m_statusAliases, "ICY 200 OK"))
        return false;

    CURL* h = m_easy.get();
    bool ok = true;
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    const long timeoutMs = static_cast<long>(std::max<std::int64_t>(m_options.timeout.count(), 1));
    set(curl_easy_setopt(h, CURLOPT_URL, m_url.c_str()));
    // Streams and their redirects over http(s) only; anything else (mms,
    // rtsp, file) is for the other readers.
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaxRedirects));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, "Wavelark"));
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_requestHeaders.get()));
    // Older Shoutcast servers answer "ICY 200 OK", which libcurl otherwise
    // rejects as an HTTP/0.9 reply.
    set(curl_easy_setopt(h, CURLOPT_HTTP200ALIASES, m_statusAliases.get()));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs));
    // No signals for time-outs: we run on our own thread.
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // A stop during a slow name lookup must not wait for the resolver
    // thread; libcurl then lets that thread finish on its own.
    set(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::headerCallback));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::writeCallback));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, this));
    if (!m_options.caFile.empty())
        set(curl_easy_setopt(h, CURLOPT_CAINFO, m_options.caFile.c_str()));
    // The proxy comes from the environment (http_proxy, https_proxy,
    // no_proxy), libcurl's default.
    return ok && curl_multi_add_handle(m_multi.get(), h) == CURLM_OK;
}

void UrlReader::Impl::run()
{
    m_lastActivity = std::chrono::steady_clock::now();
    m_started = m_lastActivity;
    bool silent = false;
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!stopping()) {
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (finished || running == 0 || stopping())
            break;
        // Our own silence check: libcurl's low-speed limit works in whole
        // seconds and would count the time we spend waiting for buffer space.
        const auto idle = std::chrono::steady_clock::now() - m_lastActivity;
        if (idle >= m_options.timeout) {
            silent = true;
            break;
        }
        // A server that sends a byte now and then is never silent, but no
        // more alive than one that stalled.
        const auto now = std::chrono::steady_clock::now();
        if (m_headersDone && trickling(now))
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_options.timeout - idle);
        if (m_headersDone)
            left = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(m_rateWindowStart +
                                                                                        m_options.timeout - now));
        const auto wait = std::clamp(left, std::chrono::milliseconds(1), MaxPollWait);
        curl_multi_poll(m_multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    curl_multi_remove_handle(m_multi.get(), m_easy.get());
    // Bytes held back for a title that never came are still the stream's.
    if (m_oggTitles && !stopping())
        m_ogg.finish([this](const char* bytes, std::size_t n) { return deliverAudio(bytes, n); });

    bool wasOpen = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Connecting) {
            m_phase = Phase::Failed;
            if (silent)
                m_error = ErrorTimeout;
            else if (finished && result != CURLE_OK)
                m_error = errorFor(result);
            else
                m_error = ErrorOpen; // cancelled, or ended without any answer
        }
        wasOpen = m_phase == Phase::Open;
    }
    m_changed.notify_all();
    // The owner hears of the end before a decoder can see it: a decoder that
    // has drained the buffer (a trickling station) would otherwise end its
    // sound and free the stream before the notice, which was then lost.
    if (wasOpen && m_callbacks.onEnd)
        m_callbacks.onEnd();
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool UrlReader::Impl::trickling(std::chrono::steady_clock::time_point now)
{
    using namespace std::chrono;
    if (m_options.minBytesPerSecond == 0)
        return false;
    const auto elapsed = duration_cast<milliseconds>(now - m_rateWindowStart);
    if (elapsed < m_options.timeout)
        return false;
    // bytes / seconds < least rate, without fractions.
    if (m_rateWindowBytes * 1000 < m_options.minBytesPerSecond * static_cast<std::size_t>(elapsed.count()))
        return true;
    m_rateWindowStart = now;
    m_rateWindowBytes = 0;
    return false;
}

void UrlReader::Impl::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_changed.notify_all();
    // Breaks curl_multi_poll at once; safe from any thread.
    if (m_multi)
        curl_multi_wakeup(m_multi.get());
}

std::size_t UrlReader::Impl::headerCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    // libcurl hands over one whole header line per call, with its line end.
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return static_cast<Impl*>(self)->headerLine(line) ? size * count : 0;
}

bool UrlReader::Impl::headerLine(std::string_view line)
{
    m_lastActivity = std::chrono::steady_clock::now();
    if (stopping())
        return false;
    if (m_headersDone)
        return true; // trailers of a chunked response
    // Interim answers and redirects that libcurl follows are not the stream's
    // headers; only the blank line of the answer itself ends them.
    if (m_response.feed(line) != HttpHeaders::Step::Final)
        return true;
    return finishHeaders();
}

bool UrlReader::Impl::finishHeaders()
{
    m_headersDone = true;
    const int status = m_response.status();
    m_contentType = m_response.contentType();
    m_metaInterval = m_response.metaInterval();
    m_parser = IcyParser(m_metaInterval);
    m_oggTitles = m_metaInterval == 0 && OggTitleScanner::isOggContentType(m_contentType);

    auto since = [this](CURLINFO info) {
        curl_off_t microseconds = 0;
        curl_easy_getinfo(m_easy.get(), info, &microseconds);
        return std::chrono::microseconds(microseconds);
    };
    m_connectTimes.started = m_started;
    m_connectTimes.nameResolved = since(CURLINFO_NAMELOOKUP_TIME_T);
    m_connectTimes.connected = since(CURLINFO_CONNECT_TIME_T);
    m_connectTimes.firstByte = since(CURLINFO_STARTTRANSFER_TIME_T);
    m_rateWindowStart = std::chrono::steady_clock::now();
    m_rateWindowBytes = 0;

    int error = 0;
    if (status >= 400)
        error = ErrorOpen;
    else if (m_contentType.starts_with("text/html"))
        error = ErrorFormat; // a web page, not a stream
    {
        std::lock_guard lock(m_mutex);
        if (error != 0) {
            m_phase = Phase::Failed;
            m_error = error;
        } else {
            m_headers = m_response.takeLines();
            m_phase = Phase::Open;
        }
    }
    m_changed.notify_all();
    if (error != 0)
        return false;
    // open() may return meanwhile: the opener never waits for this callback,
    // so a callback that takes the opener's lock cannot deadlock.
    if (m_callbacks.onHeaders)
        m_callbacks.onHeaders(m_headers);
    return true;
}

std::size_t UrlReader::Impl::writeCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    // 0 (not CURL_WRITEFUNC_PAUSE) makes libcurl abort the transfer.
    return static_cast<Impl*>(self)->body(data, size * count) ? size * count : 0;
}

bool UrlReader::Impl::body(const char* data, std::size_t length)
{
    if (stopping())
        return false;
    if (!m_headersDone)
        return true; // the body of an answer that is not the stream's
    const auto arrived = std::chrono::steady_clock::now();
    m_lastActivity = arrived;
    m_rateWindowBytes += length;
    auto audio = [this](const char* bytes, std::size_t n) { return deliverAudio(bytes, n); };
    auto meta = [this](std::string text) { return deliverMeta(std::move(text)); };
    const bool ok = m_parser.feed(
        data, length,
        [&](const char* bytes, std::size_t n) {
            return m_oggTitles ? m_ogg.feed(bytes, n, audio, meta) : audio(bytes, n);
        },
        meta);
    // Time spent waiting for buffer space is not the server's silence, nor
    // its slowness.
    m_lastActivity = std::chrono::steady_clock::now();
    m_rateWindowStart += m_lastActivity - arrived;
    return ok;
}

bool UrlReader::Impl::deliverAudio(const char* data, std::size_t length)
{
    if (m_callbacks.onAudio)
        m_callbacks.onAudio(data, length);
    if (!m_options.keepAudio)
        return !stopping();
    std::unique_lock lock(m_mutex);
    while (length > 0) {
        m_changed.wait(lock, [this] { return m_ring.space() > 0 || stopping(); });
        if (stopping())
            return false;
        const std::size_t taken = m_ring.write(data, length);
        data += taken;
        length -= taken;
        m_changed.notify_all();
    }
    return true;
}

bool UrlReader::Impl::deliverMeta(std::string text)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastMeta = text;
    }
    if (m_callbacks.onMeta)
        m_callbacks.onMeta(text);
    return !stopping();
}

UrlReader::UrlReader() = default;

UrlReader::OpenResult UrlReader::open(const std::string& url, const Options& options, Callbacks callbacks,
                                      std::stop_token cancel)
{
    if (!initCurlOnce())
        return {nullptr, ErrorOpen};
    auto impl = std::make_shared<Impl>(url, options, std::move(callbacks));
    if (!impl->setUp())
        return {nullptr, ErrorOpen};
    // The thread holds the state too, so it outlives a reader freed from
    // one of the thread's own callbacks.
    // Started ahead when it can be: see startReaderThread().
    impl->m_thread = startReaderThread([impl] { impl->run(); });
    impl->m_threadId = impl->m_thread.get_id();

    Impl* state = impl.get();
    std::stop_callback onCancel(cancel, [state] { state->requestStop(); });
    std::unique_lock lock(impl->m_mutex);
    impl->m_changed.wait(lock, [&impl] { return impl->m_phase != Impl::Phase::Connecting; });
    if (impl->m_phase == Impl::Phase::Failed) {
        const int error = impl->m_error;
        lock.unlock();
        impl->requestStop();
        impl->m_thread.join();
        return {nullptr, error};
    }
    lock.unlock();
    std::unique_ptr<UrlReader> reader(new UrlReader());
    reader->m_impl = std::move(impl);
    return {std::move(reader), 0};
}

UrlReader::~UrlReader()
{
    stop();
    // Freed from a callback on the reader thread: that thread cannot join
    // itself; it still holds the state and lets it go when it returns.
    std::lock_guard lock(m_impl->m_joinMutex);
    if (m_impl->m_thread.joinable())
        m_impl->m_thread.detach();
}

const std::vector<std::string>& UrlReader::headers() const
{
    return m_impl->m_headers;
}

bool UrlReader::titlesInStream() const
{
    return m_impl->m_oggTitles;
}

std::string UrlReader::contentType() const
{
    return m_impl->m_contentType;
}

std::size_t UrlReader::metaInterval() const
{
    return m_impl->m_metaInterval;
}

std::string UrlReader::lastMeta() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_lastMeta;
}

bool UrlReader::waitBuffered(std::size_t bytes, std::chrono::milliseconds timeout)
{
    Impl& d = *m_impl;
    std::unique_lock lock(d.m_mutex);
    const std::size_t wanted = std::min(bytes, d.m_ring.capacity());
    d.m_changed.wait_for(lock, timeout, [&] { return d.m_ring.size() >= wanted || d.m_ended || d.stopping(); });
    return d.m_ring.size() >= wanted && !d.stopping();
}

UrlReader::ConnectTimes UrlReader::connectTimes() const
{
    return m_impl->m_connectTimes;
}

std::size_t UrlReader::read(char* data, std::size_t length)
{
    return read(data, length, std::chrono::steady_clock::time_point::max());
}

std::size_t UrlReader::read(char* data, std::size_t length, std::chrono::steady_clock::time_point deadline)
{
    if (length == 0)
        return 0;
    Impl& d = *m_impl;
    std::unique_lock lock(d.m_mutex);
    auto readable = [&] { return d.m_ring.size() > 0 || d.m_ended || d.stopping(); };
    if (deadline == std::chrono::steady_clock::time_point::max())
        d.m_changed.wait(lock, readable);
    else if (!d.m_changed.wait_until(lock, deadline, readable))
        return 0;
    if (d.stopping())
        return 0;
    const std::size_t n = d.m_ring.read(data, length);
    lock.unlock();
    d.m_changed.notify_all();
    return n;
}

bool UrlReader::ended() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_ended;
}

void UrlReader::requestStop()
{
    m_impl->requestStop();
}

void UrlReader::stop()
{
    Impl& d = *m_impl;
    d.requestStop();
    if (std::this_thread::get_id() == d.m_threadId.load())
        return;
    std::lock_guard lock(d.m_joinMutex);
    if (d.m_thread.joinable())
        d.m_thread.join();
}

} // namespace wavelark::audio::net
