// A capture stream and the thread that delivers its blocks.
#include "platform/audio/capture/recordchannel.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include "platform/audio/capture/lameencoder.h"
#include "platform/audio/pulse/pulseconnection.h"
#include "platform/audio/pulse/pulselibrary.h"
#include "platform/audio/pulse/pulselock.h"

namespace wavelark::audio::capture {

namespace {

pa_volume_t volumeFromPercent(std::uint32_t percent)
{
    // The scale of the desktop's own sliders: 100 % is PA_VOLUME_NORM.
    percent = std::min<std::uint32_t>(percent, 100);
    return static_cast<pa_volume_t>(std::uint64_t{PA_VOLUME_NORM} * percent / 100);
}

} // namespace

RecordChannel::RecordChannel(std::shared_ptr<PulseConnection> connection, std::uint32_t handle, std::uint32_t frequency,
                             std::uint32_t channels, RecordCallback callback)
    : m_connection(std::move(connection)),
      m_handle(handle),
      m_frequency(frequency),
      m_channels(channels),
      m_callback(std::move(callback))
{}

std::shared_ptr<RecordChannel> RecordChannel::start(std::shared_ptr<PulseConnection> connection, std::uint32_t handle,
                                                    const CaptureSource& source, std::uint32_t frequency,
                                                    std::uint32_t channels, bool paused, RecordCallback callback)
{
    // The range check comes before the spec is trusted because the uint8_t cast truncates: 257
    // channels would become 1, which pa_sample_spec_valid would accept.
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, frequency, static_cast<std::uint8_t>(channels)};
    if (channels == 0 || channels > PA_CHANNELS_MAX || !libpulse().pa_sample_spec_valid(&sampleFormat))
        return nullptr;
    // From here on, any early return drops the only reference, so the destructor releases whatever
    // stream was created; no thread has started yet.
    std::shared_ptr<RecordChannel> channel(
        new RecordChannel(connection, handle, frequency, channels, std::move(callback)));

