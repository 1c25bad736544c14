// The dialogs' push button: drawn on black with a raised edge (sunken while
// held), its caption in its own colour and shifted one pixel right and down
// while held; it never takes the keyboard focus and takes a double click as
// a second click. Mouse entry can show a hint.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace wavelark::dialogs {

class DialogButton : public QAbstractButton {
    Q_OBJECT
public:
    DialogButton(const QString& caption, const QColor& captionColor, QWidget* parent);

    // Called each time the mouse moves onto the button from outside it.
    void setOnEnter(std::function<void()> onEnter) { m_onEnter = std::move(onEnter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QColor m_color;
    std::function<void()> m_onEnter;
};

} // namespace wavelark::dialogs
