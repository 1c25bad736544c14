// libpulse, loaded when the first connection to the sound server is made
// rather than with the program. It pulls in some twenty further libraries
// (X11, D-Bus, libsndfile and the codecs behind it); a run that never asks a
// sound server for anything (recording without playing) never loads them.
//
// Threads: any. get() waits for a load in progress; libpulse() may be called
// only once get() has returned the library, which every connection does
// before its first call (PulseConnection::connect).
#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

// Every libpulse function the program calls, each named once.
#define WAVELARK_PULSE_FUNCTIONS(X)                                                                                    \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_get_server_info)                                                                                      \
    X(pa_context_get_sink_info_by_name)                                                                                \
    X(pa_context_get_source_info_list)                                                                                 \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_move_source_output_by_index)                                                                          \
    X(pa_context_new)                                                                                                  \
    X(pa_context_rttime_new)                                                                                           \
    X(pa_context_set_sink_volume_by_name)                                                                              \
    X(pa_context_set_source_output_volume)                                                                             \
    X(pa_context_set_state_callback)                                                                                   \
    X(pa_context_set_subscribe_callback)                                                                               \
    X(pa_context_subscribe)                                                                                            \
    X(pa_context_unref)                                                                                                \
    X(pa_cvolume_max)                                                                                                  \
    X(pa_cvolume_set)                                                                                                  \
    X(pa_operation_cancel)                                                                                             \
    X(pa_operation_get_state)                                                                                          \
    X(pa_operation_unref)                                                                                              \
    X(pa_rtclock_now)                                                                                                  \
    X(pa_sample_spec_valid)                                                                                            \
    X(pa_stream_connect_playback)                                                                                      \
    X(pa_stream_connect_record)                                                                                        \
    X(pa_stream_cork)                                                                                                  \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_drain)                                                                                                 \
    X(pa_stream_drop)                                                                                                  \
    X(pa_stream_flush)                                                                                                 \
    X(pa_stream_get_device_index)                                                                                      \
    X(pa_stream_get_index)                                                                                             \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_peek)                                                                                                  \
    X(pa_stream_readable_size)                                                                                         \
    X(pa_stream_set_read_callback)                                                                                     \
    X(pa_stream_set_started_callback)                                                                                  \
    X(pa_stream_set_state_callback)                                                                                    \
    X(pa_stream_set_write_callback)                                                                                    \
    X(pa_stream_unref)                                                                                                 \
    X(pa_stream_writable_size)                                                                                         \
    X(pa_stream_write)                                                                                                 \
    X(pa_threaded_mainloop_free)                                                                                       \
    X(pa_threaded_mainloop_get_api)                                                                                    \
    X(pa_threaded_mainloop_lock)                                                                                       \
    X(pa_threaded_mainloop_new)                                                                                        \
    X(pa_threaded_mainloop_signal)                                                                                     \
    X(pa_threaded_mainloop_start)                                                                                      \
    X(pa_threaded_mainloop_stop)                                                                                       \
    X(pa_threaded_mainloop_unlock)                                                                                     \
    X(pa_threaded_mainloop_wait)                                                                                       \
    X(pa_usec_to_bytes)

namespace wavelark::audio {

// A table of function pointers, one member for each name in WAVELARK_PULSE_FUNCTIONS. Only get()
// hands out an instance, and only after load() in pulselibrary.cpp has filled every member; if any
// symbol fails to resolve, load() returns nullptr and no table is kept. So a non-null table has no
// null member. Calls go through it as libpulse().pa_stream_write(...) instead of calling libpulse
// directly, so the program has no link-time dependency on libpulse.
struct PulseLibrary {
    // The loaded functions, loading them on the first call; nullptr when
    // libpulse could not be loaded (no sound server can be used then).
    static const PulseLibrary* get();

// Each member is named like the libpulse function it holds. Inside the struct, a plain `name`
// would refer to the member being declared; `::name` means the global declaration from the pulse
// headers included above. decltype of its address gives the member exactly that function's pointer
// type, so calls through the table are type-checked like direct calls. The member starts as
// nullptr until resolveSymbol fills it.
#define WAVELARK_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    // One member for each entry of the list. pulselibrary.cpp resolves the same list, so adding a
    // function to it adds both the member and its lookup. A libpulse function missing from the
    // list has no member here, so calling it through libpulse() fails to compile.
    WAVELARK_PULSE_FUNCTIONS(WAVELARK_PULSE_MEMBER)
#undef WAVELARK_PULSE_MEMBER
};

// The loaded library, once a connection has loaded it.
inline const PulseLibrary& libpulse()
{
    // Dereferences get() unchecked, so callers must first have seen get() return non-null, as
    // PulseConnection::connect checks before its first libpulse() call. The function-local static
    // in get() is initialised once, and a concurrent first caller waits for that load. After that,
    // each call returns the same table without loading again, so a failed load is never retried
    // either.
    return *PulseLibrary::get();
}

} // namespace wavelark::audio
