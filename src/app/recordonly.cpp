// The record-only run and the hand-over to its own executable.
#include "app/recordonly.h"

#include <QCoreApplication>
#include <QObject>

#include <unistd.h>

#include <functional>

#include "app/application.h"
#include "app/headlessdisplay.h"
#include "app/signalwatcher.h"
#include "core/programpaths.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/starttiming.h"
#include "platform/programfolder.h"

namespace wavelark {

// Nothing to show or hear, so no window either, whatever the display: no
// platform plugin, no fonts, no session bus. Warnings go to standard error;
// the run closes at its end (with "-e1") or at a stop signal, as a headless
// run with windows does.
int runRecordOnly(int argc, char* argv[], const std::vector<std::string>& arguments)
{
    using audio::markStartStep;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wavelark"));
    markStartStep("Qt core application made");
    audio::AudioEngine engine;

    installStarterList();
    const std::string folder = exeFolder();
    ProgramPaths paths{folder, folder + "Wavelark.ini", folder + "buffer.mp3"};

    // The close sequence, as the main window's close runs it: a station
    // download under way ends first, then the logic closes and the loop ends.
    std::function<void()> closeProgram;
    HeadlessDisplay display([&closeProgram] { closeProgram(); });
    Application logic(engine, paths);
    bool closed = false;
    closeProgram = [&logic, &closed, &closeProgram] {
        if (closed || logic.playRequest().abortDownload([&closeProgram] { closeProgram(); }))
            return;
        closed = true;
        logic.close();
        QCoreApplication::quit();
    };
    logic.setDisplay(&display);
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::closeRequested, &app, [&closeProgram] { closeProgram(); });

    if (!logic.start(arguments))
        return Application::ExitStartFailed;
    if (logic.closing())
        return logic.exitStatus();
    markStartStep("settings, lists and command line done");
    app.exec();
    return logic.exitStatus();
}

void execRecordOnlyExecutable(char* argv[])
{
    const std::string folder = executableFolder();
    if (folder.empty())
        return;
    std::string path = folder + RecordOnlyExecutable;
    if (::access(path.c_str(), X_OK) != 0)
        return;
    // The same arguments; the name it runs under is its own.
    char* const given = argv[0];
    argv[0] = path.data();
    ::execv(path.c_str(), argv);
    argv[0] = given;
}

} // namespace wavelark
