// PulseAudio connection for playback: threaded main loop plus context.
#include "platform/audio/pulsecontext.h"

namespace wavelark::audio {

namespace {

// Runs on the loop thread, which already holds the lock; it wakes every caller sleeping in
// pa_threaded_mainloop_wait so that caller re-checks its condition.
void signalMainloop(pa_threaded_mainloop* mainloop)
{
    pa_threaded_mainloop_signal(mainloop, 0);
}

void contextStateChanged(pa_context*, void* userdata)
{
    signalMainloop(static_cast<pa_threaded_mainloop*>(userdata));
}

// Filled by serverInfoReceived on the loop thread and read by hasDefaultSink under the lock;
// sinkName stays empty when the server reports no default sink or the query fails.
struct DefaultSinkQuery {
    pa_threaded_mainloop* mainloop;
    bool done = false;
    std::string sinkName;
};

void serverInfoReceived(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<DefaultSinkQuery*>(userdata);
    if (info && info->default_sink_name)
        query->sinkName = info->default_sink_name;
    query->done = true;
    signalMainloop(query->mainloop);
}

struct SinkQuery {
    pa_threaded_mainloop* mainloop;
    bool found = false;
};

// Called for the matching sink and then once more with eol set; only a real entry sets found, and
// each call signals so waitFor re-checks the operation.
void sinkInfoReceived(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SinkQuery*>(userdata);
    if (!eol && info)
        query->found = true;
    signalMainloop(query->mainloop);
}

} // namespace

std::unique_ptr<PulseContext> PulseContext::connect(const std::string& clientName)
{
    // Every early return below drops result, and the destructor copes with whichever of the two
    // pointers is still null.
    std::unique_ptr<PulseContext> result(new PulseContext);
    result->m_mainloop = pa_threaded_mainloop_new();
    if (!result->m_mainloop)
        return nullptr;
    result->m_context = pa_context_new(pa_threaded_mainloop_get_api(result->m_mainloop), clientName.c_str());
    if (!result->m_context)
        return nullptr;
    // Set before connecting so no state change is missed; its userdata is the loop, which is all
    // the callback needs to signal.
    pa_context_set_state_callback(result->m_context, contextStateChanged, result->m_mainloop);
    if (pa_context_connect(result->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    if (pa_threaded_mainloop_start(result->m_mainloop) < 0)
        return nullptr;

    {
        // The loop exits on READY and returns nullptr on FAILED or TERMINATED; any other state
        // means connecting is still under way, so it waits for the next state callback.
        Lock lock(*result);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(result->m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return nullptr;
            pa_threaded_mainloop_wait(result->m_mainloop);
        }
    }
    if (!result->hasDefaultSink())
        return nullptr;
    return result;
}

PulseContext::~PulseContext()
{
    if (m_context) {
        if (m_mainloop) {
            Lock lock(*this);
            // Clearing the callback first means the state change caused by disconnecting reaches
            // no callback.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        } else {
            pa_context_disconnect(m_context);
        }
    }
    // The loop thread is stopped outside the lock before anything it uses goes.
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop);
    if (m_context)
        pa_context_unref(m_context);
    if (m_mainloop)
        pa_threaded_mainloop_free(m_mainloop);
}

// The wait releases the lock while asleep. It loops until the operation leaves RUNNING, so a
// wake-up with nothing changed only sleeps again. A null operation means the request was refused,
// and the query keeps its defaults.
void PulseContext::waitFor(pa_operation* operation) const
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_operation_unref(operation);
}

bool PulseContext::hasDefaultSink() const
{
    Lock lock(*this);
    DefaultSinkQuery server{m_mainloop, false, {}};
    waitFor(pa_context_get_server_info(m_context, serverInfoReceived, &server));
    if (server.sinkName.empty())
        return false;
    SinkQuery sink{m_mainloop, false};
    // found stays false when no sink has this name any more or the query fails.
    waitFor(pa_context_get_sink_info_by_name(m_context, server.sinkName.c_str(), sinkInfoReceived, &sink));
    return sink.found;
}

} // namespace wavelark::audio
