// A private PulseAudio daemon with one null sink ("wl_null", description
// "WavelarkNull"), for tests that play or capture sound. Its monitor source
// "wl_null.monitor" hears what was played.
//
// Construction starts the daemon in a fresh runtime folder and points this
// process's PULSE_SERVER (and XDG_RUNTIME_DIR) at it, so libpulse clients made
// afterwards connect to it; destruction stops it by PID and restores nothing
// (each test program uses one server at a time).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

class PulseServer {
public:
    PulseServer();
    ~PulseServer();

    bool ok() const { return m_ok; }
    const std::string& serverAddress() const { return m_address; }
    // Environment for child processes that should use this server.
    std::map<std::string, std::string> environment() const;
    // Runs pactl against this server; returns its output.
    std::string pactl(const std::vector<std::string>& args) const;

    // Records `seconds` of the null sink's monitor into a 44.1 kHz stereo
    // 16-bit raw file (blocking).
    std::string captureMonitor(double seconds) const;
    // Records the monitor until `enough` holds for what has been recorded so
    // far (looked at every quarter second; never when empty) or `most`
    // seconds have passed; returns the recording. For checks of what is
    // heard, which then take as long as the sound takes to arrive rather
    // than a fixed time.
    std::string captureMonitorUntil(const std::function<bool(const std::string&)>& enough, double most) const;

private:
    TempDir m_dir;
    ChildProcess m_daemon;
    std::string m_address;
    bool m_ok = false;
};

// Dominant frequency (Hz) of 16-bit little-endian stereo PCM at 44.1 kHz,
// from the zero crossings of the left channel; 0 for silence.
double dominantFrequency(const std::string& pcm);
// Peak absolute sample value of 16-bit PCM.
int peakLevel(const std::string& pcm);

} // namespace wavelark::test
