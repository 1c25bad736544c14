// The recorder: saves what plays in the music folder, one file per song
// when the stream names its songs.
//
// Stream capture (streams the URL reader opened): the stream's own bytes go
// into the buffer file as they are downloaded. The title step runs on the
// reader thread between the bytes before and after a title's metadata
// block, so the block's place in the stream is known; the song is cut
// there, or, for MP3, where the music changes near it (the pause between
// the songs, or the station's usual offset; see cutplace.h): the bytes after
// the block are held until "Split Window" seconds of them have come.
// A station that breaks and is opened again goes on in the same buffer: the
// new connection's bytes are appended from its first whole frame, less what
// they repeat of the stream before the break (a server resends its last
// seconds to a new listener), and the song is cut only if the title after
// the gap differs. How long the station was gone is told (onSongGap).
// Input capture (streams only the fallback reader opened): the chosen
// recording input is piped through `lame` into the buffer file. Saving moves
// the buffer file to its final name and puts an ID3v2 tag in front of it
// and an ID3v1 tag after it.
//
// Nothing recorded is lost without a word: a buffer that cannot be opened, a
// write that fails or falls short, a move or tag append that fails each stop
// the recording and show one warning naming where the audio recorded so far
// is. Audio that cannot be saved where asked is kept in the program folder as
// "unsaved-<date>.mp3"; so is a buffer a crashed run left behind. The buffer
// file itself (one per process, under its lock) is bufferfile.h's; naming,
// moving and tagging a saved song are songsaver.h's; the input capture's
// encoder is inputencoder.h's.
//
// Threads: one recorder thread owns every piece of the recorder's state and
// does all its work in order. What the player hands on (bytes, titles, the
// end) is queued from the player's and the reader's threads and never
// waited for; the window thread's commands and questions are queued and
// waited for. Warnings and label changes the recorder's thread decides are
// done afterwards on the window thread, in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/displayport.h"
#include "core/settingsstore.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioframes.h"
#include "playback/nowplaying.h"
#include "playback/streamsink.h"
#include "recording/bufferfile.h"
#include "recording/cutplace.h"
#include "recording/frametracker.h"
#include "recording/inputencoder.h"
#include "recording/musicchange.h"
#include "recording/oggsong.h"
#include "recording/recentframes.h"
#include "recording/songkeeper.h"
#include "recording/songsaver.h"
#include "recording/stationoffsets.h"
#include "recording/streambytes.h"
#include "recording/streamformat.h"

namespace wavelark {

// How an unattended run's recording ended, when not as asked.
enum class RunFault {
    NotPlayed,   // the station could not be played
    SaveFailed,  // a recording could not be saved where asked
    StationLost, // the station ended or broke before the run's end
};

// A recording that went on across a break of the stream.
struct SongGap {
    std::string station;                 // as the program has it, not decoded
    std::string title;                   // the song's title line as the station sent it
    std::chrono::milliseconds length{0}; // from the last byte before the break to the first after it
};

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
    // Bytes the reader may queue ahead of the disk before it waits.
    static constexpr std::size_t MaxQueuedBytes = 32u << 20;

    // Whether a recording runs is kept in `nowPlaying` (on the window thread).
    Recorder(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings, NowPlayingModel& nowPlaying,
             std::string bufferPath, std::string programFolder);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // What the player hands on (any thread; queued, never waited for).
    void streamStarting() override;
    void streamResuming() override;
    void streamBytes(const char* data, std::uint32_t length) override;
    void streamTitle(const TitleEvent& event) override;
    void setStreamOpen(bool open) override { m_streamOpen = open; }
    void setInputCapture(bool inputCapture) override { m_inputCapture = inputCapture; }
    void streamEnded(bool opened) override;
    SongStart songStart(const std::string& address, const std::string& title) override;

    // Start-up, before anything records: takes the buffer file under its
    // lock, and keeps a non-empty one (left by a run that was killed), and
    // any unlocked "buffer-<pid>.mp3" a killed second process left, as
    // "unsaved-<date>.mp3" with one warning each. Window thread; waits.
    void claimBuffer();

    // Commands and questions of the window thread: each is done on the
    // recorder's thread after everything queued before it, and waited for.
    void toggleRecording();
    void saveRecording();
    // At close: saves a recording in progress, stream or input capture, as
    // it is. False when it could not be saved where asked (it is kept, and
    // a warning said where).
    bool saveAtClose();
    // Saves and stops for good, whatever Continious Recording says: the end
    // of an unattended run's recording (time or size limit).
    void endRecording();
    // The Options dialog's tidy-up: without Meta mode and without a
    // recording, an open buffer is closed and deleted.
    void discardIdleBuffer();
    // At close: stops an input capture's encoder, closes the buffer file,
    // removes it unless it holds audio nobody could save, and ends the
    // recorder's thread.
    void shutdown();
    // Waits until everything queued so far is done.
    void flush();
    // Keep Song: saves the song titled `title` (as the station sent it),
    // whole from its first byte, though nothing records it: the song
    // playing (or about to begin) when it ends, the one before it now.
    // Without Meta mode it saves the stream's last "Keep Minutes" minutes.
    SongKept keepSong(const std::string& title);
    // Off: no song is held for Keep Song, in a run where nobody can ask for
    // one (recording without playing): holding them would cost each such
    // run up to "Keep MiB" of memory for nothing. On unless turned off.
    void setSongKeeping(bool on) { m_songKeeping = on; }

