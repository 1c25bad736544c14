// The car-radio part: the current station's position in serverList, seek up
// and down with wrap-around, the scan, the five fixed channels and storing
// into them. Every station change goes through the play request.
//
// Window thread only.
#pragma once

#include <array>

#include "core/display.h"

namespace wavelark {

class Radio;

class Tuner {
public:
    explicit Tuner(Radio& radio);

    int currentIndex = 0;
    int currentChannel = 1;
    bool storeArmed = false;

    void playByIndex(int i);
    void seekUp();
    void seekDown();
    void toggleScan();
    void scanStep();
    void playChannel(int k);
    void toggleStore();
    void resetChannelButtons();

    bool isLit(Toggle button) const { return m_lit[static_cast<int>(button)]; }
    void setLit(Toggle button, bool lit);
    void toggleLit(Toggle button) { setLit(button, !isLit(button)); }

private:
    void playServerEntry(int index);

    Radio& m_radio;
    std::array<bool, ToggleCount> m_lit{};
};

} // namespace wavelark
