// A threaded-main-loop connection to the PulseAudio server.
#include "platform/audio/pulse/pulseconnection.h"

#include <pulse/introspect.h>
#include <pulse/rtclock.h>

#include "platform/audio/pulse/pulselibrary.h"
#include "platform/audio/pulse/pulselock.h"

namespace wavelark::audio {

namespace {

// Wakes every thread blocked in pa_threaded_mainloop_wait on this loop. The 0 means the signalling
// side does not wait for the woken thread to accept. The state and timer callbacks below run on
// the loop's own thread and use it to get connect()'s wait loop to look at the state again.
void signalLoop(pa_threaded_mainloop* loop)
{
    libpulse().pa_threaded_mainloop_signal(loop, 0);
}

// Lives on connect()'s stack and is handed to the time event as userdata. Only the loop thread,
// inside the timer callback, and connect(), under the loop lock, touch `expired`, so the flag
// needs no lock of its own.
struct ConnectTimer {
    pa_threaded_mainloop* loop;
    bool expired = false;
};

} // namespace

std::unique_ptr<PulseConnection> PulseConnection::connect(const std::string& clientName)
{
    // libpulse loads with the first connection; without it there is no
    // sound server to talk to.
    if (!PulseLibrary::get())
        return nullptr;
    // The constructor is private, so make_unique cannot reach it. From here on, every early return
    // destroys `connection`, and its destructor tears down whatever has been made so far.
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->m_loop = libpulse().pa_threaded_mainloop_new();
    if (!connection->m_loop)
        return nullptr;
    pa_threaded_mainloop* loop = connection->m_loop;
    // The loop is freed here and m_loop cleared, so the destructor returns at once and never stops
    // a loop that never started.
    if (libpulse().pa_threaded_mainloop_start(loop) < 0) {
        libpulse().pa_threaded_mainloop_free(loop);
        connection->m_loop = nullptr;
        return nullptr;
    }

    // The loop thread is already running, so the context is made and its callbacks are set under
    // the loop lock. `lock` is declared after `connection`, so on an early return it is released
    // first; the destructor then locks the loop again and stops it outside the lock.
    PulseLock lock(loop);
    connection->m_context =
        libpulse().pa_context_new(libpulse().pa_threaded_mainloop_get_api(loop), clientName.c_str());
    pa_context* context = connection->m_context;
    if (!context)
        return nullptr;
    // The loop itself is the userdata. Every state change (connecting, authorizing, ready, failed,
    // ...) signals, so the wait below checks the state again.
    libpulse().pa_context_set_state_callback(
        context, [](pa_context*, void* user) { signalLoop(static_cast<pa_threaded_mainloop*>(user)); }, loop);
    // Never start a server of our own: no server means no sound, not a new daemon.
    if (libpulse().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;

    // The deadline is on libpulse's real-time clock in microseconds: now plus ConnectTimeout, 5000
    // ms giving 5,000,000 µs.
    ConnectTimer timer{loop};
    pa_time_event* timeout = libpulse().pa_context_rttime_new(
        context, libpulse().pa_rtclock_now() + std::chrono::microseconds(ConnectTimeout).count(),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
            auto* t = static_cast<ConnectTimer*>(user);
            t->expired = true;
            signalLoop(t->loop);
        },
        &timer);
    // Waits while the context is neither ready nor failed or terminated (PA_CONTEXT_IS_GOOD) and
    // the timer has not fired. pa_threaded_mainloop_wait releases the lock while it sleeps, so the
    // callbacks can run.
    pa_context_state_t state;
    while ((state = libpulse().pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) &&
           !timer.expired)
        libpulse().pa_threaded_mainloop_wait(loop);
    // The time event points at `timer` on this stack, so it is freed whether or not it fired. If
    // creating it failed, only state changes end the wait.
    if (timeout)
        libpulse().pa_threaded_mainloop_get_api(loop)->time_free(timeout);
    // This covers a time-out, a refused connection and a failed one alike.
    if (state != PA_CONTEXT_READY)
        return nullptr;
    return connection;
}

PulseConnection::~PulseConnection()
{
    if (!m_loop)
        return;
    // The state callback is cleared first, so the disconnect's state changes signal no loop that
    // is about to be freed.
    if (m_context) {
        PulseLock lock(m_loop);
        libpulse().pa_context_set_state_callback(m_context, nullptr, nullptr);
        libpulse().pa_context_disconnect(m_context);
        libpulse().pa_context_unref(m_context);
    }
    // Stopping joins the loop's thread, so it must happen outside the lock.
    libpulse().pa_threaded_mainloop_stop(m_loop);
    libpulse().pa_threaded_mainloop_free(m_loop);
}

bool PulseConnection::alive() const
{
    PulseLock lock(m_loop);
    return libpulse().pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

// The caller holds the lock. The wait releases it, so the operation's callback can run on the loop
// thread and signal. The operation is unreferenced whenever it is non-null; a cancelled one, as
// when the context dies, gives false.
bool PulseConnection::wait(pa_operation* op)
{
    if (!op)
        return false;
    pa_operation_state_t state;
    while ((state = libpulse().pa_operation_get_state(op)) == PA_OPERATION_RUNNING)
        libpulse().pa_threaded_mainloop_wait(m_loop);
    libpulse().pa_operation_unref(op);
    return state == PA_OPERATION_DONE;
}

// `query` is on the stack. wait() returns only once the operation has left RUNNING, so the
// callback has finished with it by then. Null names become "", so a server with no default sink
// gives an empty sinkName.
std::optional<PulseServerDefaults> PulseConnection::serverDefaults()
{
    struct Query {
        PulseConnection* self;
        std::optional<PulseServerDefaults> result;
    } query{this, std::nullopt};
    PulseLock lock(m_loop);
    const bool done = wait(libpulse().pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info) {
                q->result = PulseServerDefaults{info->default_sink_name ? info->default_sink_name : "",
                                                info->default_source_name ? info->default_source_name : ""};
            }
            q->self->signal();
        },
        &query));
    // A result is used only when the operation reached DONE.
    return done ? query.result : std::nullopt;
}

std::optional<std::vector<PulseSource>> PulseConnection::sources()
{
    struct Query {
        PulseConnection* self;
        std::vector<PulseSource> list;
    } query{this, {}};
    PulseLock lock(m_loop);
    const bool done = wait(libpulse().pa_context_get_source_info_list(
        m_context,
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            // The callback runs once per source, then once more with `eol` set and no entry. Only
            // the first kind adds to the list. Each run signals, and wait() just checks the
            // operation state again.
            if (info && !eol) {
                q->list.push_back(PulseSource{info->index, info->name ? info->name : "",
                                              info->description ? info->description : "",
                                              info->monitor_of_sink != PA_INVALID_INDEX});
            }
            q->self->signal();
        },
        &query));
    if (!done)
        return std::nullopt;
    return std::move(query.list);
}

// serverDefaults() takes and releases the lock itself, so it runs before this function takes the
// lock for the second query.
bool PulseConnection::hasDefaultSink()
{
    const std::optional<PulseServerDefaults> defaults = serverDefaults();
    if (!defaults || defaults->sinkName.empty())
        return false;
    struct Query {
        PulseConnection* self;
        bool found = false;
    } query{this};
    PulseLock lock(m_loop);
    const bool done = wait(libpulse().pa_context_get_sink_info_by_name(
        m_context, defaults->sinkName.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            // A call without info, as for a name the server does not know, leaves `found` false,
            // so a stale default sink name gives false.
            if (info && !eol)
                q->found = true;
            q->self->signal();
        },
        &query));
    return done && query.found;
}

} // namespace wavelark::audio
