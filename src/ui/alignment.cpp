#include "ui/alignment.h"

#include <QWidget>

namespace wavelark {

namespace {

const char* const AlignProperty = "wavelarkAlign";

} // namespace

std::vector<QRect> alignChildren(QSize interior, int spacing, const std::vector<AlignedChild>& children)
{
    std::vector<QRect> placed;
    placed.reserve(children.size());
    for (const auto& c : children)
        placed.push_back(c.geometry);

    int left = 0, top = 0, right = interior.width(), bottom = interior.height();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const int h = children[i].geometry.height();
        if (children[i].align == Align::Top) {
            placed[i] = QRect(left + spacing, top + spacing, right - left - 2 * spacing, h);
            top += spacing + h;
        } else if (children[i].align == Align::Bottom) {
            placed[i] = QRect(left + spacing, bottom - spacing - h, right - left - 2 * spacing, h);
            bottom -= spacing + h;
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        const int w = children[i].geometry.width();
        if (children[i].align == Align::Left) {
            placed[i] = QRect(left + spacing, top + spacing, w, bottom - top - 2 * spacing);
            left += spacing + w;
        } else if (children[i].align == Align::Right) {
            placed[i] = QRect(right - spacing - w, top + spacing, w, bottom - top - 2 * spacing);
            right -= spacing + w;
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].align == Align::Client)
            placed[i] = QRect(left + spacing, top + spacing, right - left - 2 * spacing, bottom - top - 2 * spacing);
    }
    return placed;
}

void setAlign(QWidget* widget, Align align)
{
    widget->setProperty(AlignProperty, static_cast<int>(align));
}

Align alignOf(const QWidget* widget)
{
    const QVariant v = widget->property(AlignProperty);
    return v.isValid() ? static_cast<Align>(v.toInt()) : Align::None;
}

void applyAlignment(QWidget* container, const QRect& interior, int spacing)
{
    std::vector<QWidget*> widgets;
    std::vector<AlignedChild> children;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        widgets.push_back(w);
        children.push_back({alignOf(w), w->geometry().translated(-interior.topLeft())});
    }
    const auto placed = alignChildren(interior.size(), spacing, children);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        if (children[i].align != Align::None)
            widgets[i]->setGeometry(placed[i].translated(interior.topLeft()));
    }
}

} // namespace wavelark
