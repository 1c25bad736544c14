// What the player hands on to whoever records the stream: its bytes and
// titles in stream order, and whether the stream that plays can be saved as
// it is or only through input capture.
//
// Threads: streamBytes() and streamTitle() run on the stream's reader thread
// (the first title on the player thread); every byte before a title is
// handed on before that title, every byte after it afterwards, and the end
// after them all. The two state calls come from the player or window thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wavelark {

struct TitleEvent {
    std::string title;  // the title line's text
    std::string artist; // for the recording's tag
    std::string song;
    bool metaReceived = false; // the stream has sent metadata
    std::string address;       // where the stream plays from, for the tag
};

// Where a song begins, counted from the metadata block that names it:
// stations send their titles early or late, each by about the same time.
// Zero for what is not known yet.
struct SongStart {
    std::optional<std::int64_t> cutShift; // bytes to where the recorder cut it, once it has
    double offsetSeconds = 0;             // where the station's songs usually begin; negative: before the block
    double bytesPerSecond = 0;            // of the stream that plays now
};

class StreamSink {
public:
    virtual ~StreamSink() = default;

    // A new opening begins: the song names of the stream before are gone.
    virtual void streamStarting() = 0;
    // The stream broke and is opened again: what comes next continues it
    // (the same song, unless the next title says otherwise), from a new
    // connection that may begin in the middle of a frame.
    virtual void streamResuming() = 0;
    virtual void streamBytes(const char* data, std::uint32_t length) = 0;
    virtual void streamTitle(const TitleEvent& event) = 0;
    // A stream is open (or none is), and how it can be recorded.
    virtual void setStreamOpen(bool open) = 0;
    virtual void setInputCapture(bool inputCapture) = 0;
    // The stream of this opening is over: it could not be opened at all
    // (`opened` false), or it ended or broke after every byte and title it
    // brought was handed on, and it could not be opened again. Not told for
    // a stream freed on purpose.
    virtual void streamEnded(bool opened) = 0;
    // What is known of where the song `title` of the station at `address`
    // begins. Any thread.
    virtual SongStart songStart(const std::string& address, const std::string& title) = 0;
};

} // namespace wavelark
