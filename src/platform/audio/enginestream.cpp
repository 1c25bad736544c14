// One stream of the engine: reader, decoder thread, output, tags and syncs.
#include "platform/audio/enginestream.h"

#include <cstring>

#include "platform/audio/starttiming.h"

namespace wavelark::audio {

namespace {

// What a stream that is not played reads off its reader at a time. Its
// reader keeps no audio (the download callback has it), so the read mostly
// waits for the end.
constexpr std::size_t DrainChunkBytes = 4096;

// The output's 16-bit samples at `percent` of their level.
void scaleToLevel(std::vector<std::uint8_t>& pcm, std::uint32_t percent)
{
    if (percent >= FullOutputLevel)
        return;
    const auto level = static_cast<std::int32_t>(percent);
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, &pcm[i], sizeof sample);
        sample = static_cast<std::int16_t>(sample * level / static_cast<std::int32_t>(FullOutputLevel));
        std::memcpy(&pcm[i], &sample, sizeof sample);
    }
}

} // namespace

EngineStream::EngineStream(Handle handle, bool autoFree, std::function<void(Handle)> onFinished,
                           const std::atomic<std::uint32_t>& outputLevel)
    : m_handle(handle), m_autoFree(autoFree), m_onFinished(std::move(onFinished)), m_outputLevel(outputLevel)
{}

EngineStream::~EngineStream()
{
    stop();
}

void EngineStream::setDownloadProc(DownloadProc proc, void* user, bool headers)
{
    std::lock_guard lock(m_callbackMutex);
    m_holding = proc != nullptr;
    m_download = std::move(proc);
    m_downloadUser = user;
    m_downloadHeaders = headers;
}

net::UrlReader::Callbacks EngineStream::readerCallbacks()
{
    net::UrlReader::Callbacks callbacks;
    callbacks.onHeaders = [this](const std::vector<std::string>& lines) {
        {
            std::lock_guard lock(m_tagsMutex);
            m_headers = lines;
        }
        // Each string zero-ended, the list ended by an empty one.
        std::string block;
        for (const std::string& line : lines) {
            block += line;
            block += '\0';
        }
        block += '\0';
        std::lock_guard lock(m_callbackMutex);
        if (m_callbacksEnabled && m_download && m_downloadHeaders)
            m_download(block.data(), 0, m_downloadUser);
    };
    callbacks.onAudio = [this, first = true](const char* data, std::size_t length) mutable {
        // When the server's audio begins to come, apart from its headers:
        // servers that pace a new listener (Icecast) show here.
        if (first) {
            first = false;
            markStartStep("first audio in");
        }
        deliverDownload(data, static_cast<std::uint32_t>(length));
    };
    callbacks.onMeta = [this](const std::string& text) { publishMeta(text); };
    callbacks.onEnd = [this] { deliverDownload(nullptr, 0); };
    return callbacks;
}

void EngineStream::deliverDownload(const char* buffer, std::uint32_t length)
{
    std::lock_guard lock(m_callbackMutex);
    if (!m_callbacksEnabled || !m_download)
        return;
    if (m_holding) {
        m_held.push_back(buffer ? Held{Held::Kind::Bytes, std::string(buffer, length)} : Held{Held::Kind::End, {}});
        return;
    }
    m_download(buffer, length, m_downloadUser);
}

void EngineStream::releaseHeld()
{
    std::lock_guard lock(m_callbackMutex);
    if (!m_holding)
        return;
    m_holding = false;
    const std::vector<Held> held = std::move(m_held);
    m_held.clear();
    if (!m_callbacksEnabled)
        return;
    for (const Held& h : held) {
        if (h.kind == Held::Kind::Meta) {
            std::vector<Sync> syncs;
            {
                std::lock_guard tags(m_tagsMutex);
                m_meta = h.data;
                syncs = m_syncs;
            }
            for (const Sync& sync : syncs) {
                if (sync.type == SyncMeta && sync.proc)
                    sync.proc(sync.handle, m_handle, h.data, sync.user);
            }
        } else if (m_download) {
            const bool end = h.kind == Held::Kind::End;
            m_download(end ? nullptr : h.data.data(), static_cast<std::uint32_t>(h.data.size()), m_downloadUser);
        }
    }
}

