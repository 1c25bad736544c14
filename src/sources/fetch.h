// Downloads a small document (a playlist, an ASX file, a web page) whose
// text names a stream. Synchronous on the calling thread, bounded in time
// and size, and abortable at once from another thread, so whoever waits for
// it never hangs for long.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace wavelark {

enum class FetchStatus {
    Ok,              // a response below 400 came; text holds its body (may be empty)
    Failed,          // no usable response: refused, unresolvable, status >= 400, ...
    CurlUnavailable, // the HTTP library could not be initialised; the caller
                     // shows "Unable to get access to WinInet.Dll"
    Stream,          // the server answered with an audio stream: the download
                     // stopped at its headers or first bytes; text is empty
    Aborted,         // FetchAbort::abort() ended it; text is empty
};

// The warning the caller shows for FetchStatus::CurlUnavailable.
inline constexpr std::string_view FetchUnavailableWarning = "Unable to get access to WinInet.Dll";

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    // The body's bytes, unchanged; empty unless status is Ok.
    std::string text;
    // The final response's Content-Type value as sent; empty when none.
    std::string contentType;
};

// Longest body read; the rest of a longer one is not read, and the first
// part is returned.
inline constexpr std::size_t MaxFetchBytes = 1024 * 1024;
// Bound on the whole transfer, connection included.
inline constexpr std::chrono::seconds FetchTransferTimeout{30};
// Redirects followed before giving up.
inline constexpr long MaxFetchRedirects = 5;

// Ends a download from another thread. One per download; abort() may come
// before, during or after it.
class FetchAbort {
public:
    // Any thread. A running fetchUrlText returns FetchStatus::Aborted at
    // once; one not yet started returns it without connecting.
    void abort();
    bool aborted() const { return m_aborted.load(); }

private:
    friend class FetchAbortWatch;
    std::atomic<bool> m_aborted{false};
    std::mutex m_mutex;
    void* m_multi = nullptr; // the running download's curl multi handle
};

// Fetches `address` (http or https; spaces are sent as "%20") with the agent
// "Wavelark" and the environment's proxy settings. `connectTimeout` (the
// "TimeOut" setting) bounds connecting, and also how long the download may
// go on without receiving anything. A response that is an audio stream
// (an "ICY 200 OK" status, an icy-* header, or a stream's content type with
// audio frames in its first bytes) is not read: the result is
// FetchStatus::Stream. Each 1024-byte block of a document's body is cut at
// its first zero byte, as the program always read documents.
FetchResult fetchUrlText(std::string_view address, std::chrono::seconds connectTimeout, FetchAbort* abort = nullptr);

} // namespace wavelark
