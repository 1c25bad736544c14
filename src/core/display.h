// What the program's logic needs from its windows. The Qt main window
// implements it; tests use a recording fake, so the logic runs headless.
//
// Every call is made on the window thread. Texts are the program's bytes
// (network text as sent); the implementation decodes them for display.
#pragma once

#include <string>

namespace wavelark {

// The toggle buttons whose caption colour is their lit state, indexed by the
// buttons' tags.
enum class Toggle { Mute = 0, Channel1 = 1, Channel2, Channel3, Channel4, Channel5, Scan = 6, Set = 7 };
constexpr int ToggleCount = 8;

class Display {
public:
    virtual ~Display() = default;

    virtual void setCaptionText(const std::string& text) = 0;
    virtual void setStationText(const std::string& text) = 0;
    virtual void setTitleText(const std::string& text) = 0;
    virtual void setBitRateText(const std::string& text) = 0;
    virtual void setBitRateVisible(bool visible) = 0;
    virtual void setMetaIndicatorVisible(bool visible) = 0;
    // The yellow "E" (the window's "WmaIndicator"): the station plays through
    // the fallback reader, so a recording captures the recording input.
    virtual void setInputCaptureIndicatorVisible(bool visible) = 0;
    virtual void setRecEnabled(bool enabled) = 0;
    // Red caption while recording, white otherwise.
    virtual void setRecRecording(bool recording) = 0;
    // Lime caption when lit, white when not.
    virtual void setLit(Toggle button, bool lit) = 0;

    // The program's warning box: modal, caption "Wavelark", warning icon, one
    // OK button. Returns when dismissed (or at once where no one can answer).
    virtual void showWarning(const std::string& text) = 0;
    // A plain box with its own caption and no icon, for failures before the
    // main window exists.
    virtual void showPlainMessage(const std::string& caption, const std::string& text) = 0;
    virtual void beep() = 0;
    // Asks the main window to close later (a posted close request).
    virtual void requestClose() = 0;
};

} // namespace wavelark
