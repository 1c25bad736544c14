// The car-radio part: the current station's position in serverList, seek up
// and down with wrap-around, the scan, the five fixed channels and storing
// into them. Every station change goes through the play request.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

#include "core/displayport.h"
#include "core/settingsstore.h"
#include "playback/nowplaying.h"
#include "sources/playrequest.h"
#include "stations/stationlist.h"

namespace wavelark {

class Tuner : public QObject {
    Q_OBJECT
public:
    // Scan, Set and the lit channel are kept in `nowPlaying`.
    Tuner(StationLists& lists, PlayRequest& playRequest, DisplayPort& port, const SettingsStore& settings,
          NowPlayingModel& nowPlaying, QObject* parent = nullptr);

    // The scan timer's interval for a "Scan Timer" setting in seconds: at
    // least a second (a zero would make the scan spin) and at most what a
    // timer holds.
    static int scanIntervalMs(std::int32_t seconds);
    // Takes the "Scan Timer" setting, running or not.
    void applyScanInterval();
    QTimer& scanTimer() { return m_scanTimer; }

    int currentIndex = 0;
    int currentChannel = 1;
    // The next channel pressed stores the current station.
    bool storeArmed() const { return m_nowPlaying.now().storeArmed; }
    bool scanning() const { return m_nowPlaying.now().scanning; }
    // Scan goes off (a station chosen some other way ends it).
    void stopScan();

    void playByIndex(int i);
    // WM_PLAYINDEX from any thread: postPlayIndex queues playByIndex on the
    // window thread (dropped if the window closes first); sendPlayIndex runs
    // it there and waits.
    static constexpr int WM_PLAYINDEX = 1054;
    void postPlayIndex(int index);
    void sendPlayIndex(int index);
    void seekUp();
    void seekDown();
    void toggleScan();
    void scanStep();
    void playChannel(int k);
    void toggleStore();
    void resetChannelButtons();

private:
    void playServerEntry(int index);

    StationLists& m_lists;
    PlayRequest& m_playRequest;
    DisplayPort& m_port;
    const SettingsStore& m_settings;
    NowPlayingModel& m_nowPlaying;
    QTimer m_scanTimer;
};

} // namespace wavelark
