// Downloads a small document (a playlist, an ASX file, a web page) whose
// text names a stream. Synchronous: it runs on the calling thread (the window
// thread while a source is resolved) and is bounded in time and size so that
// thread never hangs for long.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace wavelark {

enum class FetchStatus {
    Ok,              // a response below 400 came; text holds its body (may be empty)
    Failed,          // no usable response: refused, unresolvable, status >= 400, ...
    CurlUnavailable, // the HTTP library could not be initialised; the caller
                     // shows "Unable to get access to WinInet.Dll"
};

// The warning the caller shows for FetchStatus::CurlUnavailable.
inline constexpr std::string_view FetchUnavailableWarning = "Unable to get access to WinInet.Dll";

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    // The body's bytes, unchanged; empty unless status is Ok.
    std::string text;
};

// Longest body read; the rest of a longer one (a stream mistaken for a page)
// is not read, and the first part is returned.
inline constexpr std::size_t MaxFetchBytes = 1024 * 1024;
// Bound on the whole transfer, connection included.
inline constexpr std::chrono::seconds FetchTransferTimeout{30};
// Redirects followed before giving up.
inline constexpr long MaxFetchRedirects = 5;

// Fetches `address` (http or https; spaces are sent as "%20") with the agent
// "Wavelark" and the environment's proxy settings. `connectTimeout` bounds
// connecting (the "TimeOut" setting). Each 1024-byte block of the body is cut
// at its first zero byte, as the program always read documents.
FetchResult fetchUrlText(std::string_view address, std::chrono::seconds connectTimeout);

} // namespace wavelark
