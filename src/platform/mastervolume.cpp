// The default sink's volume through short-lived libpulse connections.
#include "platform/mastervolume.h"

#include <algorithm>
#include <memory>
#include <string>

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include "platform/audio/pulse/pulseconnection.h"
#include "platform/audio/pulse/pulselibrary.h"
#include "platform/audio/pulse/pulselock.h"

namespace wavelark {

using audio::libpulse;
using audio::PulseConnection;
using audio::PulseLock;

namespace {

// An open connection and the name of its default sink.
struct SpeakerLine {
    // Owns the connection; sink is the default sink's name as it stood when the line was opened.
    std::unique_ptr<PulseConnection> connection;
    std::string sink;
};

std::optional<SpeakerLine> openSpeakerLine()
{
    // Every read() or write() opens a connection of its own here and closes it when line goes out
    // of scope.
    auto connection = PulseConnection::connect("Wavelark volume");
    if (!connection)
        return std::nullopt;
    const auto defaults = connection->serverDefaults();
    // A server with no default sink counts as no line at all.
    if (!defaults || defaults->sinkName.empty())
        return std::nullopt;
    return SpeakerLine{std::move(connection), defaults->sinkName};
}

} // namespace

bool MasterVolume::findControl() const
{
    // A default sink we can read: its name alone can outlive the sink.
    return read().has_value();
}

std::optional<std::uint32_t> MasterVolume::read() const
{
    auto line = openSpeakerLine();
    if (!line)
        return std::nullopt;
    // Handed to libpulse as the user pointer: the callback fills volume and wakes the waiting
    // caller through signal().
    struct Query {
        PulseConnection* connection;
        std::optional<pa_volume_t> volume;
    } query{line->connection.get(), std::nullopt};
    // The loop's lock is held while the request is issued and waited for.
    PulseLock lock(line->connection->mainLoop());
    const bool done = line->connection->wait(libpulse().pa_context_get_sink_info_by_name(
        line->connection->context(), line->sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            // Only the call with a real entry carries a volume; pa_cvolume_max takes the loudest
            // channel. Every call, the final eol one included, signals the waiter.
            if (info && !eol)
                q->volume = libpulse().pa_cvolume_max(&info->volume);
            q->connection->signal();
        },
        &query));
    // A failed wait, or an answer with only the eol call (no such sink), gives nullopt.
    if (!done || !query.volume)
        return std::nullopt;
    return fromRaw(*query.volume);
}

std::uint32_t MasterVolume::fromRaw(std::uint32_t raw)
{
    // Louder than full is cut to full; 64-bit math keeps raw * MaxValue from overflowing. Adding
    // half the divisor rounds to the nearest value instead of down, e.g. raw 32768 gives
    // (32768*65535 + 32768) / 65536 = 32768.
    const std::uint64_t clamped = std::min<std::uint64_t>(raw, PA_VOLUME_NORM);
    return static_cast<std::uint32_t>((clamped * MaxValue + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

bool MasterVolume::write(std::uint32_t value) const
{
    auto line = openSpeakerLine();
    if (!line)
        return false;
    value = std::min(value, MaxValue);
    // The inverse of fromRaw with the same rounding: MaxValue gives PA_VOLUME_NORM and 0 gives 0.
    const auto raw = static_cast<pa_volume_t>((std::uint64_t{value} * PA_VOLUME_NORM + MaxValue / 2) / MaxValue);

    PulseLock lock(line->connection->mainLoop());
    struct Query {
        PulseConnection* connection;
        // Only the channel count of this map is used below.
        std::optional<pa_channel_map> map;
    } query{line->connection.get(), std::nullopt};
    // The sink's own channel count, so every channel gets the value.
    const bool found = line->connection->wait(libpulse().pa_context_get_sink_info_by_name(
        line->connection->context(), line->sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info && !eol)
                q->map = info->channel_map;
            q->connection->signal();
        },
        &query));
    // Without the sink's channel map there is no volume to build, so nothing is set.
    if (!found || !query.map)
        return false;
    pa_cvolume volume;
    // Every channel gets the same raw value, so any balance between channels is flattened.
    libpulse().pa_cvolume_set(&volume, query.map->channels, raw);
    // The result is whether call() reports success for the set-volume request.
    return line->connection->call([&](pa_context_success_cb_t cb, void* user) {
        return libpulse().pa_context_set_sink_volume_by_name(line->connection->context(), line->sink.c_str(), &volume,
                                                             cb, user);
    });
}

} // namespace wavelark
