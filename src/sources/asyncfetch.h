// One HTTP GET on a thread of its own, for documents a window waits for
// without blocking (a station directory's answer): bounded in size and time,
// and cancellable at once, whatever the server does.
//
// Lifecycle: the constructor starts the download; `done` is called once, on
// the download's thread, with the result, unless cancel() came first. After
// cancel() returns, `done` is never called. The destructor cancels and waits
// for the thread, which a cancel ends at once (curl's wait is woken, a name
// lookup still running is abandoned, not waited for). cancel() and the
// destructor belong to the owner's thread; `done` must not destroy its
// AsyncFetch.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace wavelark {

struct AsyncFetchRequest {
    std::string url; // sent as given: the caller encodes it
    std::string userAgent;
    std::size_t maxBytes = 4 * 1024 * 1024;   // a longer body fails as TooLarge
    std::chrono::seconds connectTimeout{10};  // to have a connection
    std::chrono::seconds transferTimeout{30}; // the whole transfer, connecting included
    // The answer's first byte must come within this, connecting included (a
    // server that takes the request and says nothing); 0: no such bound.
    std::chrono::seconds firstByteTimeout{0};
};

enum class AsyncFetchStatus {
    Ok,              // a 2xx answer; body holds it
    HttpError,       // the server answered with another status (httpStatus)
    TooLarge,        // the body passed maxBytes
    TimedOut,        // a time bound passed
    Unreachable,     // no answer: refused, unresolvable, not HTTP
    Broken,          // an answer began but broke off
    CurlUnavailable, // the HTTP library could not be initialised
};

struct AsyncFetchResult {
    AsyncFetchStatus status = AsyncFetchStatus::Unreachable;
    long httpStatus = 0;
    std::string body;  // what arrived (complete only for Ok)
    std::string error; // libcurl's short text for Unreachable, Broken and TimedOut
};

class AsyncFetch {
public:
    using Done = std::function<void(AsyncFetchResult)>;

    AsyncFetch(AsyncFetchRequest request, Done done);
    ~AsyncFetch();
    AsyncFetch(const AsyncFetch&) = delete;
    AsyncFetch& operator=(const AsyncFetch&) = delete;

    // Stops the download; returns at once (at most after a `done` already
    // running has returned).
    void cancel();
    // The download has ended (finished, failed or cancelled).
    bool finished() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark
