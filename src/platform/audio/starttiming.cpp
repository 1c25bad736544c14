// Start-up timing marks, printed only when WAVELARK_TIMING=1.
#include "platform/audio/starttiming.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace wavelark::audio {

namespace {

using Clock = std::chrono::steady_clock;

bool enabledFromEnvironment()
{
    const char* value = std::getenv("WAVELARK_TIMING");
    return value && std::strcmp(value, "1") == 0;
}

double secondsOf(const timespec& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// When the process started, on the steady clock: the kernel's start time
// (clock ticks since boot, so to 10 ms) moved from the boot clock to the
// steady one. Without /proc, the first mark is the origin.
Clock::time_point processStart()
{
    std::ifstream file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: count fields after it.
    const auto close = stat.rfind(')');
    timespec boot{}, steady{};
    if (close == std::string::npos || clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
        clock_gettime(CLOCK_MONOTONIC, &steady) != 0)
        return Clock::now();
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22 of the whole line is the 20th after the name.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    const double ticks = std::strtod(field.c_str(), nullptr);
    const double sinceStart = secondsOf(boot) - ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    const auto now = Clock::now();
    if (!(sinceStart >= 0 && sinceStart < 3600))
        return now;
    return now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sinceStart));
}

struct Origin {
    bool enabled = enabledFromEnvironment();
    Clock::time_point start = enabled ? processStart() : Clock::time_point();
};

const Origin& origin()
{
    static const Origin o;
    return o;
}

// Made while the program is being loaded, before main(): the first mark
// shows what loading the libraries cost.
const bool g_loaded = [] {
    if (origin().enabled)
        markStartStep("program loaded");
    return true;
}();

} // namespace

bool startTimingEnabled()
{
    return origin().enabled;
}

void markStartStep(std::string_view step)
{
    if (origin().enabled)
        markStartStep(step, Clock::now());
}

void markStartStep(std::string_view step, Clock::time_point when)
{
    const Origin& o = origin();
    if (!o.enabled)
        return;
    const double ms = std::chrono::duration<double, std::milli>(when - o.start).count();
    const double at = std::chrono::duration<double>(when.time_since_epoch()).count();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "wavelark-timing: %7.1f ms  (at %.4f s, cpu %.1f ms)  %.*s\n", ms, at, secondsOf(cpu) * 1000,
                 static_cast<int>(step.size()), step.data());
}

} // namespace wavelark::audio
