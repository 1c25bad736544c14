// libcurl set-up shared by the network readers.
#include "platform/audio/net/curlhandle.h"

#include <mutex>

namespace wavelark::audio::net {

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
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

} // namespace wavelark::audio::net
