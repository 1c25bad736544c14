// IcyParser against a plain model of the ICY layout, the stream fed in pieces
// whose sizes the input chooses: every split must give the audio and the
// metadata texts of a single whole read, each text at the same audio offset.
//
// Input: two bytes of icy-metaint (little endian, taken modulo 601 so blocks
// come often), a byte with the number of pieces (modulo 17), that many piece
// sizes of a byte each (0 is an empty read), then the stream itself.
#include "platform/audio/net/icyparser.h"

#include "check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using wavelark::audio::net::IcyParser;

namespace {

constexpr std::size_t MaxMetaBlock = 255 * 16;
// Small intervals put many blocks into a short input.
constexpr std::size_t MaxInterval = 600;
constexpr std::size_t MaxPieces = 16;

struct Parsed {
    std::string audio;
    std::vector<std::pair<std::size_t, std::string>> metas; // audio offset, text
};

// The layout written out the simplest way: `interval` audio bytes, a length
// byte, length x 16 bytes of text padded with zeros, again and again.
Parsed model(std::size_t interval, const std::string& stream)
{
    Parsed out;
    if (interval == 0) {
        out.audio = stream;
        return out;
    }
    std::size_t pos = 0;
    while (pos < stream.size()) {
        const std::size_t audio = std::min(interval, stream.size() - pos);
        out.audio.append(stream, pos, audio);
        pos += audio;
        if (pos >= stream.size())
            break;
        const std::size_t blockSize = static_cast<unsigned char>(stream[pos++]) * std::size_t{16};
        if (stream.size() - pos < blockSize)
            break; // a block the stream ends inside is never reported
        std::string text = stream.substr(pos, blockSize);
        pos += blockSize;
        text.resize(std::min(text.size(), text.find('\0')));
        if (!text.empty())
            out.metas.emplace_back(out.audio.size(), std::move(text));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t interval = (data[0] | std::size_t{data[1]} << 8) % (MaxInterval + 1);
    std::vector<std::size_t> pieces(std::min<std::size_t>(data[2] % (MaxPieces + 1), size - 3));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        pieces[i] = data[3 + i];
    const std::size_t header = 3 + pieces.size();
    const std::string stream(reinterpret_cast<const char*>(data) + header, size - header);

    IcyParser parser(interval);
    FUZZ_CHECK(parser.metaInterval() == interval);
    Parsed got;
    const auto onAudio = [&](const char* bytes, std::size_t n) {
        FUZZ_CHECK(n > 0);
        got.audio.append(bytes, n);
        return true;
    };
    const auto onMeta = [&](std::string text) {
        FUZZ_CHECK(!text.empty());
        FUZZ_CHECK(text.size() <= MaxMetaBlock);
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        got.metas.emplace_back(got.audio.size(), std::move(text));
        return true;
    };
    // The pieces as the connection might deliver them, empty reads included;
    // the rest of the stream in one last read.
    std::size_t from = 0;
    for (const std::size_t piece : pieces) {
        const std::size_t n = std::min(piece, stream.size() - from);
        FUZZ_CHECK(parser.feed(stream.data() + from, n, onAudio, onMeta));
        from += n;
    }
    FUZZ_CHECK(parser.feed(stream.data() + from, stream.size() - from, onAudio, onMeta));

    const Parsed expected = model(interval, stream);
    FUZZ_CHECK(got.audio == expected.audio);
    FUZZ_CHECK(got.metas == expected.metas);

    // A sink that asks to stop ends the feed at once.
    IcyParser stopped(interval);
    bool calledAfterStop = false, stopAsked = false;
    const auto stopAudio = [&](const char*, std::size_t) {
        calledAfterStop = calledAfterStop || stopAsked;
        stopAsked = true;
        return false;
    };
    const auto stopMeta = [&](std::string) {
        calledAfterStop = calledAfterStop || stopAsked;
        stopAsked = true;
        return false;
    };
    const bool fedAll = stopped.feed(stream.data(), stream.size(), stopAudio, stopMeta);
    FUZZ_CHECK(fedAll == !stopAsked);
    FUZZ_CHECK(!calledAfterStop);
    return 0;
}
