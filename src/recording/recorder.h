// The recorder: saves what plays as MP3 files in the music folder, one file
// per song when the stream names its songs.
//
// Stream capture (streams the URL reader opened): the stream's own bytes go
// into the buffer file as they are downloaded, and a song is cut exactly
// where the metadata block of the next title sits in the stream, because the
// title step runs on the reader thread between the bytes before and after it.
// Input capture (streams only the fallback reader opened): the chosen
// recording input is piped through `lame` into the buffer file. Saving moves
// the buffer file to its final name and appends an ID3v1 tag.
//
// Threads: toggleRecording and saveRecording run on the window thread, the
// player thread or the reader thread (through the title step);
// appendStreamBytes runs on the reader thread. One lock guards the buffer
// file (open, close, write); a second one keeps whole recorder operations
// from interleaving. Neither is held while a warning is shown or a label
// changes: warnings collected under the lock are shown afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audioengine.h"

namespace wavelark {

class Radio;

// The 128 bytes of an ID3v1 tag: "TAG", song title and artist cut to 30
// bytes each, album and year empty, the comment "Wavelark recorded", genre 0.
std::array<char, 128> makeId3v1Tag(const std::string& songTitle, const std::string& artist);

// True when `name` can be a file name on every common file system: not
// empty, "." or "..", at most 200 bytes, and none of / \ : * ? " < > | or a
// control character (below 32, 127, or U+0080 to U+009F written in UTF-8).
bool isPlainFileName(const std::string& name);

// The encoder command line for a recording quality and bit rate, writing to
// `bufferPath`.
std::string lameCommandLine(int recordQuality, int recordBitRate, const std::string& bufferPath);

// Moves `from` to `to` unless `to` exists; works across file systems.
bool moveWithoutReplacing(const std::string& from, const std::string& to);

class Recorder {
public:
    // How many numbered names a save tries before it gives up and keeps the
    // buffer under a name of its own.
    static constexpr int MaxSaveAttempts = 1000;
    // The title while Meta mode is off: no file system accepts it, so every
    // save gets a numbered name.
    static constexpr const char* NoTitle = "://music";

    explicit Recorder(Radio& radio);
    ~Recorder();

    // Stream bytes as downloaded (reader thread): appended to the buffer
    // file while it is open.
    void appendStreamBytes(const char* data, std::uint32_t length);
    // A new title arrived (player or reader thread).
    void titleStep(const std::string& title, const std::string& artist, const std::string& song);

    void toggleRecording();
    bool startInputCapture();
    void saveRecording();
    // Saves and stops for good, whatever Continious Recording says: the end
    // of an unattended run's recording (time or size limit).
    void endRecording();
    static void appendId3v1Tag(const std::string& path, const std::array<char, 128>& tag);

    bool isRecording() const;
    bool bufferFileOpen() const;
    std::string lastTitle() const;
    audio::Handle RecordChannel() const;

    // At close: stops an input capture's encoder and closes the buffer file.
    void shutdown();
    // False when a recording could not be saved anywhere else, so the buffer
    // file itself must be kept.
    bool bufferMayBeDeleted() const { return !m_keepBuffer; }
    // The Options dialog's tidy-up: without Meta mode and without a
    // recording, an open buffer is closed and deleted.
    void discardIdleBuffer();

private:
    void toggleLocked();
    bool startInputCaptureLocked();
    void saveLocked();
    void openBuffer();
    void closeBuffer();
    void setRecButton(bool recording);
    void warn(std::string text);
    void flushWarnings();

    Radio& m_radio;
    std::recursive_mutex m_operation;
    mutable std::mutex m_bufferLock;
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_bufferFile;
    bool m_isRecording = false;
    audio::Handle m_recordChannel = 0;
    std::string m_lastTitle;
    bool m_keepBuffer = false;
    std::vector<std::string> m_pendingWarnings;
};

} // namespace wavelark
