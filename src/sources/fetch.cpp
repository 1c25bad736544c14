// Document download with libcurl: one easy handle per call, released on every
// path by its owner.
#include "sources/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace wavelark {

namespace {

// The body was always read in 1024-byte blocks, each cut at its first zero
// byte; the cut is applied per block of the body, whatever sizes curl
// delivers it in, so the result does not depend on network timing.
constexpr std::size_t ReadBlockBytes = 1024;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct Download {
    std::string text;
    std::size_t received = 0; // raw body bytes taken, zero bytes included
    bool blockCut = false;    // a zero byte was met in the current block
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* download = static_cast<Download*>(context);
    const std::size_t length = size * count;
    std::size_t taken = 0;
    while (taken < length && download->received < MaxFetchBytes) {
        if (download->received % ReadBlockBytes == 0)
            download->blockCut = false;
        const char byte = data[taken];
        if (byte == '\0')
            download->blockCut = true;
        else if (!download->blockCut)
            download->text.push_back(byte);
        ++taken;
        ++download->received;
    }
    // Returning less than offered stops the transfer once the bound is hit.
    return taken;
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

FetchResult fetchUrlText(std::string_view address, std::chrono::seconds connectTimeout)
{
    FetchResult result;
    if (!curlReady()) {
        result.status = FetchStatus::CurlUnavailable;
        return result;
    }
    const CurlEasy curl(curl_easy_init());
    if (!curl) {
        result.status = FetchStatus::CurlUnavailable;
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
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(FetchTransferTimeout.count()));
    // Signals may not be used for name-lookup time-outs in a threaded program.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    // A redirect still pending here means too many of them (or one without
    // a target); an error status is "not found", whatever its body says.
    if (status < 200 || status >= 300)
        return result;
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
