// The audio engine: handles, errors, configuration, the output device, and
// the making and releasing of streams. Recording is forwarded to the
// capture engine.
#include "platform/audio/audioengine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/audio/capture/captureengine.h"
#include "platform/audio/enginestream.h"
#include "platform/audio/ffmpegdecoder.h"
#include "platform/audio/ffmpeglibrary.h"
#include "platform/audio/leadingsilence.h"
#include "platform/audio/mpg123decoder.h"
#include "platform/audio/net/curlhandle.h"
#include "platform/audio/net/urlreader.h"
#include "platform/audio/pulseoutput.h"
#include "platform/audio/silentoutput.h"
#include "platform/audio/starttiming.h"
#include "platform/base/ascii.h"

namespace wavelark::audio {

namespace {

thread_local int t_lastError = ErrorOk;

constexpr std::uint32_t Version = 0x00020002;
constexpr std::uint32_t DefaultNetTimeoutMs = 5000;
constexpr std::uint32_t DefaultNetBufferMs = 5000;
// The reader's buffer holds the configured time of a 256 kbit/s stream
// (32 bytes per ms), within bounds so memory never depends on a setting.
constexpr std::size_t NetBufferBytesPerMs = 32;
constexpr std::size_t MinNetBufferBytes = 64 * 1024;
constexpr std::size_t MaxNetBufferBytes = 4 * 1024 * 1024;
// Until it has shown that it decodes, a URL stream may read this much beyond
// the format probe, for this long, before its content counts as undecodable
// (a server that answers as audio and sends bytes that never decode).
constexpr std::size_t UndecodableBytes = FfmpegDecoder::ProbeBytes + 1024 * 1024;
constexpr std::chrono::seconds UndecodableTime{10};
// The same for an address FFmpeg opens itself, beyond its own default probe
// of 5 MB.
constexpr std::size_t FallbackUndecodableBytes = 5'000'000 + 1024 * 1024;
// A stream with ICY titles waits this long after its first frames for its
// first title, so the title is known when the caller shows the stream. A
// server's burst brings it at once; a stream that comes in real time gives
// up after a quarter of a second.
constexpr std::chrono::milliseconds FirstTitleWait{250};
// The most of a station's leading silence dropped at its start: a few
// frames of decoder start-up, with room to spare.
constexpr std::chrono::milliseconds MaxLeadingSilence{250};

bool fail(int code)
{
    t_lastError = code;
    return false;
}

Handle failHandle(int code)
{
    t_lastError = code;
    return 0;
}

bool succeed()
{
    t_lastError = ErrorOk;
    return true;
}

// The demuxer a Content-Type names; empty: probe the first bytes.
std::string demuxerFor(const std::string& contentType)
{
    const std::string type = toLowerAscii(contentType.substr(0, contentType.find(';')));
    static const std::map<std::string, std::string> known = {
        {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},     {"audio/mpeg3", "mp3"}, {"audio/x-mpeg", "mp3"},
        {"audio/aac", "aac"},   {"audio/aacp", "aac"},    {"audio/x-aac", "aac"}, {"application/ogg", "ogg"},
        {"audio/ogg", "ogg"},   {"audio/x-ogg", "ogg"},   {"audio/opus", "ogg"},  {"audio/vorbis", "ogg"},
        {"audio/flac", "flac"}, {"audio/x-flac", "flac"},
    };
    const auto found = known.find(type);
    return found == known.end() ? std::string() : found->second;
}

// HLS is a list of segments, not one stream: FFmpeg opening the address
// itself (the fallback reader) plays it.
bool isHls(const std::string& url)
{
    const std::string path = toLowerAscii(url.substr(0, url.find('?')));
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

std::uint64_t decodedBytes(double seconds, std::uint32_t rate)
{
    if (seconds < 0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(std::llround(seconds * rate)) * BytesPerFrame;
}

// What the first stream needs is made ready on a thread of its own while the
// program starts: libcurl's global set-up (its TLS libraries included) at
// once, then FFmpeg, which loads a hundred libraries of its own, when a file
// or the fallback reader is opened. MP3 streams do without it: a program
// that plays only those never loads it. Other streams load it when their
// headers name their format.
//
// Why FFmpeg waits for that moment: while a dlopen maps and relocates its
// libraries glibc lets no other thread of the process start, and a program
// starting up makes several (the sound server's connections, the player's
// thread, the session bus). Loaded at once, FFmpeg held each of those back
// by up to a fifth of a second, and with them the request to the station.
//
// The thread is joined when an engine goes (and at the latest when the
// process ends): a process that exits while a library is still being loaded
// runs that library's start-up code against exit's tear-down and crashes.
class LibraryPreparation {
public:
    ~LibraryPreparation() { wait(); }

    void start()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable())
            return;
        m_cancelled = false;
        m_thread = std::thread([this] {
            net::initCurlOnce();
            std::unique_lock wait(m_mutex);
            m_wake.wait(wait, [this] { return m_decodersWanted || m_cancelled; });
            if (m_cancelled)
                return;
            wait.unlock();
            FfmpegLibrary::get();
        });
    }

    void loadDecoders()
    {
        {
            std::lock_guard lock(m_mutex);
            m_decodersWanted = true;
        }
        m_wake.notify_all();
    }

    // An engine that plays nothing never opens a decoder: the thread ends
    // once libcurl is set up instead of waiting for the end of the process.
    void skipDecoders()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_decodersWanted)
                return;
            m_cancelled = true;
        }
        m_wake.notify_all();
    }

    // Ends the thread; a load already under way is waited for.
    void wait()
    {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_decodersWanted = false;
    bool m_cancelled = false;
    std::thread m_thread;
};