bool EngineStream::attachReader(std::unique_ptr<net::UrlReader> reader)
{
    std::lock_guard lock(m_readerMutex);
    m_reader = std::move(reader);
    m_titlesFromReader = m_reader->titlesInStream();
    m_fromReader = true;
    if (m_stop) {
        m_reader->requestStop();
        return false;
    }
    return true;
}

std::size_t EngineStream::readAudio(std::uint8_t* buffer, std::size_t length,
                                    std::chrono::steady_clock::time_point deadline)
{
    // Only the decoder reads (on the opening thread, then on its own), and
    // the reader is released only by stop(), after both, so no lock is
    // needed around the read itself.
    net::UrlReader* reader = nullptr;
    {
        std::lock_guard lock(m_readerMutex);
        reader = m_reader.get();
    }
    const std::size_t got = reader ? reader->read(reinterpret_cast<char*>(buffer), length, deadline) : 0;
    m_taken += got;
    return got;
}

std::optional<std::uint64_t> EngineStream::takenBytes()
{
    if (!m_fromReader)
        return std::nullopt;
    // A stream that is not played is never heard anywhere: nothing to wait for.
    std::lock_guard lock(m_controlMutex);
    if (m_draining)
        return std::nullopt;
    return m_taken.load();
}

void EngineStream::start(std::unique_ptr<Decoder> decoder, std::vector<std::uint8_t> pending,
                         std::unique_ptr<OutputStream> output)
{
    std::lock_guard lock(m_controlMutex);
    // A stop() that came first (the engine being freed) leaves nothing to run.
    if (m_stop)
        return;
    m_decoder = std::move(decoder);
    m_pending = std::move(pending);
    m_output = std::move(output);
    m_thread = std::thread([this] { run(); });
}

void EngineStream::startDraining()
{
    std::lock_guard lock(m_controlMutex);
    if (m_stop)
        return;
    m_draining = true;
    m_thread = std::thread([this] { drain(); });
}

void EngineStream::drain()
{
    net::UrlReader* reader = nullptr;
    {
        std::lock_guard lock(m_readerMutex);
        reader = m_reader.get();
    }
    // As in readAudio(): the reader goes only in stop(), after this thread.
    char scratch[DrainChunkBytes];
    while (reader && !m_stop) {
        const std::size_t got = reader->read(scratch, sizeof scratch);
        if (got == 0)
            break;
        m_taken += got;
    }
    m_ended = true;
    // A stream may end before it is played (a short one, on a fast
    // network): its bytes wait for play() to be handed on, and freeing it
    // now would lose them. It ends once played, or not at all if stopped.
    {
        std::unique_lock lock(m_controlMutex);
        m_playedOrStopped.wait(lock, [this] { return m_playing || m_stop; });
    }
    if (!m_stop)
        finish();
}

void EngineStream::finish()
{
    callSyncs(SyncEnd, std::string());
    if (m_autoFree && m_onFinished)
        m_onFinished(m_handle);
}

void EngineStream::shutOff()
{
    {
        std::lock_guard lock(m_controlMutex);
        m_stop = true;
        if (m_output)
            m_output->interrupt();
    }
    m_playedOrStopped.notify_all();
    m_cancel.request_stop();
    {
        std::lock_guard lock(m_tagsMutex);
    }
    m_metaArrived.notify_all();
    {
        // Waits for a callback that is running; none starts afterwards.
        std::lock_guard lock(m_callbackMutex);
        m_callbacksEnabled = false;
    }
    std::lock_guard lock(m_readerMutex);
    if (m_reader)
        m_reader->requestStop();
}

void EngineStream::stop()
{
    shutOff();
    std::thread thread;
    {
        std::lock_guard lock(m_controlMutex);
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // stopped from its own callback: it ends by itself
        else
            thread.join();
    }
    std::unique_ptr<net::UrlReader> reader;
    {
        std::lock_guard lock(m_readerMutex);
        reader = std::move(m_reader);
    }
    reader.reset(); // joins the reader thread, which was asked to finish
    std::lock_guard lock(m_controlMutex);
    m_decoder.reset();
    m_output.reset();
}

