#include "ui/displaylabel.h"

#include <QMouseEvent>

namespace wavelark {

DisplayLabel::DisplayLabel(const QString& text, QWidget* parent, const QColor& color, const QFont& font,
                           Qt::Alignment alignment)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(font);
    setAlignment(alignment);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    setAutoFillBackground(false);
    setTextColor(color);
    setText(text);
}

void DisplayLabel::setTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Window, colors::Black);
    setPalette(pal);
}

void DisplayLabel::setFillBlack(bool fill)
{
    setAutoFillBackground(fill);
}

void DisplayLabel::setSizeToText(bool enabled)
{
    m_sizeToText = enabled;
    if (enabled)
        adjustSize();
}

void DisplayLabel::setLabelText(const QString& text)
{
    setText(text);
    if (m_sizeToText)
        adjustSize();
}

void DisplayLabel::mousePressEvent(QMouseEvent* event)
{
    if (m_mouseDown)
        m_mouseDown(event);
    event->accept();
}

void DisplayLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void DisplayLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (m_click && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_click();
}

} // namespace wavelark
