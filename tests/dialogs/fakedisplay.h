// A Display for the dialogs' tests: keeps the station label's text and
// collects warnings instead of showing boxes.
#pragma once

#include <string>
#include <vector>

#include "core/display.h"

namespace wavelark::test {

// Only the station text, title and warnings are kept: every other setter drops its argument, and
// bitRateText always returns an empty string.
class FakeDisplay : public Display {
public:
    void setCaptionText(const std::string&) override {}
    void setStationText(const std::string& text) override { m_station = text; }
    std::string stationText() const override { return m_station; }
    void setTitleText(const std::string& text) override { m_title = text; }
    void setBitRateText(const std::string&) override {}
    std::string bitRateText() const override { return {}; }
    void setBitRateVisible(bool) override {}
    void setMetaIndicatorVisible(bool) override {}
    void setWmaIndicatorVisible(bool) override {}
    void setRecEnabled(bool) override {}
    void setRecRecording(bool) override {}
    void setLit(Toggle, bool) override {}
    // Both kinds of message are appended to warnings in the order they arrive; a plain message's
    // caption is dropped, so tests can check only the text.
    void showWarning(const std::string& text) override { warnings.push_back(text); }
    void showPlainMessage(const std::string&, const std::string& text) override { warnings.push_back(text); }
    void beep() override {}
    void requestClose() override {}

    std::vector<std::string> warnings;

private:
    // Holds the last text given to setStationText, and is empty until the first call.
    std::string m_station;
    std::string m_title;
};

} // namespace wavelark::test
