// The hint: one line of yellow text on a black-to-green gradient in a small
// borderless window beside the mouse cursor, gone one second after it first
// appeared. One hint window serves every window of the program; a hint shown
// while one is up replaces its text, size and place without extending its
// second.
//
// Window thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace wavelark {

class DisplayLabel;
struct WindowContext;

class HintWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int LifetimeMs = 1000;

    explicit HintWindow(QWidget* owner);

    // Puts `text` in the window with its top-left corner at `topLeft` and
    // shows it; the window's one second starts at its first showing.
    void showText(const QString& text, QPoint topLeft);
    QString text() const;
    int remainingMs() const { return m_timer.remainingTime(); }

    // The hint window now up, if any.
    static HintWindow* current();

private:
    DisplayLabel* m_label = nullptr;
    QTimer m_timer;
};

// The window that owns hints (the main window); set once it exists.
void setHintOwner(QWidget* owner);

// Shows `text` at the mouse cursor, unless the "Show Hints" setting is off.
void showHint(const WindowContext& context, const QString& text);

} // namespace wavelark
