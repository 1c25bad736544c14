// What a station sends, told from the first bytes of its stream, and the
// file a song of it is saved as: the station's own bytes in the container a
// player expects, under the extension that says so. Pure functions; any
// thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace wavelark {

enum class StreamFormat {
    Unknown,   // too few bytes yet to tell
    Mp3,       // MPEG audio frames (layer III, or I and II): ".mp3"
    Aac,       // AAC or HE-AAC in ADTS frames: ".aac"
    OggVorbis, // ".ogg"
    OggOpus,   // ".opus"
    OggFlac,   // ".oga"
    Other,     // something the player may play but no file of its own holds as sent
};

// How many of a stream's first bytes are looked at for its first frame: two
// of the longest MP3 frames, or an AAC frame and the next header. Bytes that
// show none are saved as MP3.
inline constexpr std::size_t FormatSniffBytes = 16 * 1024;

// The format of a stream that starts with `first`. `complete`: no more bytes
// come, so Unknown is never the answer.
StreamFormat sniffStreamFormat(std::string_view first, bool complete);

// The saved file's extension, with its dot (".mp3" while Unknown: what the
// bytes so far are saved as when the stream says no more).
const char* formatExtension(StreamFormat format);

bool isOggFormat(StreamFormat format);

} // namespace wavelark
