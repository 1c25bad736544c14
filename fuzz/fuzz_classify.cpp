// What a source text is taken for, on any text: classifySource gives one of
// its kinds, ignores letter case and calls nothing playable that names no
// scheme; getStreamSource trims, turns only local file URLs into paths and
// never makes a zero byte out of an escape.
#include "core/text.h"
#include "sources/classify.h"
#include "sources/getstreamsource.h"

#include "check.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wavelark;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string lower = toLowerAscii(text);

    const SourceKind kind = classifySource(text);
    FUZZ_CHECK(kind >= skInvalid && kind <= skAsxText);
    FUZZ_CHECK(classifySource(lower) == kind);
    const bool named = lower.find("http://") != std::string::npos || lower.find("https://") != std::string::npos ||
                       lower.find("mms://") != std::string::npos || lower.find("rtsp://") != std::string::npos;
    if (!named)
        FUZZ_CHECK(kind == skInvalid);

    const std::string source = getStreamSource(text);
    const std::string trimmed = trim(text);
    FUZZ_CHECK(source.size() <= trimmed.size());
    if (!toLowerAscii(trimmed).starts_with("file://")) {
        FUZZ_CHECK(source == trimmed);
    } else if (source != trimmed) {
        // A local file URL became its path.
        FUZZ_CHECK(source.starts_with("/"));
        FUZZ_CHECK(source.find('\0') == std::string::npos || trimmed.find('\0') != std::string::npos);
    }
    FUZZ_CHECK(getStreamSource(source).size() <= source.size());
    return 0;
}
