#include "dialogs/dialogs.h"

#include <QPointer>
#include <QWidget>

#include "dialogs/inputdevicewizard.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/sourcelistwindow.h"

namespace wavelark {

namespace {

// One window of each kind at most; each slot empties itself when its
// window is destroyed.
QPointer<dialogs::SourceListWindow>& sourceListSlot()
{
    static QPointer<dialogs::SourceListWindow> slot;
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

void showSourceListWindow(WindowContext& context, QWidget* mainWindow)
{
    auto& slot = sourceListSlot();
    if (!slot) {
        slot = new dialogs::SourceListWindow(context, mainWindow);
        slot->refresh(true);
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
        slot->setAttribute(Qt::WA_DeleteOnClose);
        slot->setModal(false);
    }
    bringToFront(slot);
}

} // namespace wavelark
