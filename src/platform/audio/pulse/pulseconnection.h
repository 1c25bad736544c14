// One connection to the PulseAudio server: a threaded main loop and a
// context, connected without autospawn and given up after ConnectTimeout.
// Playback, capture and the master volume all talk to the server through it. Owns both and tears them down in the
// right order (context first, loop stopped outside its lock).
//
// Threads: any thread may use it under a PulseLock on mainLoop(); the query
// helpers take the lock themselves and must be called without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "platform/audio/pulse/pulselibrary.h"

namespace wavelark::audio {

// One source (recording input) as the server lists it.
struct PulseSource {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    bool monitor = false; // the monitor of a sink: hears what plays there
};

struct PulseServerDefaults {
    std::string sinkName;
    std::string sourceName;
};

class PulseConnection {
public:
    // How long connecting may take before we give up on an unresponsive server.
    static constexpr std::chrono::milliseconds ConnectTimeout{5000};

    // Connects to the server named by the environment (PULSE_SERVER) or the
    // user's default; nullptr when there is none or it does not answer.
    static std::unique_ptr<PulseConnection> connect(const std::string& clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainLoop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    // False once the server has gone away.
    bool alive() const;

    // Caller holds the lock. Waits for `op` to finish and releases it; false
    // when `op` is null (the call was refused) or was cancelled.
    bool wait(pa_operation* op);
    // Wakes waiters; the callbacks given to libpulse call this.
    void signal() { libpulse().pa_threaded_mainloop_signal(m_loop, 0); }

    // Caller holds the lock. Runs an operation that reports success through
    // a context (or stream) success callback: `begin(callback, userdata)`
    // returns the pa_operation. True when it ran and succeeded.
    template <typename Begin>
    bool call(Begin begin)
    {
        SuccessWait result{this};
        return wait(begin(&SuccessWait::onContext, &result)) && result.ok;
    }
    template <typename Begin>
    bool callStream(Begin begin)
    {
        SuccessWait result{this};
        return wait(begin(&SuccessWait::onStream, &result)) && result.ok;
    }

    // Queries; take the lock themselves.
    std::optional<PulseServerDefaults> serverDefaults();
    // Sources in server order; nullopt when the query failed.
    std::optional<std::vector<PulseSource>> sources();
    // True when the server names a default sink and that sink exists: a
    // server without one cannot play anything.
    bool hasDefaultSink();

private:
    struct SuccessWait {
        PulseConnection* self;
        bool ok = false;
        static void onContext(pa_context*, int success, void* user) { finish(user, success); }
        static void onStream(pa_stream*, int success, void* user) { finish(user, success); }
        static void finish(void* user, int success)
        {
            auto* w = static_cast<SuccessWait*>(user);
            w->ok = success != 0;
            w->self->signal();
        }
    };

    PulseConnection() = default;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace wavelark::audio
