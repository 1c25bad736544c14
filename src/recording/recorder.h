// The recorder: saves what plays as MP3 files, one per song.
//
// Threads: ToggleRecording and SaveRecording run on the window thread, the
// player thread or the reader thread (through the title step);
// appendStreamBytes runs on the reader thread. The buffer file is guarded by
// one lock, never held while a warning is shown or a label changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace wavelark {

class Radio;

class Recorder {
public:
    explicit Recorder(Radio& radio);
    ~Recorder();

    // Stream bytes as downloaded (reader thread): appended to the buffer file
    // while it is open.
    void appendStreamBytes(const char* data, std::uint32_t length);
    // A new title arrived (player or reader thread).
    void titleStep(const std::string& title, const std::string& artist, const std::string& song);

    void ToggleRecording();
    void SaveRecording();
    bool IsRecording() const;
    bool bufferFileOpen() const;

    // At close: stops an input capture's encoder and closes the buffer file.
    void shutdown();

private:
    Radio& m_radio;
    mutable std::mutex m_bufferLock;
    bool m_isRecording = false;
};

} // namespace wavelark
