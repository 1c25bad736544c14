// Holds the lock of a libpulse threaded main loop for one scope. Every call
// into libpulse from our own threads goes under one; callbacks of the loop
// already hold it and must never take it.
#pragma once

#include <pulse/thread-mainloop.h>

#include "platform/audio/pulse/pulselibrary.h"

namespace wavelark::audio {

class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* loop) : m_loop(loop) { libpulse().pa_threaded_mainloop_lock(m_loop); }
    ~PulseLock() { libpulse().pa_threaded_mainloop_unlock(m_loop); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace wavelark::audio
