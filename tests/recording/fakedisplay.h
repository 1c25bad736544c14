// A Display that remembers what the logic asked of the windows.
#pragma once

#include <string>
#include <vector>

#include "core/display.h"

namespace wavelark::test {

// Implements Display by storing only what the tests read back: the station, title and bit rate
// texts, whether recording shows red, counts of lit changes and close requests, and each message
// text in order.
class FakeDisplay : public Display {
public:
    void setCaptionText(const std::string&) override {}
    void setStationText(const std::string& text) override { station = text; }
    std::string stationText() const override { return station; }
    void setTitleText(const std::string& text) override { title = text; }
    void setBitRateText(const std::string& text) override { bitRate = text; }
    std::string bitRateText() const override { return bitRate; }
    void setBitRateVisible(bool) override {}
    void setMetaIndicatorVisible(bool) override {}
    void setWmaIndicatorVisible(bool) override {}
    void setRecEnabled(bool) override {}
    void setRecRecording(bool recording) override { recRed = recording; }
    // Counts every call whatever the toggle or state, so a test can see only how many times lights
    // changed.
    void setLit(Toggle, bool) override { ++litChanges; }
    void showWarning(const std::string& text) override { warnings.push_back(text); }
    // The caption is dropped, and plain messages go into the same list as warnings, so one check
    // covers both.
    void showPlainMessage(const std::string&, const std::string& text) override { warnings.push_back(text); }
    void beep() override {}
    void requestClose() override { ++closeRequests; }

    std::string station, title, bitRate;
    bool recRed = false;
    int litChanges = 0;
    int closeRequests = 0;
    std::vector<std::string> warnings;
};

} // namespace wavelark::test
