#include "ui/radiobutton.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/look.h"

namespace wavelark {

RadioButton::RadioButton(const QString& caption, QWidget* parent, bool fillBlack)
    : QAbstractButton(parent), m_fillBlack(fillBlack)
{
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

void RadioButton::setCaptionColor(const QColor& color)
{
    m_color = color;
    update();
}

void RadioButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    if (m_fillBlack)
        p.fillRect(r.adjusted(2, 2, -2, -2), colors::Black);
    drawButtonEdge(p, r, down);
    // The same colour whether enabled or not: a disabled button is not greyed.
    p.setPen(m_color);
    p.setFont(font());
    const QRect inside = r.adjusted(2, 2, -2, -2);
    p.drawText(down ? inside.translated(1, 1) : inside, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void RadioButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click goes down and up like the first.
    mousePressEvent(event);
}

void RadioButton::nextCheckState()
{
    // Lit or not is the program's answer to the click (setChecked), which
    // may refuse it: Rec without a station, Set while scanning.
}

} // namespace wavelark
