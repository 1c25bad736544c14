#include "dialogs/dialogs.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "core/radio.h"
#include "dialogs/findstationswindow.h"
#include "dialogs/inputdevicewizard.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/sourcelistwindow.h"
#include "sources/playrequest.h"
#include "stations/tuner.h"
#include "ui/hintwindow.h"

namespace wavelark {

namespace {

// One window of each kind at most; each slot empties itself when its
// window is destroyed.
QPointer<dialogs::SourceListWindow>& sourceListSlot()
{
    static QPointer<dialogs::SourceListWindow> slot;
    return slot;
}

QPointer<dialogs::FindStationsWindow>& findStationsSlot()
{
    static QPointer<dialogs::FindStationsWindow> slot;
    return slot;
}

QPointer<dialogs::OptionsDialog>& optionsSlot()
{
    static QPointer<dialogs::OptionsDialog> slot;
    return slot;
}

QPointer<dialogs::InputDeviceWizard>& wizardSlot()
{
    static QPointer<dialogs::InputDeviceWizard> slot;
    return slot;
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void showSourceListWindow(Radio& radio, QWidget* mainWindow)
{
    auto& slot = sourceListSlot();
    if (!slot) {
        slot = new dialogs::SourceListWindow(radio, mainWindow);
        slot->refresh(true);
    }
    bringToFront(slot);
}

void showFindStationsWindow(Radio& radio, QWidget* mainWindow)
{
    auto& slot = findStationsSlot();
    if (!slot) {
        StationDirectory::Options directory;
        directory.server = radio.settings.directoryServer;
        // The connection time-out the user chose for stations, in the range
        // the Options dialog allows.
        directory.connectTimeout = std::chrono::seconds(std::clamp(radio.settings.timeOut, 5, 60));
        dialogs::FindStationsWindow::Hooks hooks;
        hooks.play = [&radio](const std::string& entry) {
            // A found station ends a scan and leaves the channels, as a
            // station chosen from the Source List does.
            radio.scanTimer.stop();
            radio.tuner().resetChannelButtons();
            radio.tuner().setLit(Toggle::Scan, false);
            radio.playRequest().playStation(entry);
        };
        hooks.keep = [&radio](const DirectoryStation& station) {
            const Kept kept = keepStation(radio.lists, station);
            if (kept.result != KeepResult::AlreadyKept && sourceListSlot()) {
                sourceListSlot()->refresh(false);
                sourceListSlot()->setCurrentLine(sourceListSlot()->lineCount() - 1);
                sourceListSlot()->highlightLine(sourceListSlot()->currentLine());
            }
            return kept;
        };
        hooks.hint = [&radio](const QString& text) { showHint(radio, text); };
        slot = new dialogs::FindStationsWindow(directory, std::move(hooks), mainWindow);
    }
    bringToFront(slot);
}

void showOptionsDialog(Radio& radio, QWidget* mainWindow)
{
    auto& slot = optionsSlot();
    if (!slot) {
        slot = new dialogs::OptionsDialog(radio, mainWindow);
        slot->fill();
    }
    bringToFront(slot);
}

void showInputDeviceWizard(Radio& radio, QWidget* mainWindow)
{
    auto& slot = wizardSlot();
    if (!slot) {
        slot = new dialogs::InputDeviceWizard(radio, mainWindow);
        slot->setAttribute(Qt::WA_DeleteOnClose);
        slot->setModal(false);
    }
    bringToFront(slot);
}

} // namespace wavelark
