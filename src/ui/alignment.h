// The alignment rule every container applies to its children: top- and
// bottom-aligned children first, then left and right, then the one that
// fills the rest, each pass in creation order, with the container's spacing
// kept around each.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace wavelark {

enum class Align { None, Top, Bottom, Left, Right, Client };

struct AlignedChild {
    Align align = Align::None;
    QRect geometry; // current geometry, in interior coordinates
};

// Where each child goes inside an interior of `interior` pixels (interior
// coordinates: (0, 0) is the top-left inside the container's edge). Children
// without alignment keep their geometry.
std::vector<QRect> alignChildren(QSize interior, int spacing, const std::vector<AlignedChild>& children);

// The alignment a widget asks of its container.
void setAlign(QWidget* widget, Align align);
Align alignOf(const QWidget* widget);

// Applies the rule to `container`'s child widgets, whose interior is
// `interior` in the container's own coordinates.
void applyAlignment(QWidget* container, const QRect& interior, int spacing);

} // namespace wavelark