LibraryPreparation& libraryPreparation()
{
    static LibraryPreparation preparation;
    return preparation;
}

// The output of an engine without sound (InitNoSound): it has the rate the
// program asked for and makes no streams, since nothing is played.
class NoSoundOutput : public AudioOutput {
public:
    explicit NoSoundOutput(std::uint32_t rate) : m_rate(rate) {}
    std::uint32_t rate() const override { return m_rate; }
    std::unique_ptr<OutputStream> createStream() override { return nullptr; }

private:
    std::uint32_t m_rate;
};

std::uint64_t localFileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

} // namespace

struct AudioEngine::Impl {
    Impl() : capture([this] { return newHandle(); }, [](int code) { t_lastError = code; })
    {
        libraryPreparation().start();
    }

    ~Impl()
    {
        std::thread ending;
        {
            std::lock_guard lock(reaperMutex);
            reaperQuit = true;
            ending = std::move(reaper);
        }
        reaperWake.notify_all();
        if (ending.joinable())
            ending.join();
        libraryPreparation().wait();
    }

    Handle newHandle()
    {
        Handle handle;
        do
            handle = ++handleCounter;
        while (handle == 0);
        return handle;
    }

    std::shared_ptr<EngineStream> find(Handle handle) const
    {
        std::lock_guard lock(mutex);
        const auto found = streams.find(handle);
        return found == streams.end() ? nullptr : found->second;
    }

    std::shared_ptr<AudioOutput> currentOutput() const
    {
        std::lock_guard lock(mutex);
        return output;
    }

    // A finished auto-free stream, on its decoder thread: out of the table
    // now, stopped and released by the reaper (a thread cannot join itself).
    void retire(Handle handle)
    {
        std::shared_ptr<EngineStream> stream;
        {
            std::lock_guard lock(mutex);
            const auto found = streams.find(handle);
            if (found == streams.end())
                return;
            stream = std::move(found->second);
            streams.erase(found);
        }
        bury(std::move(stream));
    }

    // Hands a stream to the reaper, which joins its threads and releases it.
    void bury(std::shared_ptr<EngineStream> stream)
    {
        {
            std::lock_guard lock(reaperMutex);
            dying.push_back(std::move(stream));
            // Made with the first stream to release: a run whose stream
            // lasts to the end never needs it.
            if (!reaper.joinable() && !reaperQuit)
                reaper = std::thread([this] { reap(); });
        }
        reaperWake.notify_all();
    }

