// A one-line label of the program's windows: its own text colour and font,
// "&" shown as itself, see-through unless it fills black, optionally sized to
// its text. A mouse press on it runs its mouse-down action or, by default,
// nothing (it never reaches the widget behind).
#pragma once

#include <QLabel>

#include <functional>

#include "ui/look.h"

namespace wavelark {

class DisplayLabel : public QLabel {
    Q_OBJECT
public:
    DisplayLabel(const QString& text, QWidget* parent, const QColor& color, const QFont& font, Qt::Alignment alignment);

    void setTextColor(const QColor& color);
    // Black behind the text instead of the parent's background.
    void setFillBlack(bool fill);
    // The label follows its text's size whenever the text changes.
    void setSizeToText(bool enabled);
    void setLabelText(const QString& text);

    void setMouseDown(std::function<void(QMouseEvent*)> action) { m_mouseDown = std::move(action); }
    // A left click (press and release on the label) runs `action`.
    void setClick(std::function<void()> action) { m_click = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_sizeToText = false;
    std::function<void(QMouseEvent*)> m_mouseDown;
    std::function<void()> m_click;
};

} // namespace wavelark
