// Wavelark's entry point: the one place that wires the engine, the logic and
// the windows together.
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/gui/desktopsession.h"
#include "app/gui/startdisplay.h"
#include "app/gui/windowcontext.h"
#include "app/recordonly.h"
#include "app/signalwatcher.h"
#include "core/commandline.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/starttiming.h"
#include "platform/programfolder.h"
#include "ui/mainwindow.h"

namespace {

// No display at all: run on Qt's offscreen platform so unattended runs work
// on a server.
void chooseOffscreenWithoutDisplay()
{
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!hasDisplay && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Headless: the platform in use shows nothing, so nobody can see or answer a
// box. Decided from the platform Qt actually runs on, since a service manager
// may name the offscreen one itself while a DISPLAY is set too.
bool runsHeadless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

int main(int argc, char* argv[])
{
    using wavelark::audio::markStartStep;
    markStartStep("main");
    // A dead encoder must be a write error, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments = wavelark::argumentsFromArgv(argc, argv);
    // A run that only records ("-p0") needs none of the window libraries
    // this executable loads: its own executable runs it, lighter by those
    // libraries and quicker to start. Without it, this one runs it.
    if (wavelark::parseCommandLine(arguments).recordOnly) {
        wavelark::execRecordOnlyExecutable(argv);
        return wavelark::runRecordOnly(argc, argv, arguments);
    }
    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    const bool headless = runsHeadless();
    // The windows' class ("wavelark", "Wavelark") and the desktop file name
    // are those of the installed desktop entry, so task switchers show its
    // name and icon.
    QApplication::setApplicationName(QStringLiteral("Wavelark"));
    QApplication::setDesktopFileName(QStringLiteral("wavelark"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("wavelark"), QIcon(QStringLiteral(":/ZFORMMAIN_TRAYICON.png"))));
    QApplication::setQuitOnLastWindowClosed(false);
    markStartStep("Qt application made");
    // FFmpeg is loaded only for what MP3 decoding does not cover (other
    // formats, files, the fallback reader), when first needed.
    wavelark::audio::AudioEngine engine;
    engine.setSilentOutputFallback(headless);

    wavelark::installStarterList();
    const std::string folder = wavelark::exeFolder();
    wavelark::ProgramPaths paths{folder, folder + "Wavelark.ini", folder + "buffer.mp3"};

    // Until the main window is made, what the logic shows is kept for it.
    wavelark::StartDisplay startDisplay(headless);
    wavelark::Application logic(engine, paths);
    logic.setAllowNoCapture(headless);
    logic.setDisplay(&startDisplay);

    // Watching for the system's stop signals from the start means one that
    // comes during start-up waits for the event loop, then closes the
    // program the normal way.
    // A box waiting for an answer (a warning, a question, a dialog) would
    // keep the program running after the close, and nobody is there to
    // answer it: the signal dismisses each one first.
    wavelark::MainWindow* mainWindow = nullptr;
    bool closeAsked = false;
    wavelark::SignalWatcher signals;
    QObject::connect(&signals, &wavelark::SignalWatcher::closeRequested, &app, [&mainWindow, &closeAsked, &logic] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->reject();
        }
        if (mainWindow) {
            mainWindow->close();
            return;
        }
        // The close sequence runs now, as the window's close would run it;
        // a station download under way (a playlist the command line's
        // station names) ends at once first.
        closeAsked = true;
        if (!logic.playRequest().abortDownload([&logic] { logic.close(); }))
            logic.close();
    });

    // The station the command line names is asked for here, so its
    // connection is under way while the window is built.
    if (!logic.start(arguments))
        return wavelark::Application::ExitStartFailed;
    if (logic.closing())
        return logic.exitStatus();
    markStartStep("settings, lists and command line done");

    const auto context = wavelark::windowContext(logic);
    wavelark::MainWindow window(*context, headless);
    markStartStep("main window made");
    // The desktop renders what the logic's now-playing model holds.
    wavelark::DesktopSession desktop(logic, window);
    startDisplay.attach(window);
    logic.setDisplay(&window);
    mainWindow = &window;
    // A stop signal that came during start-up whose close has not run yet.
    if (closeAsked) {
        window.close();
        if (logic.closing())
            return logic.exitStatus();
    }
    desktop.start();
    markStartStep("desktop session started");

    window.show();
    markStartStep("main window shown");
    QTimer::singleShot(0, [] { markStartStep("event loop running"); });
    app.exec();
    return logic.exitStatus();
}
