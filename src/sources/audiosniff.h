// Tells an audio stream from a document by what its server says and by its
// first bytes, so an address taken for a page that turns out to be a station
// is played instead of read as text. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wavelark {

// Bytes of a response looked at before it is taken for a document: enough
// for two of the longest MP3 frames, or an AAC frame and the next header.
inline constexpr std::size_t AudioSniffBytes = 16 * 1024;

// The status line of older stream servers ("ICY 200 OK").
bool isIcyStatusLine(std::string_view statusLine);

// A header only stream servers send ("icy-br:128", "ICY-NAME: x").
bool isIcyHeader(std::string_view headerLine);

// The media type of a Content-Type value: before any ";", trimmed, lower case.
std::string mediaType(std::string_view contentType);

// Content types that may carry a stream: audio/*, application/ogg,
// video/mp2t and application/octet-stream. Playlists are served as audio/*
// too (audio/x-scpls, audio/x-mpegurl), so the first bytes decide.
bool mayCarryAudio(std::string_view contentType);

// The content types of HLS playlists.
bool isHlsContentType(std::string_view contentType);

enum class AudioSniff {
    Audio,    // the bytes start an MP3, AAC (ADTS), Ogg or FLAC stream
    NotAudio, // they do not
    NeedMore, // too few bytes to tell yet
};

// Looks at the first bytes of a body. An Ogg or FLAC stream starts with its
// signature, an MP3 file may start with an ID3 tag; MP3 and ADTS streams are
// recognised by two frame headers in a row, anywhere in the first
// AudioSniffBytes (a server may start its stream in the middle of a frame).
// `complete`: the body has ended, no more bytes will come.
AudioSniff sniffAudio(std::string_view head, bool complete);

} // namespace wavelark
