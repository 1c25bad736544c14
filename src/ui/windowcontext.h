// What the windows work with: the now-playing model to show and the actions
// to call, nothing else; and the way to open each other, which the
// application fills in as it knows every window.
#pragma once

#include <functional>

#include "app/actions.h"
#include "playback/nowplaying.h"

class QWidget;

namespace wavelark {

struct WindowContext {
    // What plays, to show; never changed by a window.
    const NowPlayingModel& nowPlaying;
    // Everything a window asks of the program.
    Actions& actions;
    // The secondary windows the main window opens, beside or above `owner`.
    std::function<void(QWidget* owner)> showSourceList;
    std::function<void(QWidget* owner)> showFindStations;
    std::function<void(QWidget* owner)> showOptions;
    std::function<void(QWidget* owner)> showInputDeviceWizard;

    Settings settings() const { return actions.settings(); }
};

} // namespace wavelark
