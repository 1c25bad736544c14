// How the main window opens the secondary windows. Each is built on first
// use, destroyed when closed and built afresh next time; asking for one that
// is open brings it to the front.
//
// Window thread only.
#pragma once

class QWidget;

namespace wavelark {

struct WindowContext;

// The Source List window (station list editing), beside the main window.
void showSourceListWindow(WindowContext& context, QWidget* mainWindow);
// The Find Stations window (the public station directory), beside the main
// window; what it finds is played through the play request and kept in the
// Server List.
void showFindStationsWindow(WindowContext& context, QWidget* mainWindow);
// The Options dialog, above the main window.
void showOptionsDialog(WindowContext& context, QWidget* mainWindow);
// The Input Device Wizard without blocking the main window (the start-up
// question's "Yes"); built only if none exists.
void showInputDeviceWizard(WindowContext& context, QWidget* mainWindow);

} // namespace wavelark
