#include "recording/streamformat.h"

#include <cstdint>

#include "platform/audio/audioframes.h"

namespace wavelark {

namespace {

constexpr std::size_t Id3HeaderBytes = 10;
constexpr std::size_t OggPageHeaderBytes = 27;

// Bytes an ID3v2 tag at the start takes, header and footer included; 0 when
// there is none.
std::size_t id3v2Length(std::string_view data)
{
    if (data.size() < Id3HeaderBytes || data.substr(0, 3) != "ID3")
        return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < Id3HeaderBytes; ++i)
        size = (size << 7) | (static_cast<std::uint8_t>(data[i]) & 0x7F);
    const bool footer = (static_cast<std::uint8_t>(data[5]) & 0x10) != 0;
    return Id3HeaderBytes + size + (footer ? Id3HeaderBytes : 0);
}

// The codec of the Ogg page at the start of `page`, from its first packet.
StreamFormat oggCodec(std::string_view page, bool complete)
{
    if (page.size() < OggPageHeaderBytes)
        return complete ? StreamFormat::Other : StreamFormat::Unknown;
    const std::size_t segments = static_cast<std::uint8_t>(page[26]);
    const std::size_t body = OggPageHeaderBytes + segments;
    constexpr std::size_t Signature = 8; // "OpusHead", "\x01vorbis", "\x7f" "FLAC"
    if (page.size() < body + Signature)
        return complete ? StreamFormat::Other : StreamFormat::Unknown;
    const std::string_view start = page.substr(body, Signature);
    if (start.substr(0, 7) == std::string_view("\x01vorbis", 7))
        return StreamFormat::OggVorbis;
    if (start == "OpusHead")
        return StreamFormat::OggOpus;
    if (start.substr(0, 5) == std::string_view("\x7f"
                                               "FLAC",
                                               5))
        return StreamFormat::OggFlac;
    return StreamFormat::Other;
}

} // namespace

StreamFormat sniffStreamFormat(std::string_view first, bool complete)
{
    // Containers the player may play whose files need a header the stream
    // sent once (native FLAC, WAVE, ASF): no song cut out of them is saved
    // byte for byte.
    for (const std::string_view signature :
         {std::string_view("fLaC"), std::string_view("RIFF"), std::string_view("\x30\x26\xb2\x75", 4)}) {
        if (first.substr(0, signature.size()) == signature)
            return StreamFormat::Other;
    }
    const std::size_t tag = id3v2Length(first);
    if (tag > first.size())
        return complete ? StreamFormat::Mp3 : StreamFormat::Unknown;
    const std::string_view data = first.substr(tag);
    const audio::FrameStart start = audio::findFrameStart(data, FormatSniffBytes, complete);
    switch (start.result) {
    // Bytes that show no frame are saved as MP3, as they always were: a
    // station is refused only for what it is known to be.
    case audio::FrameStart::Result::NeedMore: return complete ? StreamFormat::Mp3 : StreamFormat::Unknown;
    case audio::FrameStart::Result::NotFound: return StreamFormat::Mp3;
    case audio::FrameStart::Result::Found: break;
    }
    if (data.substr(start.offset, 4) == "OggS")
        return oggCodec(data.substr(start.offset), complete);
    const audio::FrameHeader header = audio::frameHeader(data, start.offset);
    return header.kind == audio::AdtsFrameKind ? StreamFormat::Aac : StreamFormat::Mp3;
}

const char* formatExtension(StreamFormat format)
{
    switch (format) {
    case StreamFormat::Aac: return ".aac";
    case StreamFormat::OggVorbis: return ".ogg";
    case StreamFormat::OggOpus: return ".opus";
    case StreamFormat::OggFlac: return ".oga";
    case StreamFormat::Unknown:
    case StreamFormat::Mp3:
    case StreamFormat::Other: break;
    }
    return ".mp3";
}

bool isOggFormat(StreamFormat format)
{
    return format == StreamFormat::OggVorbis || format == StreamFormat::OggOpus || format == StreamFormat::OggFlac;
}

} // namespace wavelark
