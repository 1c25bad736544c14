/*
 * Holds back the logic's display calls until the real display exists. Each setter either forwards
 * at once or stores only its latest value in an optional, and attach() replays every stored value
 * onto the target before later calls go straight to it. Warnings, plain messages and beeps are
 * never stored: before attach they go out on their own through MainWindow::showMessage or
 * QApplication::beep. A close request is kept as a flag and replayed after all the state.
 */
#include "app/gui/startdisplay.h"

#include <QApplication>

#include "ui/mainwindow.h"

namespace wavelark {

namespace {

// A setter: straight on once attached, kept until then.
template <typename T, typename Call>
void keep(Display* shown, std::optional<T>& kept, const T& value, Call call)
{
    // Before attach only the newest value survives; a second call overwrites the first.
    if (shown)
        call(*shown);
    else
        kept = value;
}

} // namespace

void StartDisplay::attach(Display& shown)
{
    // Set before the replay, so any call made back into this display during it reaches `shown`
    // directly instead of being kept again.
    m_shown = &shown;
    if (m_caption)
        shown.setCaptionText(*m_caption);
    if (m_station)
        shown.setStationText(*m_station);
    if (m_title)
        shown.setTitleText(*m_title);
    if (m_bitRate)
        shown.setBitRateText(*m_bitRate);
    if (m_bitRateVisible)
        shown.setBitRateVisible(*m_bitRateVisible);
    if (m_metaVisible)
        shown.setMetaIndicatorVisible(*m_metaVisible);
    if (m_inputCaptureVisible)
        shown.setInputCaptureIndicatorVisible(*m_inputCaptureVisible);
    if (m_recEnabled)
        shown.setRecEnabled(*m_recEnabled);
    if (m_recRecording)
        shown.setRecRecording(*m_recRecording);
    // Only buttons that were set are replayed; the others keep the window's own lit state.
    for (int i = 0; i < ToggleCount; ++i) {
        if (m_lit[i])
            shown.setLit(static_cast<Toggle>(i), *m_lit[i]);
    }
    // The close comes last, so the window holds every kept text and state before it is asked to
    // close.
    if (m_closeRequested)
        shown.requestClose();
}

void StartDisplay::setCaptionText(const std::string& text)
{
    // The lambda captures `text` by reference; keep() runs it at once or not at all, so it never
    // outlives the argument.
    keep(m_shown, m_caption, text, [&](Display& d) { d.setCaptionText(text); });
}

void StartDisplay::setStationText(const std::string& text)
{
    keep(m_shown, m_station, text, [&](Display& d) { d.setStationText(text); });
}

void StartDisplay::setTitleText(const std::string& text)
{
    keep(m_shown, m_title, text, [&](Display& d) { d.setTitleText(text); });
}

void StartDisplay::setBitRateText(const std::string& text)
{
    keep(m_shown, m_bitRate, text, [&](Display& d) { d.setBitRateText(text); });
}

void StartDisplay::setBitRateVisible(bool visible)
{
    keep(m_shown, m_bitRateVisible, visible, [&](Display& d) { d.setBitRateVisible(visible); });
}

void StartDisplay::setMetaIndicatorVisible(bool visible)
{
    keep(m_shown, m_metaVisible, visible, [&](Display& d) { d.setMetaIndicatorVisible(visible); });
}

void StartDisplay::setInputCaptureIndicatorVisible(bool visible)
{
    keep(m_shown, m_inputCaptureVisible, visible, [&](Display& d) { d.setInputCaptureIndicatorVisible(visible); });
}

void StartDisplay::setRecEnabled(bool enabled)
{
    keep(m_shown, m_recEnabled, enabled, [&](Display& d) { d.setRecEnabled(enabled); });
}

void StartDisplay::setRecRecording(bool recording)
{
    keep(m_shown, m_recRecording, recording, [&](Display& d) { d.setRecRecording(recording); });
}

void StartDisplay::setLit(Toggle button, bool lit)
{
    // The toggle's enum value indexes m_lit, so it must be below ToggleCount.
    keep(m_shown, m_lit[static_cast<int>(button)], lit, [&](Display& d) { d.setLit(button, lit); });
}

void StartDisplay::showWarning(const std::string& text)
{
    // Before attach the warning is shown at once on its own, with an empty caption and with
    // m_headless deciding how it goes out.
    if (m_shown)
        m_shown->showWarning(text);
    else
        MainWindow::showMessage(m_headless, true, std::string(), text, nullptr);
}

void StartDisplay::showPlainMessage(const std::string& caption, const std::string& text)
{
    if (m_shown)
        m_shown->showPlainMessage(caption, text);
    else
        MainWindow::showMessage(m_headless, false, caption, text, nullptr);
}

void StartDisplay::beep()
{
    if (m_shown)
        m_shown->beep();
    else
        QApplication::beep();
}

void StartDisplay::requestClose()
{
    // Before attach only the flag is set; attach() asks the window to close once it has the rest.
    if (m_shown)
        m_shown->requestClose();
    else
        m_closeRequested = true;
}

} // namespace wavelark
