// What the logic shows while the program starts, before the main window is
// made: the station is asked for first, and the window is built while the
// connection is under way. The display keeps the latest of each text, state
// and lit button, shows boxes on their own (no window to stand over yet) and
// notes a close request; attach() hands all of it to the window's display,
// and every later call goes straight there.
//
// Window thread only, like every Display.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/display.h"

namespace wavelark {

class StartDisplay : public Display {
public:
    // `headless`: nobody can answer a box; its text goes to standard error.
    explicit StartDisplay(bool headless) : m_headless(headless) {}

    // Shows on `shown` what was kept; from now on calls go to it.
    void attach(Display& shown);

    void setCaptionText(const std::string& text) override;
    void setStationText(const std::string& text) override;
    void setTitleText(const std::string& text) override;
    void setBitRateText(const std::string& text) override;
    void setBitRateVisible(bool visible) override;
    void setMetaIndicatorVisible(bool visible) override;
    void setInputCaptureIndicatorVisible(bool visible) override;
    void setRecEnabled(bool enabled) override;
    void setRecRecording(bool recording) override;
    void setLit(Toggle button, bool lit) override;
    void showWarning(const std::string& text) override;
    void showPlainMessage(const std::string& caption, const std::string& text) override;
    void beep() override;
    void requestClose() override;

private:
    bool m_headless;
    Display* m_shown = nullptr;
    // What was set, in the window's terms; unset ones keep the window's own.
    std::optional<std::string> m_caption, m_station, m_title, m_bitRate;
    std::optional<bool> m_bitRateVisible, m_metaVisible, m_inputCaptureVisible, m_recEnabled, m_recRecording;
    std::array<std::optional<bool>, ToggleCount> m_lit;
    bool m_closeRequested = false;
};

} // namespace wavelark
