// RAII owners for libcurl's handles: each handle has one owner and is freed
// by its destructor only.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include <curl/curl.h>

namespace wavelark::audio::net {

struct CurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiFree {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiFree>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

// Appends `text` to `list` (which may be empty); false when out of memory,
// the list is then unchanged.
bool appendToSlist(CurlSlist& list, const char* text);

// curl_global_init, once per process, before the first handle; false when
// libcurl cannot be initialised. The first call also starts the thread that
// startReaderThread() hands out first: the engine makes this call on its
// preparation thread just before that thread loads FFmpeg.
bool initCurlOnce();

// Runs `body` on a thread of its own and returns that thread (join or detach
// it as any other): the one initCurlOnce() started ahead, the first time,
// otherwise a new one.
//
// Why a thread made ahead: glibc holds its loader lock through the whole of a
// dlopen's mapping and relocation, and starting a thread needs that lock (for
// the new thread's thread-local storage). Loading FFmpeg (some eighty
// libraries, one dlopen of libavcodec alone taking a tenth of a second) would
// hold back the first stream's reader thread, and with it the request to the
// server, until the load ends. A thread started before the load only needs
// waking.
std::thread startReaderThread(std::function<void()> body);

} // namespace wavelark::audio::net
