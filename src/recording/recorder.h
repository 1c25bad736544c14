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
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "core/displayport.h"
#include "core/settingsstore.h"
#include "platform/audio/audioengine.h"
#include "playback/streamsink.h"

namespace wavelark {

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

// The recording part of an unattended run: what the command line asked for.
struct RecordingRun {
    bool hasArguments = false;    // any command line at all: the buffer is not restarted at titles
    bool recordSwitch = false;    // "-r1", until the run's recording ends
    bool exitSwitch = false;      // "-e1"
    bool countGiven = false;      // "-n" was given
    std::int32_t recordCount = 0; // songs still to be saved
};

class Recorder : public StreamSink {
public:
    // The title while Meta mode is off: no file system accepts it, so every
    // save gets a numbered name.
    static constexpr const char* NoTitle = "://music";
    // How many numbered names a save tries before it gives up and keeps the
    // buffer under a name of its own.
    static constexpr int MaxSaveAttempts = 1000;
    // Bytes the reader may queue ahead of the disk before it waits.
    static constexpr std::size_t MaxQueuedBytes = 32u << 20;

    Recorder(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings, std::string bufferPath,
             std::string programFolder);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // What the player hands on (any thread; queued, never waited for).
    void streamStarting() override;
    void streamBytes(const char* data, std::uint32_t length) override;
    void streamTitle(const TitleEvent& event) override;
    void setStreamOpen(bool open) override { m_streamOpen = open; }
    void setInputCapture(bool inputCapture) override { m_inputCapture = inputCapture; }

    // Commands and questions of the window thread: each is done on the
    // recorder's thread after everything queued before it, and waited for.
    void toggleRecording();
    bool startInputCapture();
    void saveRecording();
    // Saves and stops for good, whatever Continious Recording says: the end
    // of an unattended run's recording (time or size limit).
    void endRecording();
    // The Options dialog's tidy-up: without Meta mode and without a
    // recording, an open buffer is closed and deleted.
    void discardIdleBuffer();
    // At close: stops an input capture's encoder, closes the buffer file and
    // ends the recorder's thread.
    void shutdown();
    // Waits until everything queued so far is done.
    void flush();

    void setRun(const RecordingRun& run);
    // The run still records ("-r1" and its count, time or size not reached).
    bool runRecording();
    // The last number used in a numbered name.
    void setFileNumber(std::int32_t number);
    std::int32_t fileNumber();

    bool isRecording();
    bool bufferFileOpen();
    std::string lastTitle();
    audio::Handle recordChannel();
    // False when a recording could not be saved anywhere else, so the buffer
    // file itself must be kept.
    bool bufferMayBeDeleted();

    static void appendId3v1Tag(const std::string& path, const std::array<char, 128>& tag);

    // Told on the window thread: the run's recording ended by its count.
    std::function<void()> onRunEnded;
    // Told on the window thread: a save used a new file number.
    std::function<void(std::int32_t)> onFileNumberChanged;

private:
    struct Task {
        std::function<void()> work; // empty for stream bytes
        std::string bytes;
        std::shared_ptr<bool> done; // set when a waited-for command is done
    };
    void workerLoop();
    void enqueue(Task task);
    // Runs `work` on the recorder's thread and waits; then does what it
    // left for the window.
    void call(std::function<void()> work);
    // Something for the window thread to do, in order (recorder's thread).
    void later(std::function<void()> effect);
    void runEffects();

    // Recorder's thread only.
    void writeBytes(const std::string& bytes);
    void titleStep(const TitleEvent& event);
    void toggleNow();
    bool startInputCaptureNow();
    void saveNow();
    void openBuffer();
    void closeBuffer();
    void setRecButton(bool recording);
    void warn(const std::string& text);

    audio::AudioEngine& m_engine;
    DisplayPort& m_port;
    const SettingsStore& m_settings;
    const std::string m_bufferPath;
    const std::string m_programFolder;

    std::atomic<bool> m_streamOpen{false};
    std::atomic<bool> m_inputCapture{false};

    std::mutex m_queueMutex; // guards the queue, its byte count and m_stopping
    std::condition_variable m_queueChanged;
    std::deque<Task> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_stopping = false;
    std::thread m_worker;

    std::mutex m_effectsMutex; // guards m_effects
    std::vector<std::function<void()>> m_effects;

    // The recorder's thread owns these.
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_bufferFile;
    bool m_isRecording = false;
    audio::Handle m_recordChannel = 0;
    std::string m_lastTitle;
    std::string m_artist;
    std::string m_song;
    bool m_metaReceived = false;
    bool m_keepBuffer = false;
    std::int32_t m_fileNumber = 0;
    RecordingRun m_run;
};

} // namespace wavelark