    void reap()
    {
        std::unique_lock lock(reaperMutex);
        for (;;) {
            reaperWake.wait(lock, [this] { return reaperQuit || !dying.empty(); });
            if (dying.empty())
                return;
            std::shared_ptr<EngineStream> stream = std::move(dying.front());
            dying.pop_front();
            reaping = true;
            lock.unlock();
            stream->stop();
            stream.reset();
            lock.lock();
            reaping = false;
            reaperIdle.notify_all();
        }
    }

    // Waits until the reaper has released every stream handed to it.
    void waitReaped()
    {
        std::unique_lock lock(reaperMutex);
        reaperIdle.wait(lock, [this] { return dying.empty() && !reaping; });
    }

    std::shared_ptr<EngineStream> newStream(std::uint32_t flags)
    {
        const Handle handle = newHandle();
        return std::make_shared<EngineStream>(
            handle, (flags & StreamAutoFree) != 0, [this](Handle finished) { retire(finished); }, outputLevel);
    }

    // Publishes a ready stream, unless free() has replaced the output since
    // the stream was made for it.
    Handle publish(const std::shared_ptr<EngineStream>& stream, const std::shared_ptr<AudioOutput>& madeFor)
    {
        {
            std::lock_guard lock(mutex);
            if (output == madeFor) {
                streams[stream->handle()] = stream;
                t_lastError = ErrorOk;
                return stream->handle();
            }
        }
        stream->stop();
        return failHandle(ErrorInit);
    }

    // An opening in progress that free() must be able to abort.
    class PendingOpen {
    public:
        PendingOpen(Impl& impl, std::function<void()> abort) : m_impl(impl)
        {
            std::lock_guard lock(m_impl.mutex);
            m_id = ++m_impl.pendingCounter;
            m_impl.pending[m_id] = std::move(abort);
        }
        ~PendingOpen()
        {
            std::lock_guard lock(m_impl.mutex);
            m_impl.pending.erase(m_id);
        }
        PendingOpen(const PendingOpen&) = delete;
        PendingOpen& operator=(const PendingOpen&) = delete;

    private:
        Impl& m_impl;
        std::uint64_t m_id = 0;
    };

    // Decodes what the output needs to start, at least the first frame, and
    // until more packets decoded than were refused: content that only looked
    // like audio fails here, with the format error, rather than after the
    // caller has shown it as playing; and the start does not wait for the
    // decoder. Lifts the decoder's open limit.
    // A station's first sound comes without the decoder's start-up silence
    // (`live`: an address, not a file, whose start is where it was joined).
    int decodeStart(Decoder& decoder, const EngineStream& stream, std::uint32_t rate, bool live,
                    std::vector<std::uint8_t>& pcm)
    {
        const std::size_t startBytes = OutputStartBuffer.count() * rate / 1000 * BytesPerFrame;
        LeadingSilence silence(live ? MaxLeadingSilence.count() * rate / 1000 * BytesPerFrame : 0);
        bool decoded = false;
        bool more = true;
        while (more && (pcm.size() < startBytes || !decoder.decodesMostly()) && !stream.stopFlag()) {
            more = decoder.decode(pcm);
            if (!decoded && !pcm.empty()) {
                decoded = true;
                markStartStep("first frame decoded");
            }
            silence.trim(pcm);
        }
        if (stream.stopFlag())
            return ErrorFileOpen;
        // Nothing but silence, and short: it plays as it came.
        if (pcm.empty())
            pcm.assign(std::min(silence.dropped(), startBytes), 0);
        // A short file may end before the start buffer is full; a limit
        // reached, or an end among mostly refused packets, means that what
        // decoded was a chance match in noise.
        if (pcm.empty() || decoder.openLimitReached() || !decoder.decodesMostly())
            return ErrorFileFormat;
        decoder.liftOpenLimit();
        return ErrorOk;
    }

