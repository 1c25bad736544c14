// A Display for benchmarks: shows nothing, prints warnings to standard error.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "core/display.h"

namespace wavelark::bench {

class QuietDisplay : public Display {
public:
    void setCaptionText(const std::string&) override {}
    void setStationText(const std::string& text) override { m_station = text; }
    std::string stationText() const { return m_station; }
    void setTitleText(const std::string&) override {}
    void setBitRateText(const std::string& text) override { m_bitRate = text; }
    std::string bitRateText() const { return m_bitRate; }
    void setBitRateVisible(bool) override {}
    void setMetaIndicatorVisible(bool) override {}
    void setInputCaptureIndicatorVisible(bool) override {}
    void setRecEnabled(bool) override {}
    void setRecRecording(bool) override {}
    void setLit(Toggle button, bool lit) override { m_lit[static_cast<std::size_t>(button)] = lit; }
    bool isLit(Toggle button) const { return m_lit[static_cast<std::size_t>(button)]; }
    void showWarning(const std::string& text) override { std::fprintf(stderr, "warning: %s\n", text.c_str()); }
    void showPlainMessage(const std::string&, const std::string&) override {}
    void beep() override {}
    void requestClose() override {}

private:
    std::string m_station, m_bitRate;
    std::array<bool, ToggleCount> m_lit{};
};

} // namespace wavelark::bench
