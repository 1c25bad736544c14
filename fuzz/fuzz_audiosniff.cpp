// Stream recognition on any first bytes of a response: a finished body gets
// an answer, and an answer once given does not change as more bytes come.
#include "sources/audiosniff.h"

#include "check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wavelark;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const AudioSniff whole = sniffAudio(bytes, false);
    const AudioSniff finished = sniffAudio(bytes, true);
    FUZZ_CHECK(finished != AudioSniff::NeedMore);
    if (whole != AudioSniff::NeedMore)
        FUZZ_CHECK(finished == whole);
    if (bytes.size() >= AudioSniffBytes)
        FUZZ_CHECK(whole != AudioSniff::NeedMore);

    // As the bytes arrive in pieces: once known, the answer holds.
    const std::size_t step = std::max<std::size_t>(1, size / 7);
    for (std::size_t n = step; n < size; n += step) {
        const AudioSniff part = sniffAudio(bytes.substr(0, n), false);
        if (part != AudioSniff::NeedMore)
            FUZZ_CHECK(part == whole);
    }

    (void)isIcyStatusLine(bytes);
    (void)isIcyHeader(bytes);
    (void)mayCarryAudio(bytes);
    (void)isHlsContentType(bytes);
    return 0;
}