    {
        PulseLock lock(connection->mainLoop());
        pa_stream* stream = libpulse().pa_stream_new(connection->context(), "Wavelark capture", &sampleFormat, nullptr);
        if (!stream)
            return nullptr;
        channel->m_stream = stream;
        libpulse().pa_stream_set_state_callback(
            stream, [](pa_stream*, void* user) { static_cast<PulseConnection*>(user)->signal(); }, connection.get());
        // The read callback holds a raw channel pointer; releaseStream() clears it before the
        // stream is unreferenced.
        libpulse().pa_stream_set_read_callback(
            stream, [](pa_stream*, std::size_t n, void* user) { static_cast<RecordChannel*>(user)->onRead(n); },
            channel.get());

        pa_buffer_attr attr;
        // Each field becomes (uint32_t)-1, which PulseAudio reads as the server's default; only
        // fragsize is overridden.
        std::memset(&attr, 0xFF, sizeof attr); // every field "server's choice"...
        // For example, 44100 Hz stereo S16 gives 44100 × 4 bytes × 0.04 s = 7056 bytes per
        // fragment.
        attr.fragsize = static_cast<std::uint32_t>(libpulse().pa_usec_to_bytes(FragmentMicroseconds, &sampleFormat));
        // PA_STREAM_ADJUST_LATENCY makes the server size its buffering from fragsize; a paused
        // start connects corked, so nothing is read until play().
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (paused ? PA_STREAM_START_CORKED : 0));
        if (libpulse().pa_stream_connect_record(stream, source.name.empty() ? nullptr : source.name.c_str(), &attr,
                                                flags) < 0)
            return nullptr; // the destructor releases the stream
        pa_stream_state_t state;
        // pa_threaded_mainloop_wait releases the main-loop lock while waiting, so the state
        // callback can signal; a FAILED or TERMINATED state ends the loop.
        while ((state = libpulse().pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
            libpulse().pa_threaded_mainloop_wait(connection->mainLoop());
        if (state != PA_STREAM_READY)
            return nullptr;
        // The level is set while the main-loop lock is still held, as applyLevel() requires.
        if (source.levelPercent)
            channel->applyLevel(*source.levelPercent);
    }

    // The thread owns a shared_ptr, so the channel lives until deliver() returns; the last
    // reference may then drop on that thread.
    channel->m_thread = std::thread([self = channel] { self->deliver(); });
    return channel;
}

// When the last reference drops on the delivery thread itself, joining would be a self-join, so
// the thread is detached instead.
RecordChannel::~RecordChannel()
{
    // Only reached once the delivery thread has finished or was never started.
    if (m_thread.joinable())
        m_thread.detach();
    releaseStream();
}

bool RecordChannel::play()
{
    return setCorked(false);
}

bool RecordChannel::pause()
{
    return setCorked(true);
}

bool RecordChannel::setCorked(bool corked)
{
    PulseLock lock(m_connection->mainLoop());
    // Once the stream is released (stop(), or the callback returning false), play() and pause()
    // return false.
    if (!m_stream)
        return false;
    return m_connection->callStream(
        [&](pa_stream_success_cb_t cb, void* user) { return libpulse().pa_stream_cork(m_stream, corked, cb, user); });
}

bool RecordChannel::setSource(const CaptureSource& source)
{
    PulseLock lock(m_connection->mainLoop());
    if (!m_stream)
        return false;
    const std::uint32_t output = libpulse().pa_stream_get_index(m_stream);
    bool ok = true;
    // The move is skipped when no index is given or the stream already records from that source.
    if (source.index != PA_INVALID_INDEX && source.index != libpulse().pa_stream_get_device_index(m_stream)) {
        ok = m_connection->call([&](pa_context_success_cb_t cb, void* user) {
            return libpulse().pa_context_move_source_output_by_index(m_connection->context(), output, source.index, cb,
                                                                     user);
        });
    }
    if (source.levelPercent)
        ok = applyLevel(*source.levelPercent) && ok;
    return ok;
}

bool RecordChannel::applyLevel(std::uint32_t percent)
{
    // Our own stream's volume only: the source's volume belongs to the user.
    pa_cvolume volume;
    // Every channel gets the same volume.
    libpulse().pa_cvolume_set(&volume, static_cast<unsigned>(m_channels), volumeFromPercent(percent));
    const std::uint32_t output = libpulse().pa_stream_get_index(m_stream);
    return m_connection->call([&](pa_context_success_cb_t cb, void* user) {
        return libpulse().pa_context_set_source_output_volume(m_connection->context(), output, &volume, cb, user);
    });
}

void RecordChannel::releaseStream()
{
    PulseLock lock(m_connection->mainLoop());
    if (!m_stream)
        return;
    // The callbacks are cleared before disconnecting so the server can no longer reach this
    // channel through the raw pointers.
    libpulse().pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    libpulse().pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    libpulse().pa_stream_disconnect(m_stream);
    libpulse().pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void RecordChannel::onRead(std::size_t)
{
    // This is the byte limit for MaxQueuedSeconds of 16-bit audio; for example, 5 × 44100 × 2
    // channels × 2 bytes = 882000.
    const std::size_t limit = std::size_t{MaxQueuedSeconds} * m_frequency * m_channels * 2;
    const void* data = nullptr;
    std::size_t length = 0;
    // One notification may cover several fragments, so the loop reads until nothing is readable.
    while (libpulse().pa_stream_readable_size(m_stream) > 0) {
        if (libpulse().pa_stream_peek(m_stream, &data, &length) < 0 || length == 0)
            return;
        // A hole (no data, a length) is lost audio: skip it, but it still
        // has to be dropped.
        if (data) {
            std::lock_guard lock(m_queueMutex);
            // When the queue is full, the new block is discarded; queued older blocks are kept.
            if (m_queuedBytes + length <= limit) {
                const auto* bytes = static_cast<const char*>(data);
                m_queue.emplace_back(bytes, bytes + length);
                m_queuedBytes += length;
            }
        }
        // Without the drop, the next peek would return the same fragment again, and that holds for
        // holes and discarded blocks too.
        libpulse().pa_stream_drop(m_stream);
    }
    m_queueChanged.notify_one();
}

void RecordChannel::deliver()
{
    for (;;) {
        std::vector<char> block;
        {
            std::unique_lock lock(m_queueMutex);
            // m_stopping wins over queued blocks, so nothing is delivered after stop().
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            block = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= block.size();
        }
        // The encoder is copied under its mutex and written outside it, so attachEncoder() never
        // waits on a write, and the copy keeps a replaced encoder alive until this write ends.
        std::shared_ptr<LameEncoder> encoder;
        {
            std::lock_guard lock(m_encoderMutex);
            encoder = m_encoder;
        }
        if (encoder)
            encoder->write(block.data(), block.size());
        // The block is passed to the callback only after the encoder has had it.
        if (m_callback && !m_callback(m_handle, block.data(), static_cast<std::uint32_t>(block.size()))) {
            // The recording is over: stop capturing, keep the encoder until
            // its owner stops it so its file is finished properly.
            releaseStream();
            return;
        }
    }
}

// The order matters: the flag and the emptied queue stop delivery, releaseStream() stops onRead()
// queuing more, and the encoder is stopped only after the thread's last write.
void RecordChannel::stop()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_queueChanged.notify_all();
    releaseStream();
    if (m_thread.joinable()) {
        // Called from inside the record callback: the thread finishes by itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    if (auto encoder = detachEncoder())
        encoder->stop();
}

void RecordChannel::attachEncoder(std::unique_ptr<LameEncoder> encoder)
{
    std::shared_ptr<LameEncoder> previous;
    {
        std::lock_guard lock(m_encoderMutex);
        // The previous encoder is stopped outside the lock, so deliver() is not held up while it
        // finishes.
        previous = std::exchange(m_encoder, std::shared_ptr<LameEncoder>(std::move(encoder)));
    }
    if (previous)
        previous->stop();
}

std::shared_ptr<LameEncoder> RecordChannel::detachEncoder()
{
    std::lock_guard lock(m_encoderMutex);
    return std::exchange(m_encoder, nullptr);
}

bool RecordChannel::encoderActive() const
{
    std::shared_ptr<LameEncoder> encoder;
    {
        std::lock_guard lock(m_encoderMutex);
        encoder = m_encoder;
    }
    // active() is asked of the local copy, without holding the mutex.
    return encoder && encoder->active();
}

} // namespace wavelark::audio::capture
