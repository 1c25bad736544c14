// OggTitleScanner: every byte of the stream comes out as audio, in order and
// exactly once; each title is reported where a page starts ("OggS" at that
// audio offset); and any split of the stream into reads gives what a single
// whole read gives. The comment-header reader alone is held to the text
// form ICY servers use.
//
// Input: a byte with the number of pieces (modulo 17), that many piece sizes
// of two bytes each (little endian; 0 is an empty read), then the stream.
#include "platform/audio/net/oggtitles.h"

#include "check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using wavelark::audio::net::OggTitleScanner;

namespace {

constexpr std::size_t MaxPieces = 16;

struct Scanned {
    std::string audio;
    std::vector<std::pair<std::size_t, std::string>> titles; // audio offset, text
};

Scanned scan(const std::string& stream, const std::vector<std::size_t>& pieces)
{
    OggTitleScanner scanner;
    Scanned out;
    const auto onAudio = [&](const char* bytes, std::size_t n) {
        out.audio.append(bytes, n);
        return true;
    };
    const auto onMeta = [&](std::string text) {
        out.titles.emplace_back(out.audio.size(), std::move(text));
        return true;
    };
    std::size_t from = 0;
    for (const std::size_t piece : pieces) {
        const std::size_t n = std::min(piece, stream.size() - from);
        FUZZ_CHECK(scanner.feed(stream.data() + from, n, onAudio, onMeta));
        from += n;
    }
    FUZZ_CHECK(scanner.feed(stream.data() + from, stream.size() - from, onAudio, onMeta));
    FUZZ_CHECK(scanner.finish(onAudio));
    return out;
}

bool isIcyTitle(const std::string& text)
{
    constexpr std::string_view open = "StreamTitle='", close = "';";
    return text.size() >= open.size() + close.size() && text.starts_with(open) && text.ends_with(close);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::vector<std::size_t> pieces(std::min<std::size_t>(data[0] % (MaxPieces + 1), (size - 1) / 2));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        pieces[i] = data[1 + 2 * i] | std::size_t{data[2 + 2 * i]} << 8;
    const std::size_t header = 1 + 2 * pieces.size();
    const std::string stream(reinterpret_cast<const char*>(data) + header, size - header);

    const Scanned split = scan(stream, pieces);
    FUZZ_CHECK(split.audio == stream);
    for (const auto& [offset, text] : split.titles) {
        FUZZ_CHECK(isIcyTitle(text));
        FUZZ_CHECK(stream.compare(offset, 4, "OggS") == 0);
    }
    const Scanned whole = scan(stream, {});
    FUZZ_CHECK(whole.titles == split.titles);

    // The stream itself read as one comment packet.
    const std::string title = OggTitleScanner::titleFromCommentPacket(stream);
    FUZZ_CHECK(title.empty() || isIcyTitle(title));
    FUZZ_CHECK(title.size() <= stream.size() + 16);
    return 0;
}