    void setRun(const RecordingRun& run);
    // The run still records ("-r1" and its count, time or size not reached).
    bool runRecording();
    // The last number used in a numbered name.
    void setFileNumber(std::int32_t number);
    std::int32_t fileNumber();

    bool isRecording();
    std::string lastTitle();
    // The buffer file this process records into (it changes when another
    // process holds the usual name).
    std::string bufferPath();

    // Told on the window thread: the run's recording ended by its count.
    std::function<void()> onRunEnded;
    // Told on the window thread: a save used a new file number.
    std::function<void(std::int32_t)> onFileNumberChanged;
    // Told on the window thread: the run's recording ended by a fault (it is
    // told onRunEnded as well).
    std::function<void(RunFault)> onRunFault;
    // Told on the window thread: the song being recorded has a gap where
    // the stream broke and was opened again.
    std::function<void(const SongGap&)> onSongGap;

private:
    using Clock = std::chrono::steady_clock;
    struct Task {
        std::function<void()> work; // empty for stream bytes
        std::string bytes;
        std::shared_ptr<bool> done;  // set when a waited-for command is done
        Clock::time_point arrived{}; // when stream bytes came
    };
    // Where a song came from, for its tag: the station's name and the
    // address its stream plays from.
    struct Origin {
        std::string station;
        std::string address;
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
    // Stream bytes in order: after a reconnect, those before the new
    // connection's first whole frame, and those that repeat the stream
    // before the break, are left out.
    void takeStreamBytes(std::string bytes, Clock::time_point arrived);
    void finishResync();
    // `complete`: no more of the new connection's bytes come first.
    void resync(bool complete);
    // Stream bytes after the resync: the rest of a frame a title's cut
    // waits for goes to the song before it, then the cut is made.
    void writeStream(const std::string& bytes);
    // The stream's next bytes: into the stream's bookkeeping, then the
    // buffer, or held while a title's cut is being decided.
    void writeBytes(const std::string& bytes);
    // The stream's last bytes are kept as far back as a reconnect's resend
    // and the recent frames need.
    void keepTail();
    // Bytes of the stream from `from` on into the buffer (when it is open).
    void storeBytes(std::string_view bytes, std::uint64_t from);
    // A title that waits for the end of the frame its metadata block sits
    // in takes effect now (its frame's rest is not coming).
    void settlePendingCut();
    // Tells the stream's format from its first bytes; false while the
    // stream is one that cannot be saved as it comes.
    bool learnFormat(const std::string& bytes);
    // What the recording in progress is saved as.
    StreamFormat recordedFormat() const;
    void titleStep(const TitleEvent& event, const Origin& origin);
    // A title at a frame boundary: its cut is looked for around it (the
    // title is held) or made at once.
    void takeTitle(const TitleEvent& event, const Origin& origin);
    bool holdsTitle(const TitleEvent& event) const;
    // The held title's cut is decided with what has come so far, and made.
    void settleHeldTitle();
    // A pending cut and a held title are settled: the stream is broken off,
    // or the song is saved now.
    void settleCuts();
    // Keeps m_bytesPerSecond up to date with the recent frames.
    void noteByteRate();
    // The recent frames from `from` to `to` in the stream and within
    // [fromTime, toTime], each with its level; frames not decoded before
    // are decoded now (MPEG audio only: titles are held for MP3 streams
    // alone).
    std::vector<LeveledFrame> leveledFrames(std::uint64_t from, std::uint64_t to, double fromTime, double toTime);
    // The recent frames [first, end) from `from` to `to` in the stream and
    // from `fromTime` to `toTime` on its clock.
    std::pair<std::size_t, std::size_t> recentRange(std::uint64_t from, std::uint64_t to, double fromTime,
                                                    double toTime) const;
    // The recent frames from `fromTime` to `toTime`, each with its spectrum.
    std::vector<SpectrumFrame> spectrumFrames(double fromTime, double toTime) const;
    // Reads "Split Window" at the opening of a stream and at each title.
    void readSplitWindow();
    void applyTitle(const TitleEvent& event, const Origin& origin);
    void toggleNow();
    bool startInputCaptureNow();
    // Saves the recording in progress; false when it could not be saved
    // where asked (it is kept, and the warning said where).
    bool saveNow();
    // A new station opens: the song in progress is saved as it is, and the
    // new station's bytes start a buffer of their own.
    void changeStation();
    // Keeps the buffer as "unsaved-<date>.mp3", tagged with the song in
    // progress, and gives the path the audio is at now.
    std::string keepUnsaved();
    // A recording stops at a fault: the encoder too, and a run's recording
    // ends (closing the program with "-e1").
    void stopAfterFault(RunFault fault);
    void endRun(std::optional<RunFault> fault);
    // A save's File Number becomes the recorder's, and the window hears of it.
    void takeFileNumber(const SongPlacement& placed);
    void setRecButton(bool recording);
    void warn(const std::string& text);
    SongKept keepNow(const std::string& title);
    // The song in progress as its kept copy is named and tagged.
    KeptSongInfo songInfo() const;
    // A kept song that was asked for ends with what has played of it (close,
    // station change).
    void saveKeptCurrent();
    // Saves a kept song into the music folder, named and tagged as a
    // recording; false (with a warning) when it cannot be.
    bool saveKept(const KeptSong& kept);

