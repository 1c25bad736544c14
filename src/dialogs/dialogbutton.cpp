#include "dialogs/dialogbutton.h"

#include <QPainter>
#include <qdrawutil.h>

#include "dialogs/dialogstyle.h"

namespace wavelark::dialogs {

DialogButton::DialogButton(const QString& caption, const QColor& captionColor, QWidget* parent)
    : QAbstractButton(parent), m_color(captionColor)
{
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
    setFont(dialogFont(true));
}

void DialogButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    const bool down = isDown();
    QPalette pal = palette();
    pal.setColor(QPalette::Light, QColor(224, 224, 224));
    pal.setColor(QPalette::Midlight, QColor(192, 192, 192));
    pal.setColor(QPalette::Mid, Grey);
    pal.setColor(QPalette::Dark, QColor(96, 96, 96));
    pal.setColor(QPalette::Shadow, QColor(32, 32, 32));
    pal.setColor(QPalette::Button, Qt::black);
    qDrawWinButton(&p, r, pal, down, nullptr);
    // A disabled button shows its caption greyed, so the user sees it is not ready.
    p.setPen(isEnabled() ? m_color : Grey);
    p.setFont(font());
    p.drawText(down ? r.translated(1, 1) : r, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void DialogButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click goes down and up like the first.
    mousePressEvent(event);
}

void DialogButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (m_onEnter)
        m_onEnter();
}

} // namespace wavelark::dialogs