    // Opens a file or an address with FFmpeg and publishes the stream.
    Handle createFfmpegStream(const std::string& address, const std::string& localPath, std::uint32_t flags)
    {
        const std::shared_ptr<AudioOutput> out = currentOutput();
        if (!out)
            return failHandle(ErrorInit);
        if (noSound)
            return failHandle(ErrorNotAvailable);
        // FFmpeg loads while the output is prepared.
        libraryPreparation().loadDecoders();
        std::shared_ptr<EngineStream> stream = newStream(flags);
        PendingOpen pendingOpen(*this, [stream] { stream->shutOff(); });
        auto giveUp = [&stream](int code) {
            const bool aborted = stream->stopFlag().load();
            stream->stop();
            return failHandle(aborted ? ErrorFileOpen : code);
        };
        // The sound server prepares the output while FFmpeg opens the input.
        std::unique_ptr<OutputStream> outputStream = out->createStream();
        if (!outputStream)
            return giveUp(ErrorDriver);
        // Files end; an address may send noise for ever.
        std::optional<FfmpegDecoder::OpenLimit> limit;
        if (localPath.empty())
            limit = FfmpegDecoder::OpenLimit{FallbackUndecodableBytes, UndecodableTime};
        FfmpegDecoder::OpenResult opened = FfmpegDecoder::openAddress(
            address, std::chrono::milliseconds(netTimeout.load()), out->rate(), stream->stopFlag(), limit);
        if (!opened.decoder) {
            // A local file that is there but will not open is not audio.
            std::error_code ignored;
            if (opened.error == ErrorFileOpen && !localPath.empty() &&
                std::filesystem::is_regular_file(localPath, ignored))
                return giveUp(ErrorFileFormat);
            return giveUp(opened.error);
        }
        stream->setLengths(decodedBytes(opened.decoder->duration(), out->rate()),
                           localPath.empty() ? UINT64_MAX : localFileSize(localPath));
        std::vector<std::uint8_t> startPcm;
        if (const int error = decodeStart(*opened.decoder, *stream, out->rate(), localPath.empty(), startPcm);
            error != ErrorOk)
            return giveUp(error);
        if (!outputStream->ready())
            return giveUp(ErrorDriver);
        stream->start(std::move(opened.decoder), std::move(startPcm), std::move(outputStream));
        return publish(stream, out);
    }

    std::atomic<Handle> handleCounter{0};
    std::atomic<std::uint32_t> netTimeout{DefaultNetTimeoutMs};
    std::atomic<std::uint32_t> netBuffer{DefaultNetBufferMs};
    std::atomic<bool> silentFallback{false};
    std::atomic<bool> noSound{false};                        // InitNoSound: streams are read, not played
    std::atomic<std::uint32_t> outputLevel{FullOutputLevel}; // percent, read by every stream

    mutable std::mutex mutex;
    std::shared_ptr<AudioOutput> output; // null until init()
    std::map<Handle, std::shared_ptr<EngineStream>> streams;
    std::map<std::uint64_t, std::function<void()>> pending;
    std::uint64_t pendingCounter = 0;

    std::mutex reaperMutex;
    std::condition_variable reaperWake;
    std::condition_variable reaperIdle;
    std::deque<std::shared_ptr<EngineStream>> dying;
    bool reaping = false;
    bool reaperQuit = false;
    std::thread reaper;

    capture::CaptureEngine capture;
};

AudioEngine::AudioEngine() : m_impl(std::make_unique<Impl>())
{}

AudioEngine::~AudioEngine()
{
    free();
    recordFree();
}

std::uint32_t AudioEngine::getVersion() const
{
    return Version;
}

int AudioEngine::errorGetCode() const
{
    return t_lastError;
}

