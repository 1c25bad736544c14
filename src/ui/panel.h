// A container of the program's windows: an edge drawn around an interior
// that is black, a gradient or see-through; its children are placed by the
// alignment rule; a mouse press on it runs its mouse-down action or, by
// default, nothing (it never reaches the widget behind).
#pragma once

#include <QWidget>

#include <functional>

#include "ui/alignment.h"
#include "ui/look.h"

class QMouseEvent;

namespace wavelark {

class Panel : public QWidget {
    Q_OBJECT
public:
    enum class Fill {
        Transparent, // paints nothing; the parent shows through
        Black,
        HorizontalGradient, // black at the left edge to green at the right
        VerticalGradient,   // black at the top edge to green at the bottom
    };

    Panel(QWidget* parent, Edge edge, Fill fill, int spacing = 2);

    Edge edge() const { return m_edge; }
    int spacing() const { return m_spacing; }
    // The rectangle inside the edge, in the panel's own coordinates.
    QRect interior() const;
    // Places the children again by the alignment rule.
    void relayout();

    void setMouseDown(std::function<void(QMouseEvent*)> action) { m_mouseDown = std::move(action); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Edge m_edge;
    Fill m_fill;
    int m_spacing;
    std::function<void(QMouseEvent*)> m_mouseDown;
};

// Places `child` at (x, y) with the given size, measured from the top-left
// of its parent's interior (inside the parent's edge when it is a Panel).
void place(QWidget* child, int x, int y, int width, int height);

// Applies the alignment rule to every panel under `root`, outermost first.
void relayoutTree(QWidget* root);

} // namespace wavelark
