// A Display for tests: records every call as an event with its text, keeps
// the state the real windows would show, and fails the test when a call
// comes from any thread but the one that made it (the window thread).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "core/display.h"

namespace wavelark::test {

// One recorded Display call: `kind` is the short name `record` was given, and `text` is what that
// call passed, or its flag turned into a string.
struct DisplayEvent {
    std::string kind; // "station", "title", "bitrate", "warning", "beep", ...
    std::string text; // the text, or "1"/"0" for a flag, "<button>=1" for setLit
};

// Each override first records an event, which also checks the thread, and then updates the
// matching shown-state field. Only stationText and bitRateText check the thread among the readers;
// the plain getters below do not.
class FakeDisplay : public Display {
public:
    // The thread that builds the fake is taken to be the window thread, so a test must construct
    // it on the thread that will later call it.
    FakeDisplay() : m_thread(std::this_thread::get_id()) {}

    // The caption is only recorded: no shown state is kept for it.
    void setCaptionText(const std::string& text) override { record("caption", text); }
    void setStationText(const std::string& text) override
    {
        record("station", text);
        m_station = text;
    }
    // Unlike station(), this reader goes through checkThread, so calling it from another thread
    // fails the test.
    std::string stationText() const
    {
        checkThread("stationText");
        return m_station;
    }
    void setTitleText(const std::string& text) override
    {
        record("title", text);
        m_title = text;
    }
    void setBitRateText(const std::string& text) override
    {
        record("bitrate", text);
        m_bitRate = text;
    }
    std::string bitRateText() const
    {
        checkThread("bitRateText");
        return m_bitRate;
    }
    void setBitRateVisible(bool visible) override
    {
        record("bitrateVisible", flag(visible));
        m_bitRateVisible = visible;
    }
    void setMetaIndicatorVisible(bool visible) override
    {
        record("meta", flag(visible));
        m_metaVisible = visible;
    }
    void setInputCaptureIndicatorVisible(bool visible) override
    {
        record("inputCapture", flag(visible));
        m_inputCaptureVisible = visible;
    }
    // The enabled state is only recorded; only the recording flag is kept as shown state.
    void setRecEnabled(bool enabled) override { record("recEnabled", flag(enabled)); }
    void setRecRecording(bool recording) override
    {
        record("recRecording", flag(recording));
        m_recRecording = recording;
    }
    void setLit(Toggle button, bool lit) override
    {
        // The text is the button's enum value, then "=", then the flag: a button whose value is 2
        // being lit gives "2=1".
        record("lit", std::to_string(static_cast<int>(button)) + "=" + flag(lit));
        m_lit[static_cast<std::size_t>(button)] = lit;
    }
    // Same answer as lit(): both index m_lit by the button's enum value.
    bool isLit(Toggle button) const { return m_lit[static_cast<std::size_t>(button)]; }
    void showWarning(const std::string& text) override { record("warning", text); }
    void showPlainMessage(const std::string& caption, const std::string& text) override
    {
        // Caption and text are joined with '|', so showPlainMessage("Info", "Done") records
        // "Info|Done".
        record("plain", caption + "|" + text);
    }
    void beep() override { record("beep", ""); }
    void requestClose() override { record("close", ""); }

    // What is shown now.
    const std::string& title() const { return m_title; }
    const std::string& station() const { return m_station; }
    const std::string& bitRate() const { return m_bitRate; }
    bool bitRateVisible() const { return m_bitRateVisible; }
    bool metaVisible() const { return m_metaVisible; }
    bool inputCaptureVisible() const { return m_inputCaptureVisible; }
    bool lit(Toggle button) const { return m_lit[static_cast<std::size_t>(button)]; }
    bool recRecording() const { return m_recRecording; }

    const std::vector<DisplayEvent>& events() const { return m_events; }
    std::size_t eventCount() const { return m_events.size(); }
    // The texts of every event of `kind`, in order, from event `from` on.
    std::vector<std::string> texts(const std::string& kind, std::size_t from = 0) const
    {
        std::vector<std::string> out;
        // If `from` is at or past the end, the loop never runs and the result is empty.
        for (std::size_t i = from; i < m_events.size(); ++i) {
            if (m_events[i].kind == kind)
                out.push_back(m_events[i].text);
        }
        return out;
    }
    std::vector<std::string> titles(std::size_t from = 0) const { return texts("title", from); }
    std::vector<std::string> warnings(std::size_t from = 0) const { return texts("warning", from); }
    // This counts matching events only from index `from` on, so a test can take eventCount()
    // before an action and pass it here to count what that action caused.
    std::size_t count(const std::string& kind, std::size_t from = 0) const { return texts(kind, from).size(); }
    // Forgets the events so far (the shown state stays).
    void clearEvents() { m_events.clear(); }

    // Every event, one per line, for failure messages.
    std::string dump() const
    {
        std::string out;
        for (const auto& e : m_events)
            out += "  " + e.kind + ": " + printable(e.text) + "\n";
        return out;
    }

    // Only CR and LF are escaped, so each event stays on one dump line: "a\r\nb" prints as a\r\nb
    // with literal backslashes.
    static std::string printable(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out;
    }

private:
    static std::string flag(bool on) { return on ? "1" : "0"; }
    // ADD_FAILURE is non-fatal, so the call still goes on and records after a wrong-thread
    // failure.
    void checkThread(const char* what) const
    {
        if (std::this_thread::get_id() != m_thread)
            ADD_FAILURE() << "Display::" << what << " called off the window thread";
    }
    void record(const char* kind, const std::string& text)
    {
        // The thread is checked before the event is stored, so a wrong-thread call is both
        // reported and kept in the log.
        checkThread(kind);
        m_events.push_back({kind, text});
    }

    std::thread::id m_thread;
    std::vector<DisplayEvent> m_events;
    std::string m_station, m_title, m_bitRate;
    bool m_bitRateVisible = false, m_metaVisible = false, m_inputCaptureVisible = false, m_recRecording = false;
    // All toggles start unlit, because the value initialisation sets every element to false.
    std::array<bool, ToggleCount> m_lit{};
};

// True when `wanted` occurs in `seen` in this order, other items between.
inline ::testing::AssertionResult inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& wanted)
{
    // The match is greedy: each item of `seen` can advance `at` by at most one. With seen
    // {"a","x","b"}, wanted {"a","b"} reaches at=2 and succeeds, while wanted {"b","a"} stops at
    // at=1.
    std::size_t at = 0;
    for (const auto& s : seen) {
        if (at < wanted.size() && s == wanted[at])
            ++at;
    }
    // An empty `wanted` always succeeds.
    if (at == wanted.size())
        return ::testing::AssertionSuccess();
    std::string list;
    for (const auto& s : seen)
        list += "\n  \"" + FakeDisplay::printable(s) + "\"";
    // When this line is reached, `at` is below wanted.size(), so wanted[at] is the first item that
    // was not found in order.
    return ::testing::AssertionFailure() << "missing \"" << FakeDisplay::printable(wanted[at])
                                         << "\" (in order) among:" << list;
}

} // namespace wavelark::test
