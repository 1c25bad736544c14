#include "ui/radiobutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace wavelark {

RadioButton::RadioButton(const QString& caption, QWidget* parent, bool fillBlack)
    : QAbstractButton(parent), m_fillBlack(fillBlack)
{
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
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
    if (m_fillBlack)
        p.fillRect(r.adjusted(2, 2, -2, -2), Qt::black);
    const bool down = isDown();
    qDrawWinPanel(&p, r, palette(), down, nullptr);
    p.setPen(m_color);
    p.setFont(font());
    const QRect text = down ? r.translated(1, 1) : r;
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, this->text());
}

void RadioButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click goes down and up like the first.
    mousePressEvent(event);
}

void RadioButton::changeEvent(QEvent* event)
{
    // A disabled button looks the same as an enabled one.
    QAbstractButton::changeEvent(event);
}

} // namespace wavelark
