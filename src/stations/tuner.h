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
#include "sources/playrequest.h"
#include "stations/stationlist.h"

namespace wavelark {

class Tuner : public QObject {
    Q_OBJECT
public:
    Tuner(StationLists& lists, PlayRequest& playRequest, DisplayPort& port, const SettingsStore& settings,
          QObject* parent = nullptr);

    // The scan timer's interval for a "Scan Timer" setting in seconds: at
    // least a second (a zero would make the scan spin) and at most what a
    // timer holds.
    static int scanIntervalMs(std::int32_t seconds);
    // Takes the "Scan Timer" setting, running or not.
    void applyScanInterval();
    QTimer& scanTimer() { return m_scanTimer; }

    int currentIndex = 0;
    int currentChannel = 1;
    bool storeArmed = false;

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

    bool isLit(Toggle button) const { return m_port.display().isLit(button); }
    void setLit(Toggle button, bool lit) { m_port.display().setLit(button, lit); }
    void toggleLit(Toggle button) { setLit(button, !isLit(button)); }

private:
    void playServerEntry(int index);

    StationLists& m_lists;
    PlayRequest& m_playRequest;
    DisplayPort& m_port;
    const SettingsStore& m_settings;
    QTimer m_scanTimer;
};

} // namespace wavelark
