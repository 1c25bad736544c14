// The audio engine: every sound operation the program uses, one method per
// operation, with the arguments and results the program's logic relies on.
// Streams come from our own libcurl reader (URL streams), from FFmpeg opening
// a file or address itself (file streams, the fallback reader), and play
// through PulseAudio; recording inputs are PulseAudio sources; the encoder is
// the `lame` program fed through a pipe. No Qt here.
//
// Lifecycle: init() (output) and recordInit() (capture) once at start-up;
// streams are created, played, paused and freed at will; free() and
// recordFree() release everything at shutdown and wake every blocked thread.
//
// Threads: every method may be called from any thread. Callbacks run on the
// engine's own threads (download and sync callbacks on the stream's reader
// thread, in stream order; record callbacks on the capture thread); they must
// not call free()/recordFree(). The last error code is kept per calling
// thread (errorGetCode()).
//
// Handles are 32-bit, non-zero, and never reused within one engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wavelark::audio {

using Handle = std::uint32_t;

// Error codes (errorGetCode()); the texts the user sees are the program's.
enum ErrorCode : int {
    ErrorUnknown = -1,
    ErrorOk = 0,
    ErrorMemory = 1,
    ErrorFileOpen = 2, // cannot open the file or address: refused, unresolvable, HTTP error
    ErrorDriver = 3,   // no sound server, or no default sink / source
    ErrorBufferLost = 4,
    ErrorHandle = 5, // invalid handle
    ErrorFormat = 6,
    ErrorPosition = 7,
    ErrorInit = 8, // init() not called
    ErrorStart = 9,
    ErrorAlready = 14,
    ErrorNotPaused = 16,
    ErrorNoChannel = 18,
    ErrorIllegalType = 19,
    ErrorIllegalParam = 20,
    ErrorNo3d = 21,
    ErrorNoEax = 22,
    ErrorDevice = 23,
    ErrorNotPlaying = 24,
    ErrorFrequency = 25,
    ErrorNotFile = 27,
    ErrorNoHardwareVoice = 29,
    ErrorEmpty = 31,
    ErrorNoInternet = 32,
    ErrorCreate = 33, // couldn't create the file (encoder could not start)
    ErrorNoEffects = 34,
    ErrorPlaying = 35,
    ErrorNotAvailable = 37,
    ErrorDecodingChannel = 38,
    ErrorDirectX = 39,
    ErrorTimeout = 40,    // connection timed out
    ErrorFileFormat = 41, // unsupported or undecodable content
    ErrorSpeaker = 42,
    // Codes of protected or licensed media; never raised here, but a text
    // for each keeps every warning the same.
    ErrorProtected = 1000,
    ErrorMediaPlayer = 1001,
    ErrorAccessDenied = 1002,
    ErrorNoCodec = 1003,
    ErrorIndividualization = 1004,
};

// init() flags.
// No sound at all: nothing connects to a sound server, and URL streams are
// read for their bytes and titles (the download callback and the syncs)
// without being decoded or played: a run that only records. Files and the
// fallback reader, which exist to be decoded, fail with ErrorNotAvailable.
constexpr std::uint32_t InitNoSound = 0x1;

// setOutputLevel(): the decoded sound as it is.
constexpr std::uint32_t FullOutputLevel = 100;

// setConfig() options.
constexpr std::uint32_t ConfigNetTimeout = 11; // ms
constexpr std::uint32_t ConfigNetBuffer = 12;  // ms of audio to buffer

// Stream creation flags.
constexpr std::uint32_t StreamAutoFree = 0x40000; // a stream that ends or breaks frees itself
constexpr std::uint32_t StreamStatus = 0x800000;  // download callback gets the header strings

// streamGetTags() kinds.
constexpr std::uint32_t TagsIcy = 4;  // the HTTP/ICY header strings, status line first
constexpr std::uint32_t TagsMeta = 5; // the last metadata text, "StreamTitle='…';…"

// streamGetFilePosition() modes.
// The stream's audio bytes (as the download callback counts them) the
// decoder has taken so far: where in the download the sound now being made
// is. Streams the URL reader opens only.
constexpr std::uint32_t FilePosCurrent = 0;
constexpr std::uint32_t FilePosLength = 2; // the file's length in bytes

// channelSetSync() kinds.
constexpr std::uint32_t SyncEnd = 2;  // the stream has played to its end (or broke off); data is ""
constexpr std::uint32_t SyncMeta = 4; // new metadata; data is its text

// recordSetInput() settings.
constexpr std::uint32_t InputOff = 0x10000;
constexpr std::uint32_t InputOn = 0x20000; // + level 0..100

// recordStart() flags.
constexpr std::uint32_t RecordPause = 0x8000; // start paused

