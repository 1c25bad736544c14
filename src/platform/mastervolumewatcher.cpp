// A libpulse subscription to sink and server changes.
#include "platform/mastervolumewatcher.h"

#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include "platform/audio/pulse/pulseconnection.h"
#include "platform/audio/pulse/pulselibrary.h"
#include "platform/audio/pulse/pulselock.h"
#include "platform/mastervolume.h"

namespace wavelark {

using audio::libpulse;
using audio::PulseConnection;
using audio::PulseLock;

MasterVolumeWatcher::MasterVolumeWatcher(Listener changed) : m_changed(std::move(changed))
{}

MasterVolumeWatcher::~MasterVolumeWatcher()
{
    // The connection goes first: once its loop has stopped, no callback can
    // reach the members below.
    m_connection.reset();
}

std::unique_ptr<MasterVolumeWatcher> MasterVolumeWatcher::start(Listener changed)
{
    std::unique_ptr<MasterVolumeWatcher> watcher(new MasterVolumeWatcher(std::move(changed)));
    watcher->m_connection = PulseConnection::connect("Wavelark volume watch");
    if (!watcher->m_connection)
        return nullptr;
    PulseConnection& connection = *watcher->m_connection;
    PulseLock lock(connection.mainLoop());
    libpulse().pa_context_set_subscribe_callback(
        connection.context(),
        [](pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* user) {
            const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            // A sink's volume moved, or another sink became the default.
            if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                static_cast<MasterVolumeWatcher*>(user)->query();
        },
        watcher.get());
    const bool subscribed = connection.call([&](pa_context_success_cb_t cb, void* user) {
        return libpulse().pa_context_subscribe(
            connection.context(),
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), cb, user);
    });
    if (!subscribed)
        return nullptr;
    watcher->query();
    return watcher;
}

void MasterVolumeWatcher::query()
{
    // Runs under the loop's lock (a callback, or start() holding it); the
    // answers come later as callbacks, nothing here waits.
    pa_context* context = m_connection->context();
    pa_operation* op = libpulse().pa_context_get_server_info(
        context,
        [](pa_context* c, const pa_server_info* info, void* user) {
            if (!info || !info->default_sink_name)
                return;
            pa_operation* sinkOp = libpulse().pa_context_get_sink_info_by_name(
                c, info->default_sink_name,
                [](pa_context*, const pa_sink_info* sink, int eol, void* self) {
                    if (sink && !eol)
                        static_cast<MasterVolumeWatcher*>(self)->report(
                            MasterVolume::fromRaw(libpulse().pa_cvolume_max(&sink->volume)));
                },
                user);
            if (sinkOp)
                libpulse().pa_operation_unref(sinkOp);
        },
        this);
    if (op)
        libpulse().pa_operation_unref(op);
}

void MasterVolumeWatcher::report(std::uint32_t volume)
{
    // Sink events come for every sink and for changes other than the
    // volume: only a new value is news.
    if (m_last == volume)
        return;
    m_last = volume;
    if (m_changed)
        m_changed(volume);
}

} // namespace wavelark