bool AudioEngine::init(int device, std::uint32_t frequency, std::uint32_t flags)
{
    if (device != -1 && device != 1)
        return fail(ErrorDevice);
    if (frequency == 0)
        return fail(ErrorIllegalParam);
    if (m_impl->currentOutput())
        return fail(ErrorAlready);
    const bool noSound = (flags & InitNoSound) != 0;
    std::shared_ptr<AudioOutput> output;
    if (noSound) {
        output = std::make_shared<NoSoundOutput>(frequency);
    } else {
        markStartStep("sound server: connecting for output");
        output = PulseOutput::open(frequency);
        markStartStep(output ? "sound server: output ready" : "sound server: no output");
    }
    if (!output) {
        if (!m_impl->silentFallback)
            return fail(ErrorDriver);
        output = std::make_shared<SilentOutput>(frequency);
    }
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->output)
        return fail(ErrorAlready);
    m_impl->output = std::move(output);
    m_impl->noSound = noSound;
    if (noSound)
        libraryPreparation().skipDecoders();
    return succeed();
}

bool AudioEngine::free()
{
    std::shared_ptr<AudioOutput> output;
    std::map<Handle, std::shared_ptr<EngineStream>> streams;
    std::vector<std::function<void()>> aborts;
    {
        std::lock_guard lock(m_impl->mutex);
        output = std::move(m_impl->output);
        streams.swap(m_impl->streams);
        for (auto& [id, abort] : m_impl->pending)
            aborts.push_back(abort);
    }
    if (!output)
        return fail(ErrorInit);
    // Outside the lock: stopping joins threads that may call back into us.
    // Everything falls silent and stops waiting first, then the threads end.
    for (auto& abort : aborts)
        abort();
    for (auto& [handle, stream] : streams)
        stream->shutOff();
    for (auto& [handle, stream] : streams)
        stream->stop();
    streams.clear();
    m_impl->waitReaped();
    output.reset();
    return succeed();
}

void AudioEngine::abortOpens()
{
    std::vector<std::function<void()>> aborts;
    {
        std::lock_guard lock(m_impl->mutex);
        for (auto& [id, abort] : m_impl->pending)
            aborts.push_back(abort);
    }
    // Outside the lock, as in free().
    for (auto& abort : aborts)
        abort();
}

bool AudioEngine::recordInit(int device)
{
    markStartStep("sound server: connecting for recording inputs");
    const bool ready = m_impl->capture.recordInit(device);
    markStartStep(ready ? "sound server: recording inputs ready" : "sound server: no recording inputs");
    return ready;
}

bool AudioEngine::recordFree()
{
    return m_impl->capture.recordFree();
}

void AudioEngine::setSilentOutputFallback(bool enabled)
{
    m_impl->silentFallback = enabled;
}

void AudioEngine::setOutputLevel(std::uint32_t percent)
{
    m_impl->outputLevel = std::min(percent, FullOutputLevel);
}

std::uint32_t AudioEngine::outputLevel() const
{
    return m_impl->outputLevel;
}

bool AudioEngine::setConfig(std::uint32_t option, std::uint32_t value)
{
    switch (option) {
    case ConfigNetTimeout: m_impl->netTimeout = value; return succeed();
    case ConfigNetBuffer: m_impl->netBuffer = value; return succeed();
    default: return fail(ErrorIllegalType);
    }
}

std::uint32_t AudioEngine::getConfig(std::uint32_t option) const
{
    switch (option) {
    case ConfigNetTimeout: t_lastError = ErrorOk; return m_impl->netTimeout;
    case ConfigNetBuffer: t_lastError = ErrorOk; return m_impl->netBuffer;
    default: t_lastError = ErrorIllegalType; return UINT32_MAX;
    }
}

