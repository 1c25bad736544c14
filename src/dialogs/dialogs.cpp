#include "dialogs/dialogs.h"

#include <QWidget>

namespace wavelark {

// Filled in with the windows themselves.
void ShowSourceListWindow(Radio&, QWidget*) {}
void ShowOptionsDialog(Radio&, QWidget*) {}
void ShowInputDeviceWizard(Radio&, QWidget*) {}

} // namespace wavelark
