#include "ui/effectlabel.h"

#include <QMouseEvent>
#include <QPainter>

namespace wavelark {

EffectLabel::EffectLabel(const QString& text, QWidget* parent, const QColor& color, const QColor& shadow,
                         const QFont& font, Qt::Alignment alignment, int shadowDepth)
    : QWidget(parent), m_text(text), m_color(color), m_shadow(shadow), m_alignment(alignment), m_depth(shadowDepth)
{
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

void EffectLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    const int flags = static_cast<int>(m_alignment) | Qt::TextSingleLine;
    p.setPen(m_shadow);
    p.drawText(inside.translated(m_depth, m_depth), flags, m_text);
    p.setPen(m_color);
    p.drawText(inside, flags, m_text);
    // The plain border: the classic window-frame black.
    p.setPen(QColor(0, 0, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void EffectLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void EffectLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (m_click && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_click();
}

} // namespace wavelark