Handle AudioEngine::streamCreateUrl(const std::string& url, std::uint32_t, std::uint32_t flags, DownloadProc proc,
                                    void* user)
{
    markStartStep("stream requested");
    const std::shared_ptr<AudioOutput> out = m_impl->currentOutput();
    if (!out)
        return failHandle(ErrorInit);
    if (isHls(url))
        return failHandle(ErrorFileFormat);

    std::shared_ptr<EngineStream> stream = m_impl->newStream(flags);
    stream->setDownloadProc(std::move(proc), user, (flags & StreamStatus) != 0);
    // free() aborts the opening at once: every wait below ends on shutOff().
    Impl::PendingOpen pendingOpen(*m_impl, [stream] { stream->shutOff(); });
    auto giveUp = [&stream](int code) {
        const bool aborted = stream->stopFlag().load();
        if (!aborted)
            stream->releaseHeld();
        stream->stop();
        return failHandle(aborted ? ErrorFileOpen : code);
    };

    // The sound server prepares the stream's output while the connection is
    // made; ready() below collects it.
    const bool noSound = m_impl->noSound;
    std::unique_ptr<OutputStream> outputStream;
    if (!noSound) {
        outputStream = out->createStream();
        if (!outputStream)
            return giveUp(ErrorDriver);
    }

    net::UrlReader::Options options;
    options.timeout = std::chrono::milliseconds(m_impl->netTimeout.load());
    // The network buffer holds what rides out a stall of the network; it
    // fills behind the playback and is never waited for.
    options.bufferBytes = std::clamp<std::size_t>(std::size_t{m_impl->netBuffer.load()} * NetBufferBytesPerMs,
                                                  MinNetBufferBytes, MaxNetBufferBytes);
    // Nothing decodes a stream that is not played: its bytes go to the
    // download callback only, without a buffer to fill and wake a reader.
    options.keepAudio = !noSound;
    net::UrlReader::OpenResult connected =
        net::UrlReader::open(url, options, stream->readerCallbacks(), stream->cancelToken());
    if (!connected.reader)
        return giveUp(connected.error != 0 ? connected.error : ErrorFileOpen);
    net::UrlReader* reader = connected.reader.get();
    if (startTimingEnabled()) {
        const net::UrlReader::ConnectTimes times = reader->connectTimes();
        markStartStep("name resolved", times.started + times.nameResolved);
        markStartStep("connected", times.started + times.connected);
        markStartStep("first byte of the answer", times.started + times.firstByte);
        markStartStep("headers in");
    }
    const std::string demuxer = demuxerFor(reader->contentType());
    const bool icyTitles = reader->metaInterval() > 0;
    if (!stream->attachReader(std::move(connected.reader)))
        return giveUp(ErrorFileOpen);
    if (noSound) {
        // Nothing decodes: the bytes and titles reach the download callback
        // and the syncs from the reader as they come, and are read off.
        stream->startDraining();
        if (icyTitles && stream->waitForMeta(std::chrono::steady_clock::now() + FirstTitleWait))
            markStartStep("first title in");
        if (stream->stopFlag())
            return giveUp(ErrorFileOpen);
        return m_impl->publish(stream, out);
    }

    EngineStream* raw = stream.get();
    auto read = [raw](std::uint8_t* buffer, std::size_t length, std::chrono::steady_clock::time_point deadline) {
        return raw->readAudio(buffer, length, deadline);
    };
    const Decoder::OpenLimit limit{UndecodableBytes, UndecodableTime};
    // MP3, most stations' format, needs no FFmpeg; the others load it now
    // (once), unless a file or the fallback reader has already.
    struct {
        std::unique_ptr<Decoder> decoder;
        int error = ErrorOk;
    } opened;
    if (demuxer == "mp3") {
        Mpg123Decoder::OpenResult mp3 = Mpg123Decoder::openStream(read, out->rate(), stream->stopFlag(), limit);
        opened = {std::move(mp3.decoder), mp3.error};
    } else {
        FfmpegDecoder::OpenResult other =
            FfmpegDecoder::openStream(read, demuxer, out->rate(), stream->stopFlag(), limit);
        opened = {std::move(other.decoder), other.error};
    }
    if (!opened.decoder)
        return giveUp(opened.error);
    markStartStep("decoder opened");
    std::vector<std::uint8_t> pending;
    if (const int error = m_impl->decodeStart(*opened.decoder, *stream, out->rate(), true, pending); error != ErrorOk)
        return giveUp(error);
    // Titles carried inside the stream (Ogg comments) met so far, unless the
    // reader reports them itself, in download order.
    if (std::optional<std::string> meta = opened.decoder->currentMeta(); meta && !stream->titlesFromReader())
        stream->publishMeta(*meta);
    while (opened.decoder->takeMetaChange()) {
    }
    if (!outputStream->ready())
        return giveUp(ErrorDriver);
    markStartStep("output ready");
    stream->start(std::move(opened.decoder), std::move(pending), std::move(outputStream));
    if (icyTitles && stream->waitForMeta(std::chrono::steady_clock::now() + FirstTitleWait))
        markStartStep("first title in");
    if (stream->stopFlag())
        return giveUp(ErrorFileOpen);
    const Handle handle = m_impl->publish(stream, out);
    markStartStep("stream handed out");
    return handle;
}

