// What the player hands on to whoever records the stream: its bytes and
// titles in stream order, and whether the stream that plays can be saved as
// it is or only through input capture.
//
// Threads: streamBytes() and streamTitle() run on the stream's reader thread
// (the first title on the player thread); every byte before a title is
// handed on before that title, every byte after it afterwards. The two
// state calls come from the player or window thread.
#pragma once

#include <cstdint>
#include <string>

namespace wavelark {

struct TitleEvent {
    std::string title;  // the title line's text
    std::string artist; // for the recording's tag
    std::string song;
    bool metaReceived = false; // the stream has sent metadata
};

class StreamSink {
public:
    virtual ~StreamSink() = default;

    // A new opening begins: the song names of the stream before are gone.
    virtual void streamStarting() = 0;
    virtual void streamBytes(const char* data, std::uint32_t length) = 0;
    virtual void streamTitle(const TitleEvent& event) = 0;
    // A stream is open (or none is), and how it can be recorded.
    virtual void setStreamOpen(bool open) = 0;
    virtual void setInputCapture(bool inputCapture) = 0;
};

} // namespace wavelark
