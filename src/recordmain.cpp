// The entry point of `wavelark-record`: the record-only run ("-p0") of the
// same logic, linked without the windows, the desktop session or Qt's GUI
// libraries, for many recorders on one server.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/recordonly.h"
#include "core/commandline.h"
#include "platform/audio/starttiming.h"

namespace {

// Each thread that allocates would otherwise get a heap arena of its own
// (a hundred KiB and more, touched); a recorder's few threads allocate
// little and seldom, so they share the main heap.
constexpr int MallocArenas = 1;

} // namespace

int main(int argc, char* argv[])
{
    wavelark::audio::markStartStep("main");
    ::mallopt(M_ARENA_MAX, MallocArenas);
    // A dead encoder must be a write error, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments = wavelark::argumentsFromArgv(argc, argv);
    if (!wavelark::parseCommandLine(arguments).recordOnly) {
        std::fputs("wavelark-record only records without playing: its command line needs -p0.\n", stderr);
        return wavelark::Application::ExitStartFailed;
    }
    return wavelark::runRecordOnly(argc, argv, arguments);
}
