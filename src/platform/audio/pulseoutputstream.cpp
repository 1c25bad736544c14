// One playback stream on the sound server's default sink.
#include "platform/audio/pulseoutputstream.h"

#include <algorithm>
#include <chrono>

#include "platform/audio/pulse/pulselibrary.h"
#include "platform/audio/pulse/pulselock.h"
#include "platform/audio/starttiming.h"

namespace wavelark::audio {

namespace {

// Target buffer: long enough to ride out scheduling hiccups, short enough
// that a title change is seen with its song. The server keeps about
// (TargetLatency - 2 × MinimumRequest) / 2 of it in the sink, the rest in
// the stream's queue; it asks for more in steps of MinimumRequest, so a
// larger step wakes both sides less often (a tenth of a second: a fifth
// less processor time than half of that).
constexpr std::chrono::milliseconds TargetLatency = OutputLatency;
constexpr std::chrono::milliseconds MinimumRequest{100};

void signalMainloop(pa_stream*, void* userdata)
{
    libpulse().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void signalMainloopRequest(pa_stream* stream, std::size_t, void* userdata)
{
    signalMainloop(stream, userdata);
}

void signalMainloopSuccess(pa_stream* stream, int, void* userdata)
{
    signalMainloop(stream, userdata);
}

std::uint32_t bytesFor(std::chrono::milliseconds duration, std::uint32_t rate)
{
    return static_cast<std::uint32_t>(duration.count() * rate / 1000) * BytesPerFrame;
}

} // namespace

std::unique_ptr<PulseOutputStream> PulseOutputStream::create(std::shared_ptr<PulseConnection> context,
                                                             std::uint32_t rate)
{
    std::unique_ptr<PulseOutputStream> result(new PulseOutputStream(context));
    PulseLock lock(context->mainLoop());
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, rate, 2};
    result->m_stream = libpulse().pa_stream_new(context->context(), "Wavelark stream", &sampleFormat, nullptr);
    if (!result->m_stream)
        return nullptr;
    pa_threaded_mainloop* mainloop = context->mainLoop();
    libpulse().pa_stream_set_state_callback(result->m_stream, signalMainloop, mainloop);
    libpulse().pa_stream_set_write_callback(result->m_stream, signalMainloopRequest, mainloop);

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = bytesFor(TargetLatency, rate);
    attributes.prebuf = bytesFor(OutputStartBuffer, rate);
    attributes.minreq = bytesFor(MinimumRequest, rate);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // No timing updates: nothing here asks the server for its latency, and
    // each update is a round trip for both sides.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (startTimingEnabled())
        libpulse().pa_stream_set_started_callback(result->m_stream, &PulseOutputStream::onStarted, nullptr);
    if (libpulse().pa_stream_connect_playback(result->m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
        return nullptr;
    return result;
}

void PulseOutputStream::onStarted(pa_stream* stream, void*)
{
    // Once per stream: later calls follow underruns.
    libpulse().pa_stream_set_started_callback(stream, nullptr, nullptr);
    markStartStep("sound server started playback");
}

bool PulseOutputStream::waitReadyLocked()
{
    for (;;) {
        if (m_interrupted)
            return false;
        const pa_stream_state_t state = libpulse().pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state))
            return false;
        // Woken by the state callback, or by interrupt().
        libpulse().pa_threaded_mainloop_wait(m_context->mainLoop());
    }
}

bool PulseOutputStream::ready()
{
    PulseLock lock(m_context->mainLoop());
    return waitReadyLocked();
}

PulseOutputStream::PulseOutputStream(std::shared_ptr<PulseConnection> context) : m_context(std::move(context))
{}

PulseOutputStream::~PulseOutputStream()
{
    if (!m_stream)
        return;
    PulseLock lock(m_context->mainLoop());
    libpulse().pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    libpulse().pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    libpulse().pa_stream_set_started_callback(m_stream, nullptr, nullptr);
    libpulse().pa_stream_disconnect(m_stream);
    libpulse().pa_stream_unref(m_stream);
}

bool PulseOutputStream::write(const std::uint8_t* data, std::size_t length)
{
    PulseLock lock(m_context->mainLoop());
    if (!waitReadyLocked())
        return false;
    while (length > 0) {
        if (m_interrupted)
            return false;
        if (!PA_STREAM_IS_GOOD(libpulse().pa_stream_get_state(m_stream)))
            return false;
        const std::size_t room = libpulse().pa_stream_writable_size(m_stream);
        if (room == static_cast<std::size_t>(-1))
            return false;
        if (room == 0) {
            // Woken by the server's next request, or by interrupt().
            libpulse().pa_threaded_mainloop_wait(m_context->mainLoop());
            continue;
        }
        const std::size_t chunk = std::min(room, length);
        if (libpulse().pa_stream_write(m_stream, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return false;
        if (!m_written) {
            m_written = true;
            markStartStep("first write to the sound server");
        }
        data += chunk;
        length -= chunk;
    }
    return true;
}

void PulseOutputStream::drain()
{
    PulseLock lock(m_context->mainLoop());
    if (!waitReadyLocked())
        return;
    pa_operation* operation = libpulse().pa_stream_drain(m_stream, signalMainloopSuccess, m_context->mainLoop());
    if (!operation)
        return;
    while (libpulse().pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !m_interrupted)
        libpulse().pa_threaded_mainloop_wait(m_context->mainLoop());
    if (libpulse().pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        libpulse().pa_operation_cancel(operation);
    libpulse().pa_operation_unref(operation);
}

void PulseOutputStream::setPaused(bool paused)
{
    PulseLock lock(m_context->mainLoop());
    if (!waitReadyLocked())
        return;
    if (pa_operation* operation = libpulse().pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr))
        libpulse().pa_operation_unref(operation);
}

void PulseOutputStream::flush()
{
    PulseLock lock(m_context->mainLoop());
    if (!waitReadyLocked())
        return;
    if (pa_operation* operation = libpulse().pa_stream_flush(m_stream, nullptr, nullptr))
        libpulse().pa_operation_unref(operation);
}

void PulseOutputStream::interrupt()
{
    m_interrupted = true;
    PulseLock lock(m_context->mainLoop());
    // Silent now, not when the stream is disconnected later: what the server
    // still holds is dropped.
    if (libpulse().pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        if (pa_operation* operation = libpulse().pa_stream_cork(m_stream, 1, nullptr, nullptr))
            libpulse().pa_operation_unref(operation);
        if (pa_operation* operation = libpulse().pa_stream_flush(m_stream, nullptr, nullptr))
            libpulse().pa_operation_unref(operation);
    }
    libpulse().pa_threaded_mainloop_signal(m_context->mainLoop(), 0);
}

} // namespace wavelark::audio
