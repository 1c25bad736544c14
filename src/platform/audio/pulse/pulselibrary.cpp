// libpulse through dlopen, by its soname.
#include "platform/audio/pulse/pulselibrary.h"

#include <memory>

#include <dlfcn.h>

namespace wavelark::audio {

namespace {

constexpr const char* LibraryFile = "libpulse.so.0";

template <typename Function>
bool resolve(void* library, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, symbol));
    return function != nullptr;
}

std::unique_ptr<PulseLibrary> load()
{
    // Opened for good: the functions are used until the process ends.
    void* library = dlopen(LibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto f = std::make_unique<PulseLibrary>();
    bool ok = true;
#define WAVELARK_PULSE_RESOLVE(name) ok = resolve(library, #name, f->name) && ok;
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
