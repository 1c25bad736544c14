// Libraries the engine loads when it first needs them (FFmpeg, libpulse),
// so a run that never does never maps them. Opened for good: their
// functions are used until the process ends. Header-only.
#pragma once

#include <dlfcn.h>

namespace wavelark {

// The library `file` (a soname), or null when it is not there.
inline void* openLibraryForGood(const char* file)
{
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

// `function` set to the library's `symbol`; false when it has none.
template <typename Function>
bool resolveSymbol(void* library, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, symbol));
    return function != nullptr;
}

} // namespace wavelark
