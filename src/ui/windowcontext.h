// What the windows work with: the logic's components they forward clicks
// to and the state they show. The application fills it in; the windows own
// none of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/displayport.h"
#include "core/programpaths.h"
#include "core/settingsstore.h"
#include "platform/audio/audioengine.h"
#include "playback/nowplaying.h"
#include "playback/player.h"
#include "playback/volume.h"
#include "recording/recorder.h"
#include "sources/playrequest.h"
#include "stations/stationlist.h"
#include "stations/tuner.h"

class QWidget;

namespace wavelark {

struct WindowContext {
    audio::AudioEngine& engine;
    DisplayPort& port;
    SettingsStore& settingsStore;
    StationLists& lists;
    const ProgramPaths& paths;
    const std::vector<std::string>& inputNames;
    // What plays, to show; never changed by a window.
    const NowPlayingModel& nowPlaying;
    Tuner& tuner;
    Volume& volume;
    Recorder& recorder;
    Player& player;
    PlayRequest& playRequest;
    // The close sequence (the main window's close runs it once).
    std::function<void()> closeMainWindow;
    // Options OK: the settings as the dialog left them, and the scan time
    // as typed. The logic applies and saves them.
    std::function<void(const Settings&, std::int32_t scanSecondsTyped)> applyOptions;
    // The secondary windows the main window opens, beside or above `owner`.
    std::function<void(QWidget* owner)> showSourceList;
    std::function<void(QWidget* owner)> showFindStations;
    std::function<void(QWidget* owner)> showOptions;
    std::function<void(QWidget* owner)> showInputDeviceWizard;

    Settings settings() const { return *settingsStore.snapshot(); }
    Display& display() { return port.display(); }
};

} // namespace wavelark
