// Stream recognition by status line, headers and frame headers.
#include "sources/audiosniff.h"

#include "core/text.h"
#include "platform/audio/audioframes.h"

#include <algorithm>

namespace wavelark {

using audio::frameHeader;
using audio::FrameHeader;
constexpr std::size_t HeaderBytes = audio::FrameHeaderBytes;

bool isIcyStatusLine(std::string_view statusLine)
{
    return toLowerAscii(trim(statusLine)).starts_with("icy ");
}

bool isIcyHeader(std::string_view headerLine)
{
    return toLowerAscii(headerLine).starts_with("icy-");
}

std::string mediaType(std::string_view contentType)
{
    return toLowerAscii(trim(contentType.substr(0, contentType.find(';'))));
}

bool mayCarryAudio(std::string_view contentType)
{
    const std::string type = mediaType(contentType);
    return type.starts_with("audio/") || type == "application/ogg" || type == "video/mp2t" ||
           type == "application/octet-stream";
}

bool isHlsContentType(std::string_view contentType)
{
    const std::string type = mediaType(contentType);
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" || type == "audio/mpegurl" ||
           type == "audio/x-mpegurl";
}

AudioSniff sniffAudio(std::string_view head, bool complete)
{
    for (const std::string_view signature : {"OggS", "fLaC", "ID3"}) {
        if (head.starts_with(signature))
            return AudioSniff::Audio;
        if (!complete && head.size() < signature.size() && signature.starts_with(head))
            return AudioSniff::NeedMore;
    }

    const std::size_t window = std::min(head.size(), AudioSniffBytes);
    for (std::size_t at = 0; at + HeaderBytes <= window; ++at) {
        const FrameHeader first = frameHeader(head, at);
        if (first.length == 0)
            continue;
        const std::size_t next = at + first.length;
        // Only pairs within the window count, so the answer for a body does
        // not depend on how many bytes past the window have arrived.
        if (next + HeaderBytes > AudioSniffBytes)
            continue;
        if (next + HeaderBytes > head.size()) {
            // A whole body of one frame is audio too.
            if (complete && at == 0 && next <= head.size())
                return AudioSniff::Audio;
            continue;
        }
        const FrameHeader second = frameHeader(head, next);
        if (second.length > 0 && second.kind == first.kind)
            return AudioSniff::Audio;
    }
    return complete || head.size() >= AudioSniffBytes ? AudioSniff::NotAudio : AudioSniff::NeedMore;
}

} // namespace wavelark
