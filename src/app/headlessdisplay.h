// The display of a run without windows (a record-only run): nothing is shown,
// boxes go to standard error as "Wavelark: <text>", and a close request runs
// the given close once the event loop has it.
//
// Window thread only, like every Display.
#pragma once

#include <functional>
#include <string>

#include "core/display.h"

namespace wavelark {

class HeadlessDisplay : public Display {
public:
    // `close`: what a close request does (the program's close sequence).
    explicit HeadlessDisplay(std::function<void()> close) : m_close(std::move(close)) {}

    void setCaptionText(const std::string&) override {}
    void setStationText(const std::string&) override {}
    void setTitleText(const std::string&) override {}
    void setBitRateText(const std::string&) override {}
    void setBitRateVisible(bool) override {}
    void setMetaIndicatorVisible(bool) override {}
    void setInputCaptureIndicatorVisible(bool) override {}
    void setRecEnabled(bool) override {}
    void setRecRecording(bool) override {}
    void setLit(Toggle, bool) override {}
    void showWarning(const std::string& text) override;
    void showPlainMessage(const std::string& caption, const std::string& text) override;
    void beep() override {}
    void requestClose() override;

private:
    std::function<void()> m_close;
};

} // namespace wavelark
