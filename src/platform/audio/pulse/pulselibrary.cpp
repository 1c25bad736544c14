// libpulse through dlopen, by its soname.
#include "platform/audio/pulse/pulselibrary.h"

#include <memory>

#include "platform/base/sharedlibrary.h"

namespace wavelark::audio {

namespace {

constexpr const char* LibraryFile = "libpulse.so.0";

std::unique_ptr<PulseLibrary> load()
{
    void* library = openLibraryForGood(LibraryFile);
    if (!library)
        return nullptr;
    auto f = std::make_unique<PulseLibrary>();
    bool ok = true;
#define WAVELARK_PULSE_RESOLVE(name) ok = resolveSymbol(library, #name, f->name) && ok;
    WAVELARK_PULSE_FUNCTIONS(WAVELARK_PULSE_RESOLVE)
#undef WAVELARK_PULSE_RESOLVE
    if (!ok)
        return nullptr;
    return f;
}

} // namespace

const PulseLibrary* PulseLibrary::get()
{
    // A second caller waits here while the first one loads.
    static const std::unique_ptr<PulseLibrary> library = load();
    return library.get();
}

} // namespace wavelark::audio
