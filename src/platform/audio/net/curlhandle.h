// RAII owners for libcurl's handles: each handle has one owner and is freed
// by its destructor only.
#pragma once

#include <memory>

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
// libcurl cannot be initialised.
bool initCurlOnce();

} // namespace wavelark::audio::net
