// One stream of the engine: where its bytes come from (the URL reader, or
// FFmpeg on a file or address), its decoder thread, its output, its tags and
// syncs, and the user's download callback.
//
// Lifecycle: the engine builds it (attachReader(), then start()); play,
// pause and stop act on the output. shutOff() silences it and ends every
// wait at once, without waiting for its threads; stop() does that and then
// joins the threads and releases everything (the one release path). After
// either has returned no user callback runs again.
//
// Threads: reader callbacks run on the reader thread, the decoder loop on
// the stream's own thread, the rest on any caller's thread. When the input
// ends (or breaks) an auto-free stream reports it through `onFinished`, on
// the decoder thread, after its audio has been played out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audioengine.h"
#include "platform/audio/decoder.h"
#include "platform/audio/net/urlreader.h"
#include "platform/audio/outputstream.h"

namespace wavelark::audio {

class EngineStream {
public:
    // `outputLevel`: the engine's output level in percent, applied to each
    // block of PCM as it is written; it outlives the stream.
    EngineStream(Handle handle, bool autoFree, std::function<void(Handle)> onFinished,
                 const std::atomic<std::uint32_t>& outputLevel);
    ~EngineStream();
    EngineStream(const EngineStream&) = delete;
    EngineStream& operator=(const EngineStream&) = delete;

    Handle handle() const { return m_handle; }
    bool titlesFromReader() const { return m_titlesFromReader; }
    const std::atomic<bool>& stopFlag() const { return m_stop; }
    // Cancels an open of the URL reader in progress on shutOff().
    std::stop_token cancelToken() const { return m_cancel.get_token(); }

    // Where the download callback goes; `headers`: also the header strings.
    void setDownloadProc(DownloadProc proc, void* user, bool headers);
    // Callbacks for the URL reader; they refer to this stream, which must
    // outlive the reader.
    net::UrlReader::Callbacks readerCallbacks();
    // Takes the opened reader; false when stop() came first (it is then stopped).
    bool attachReader(std::unique_ptr<net::UrlReader> reader);
    // Blocking read of the reader's audio, for the decoder; 0 also once
    // `deadline` has passed.
    std::size_t readAudio(std::uint8_t* buffer, std::size_t length, std::chrono::steady_clock::time_point deadline);
    // The reader's audio bytes the decoder has taken so far; nothing for a
    // stream the URL reader does not feed, or one that is not played.
    std::optional<std::uint64_t> takenBytes();

    // Starts the decoder thread: `pending` PCM first, then what `decoder`
    // gives, into `output` (paused until play()).
    void start(std::unique_ptr<Decoder> decoder, std::vector<std::uint8_t> pending,
               std::unique_ptr<OutputStream> output);
    // Instead of start() where nothing is played (InitNoSound): a thread
    // reads off whatever audio the reader keeps (none, when it was opened
    // without keepAudio) and drops it, so the download runs on at the
    // server's pace; the end of the download is the end of the stream.
    void startDraining();
    // Silences the output, turns the user callbacks off (waiting only for
    // one that is running) and wakes every blocked wait: the reader, the
    // decoder and an open in progress. Returns without joining any thread.
    // Idempotent; any thread.
    void shutOff();
    // shutOff(), then joins the threads and releases reader, decoder and
    // output. Idempotent; not from a callback of this stream.
    void stop();

    bool play(bool restart);
    // Hands on, in order, what has waited for the first play(); play() does
    // it, and an open that fails, so the download callback still gets every
    // byte downloaded.
    void releaseHeld();
    bool pause();
    bool halt();

    std::optional<std::vector<std::string>> headers() const;
    std::optional<std::string> meta() const;
    // Waits until a metadata text has been published (or waits to be handed
    // on at the first play), `deadline` or shutOff(); true when there is one.
    bool waitForMeta(std::chrono::steady_clock::time_point deadline);
    // Reports a metadata text: kept as the stream's tag, then given to every sync.
    void publishMeta(const std::string& meta);
    void addSync(Handle sync, std::uint32_t type, SyncProc proc, void* user);

    void setLengths(std::uint64_t decodedBytes, std::uint64_t fileBytes);
    std::uint64_t decodedLength() const { return m_decodedLength; }
    std::uint64_t fileLength() const { return m_fileLength; }

private:
    struct Sync {
        Handle handle;
        std::uint32_t type;
        SyncProc proc;
        void* user;
    };

    void run();
    void drain();
    // The stream's input has ended by itself (not stopped): the syncs and
    // the auto-free hear of it.
    void finish();
    void callSyncs(std::uint32_t type, const std::string& data);
    void deliverDownload(const char* buffer, std::uint32_t length);

    const Handle m_handle;
    const bool m_autoFree;
    const std::function<void(Handle)> m_onFinished;

    std::atomic<bool> m_stop{false};
    std::stop_source m_cancel;
    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_ended{false};
    // The reader reports the titles inside an Ogg stream, in stream order;
    // the decoder's later sight of the same titles is not reported again.
    std::atomic<bool> m_titlesFromReader{false};

    // Guards the reader pointer against stop() from another thread.
    std::mutex m_readerMutex;
    std::unique_ptr<net::UrlReader> m_reader;
    std::atomic<std::uint64_t> m_taken{0}; // see takenBytes()
    std::atomic<bool> m_fromReader{false};

    // Held while a user callback runs, so stop() can shut them off for good.
    std::mutex m_callbackMutex;
    bool m_callbacksEnabled = true;
    DownloadProc m_download;
    void* m_downloadUser = nullptr;
    bool m_downloadHeaders = false;
    // For a stream with a download callback, until the first play() the
    // stream's bytes, titles and end wait here in stream order, so an owner
    // that sets its syncs after the stream has opened still gets every title
    // between the right bytes. The title tag shows only what has been
    // handed on.
    struct Held {
        enum class Kind { Bytes, Meta, End } kind;
        std::string data;
    };
    bool m_holding = false;
    std::vector<Held> m_held;
    bool m_metaHeld = false; // a title waits among them (guarded by m_tagsMutex)

    mutable std::mutex m_tagsMutex;
    std::condition_variable m_metaArrived; // or shutOff()
    std::optional<std::vector<std::string>> m_headers;
    std::optional<std::string> m_meta;
    std::vector<Sync> m_syncs;

    // Serialises play/pause/stop/restart against each other.
    std::mutex m_controlMutex;
    bool m_playing = false;
    std::condition_variable m_playedOrStopped; // a drained stream's end waits for play()
    bool m_draining = false;                   // startDraining(): no decoder, no output
    std::unique_ptr<Decoder> m_decoder;
    std::unique_ptr<OutputStream> m_output;
    std::vector<std::uint8_t> m_pending;
    std::thread m_thread;

    const std::atomic<std::uint32_t>& m_outputLevel;

    std::uint64_t m_decodedLength = UINT64_MAX;
    std::uint64_t m_fileLength = UINT64_MAX;
};

} // namespace wavelark::audio
