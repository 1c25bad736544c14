// The car-radio part: the current station's position in ServerList, seek up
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

    int CurrentIndex = 0;
    int CurrentChannel = 1;
    bool StoreArmed = false;

    void PlayByIndex(int i);
    void SeekUp();
    void SeekDown();
    void ToggleScan();
    void ScanStep();
    void PlayChannel(int k);
    void ToggleStore();
    void ResetChannelButtons();

    bool isLit(Toggle button) const { return m_lit[static_cast<int>(button)]; }
    void setLit(Toggle button, bool lit);
    void ToggleLit(Toggle button) { setLit(button, !isLit(button)); }

private:
    void playServerEntry(int index);

    Radio& m_radio;
    std::array<bool, ToggleCount> m_lit{};
};

} // namespace wavelark