// Download callback, reader thread. `length` 0 with a buffer: the header
// strings, each zero-ended, the list ended by an empty string. A null buffer:
// the download has ended. Otherwise `length` audio bytes (never metadata).
using DownloadProc = std::function<void(const char* buffer, std::uint32_t length, void* user)>;
// Sync callback: `data` is the new metadata text as sent (reader thread, or
// the decoder thread for titles inside an Ogg stream), or "" at the end of
// the stream (decoder thread, once its sound has been played out).
using SyncProc = std::function<void(Handle sync, Handle channel, const std::string& data, void* user)>;
// Record callback, capture thread: one block of 16-bit interleaved PCM.
// Returning false stops the recording.
using RecordProc = std::function<bool(Handle channel, const void* buffer, std::uint32_t length, void* user)>;

class AudioEngine {
public:
    AudioEngine();
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // 0x00020002: version 2.2.
    virtual std::uint32_t getVersion() const;
    virtual int errorGetCode() const;

    // Output: connect to the sound server's default sink. `device` -1 is the
    // default device; `frequency` the output rate. Fails with ErrorDriver.
    // `flags`: InitNoSound, or 0.
    virtual bool init(int device, std::uint32_t frequency, std::uint32_t flags);
    virtual bool free();
    // Capture: connect to the sound server's sources. Fails with ErrorDriver.
    virtual bool recordInit(int device);
    virtual bool recordFree();

    // Without a sound server, play streams into a silent output that runs in
    // real time instead of failing init() (unattended runs on a server).
    virtual void setSilentOutputFallback(bool enabled);

    // The program's own output level, in percent of the decoded sound
    // (0-100), for every stream playing and to come; the system's master
    // volume is not touched. Takes effect with the next block written, so
    // what the output already holds plays out at the level before.
    virtual void setOutputLevel(std::uint32_t percent);
    virtual std::uint32_t outputLevel() const;

    virtual bool setConfig(std::uint32_t option, std::uint32_t value);
    virtual std::uint32_t getConfig(std::uint32_t option) const;

    // URL stream through the libcurl reader. Returns once connected and
    // pre-buffered, or 0 with the error code set.
    virtual Handle streamCreateUrl(const std::string& url, std::uint32_t offset, std::uint32_t flags, DownloadProc proc,
                                   void* user);
    // A local file through FFmpeg.
    virtual Handle streamCreateFile(bool memory, const std::string& path, std::uint64_t offset, std::uint64_t length,
                                    std::uint32_t flags);
    // A CD track through FFmpeg's CD input, where FFmpeg has one.
    virtual Handle cdStreamCreateFile(const std::string& path, std::uint32_t flags);
    // The fallback reader: FFmpeg opening an address or file itself, for what
    // the URL reader and the MP3 decoder cannot play (it stands where the
    // Windows version opened WMA streams, hence the "E" indicator).
    virtual Handle fallbackStreamCreate(bool memory, const std::string& pathOrUrl, std::uint64_t offset,
                                        std::uint64_t length, std::uint32_t flags);
    // Stops the stream at once, wakes its threads and releases it.
    virtual bool streamFree(Handle stream);
    // Abandons every stream still being opened: each of those calls returns
    // at once with no stream (ErrorFileOpen). Any thread.
    virtual void abortOpens();

    // TagsIcy: the header strings; TagsMeta: one text. nullopt when none.
    virtual std::optional<std::vector<std::string>> streamGetTags(Handle stream, std::uint32_t tags) const;
    // FilePosLength: the file's length in bytes; UINT64_MAX on failure.
    virtual std::uint64_t streamGetFilePosition(Handle stream, std::uint32_t mode) const;

    // Decoded length in bytes of the output format; UINT64_MAX when unknown.
    virtual std::uint64_t channelGetLength(Handle channel) const;
    virtual double channelBytes2Seconds(Handle channel, std::uint64_t bytes) const;
    // Returns the sync's handle, 0 on failure.
    virtual Handle channelSetSync(Handle channel, std::uint32_t type, std::uint64_t param, SyncProc proc, void* user);
    // restart: play from the start (seek to 0); else resume.
    virtual bool channelPlay(Handle channel, bool restart);
    virtual bool channelPause(Handle channel);
    virtual bool channelStop(Handle channel);

    // Recording inputs: the sound server's sources in server order.
    // recordGetInput: non-zero while input `input` exists.
    virtual std::uint32_t recordGetInput(int input) const;
    virtual std::optional<std::string> recordGetInputName(int input) const;
    // InputOff changes nothing in the system; InputOn + level selects the
    // source for our capture at that level (our capture stream's volume).
    virtual bool recordSetInput(int input, std::uint32_t setting);
    // 16-bit interleaved PCM at `frequency` with `channels`; RecordPause
    // starts it paused (channelPlay starts it).
    virtual Handle recordStart(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags, RecordProc proc,
                               void* user);

    // Starts the encoder command line on a recording channel: its samples go
    // to the program's standard input as a WAV header and PCM.
    virtual std::uint32_t encodeStart(Handle channel, const std::string& commandLine, std::uint32_t flags, void* proc,
                                      void* user);
    virtual std::uint32_t encodeIsActive(Handle channel) const;
    // Closes the encoder's input and waits (bounded) for it to finish.
    virtual bool encodeStop(Handle channel);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark::audio
