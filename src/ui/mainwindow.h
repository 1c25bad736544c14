// The main window: a small black strip laid out like the face of a car
// radio, with the notification-area icon and the popup menu. It shows what
// the logic tells it (Display) and forwards clicks, menu items and shortcuts
// to the logic; it owns only the window-level operations (dragging,
// minimising, showing and hiding, opening the other windows).
//
// Window thread only. Every control carries its name as its object name
// ("MainPanel", "CaptionBar", "VolumeUpStrip", ...).
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "core/display.h"
#include "recording/songkeeper.h"

class QLabel;
class QSystemTrayIcon;

namespace wavelark {

class DisplayLabel;
class Panel;
struct WindowContext;
class RadioButton;
class TrayMenu;

class MainWindow : public QWidget, public Display {
    Q_OBJECT
public:
    static constexpr QPoint InitialPosition{348, 530};
    static constexpr QSize WindowSize{411, 96};
    static constexpr int Spacing = 1;
    static constexpr const char* InputDeviceQuestion =
        "Input device for record service is unknown.\r\nDo you want to run Wizard to configure it properly?";

    // `headless`: nobody can answer a box; warnings go to standard error and
    // questions are answered No.
    MainWindow(WindowContext& context, bool headless);
    // The program's message box (a warning: caption "Wavelark", warning
    // icon; otherwise its own caption, no icon), over `owner` when given;
    // headless, the text goes to standard error.
    static void showMessage(bool headless, bool warning, const std::string& caption, const std::string& text,
                            QWidget* owner);
    ~MainWindow() override;

    // Display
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

    QLabel* titleLine() const;
    QLabel* stationLabel() const;
    QLabel* bitRateLabel() const;
    QLabel* metaIndicator() const;
    QLabel* inputCaptureIndicator() const;
    QLabel* captionLabel() const;
    RadioButton* button(Toggle t) const { return m_toggles[static_cast<int>(t)]; }
    RadioButton* recButton() const { return m_recButton; }
    TrayMenu* trayMenu() const { return m_menu; }
    // Null where the desktop has no notification area (and when headless).
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // Window-level operations.
    void minimizeToTray();
    void showMainWindow();
    void hideMainWindow();
    void openPlaylistsPage();
    void showAboutWindow();
    void openSourceList();
    // showOptionsDialog, then the recorder's tidy-up of an idle buffer.
    void openOptions();
    // The question asked whenever the window appears while no recording
    // input has been chosen; "Yes" opens the Input Device Wizard.
    void askForInputDevice();
    // Puts the song title the station sends ("Artist - Title"), or without
    // one the station's name, on the clipboard.
    void copyTitle();
    // Tells with a hint what Keep Song or Keep Last Song did.
    void showKept(SongKept result);
    // Runs the menu item at `index` (TrayMenu::Item), as chosen or by shortcut.
    void runMenuItem(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void createTray();
    void drag(QMouseEvent* event);
    void updateTrayTip();
    // The program's other windows go with the main window when it is hidden,
    // and come back with it where they were.
    void hideOtherWindows();
    void showOtherWindows();
    bool ownedWindow(const QWidget* window) const;
    void addHint(QWidget* control, std::function<QString()> hint);
    // Each control's accessible description is its hint as it reads now.
    void describeControls();

    WindowContext& m_context;
    bool m_headless;
    bool m_closed = false;

    DisplayLabel* m_captionLabel = nullptr;
    DisplayLabel* m_stationLabel = nullptr;
    DisplayLabel* m_titleLine = nullptr;
    DisplayLabel* m_bitRateLabel = nullptr;
    DisplayLabel* m_metaIndicator = nullptr;
    DisplayLabel* m_inputCaptureIndicator = nullptr;
    RadioButton* m_recButton = nullptr;
    std::array<RadioButton*, ToggleCount> m_toggles{};
    TrayMenu* m_menu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QHash<QObject*, std::function<QString()>> m_hints;
    struct HiddenWindow {
        QPointer<QWidget> window;
        QPoint at;
    };
    std::vector<HiddenWindow> m_hiddenWithMe;
};

} // namespace wavelark