Handle AudioEngine::streamCreateFile(bool memory, const std::string& path, std::uint64_t, std::uint64_t,
                                     std::uint32_t flags)
{
    if (memory)
        return failHandle(ErrorIllegalParam);
    // "file:" keeps FFmpeg from reading a colon in the name as a protocol.
    return m_impl->createFfmpegStream("file:" + path, path, flags);
}

Handle AudioEngine::cdStreamCreateFile(const std::string&, std::uint32_t)
{
    if (!m_impl->currentOutput())
        return failHandle(ErrorInit);
    // Our FFmpeg libraries come without a CD input.
    return failHandle(ErrorFileFormat);
}

Handle AudioEngine::fallbackStreamCreate(bool memory, const std::string& pathOrUrl, std::uint64_t, std::uint64_t,
                                         std::uint32_t flags)
{
    if (memory)
        return failHandle(ErrorIllegalParam);
    const bool address = pathOrUrl.find("://") != std::string::npos;
    return m_impl->createFfmpegStream(address ? pathOrUrl : "file:" + pathOrUrl, address ? std::string() : pathOrUrl,
                                      flags);
}

bool AudioEngine::streamFree(Handle stream)
{
    std::shared_ptr<EngineStream> found;
    {
        std::lock_guard lock(m_impl->mutex);
        const auto it = m_impl->streams.find(stream);
        if (it == m_impl->streams.end())
            return fail(ErrorHandle);
        found = std::move(it->second);
        m_impl->streams.erase(it);
    }
    markStartStep("stream freed");
    // Silent and without callbacks now; its threads end on the reaper.
    found->shutOff();
    m_impl->bury(std::move(found));
    return succeed();
}

