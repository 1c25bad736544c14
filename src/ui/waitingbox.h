// The boxes that wait for an answer (questions, warnings, the station
// dialog, About). Each is modal to the window it stands over, not to the
// whole program, so that the notification-area icon and its menu keep
// working while it waits. It asks for neither minimising nor maximising; a
// window manager that iconifies it all the same (openbox offers that on
// every dialog, and takes the owner with it), or iconifies the owner it
// blocks (a task bar lists the owner alone), sees it come straight back,
// owner and all, since nothing could answer a box nobody sees.
//
// Window thread only.
#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

namespace wavelark {

// Prepares `box` before it is first shown: window-modal to its owner (the
// parent it was built with), and brought back with the windows it blocks
// whenever it or one of them is iconified while it is modal.
void makeWaitingBox(QDialog* box);

// The program's message box over `owner`, prepared as above: the title
// bar's close button and nothing else.
QMessageBox::StandardButton askInBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                     QWidget* owner);

// The box waiting for an answer now, if any.
QWidget* waitingBox();

} // namespace wavelark
