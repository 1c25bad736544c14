// The main window: a small black strip laid out like the face of a car
// radio. It shows what the logic tells it (Display) and forwards clicks to
// the logic; it decides nothing itself.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>

#include "core/display.h"

namespace wavelark {

class Radio;
class RadioButton;
class GradientPanel;

class MainWindow : public QWidget, public Display {
    Q_OBJECT
public:
    // `headless`: nobody can answer a box; warnings go to standard error.
    MainWindow(Radio& radio, bool headless);
    ~MainWindow() override;

    // Display
    void setCaptionText(const std::string& text) override;
    void setStationText(const std::string& text) override;
    std::string stationText() const override;
    void setTitleText(const std::string& text) override;
    void setBitRateText(const std::string& text) override;
    std::string bitRateText() const override;
    void setBitRateVisible(bool visible) override;
    void setMetaIndicatorVisible(bool visible) override;
    void setWmaIndicatorVisible(bool visible) override;
    void setRecEnabled(bool enabled) override;
    void setRecRecording(bool recording) override;
    void setLit(Toggle button, bool lit) override;
    void showWarning(const std::string& text) override;
    void showPlainMessage(const std::string& caption, const std::string& text) override;
    void beep() override;
    void requestClose() override;

    QLabel* titleLine() const { return m_titleLine; }
    QLabel* stationLabel() const { return m_stationLabel; }
    QLabel* bitRateLabel() const { return m_bitRateLabel; }
    QLabel* metaIndicator() const { return m_metaIndicator; }
    QLabel* wmaIndicator() const { return m_wmaIndicator; }
    RadioButton* button(Toggle t) const { return m_toggles[static_cast<int>(t)]; }
    RadioButton* recButton() const { return m_recButton; }

    void MinimizeToTray();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void DragWindow(QMouseEvent* event);

    Radio& m_radio;
    bool m_headless;
    bool m_closed = false;
    QPoint m_dragOffset;
    bool m_manualDrag = false;

    QLabel* m_captionLabel = nullptr;
    QLabel* m_stationLabel = nullptr;
    QLabel* m_titleLine = nullptr;
    QLabel* m_bitRateLabel = nullptr;
    QLabel* m_metaIndicator = nullptr;
    QLabel* m_wmaIndicator = nullptr;
    RadioButton* m_recButton = nullptr;
    std::array<RadioButton*, ToggleCount> m_toggles{};
};

} // namespace wavelark