void EngineStream::run()
{
    std::vector<std::uint8_t> pcm = std::move(m_pending);
    bool more = true;
    while (!m_stop) {
        if (m_restart.exchange(false) && m_decoder->seekToStart()) {
            pcm.clear();
            more = true;
        }
        if (pcm.empty()) {
            if (!more)
                break;
            more = m_decoder->decode(pcm);
            while (std::optional<std::string> change = m_decoder->takeMetaChange()) {
                if (!m_titlesFromReader)
                    publishMeta(*change);
            }
            continue;
        }
        scaleToLevel(pcm, m_outputLevel.load());
        // Blocks while paused, until the output wants more, or until stop().
        if (!m_output->write(pcm.data(), pcm.size()))
            break;
        pcm.clear();
    }
    const bool endedByItself = !m_stop;
    if (endedByItself)
        m_output->drain();
    m_ended = true;
    if (endedByItself)
        finish();
}

bool EngineStream::play(bool restart)
{
    releaseHeld();
    std::lock_guard lock(m_controlMutex);
    if (m_stop)
        return false;
    if (m_draining) {
        // Nothing to hear: what was held back has been handed on.
        m_playing = true;
        m_playedOrStopped.notify_all();
        return true;
    }
    if (!m_output)
        return false;
    if (restart) {
        if (m_ended && !m_autoFree && m_thread.joinable()) {
            // A stream that played to its end starts over on a fresh thread.
            m_thread.join();
            m_ended = false;
            if (!m_decoder->seekToStart())
                return false;
            m_output->flush();
            m_thread = std::thread([this] { run(); });
        } else {
            m_restart = true;
            m_output->flush();
        }
    }
    m_output->setPaused(false);
    m_playing = true;
    return true;
}

bool EngineStream::pause()
{
    std::lock_guard lock(m_controlMutex);
    if (m_stop || !m_output || !m_playing)
        return false;
    m_output->setPaused(true);
    m_playing = false;
    return true;
}

bool EngineStream::halt()
{
    std::lock_guard lock(m_controlMutex);
    if (m_stop || !m_output)
        return false;
    m_output->setPaused(true);
    m_output->flush();
    m_playing = false;
    return true;
}

std::optional<std::vector<std::string>> EngineStream::headers() const
{
    std::lock_guard lock(m_tagsMutex);
    return m_headers;
}

std::optional<std::string> EngineStream::meta() const
{
    std::lock_guard lock(m_tagsMutex);
    return m_meta;
}

bool EngineStream::waitForMeta(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_tagsMutex);
    const auto known = [this] { return m_meta.has_value() || m_metaHeld; };
    return m_metaArrived.wait_until(lock, deadline, [&] { return known() || m_stop.load(); }) && known();
}

void EngineStream::publishMeta(const std::string& text)
{
    {
        std::lock_guard lock(m_callbackMutex);
        if (m_holding && m_callbacksEnabled) {
            m_held.push_back({Held::Kind::Meta, text});
            {
                std::lock_guard tags(m_tagsMutex);
                m_metaHeld = true;
            }
            m_metaArrived.notify_all();
            return;
        }
    }
    {
        std::lock_guard lock(m_tagsMutex);
        m_meta = text;
    }
    m_metaArrived.notify_all();
    callSyncs(SyncMeta, text);
}

void EngineStream::callSyncs(std::uint32_t type, const std::string& data)
{
    std::vector<Sync> syncs;
    {
        std::lock_guard lock(m_tagsMutex);
        syncs = m_syncs;
    }
    std::lock_guard lock(m_callbackMutex);
    if (!m_callbacksEnabled)
        return;
    for (const Sync& sync : syncs) {
        if (sync.type == type && sync.proc)
            sync.proc(sync.handle, m_handle, data, sync.user);
    }
}

void EngineStream::addSync(Handle sync, std::uint32_t type, SyncProc proc, void* user)
{
    std::lock_guard lock(m_tagsMutex);
    m_syncs.push_back({sync, type, std::move(proc), user});
}

void EngineStream::setLengths(std::uint64_t decodedBytes, std::uint64_t fileBytes)
{
    m_decodedLength = decodedBytes;
    m_fileLength = fileBytes;
}

} // namespace wavelark::audio
