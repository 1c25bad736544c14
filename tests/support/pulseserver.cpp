#include "support/pulseserver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace wavelark::test {

PulseServer::PulseServer()
{
    const auto dir = m_dir.path();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    m_address = "unix:" + (dir / "native").string();
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("PULSE_SERVER", m_address.c_str(), 1);
    // No user configuration and no autospawn from libpulse clients.
    ::setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
    writeFile(dir / "client.conf", "autospawn = no\n");

    m_daemon =
        ChildProcess({"pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--disallow-exit",
                      "--disable-shm=yes",
                      "--load=module-null-sink sink_name=wl_null "
                      "sink_properties=device.description=WavelarkNull rate=44100 channels=2",
                      "--load=module-native-protocol-unix socket=" + (dir / "native").string() + " auth-anonymous=1",
                      "--log-target=file:" + (dir / "pulse.log").string()},
                     environment(), dir / "pulse.out");
    m_ok = waitUntil(
        [this] {
            return runCommand({"pactl", "info"}, nullptr, environment()) == 0;
        },
        std::chrono::seconds(15));
}

PulseServer::~PulseServer()
{
    m_daemon.stop();
}

std::map<std::string, std::string> PulseServer::environment() const
{
    return {{"PULSE_SERVER", m_address},
            {"XDG_RUNTIME_DIR", m_dir.path().string()},
            {"PULSE_CLIENTCONFIG", (m_dir.path() / "client.conf").string()}};
}

std::string PulseServer::pactl(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    runCommand(argv, &out, environment());
    return out;
}

std::string PulseServer::captureMonitor(double seconds) const
{
    return captureMonitorUntil(nullptr, seconds);
}

std::string PulseServer::captureMonitorUntil(const std::function<bool(const std::string&)>& enough, double most) const
{
    const auto file = m_dir.path() / ("capture-" + std::to_string(std::rand()) + ".raw");
    ChildProcess rec({"parec", "--device=wl_null.monitor", "--latency-msec=20", "--raw", "--format=s16le",
                      "--rate=44100", "--channels=2", file.string()},
                     environment());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(most * 1000));
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(250), end - now));
        if (enough && enough(readFile(file)))
            break;
    }
    rec.stop();
    std::string data = readFile(file);
    std::filesystem::remove(file);
    return data;
}

double dominantFrequency(const std::string& pcm)
{
    const std::size_t frames = pcm.size() / 4;
    if (frames < 2)
        return 0;
    auto left = [&](std::size_t i) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + i * 4, 2);
        return v;
    };
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < frames; ++i) {
        if (left(i - 1) < 0 && left(i) >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * 44100.0 / static_cast<double>(last - first);
}

int peakLevel(const std::string& pcm)
{
    int peak = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
}

} // namespace wavelark::test
