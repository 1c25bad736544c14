// Follows the system's master volume (the default sink's volume, as
// MasterVolume reads it) over one lasting connection to the sound server:
// reports it once at the start and again after every change, whoever made
// it (the program's own steps, the desktop's slider, another program), and
// when another sink becomes the default.
//
// Lifecycle: start() connects and subscribes; destroying the watcher ends
// the reports (none arrives once the destructor has returned). A server that
// goes away ends them too.
// Threads: start() and the destructor on one thread (it blocks for the
// connection, bounded by its time-out); `changed` runs on libpulse's loop
// thread and must only hand the value on (post it to the window thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace wavelark::audio {
class PulseConnection;
}

namespace wavelark {

class MasterVolumeWatcher {
public:
    // The volume on MasterVolume's scale, 0 to MasterVolume::MaxValue.
    using Listener = std::function<void(std::uint32_t volume)>;

    // Nullptr when there is no sound server to watch.
    static std::unique_ptr<MasterVolumeWatcher> start(Listener changed);
    ~MasterVolumeWatcher();
    MasterVolumeWatcher(const MasterVolumeWatcher&) = delete;
    MasterVolumeWatcher& operator=(const MasterVolumeWatcher&) = delete;

private:
    explicit MasterVolumeWatcher(Listener changed);
    // Loop thread: asks for the default sink's volume.
    void query();
    void report(std::uint32_t volume);

    Listener m_changed;
    std::optional<std::uint32_t> m_last;
    std::unique_ptr<audio::PulseConnection> m_connection;
};

} // namespace wavelark
