// The About window: name and version, a credit line that mails the author,
// links to the on-line help and the web site. Shown modally just above the
// main window; built for each showing and discarded when closed.
//
// Window thread only.
#pragma once

#include <QDialog>

namespace wavelark {

struct WindowContext;
class RadioButton;
class Panel;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    AboutWindow(WindowContext& context, QWidget* owner);

    // The link actions.
    static void openAuthorMail();
    static void openHelpPage();
    static void openMakerSite();

    RadioButton* closeButton() const { return m_closeButton; }
    Panel* titleBar() const { return m_titleBar; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addHint(QWidget* control, const QString& text);

    WindowContext& m_context;
    QWidget* m_owner;
    bool m_placed = false;
    Panel* m_titleBar = nullptr;
    RadioButton* m_closeButton = nullptr;
};

// Shows the About window above `mainWindow` and returns when it has closed.
void showAboutWindow(WindowContext& context, QWidget* mainWindow);

} // namespace wavelark