    DisplayPort& m_port;
    const SettingsStore& m_settings;
    NowPlayingModel& m_nowPlaying; // window thread
    int m_subscription = 0;
    // The station's name the window shows now, for the titles that come
    // from the reader's thread. A new station's name is set before its
    // stream opens.
    std::mutex m_stationMutex;
    std::string m_station;
    // The recorder's thread's, like the state below; made before it starts.
    BufferFile m_buffer;
    // Running while an input capture records (or one carried into a station
    // the URL reader plays, until it is saved).
    InputEncoder m_encoder;
    // How early or late each station's titles come (the recorder's thread
    // learns, the player asks).
    StationOffsets m_offsets;
    // The stream's bytes per second, from its recent frames; 0 unknown.
    std::atomic<double> m_bytesPerSecond{0};
    // The last title whose cut was looked for, and where it went: bytes
    // from its block (the recorder's thread sets, the player asks).
    std::mutex m_cutMutex;
    std::string m_cutTitle;
    std::int64_t m_cutShift = 0;
    void noteCut(const std::string& title, std::int64_t shift);
    const std::string m_programFolder;
    // The song playing and the one before, for Keep Song (recorder's thread).
    SongKeeper m_keeper;
    std::atomic<bool> m_songKeeping{true};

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
    bool m_isRecording = false;
    std::string m_lastTitle;
    std::string m_artist;
    std::string m_song;
    // Where the song in progress came from, for its tag.
    Origin m_songOrigin;
    bool m_metaReceived = false;
    // The recording holds what came since the stream opened, under a title
    // the stream did not send; the stream's first title names it.
    bool m_leadIn = false;
    // A reconnect's first bytes, held until the first whole frame shows.
    bool m_resyncing = false;
    std::string m_resyncHeld;
    // The stream's last bytes, recorded or not, across songs: a reconnect's
    // resend repeats them, and the recent frames are among them.
    StreamBytes m_tail;
    // What the stream of this opening sends, told from its first bytes
    // (kept until then), and the headers of its Ogg streams.
    StreamFormat m_format = StreamFormat::Unknown;
    std::string m_formatBytes;
    OggHeaderKeeper m_oggHeaders;
    // Where the stream's frames are, and a title whose cut waits for the
    // end of the frame its block interrupted.
    FrameTracker m_frames;
    struct PendingCut {
        TitleEvent event;
        Origin origin;
    };
    std::optional<PendingCut> m_pendingCut;
    // The stream's bytes so far since it opened (what a reconnect repeats
    // is not counted), and the stretch of them the buffer ends with.
    std::uint64_t m_streamPos = 0;
    std::uint64_t m_storedFrom = 0;
    std::uint64_t m_storedEnd = 0;
    // A title whose cut is being looked for: the bytes after its block wait
    // in the stream's tail until the music either side of it has shown
    // where the songs change ("Split Window" seconds after it), then go
    // where the cut puts them.
    struct HeldTitle {
        TitleEvent event;
        Origin origin;
        std::uint64_t at = 0; // its block's place in the stream
        double time = 0;      // the stream's time there
        // How far back the buffer holds the stream before the block
        // without a break: as far as the cut may go.
        std::uint64_t earliest = 0;
        // The frames from there to the block, and their levels.
        std::vector<LeveledFrame> before;
        // The station's usual offset when the title came.
        std::optional<double> usualOffset;
        // The stream's time the cut is decided at.
        double settleAt = 0;
    };
    std::optional<HeldTitle> m_heldTitle;
    std::int32_t m_splitWindow = 0;
    RecentFrames m_recent;
    // When the last stream bytes came, and when those before a break did
    // while its first new bytes are awaited.
    Clock::time_point m_lastBytesAt{};
    std::optional<Clock::time_point> m_brokeAt;
    std::int32_t m_fileNumber = 0;
    RecordingRun m_run;
};

} // namespace wavelark
