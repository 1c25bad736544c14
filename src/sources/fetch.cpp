// Document download with libcurl: one easy handle per call, driven by a multi
// handle so another thread can wake and end it at once; every handle is
// released on every path by its owner.
#include "sources/fetch.h"

#include "core/text.h"
#include "sources/audiosniff.h"

#include <curl/curl.h>

#include <memory>

namespace wavelark {

namespace {

// The body was always read in 1024-byte blocks, each cut at its first zero
// byte; the cut is applied per block of the body, whatever sizes curl
// delivers it in, so the result does not depend on network timing.
constexpr std::size_t ReadBlockBytes = 1024;
// Fewer bytes a second than this, for the whole connection time-out, is no
// progress: a server that accepted and then stalls or trickles is given up.
constexpr long LowSpeedBytesPerSecond = 1;
// How long the download waits for its sockets before looking at the abort
// flag again; an abort also wakes it at once.
constexpr int PollMs = 1000;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

enum class BodyKind { Undecided, Document, Sniffing, Stream };

struct Download {
    std::string text;
    std::size_t received = 0; // raw body bytes taken, zero bytes included
    bool blockCut = false;    // a zero byte was met in the current block

    // The response being received (a redirect starts a new one).
    int statusCode = 0;
    bool icy = false; // "ICY 200 OK" or an icy-* header
    std::string contentType;
    BodyKind kind = BodyKind::Undecided;
    std::string head; // the first body bytes, while sniffing
};

int statusCodeOf(std::string_view statusLine)
{
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return 0;
    return readNumber32(statusLine.substr(space + 1));
}

// Types a playlist or page is served as: a stray icy-* header on one of
// these does not make it a stream.
bool isDocumentType(std::string_view contentType)
{
    const std::string type = mediaType(contentType);
    return type.starts_with("text/") || type.ends_with("scpls") || type.ends_with("mpegurl") ||
           type == "application/xspf+xml";
}

// Decides at the end of a final response's headers; false stops the
// transfer (an audio stream).
bool headersEnded(Download& d)
{
    if (d.statusCode < 200 || d.statusCode >= 300) {
        d.kind = BodyKind::Document;
        return true;
    }
    if (d.icy && !isDocumentType(d.contentType)) {
        d.kind = BodyKind::Stream;
        return false;
    }
    d.kind = mayCarryAudio(d.contentType) ? BodyKind::Sniffing : BodyKind::Document;
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* d = static_cast<Download*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    const std::string lower = toLowerAscii(line);

    if (lower.starts_with("http/") || isIcyStatusLine(line)) {
        // A new response (after a redirect or an interim answer).
        d->statusCode = statusCodeOf(trim(line));
        d->icy = isIcyStatusLine(line);
        d->contentType.clear();
        d->kind = BodyKind::Undecided;
        return length;
    }
    if (trim(line).empty()) {
        // Interim answers and redirects that curl follows have bodies of no
        // interest; the final response decides.
        const bool followed = d->statusCode >= 300 && d->statusCode < 400;
        if (d->statusCode < 200 || followed)
            return length;
        return headersEnded(*d) ? length : 0;
    }
    if (isIcyHeader(line))
        d->icy = true;
    if (lower.starts_with("content-type:"))
        d->contentType = trim(line.substr(13));
    return length;
}

void keepText(Download& d, const char* data, std::size_t length)
{
    for (std::size_t taken = 0; taken < length; ++taken) {
        if (d.received % ReadBlockBytes == 0)
            d.blockCut = false;
        const char byte = data[taken];
        if (byte == '\0')
            d.blockCut = true;
        else if (!d.blockCut)
            d.text.push_back(byte);
        ++d.received;
    }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* d = static_cast<Download*>(context);
    const std::size_t length = size * count;
    if (d->kind == BodyKind::Undecided) {
        // A redirect that is not followed (too many, no target) delivers
        // its body without a header end seen as final.
        d->kind = BodyKind::Document;
    }
    if (d->kind == BodyKind::Sniffing) {
        d->head.append(data, std::min(length, AudioSniffBytes - std::min(d->head.size(), AudioSniffBytes)));
        switch (sniffAudio(d->head, false)) {
        case AudioSniff::Audio: d->kind = BodyKind::Stream; return 0;
        case AudioSniff::NotAudio:
            d->kind = BodyKind::Document;
            d->head.clear();
            break;
        case AudioSniff::NeedMore: break;
        }
    }
    const std::size_t take = std::min(length, MaxFetchBytes - d->received);
    keepText(*d, data, take);
    // Returning less than offered stops the transfer once the bound is hit.
    return take;
}

std::string escapeSpaces(std::string_view address)
{
    std::string escaped;
    escaped.reserve(address.size());
    for (const char c : address) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

void FetchAbort::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

// Makes a running download's multi handle known to its FetchAbort for as
// long as the download runs.
class FetchAbortWatch {
public:
    FetchAbortWatch(FetchAbort* abort, CURLM* multi) : m_abort(abort)
    {
        if (m_abort) {
            std::lock_guard lock(m_abort->m_mutex);
            m_abort->m_multi = multi;
        }
    }
    ~FetchAbortWatch()
    {
        if (m_abort) {
            std::lock_guard lock(m_abort->m_mutex);
            m_abort->m_multi = nullptr;
        }
    }
    FetchAbortWatch(const FetchAbortWatch&) = delete;
    FetchAbortWatch& operator=(const FetchAbortWatch&) = delete;

    bool aborted() const { return m_abort && m_abort->aborted(); }

private:
    FetchAbort* m_abort;
};

FetchResult fetchUrlText(std::string_view address, std::chrono::seconds connectTimeout, FetchAbort* abort)
{
    FetchResult result;
    if (!curlReady()) {
        result.status = FetchStatus::CurlUnavailable;
        return result;
    }
    const CurlEasy curl(curl_easy_init());
    const CurlMulti multi(curl_multi_init());
    // Older stream servers answer with this status line; libcurl takes it
    // for HTTP/0.9 unless told.
    const CurlList icyStatus(curl_slist_append(nullptr, "ICY 200 OK"));
    if (!curl || !multi || !icyStatus) {
        result.status = FetchStatus::CurlUnavailable;
        return result;
    }
    if (abort && abort->aborted()) {
        result.status = FetchStatus::Aborted;
        return result;
    }

    const std::string url = escapeSpaces(address);
    Download download;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Wavelark");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaxFetchRedirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP200ALIASES, icyStatus.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(FetchTransferTimeout.count()));
    // Signals may not be used for name-lookup time-outs in a threaded program.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);

    CURLcode code = CURLE_OK;
    bool aborted = false;
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        result.status = FetchStatus::CurlUnavailable;
        return result;
    }
    {
        const FetchAbortWatch watch(abort, multi.get());
        int running = 1;
        while (!(aborted = watch.aborted())) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK || running == 0)
                break;
            if (curl_multi_poll(multi.get(), nullptr, 0, PollMs, nullptr) != CURLM_OK)
                break;
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), h);

    if (aborted) {
        result.status = FetchStatus::Aborted;
        return result;
    }
    // A redirect still pending here means too many of them (or one without
    // a target); an error status is "not found", whatever its body says.
    if (status < 200 || status >= 300)
        return result;
    result.contentType = download.contentType;
    // A short body that ended while still being looked at may be audio too.
    if (download.kind == BodyKind::Sniffing && sniffAudio(download.head, true) == AudioSniff::Audio)
        download.kind = BodyKind::Stream;
    if (download.kind == BodyKind::Stream) {
        result.status = FetchStatus::Stream;
        return result;
    }
    // The body bound ends the transfer with a write error; a time-out or a
    // dropped connection midway keeps what had arrived, as a read loop that
    // stops at its first failed read does.
    if (code != CURLE_OK && code != CURLE_WRITE_ERROR && download.received == 0)
        return result;
    result.status = FetchStatus::Ok;
    result.text = std::move(download.text);
    return result;
}

} // namespace wavelark
