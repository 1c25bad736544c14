/*
 * Opens each secondary window on request and keeps at most one of each kind, one per
 * function-local static QPointer slot. A show function builds its window only when its slot is
 * empty, then shows it, raises it and activates it. A QPointer reads as null once its window is
 * destroyed, so a window deleted on close leaves its slot empty, and the next request builds a new
 * one. The Find Stations hooks reach into the Source List slot, so a newly kept station appears in
 * that list at once if it is open.
 */
#include "dialogs/dialogs.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "dialogs/findstationswindow.h"
#include "dialogs/inputdevicewizard.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/sourcelistwindow.h"
#include "ui/hintwindow.h"
#include "ui/windowcontext.h"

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
    // show() alone neither lifts a window that lies behind others nor gives it the keyboard;
    // raise() and activateWindow() do both.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void showSourceListWindow(WindowContext& context, QWidget* mainWindow)
{
    auto& slot = sourceListSlot();
    // Only an empty slot builds a window. refresh(true) runs once, on the new window; a window
    // that is already open keeps its state.
    if (!slot) {
        slot = new dialogs::SourceListWindow(context, mainWindow);
        slot->refresh(true);
    }
    bringToFront(slot);
}

void showFindStationsWindow(WindowContext& context, QWidget* mainWindow)
{
    auto& slot = findStationsSlot();
    if (!slot) {
        // The settings are read only when the window is built, so a later change of server or
        // time-out reaches only a window built after it.
        const Settings settings = context.settings();
        StationDirectory::Options directory;
        directory.server = settings.directoryServer;
        // The connection time-out the user chose for stations, in the range
        // the Options dialog allows.
        directory.connectTimeout = std::chrono::seconds(std::clamp(settings.timeOut, 5, 60));
        dialogs::FindStationsWindow::Hooks hooks;
        // The hooks hold a pointer to the context, so the context must outlive this window.
        WindowContext* c = &context;
        hooks.play = [c](const std::string& entry) { c->actions.playFoundStation(entry); };
        hooks.keep = [c](const DirectoryStation& station) {
            const Kept kept = c->actions.keepStation(station);
            // Only a result other than AlreadyKept, and only while the Source List window is open,
            // refreshes that list and makes its last line current and highlighted.
            if (kept.result != KeepResult::AlreadyKept && sourceListSlot()) {
                sourceListSlot()->refresh(false);
                sourceListSlot()->setCurrentLine(sourceListSlot()->lineCount() - 1);
                sourceListSlot()->highlightLine(sourceListSlot()->currentLine());
            }
            return kept;
        };
        hooks.hint = [c](const QString& text) { showHint(*c, text); };
        slot = new dialogs::FindStationsWindow(directory, std::move(hooks), mainWindow);
    }
    bringToFront(slot);
}

void showOptionsDialog(WindowContext& context, QWidget* mainWindow)
{
    auto& slot = optionsSlot();
    if (!slot) {
        slot = new dialogs::OptionsDialog(context, mainWindow);
        slot->fill();
    }
    bringToFront(slot);
}

void showInputDeviceWizard(WindowContext& context, QWidget* mainWindow)
{
    auto& slot = wizardSlot();
    if (!slot) {
        slot = new dialogs::InputDeviceWizard(context, mainWindow);
        // Deleting on close destroys the window, which empties its slot; being non-modal, it
        // leaves the main window taking input.
        slot->setAttribute(Qt::WA_DeleteOnClose);
        slot->setModal(false);
    }
    bringToFront(slot);
}

} // namespace wavelark
