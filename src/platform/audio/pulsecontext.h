// One connection to the PulseAudio server through a threaded main loop, for
// the engine's playback streams. Owns the main loop and the context.
//
// Threads: the main loop runs its own thread. Callers on our threads hold the
// lock (PulseContext::Lock) around every libpulse call; callbacks already run
// under it and must only signal().
#pragma once

#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

namespace wavelark::audio {

class PulseContext {
public:
    // Connects to the server the environment names (PULSE_SERVER) or the
    // default one, without autospawning a server. nullptr when there is no
    // server or it has no default sink.
    static std::unique_ptr<PulseContext> connect(const std::string& clientName);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

    // Holds the main-loop lock for its lifetime. Never on the main-loop thread.
    class Lock {
    public:
        explicit Lock(const PulseContext& context) : m_mainloop(context.m_mainloop)
        {
            pa_threaded_mainloop_lock(m_mainloop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_mainloop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Waits (caller holds the lock) until `operation` is done; takes it over.
    void waitFor(pa_operation* operation) const;

private:
    PulseContext() = default;
    bool hasDefaultSink() const;

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace wavelark::audio
