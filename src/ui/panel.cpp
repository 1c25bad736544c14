#include "ui/panel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace wavelark {

Panel::Panel(QWidget* parent, Edge edge, Fill fill, int spacing)
    : QWidget(parent), m_edge(edge), m_fill(fill), m_spacing(spacing)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

QRect Panel::interior() const
{
    const int e = edgeWidth(m_edge);
    return rect().adjusted(e, e, -e, -e);
}

void Panel::relayout()
{
    applyAlignment(this, interior(), m_spacing);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect inner = interior();
    switch (m_fill) {
    case Fill::Transparent: break;
    case Fill::Black: p.fillRect(inner, colors::Black); break;
    case Fill::HorizontalGradient:
    case Fill::VerticalGradient: {
        // The gradient spans the whole panel, edge included, as one colour ramp.
        const QRectF r = rect();
        QLinearGradient g(r.topLeft(), m_fill == Fill::HorizontalGradient ? r.topRight() : r.bottomLeft());
        g.setColorAt(0, colors::Black);
        g.setColorAt(1, colors::Green);
        p.fillRect(inner, g);
        break;
    }
    }
    drawEdge(p, rect(), m_edge);
}

void Panel::resizeEvent(QResizeEvent*)
{
    relayout();
}

void Panel::mousePressEvent(QMouseEvent* event)
{
    if (m_mouseDown)
        m_mouseDown(event);
    event->accept();
}

void Panel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like the first.
    mousePressEvent(event);
}

void place(QWidget* child, int x, int y, int width, int height)
{
    QPoint origin;
    if (auto* panel = qobject_cast<Panel*>(child->parentWidget()))
        origin = panel->interior().topLeft();
    child->setGeometry(origin.x() + x, origin.y() + y, width, height);
}

void relayoutTree(QWidget* root)
{
    if (auto* panel = qobject_cast<Panel*>(root))
        panel->relayout();
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow())
            relayoutTree(w);
    }
}

} // namespace wavelark