std::optional<std::vector<std::string>> AudioEngine::streamGetTags(Handle stream, std::uint32_t tags) const
{
    const std::shared_ptr<EngineStream> found = m_impl->find(stream);
    if (!found) {
        t_lastError = ErrorHandle;
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> result;
    if (tags == TagsIcy) {
        result = found->headers();
    } else if (tags == TagsMeta) {
        if (std::optional<std::string> meta = found->meta())
            result = std::vector<std::string>{*meta};
    } else {
        t_lastError = ErrorIllegalType;
        return std::nullopt;
    }
    t_lastError = result ? ErrorOk : ErrorNotAvailable;
    return result;
}

std::uint64_t AudioEngine::streamGetFilePosition(Handle stream, std::uint32_t mode) const
{
    const std::shared_ptr<EngineStream> found = m_impl->find(stream);
    if (!found) {
        t_lastError = ErrorHandle;
        return UINT64_MAX;
    }
    if (mode == FilePosCurrent) {
        const std::optional<std::uint64_t> taken = found->takenBytes();
        t_lastError = taken ? ErrorOk : ErrorNotAvailable;
        return taken.value_or(UINT64_MAX);
    }
    if (mode != FilePosLength) {
        t_lastError = ErrorIllegalType;
        return UINT64_MAX;
    }
    const std::uint64_t length = found->fileLength();
    t_lastError = length == UINT64_MAX ? ErrorNotFile : ErrorOk;
    return length;
}

std::uint64_t AudioEngine::channelGetLength(Handle channel) const
{
    const std::shared_ptr<EngineStream> found = m_impl->find(channel);
    if (!found) {
        t_lastError = ErrorHandle;
        return UINT64_MAX;
    }
    const std::uint64_t length = found->decodedLength();
    t_lastError = length == UINT64_MAX ? ErrorNotAvailable : ErrorOk;
    return length;
}

double AudioEngine::channelBytes2Seconds(Handle channel, std::uint64_t bytes) const
{
    const std::shared_ptr<AudioOutput> out = m_impl->currentOutput();
    if (!m_impl->find(channel) || !out) {
        t_lastError = ErrorHandle;
        return -1;
    }
    t_lastError = ErrorOk;
    return static_cast<double>(bytes) / (static_cast<double>(out->rate()) * BytesPerFrame);
}

Handle AudioEngine::channelSetSync(Handle channel, std::uint32_t type, std::uint64_t, SyncProc proc, void* user)
{
    const std::shared_ptr<EngineStream> found = m_impl->find(channel);
    if (!found)
        return failHandle(ErrorHandle);
    if (type != SyncMeta && type != SyncEnd)
        return failHandle(ErrorIllegalType);
    const Handle sync = m_impl->newHandle();
    found->addSync(sync, type, std::move(proc), user);
    t_lastError = ErrorOk;
    return sync;
}

bool AudioEngine::channelPlay(Handle channel, bool restart)
{
    if (m_impl->capture.owns(channel))
        return m_impl->capture.channelPlay(channel);
    const std::shared_ptr<EngineStream> found = m_impl->find(channel);
    if (!found)
        return fail(ErrorHandle);
    markStartStep("play");
    return found->play(restart) ? succeed() : fail(ErrorHandle);
}

bool AudioEngine::channelPause(Handle channel)
{
    if (m_impl->capture.owns(channel))
        return m_impl->capture.channelPause(channel);
    const std::shared_ptr<EngineStream> found = m_impl->find(channel);
    if (!found)
        return fail(ErrorHandle);
    return found->pause() ? succeed() : fail(ErrorNotPlaying);
}

bool AudioEngine::channelStop(Handle channel)
{
    if (m_impl->capture.owns(channel))
        return m_impl->capture.channelStop(channel);
    const std::shared_ptr<EngineStream> found = m_impl->find(channel);
    if (!found)
        return fail(ErrorHandle);
    return found->halt() ? succeed() : fail(ErrorHandle);
}

std::uint32_t AudioEngine::recordGetInput(int input) const
{
    return m_impl->capture.recordGetInput(input);
}

std::optional<std::string> AudioEngine::recordGetInputName(int input) const
{
    return m_impl->capture.recordGetInputName(input);
}

bool AudioEngine::recordSetInput(int input, std::uint32_t setting)
{
    return m_impl->capture.recordSetInput(input, setting);
}

Handle AudioEngine::recordStart(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags, RecordProc proc,
                                void* user)
{
    capture::RecordCallback callback;
    if (proc) {
        callback = [proc = std::move(proc), user](std::uint32_t channel, const void* buffer, std::uint32_t length) {
            return proc(channel, buffer, length, user);
        };
    }
    return m_impl->capture.recordStart(frequency, channels, flags, std::move(callback));
}

std::uint32_t AudioEngine::encodeStart(Handle channel, const std::string& commandLine, std::uint32_t, void*, void*)
{
    return m_impl->capture.encodeStart(channel, commandLine);
}

std::uint32_t AudioEngine::encodeIsActive(Handle channel) const
{
    return m_impl->capture.encodeIsActive(channel);
}

bool AudioEngine::encodeStop(Handle channel)
{
    return m_impl->capture.encodeStop(channel);
}

} // namespace wavelark::audio
