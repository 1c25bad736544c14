#include "ui/onscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace wavelark {

namespace {

long long overlapArea(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// How far `point` lies outside `area` (0 inside).
long long distanceOutside(const QRect& area, QPoint point)
{
    const long long dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
    const long long dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
    return dx * dx + dy * dy;
}

const QScreen* screenFor(const QRect& wanted)
{
    const QScreen* best = nullptr;
    long long bestOverlap = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const long long overlap = overlapArea(screen->geometry(), wanted);
        if (overlap > bestOverlap) {
            best = screen;
            bestOverlap = overlap;
        }
    }
    if (best)
        return best;
    long long nearest = std::numeric_limits<long long>::max();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const long long d = distanceOutside(screen->geometry(), wanted.center());
        if (d < nearest) {
            best = screen;
            nearest = d;
        }
    }
    return best;
}

// The start of a span of `length` inside [low, low + room) nearest to `start`;
// a span longer than the room starts at `low`.
int clampSpan(int start, int length, int low, int room)
{
    return std::max(low, std::min(start, low + room - length));
}

} // namespace

QPoint onScreenPosition(const QRect& wanted)
{
    const QScreen* screen = screenFor(wanted);
    if (!screen)
        return wanted.topLeft();
    const QRect area = screen->availableGeometry();
    return {clampSpan(wanted.left(), wanted.width(), area.left(), area.width()),
            clampSpan(wanted.top(), wanted.height(), area.top(), area.height())};
}

void moveOnScreen(QWidget* window, QPoint topLeft)
{
    window->move(onScreenPosition(QRect(topLeft, window->frameGeometry().size())));
}

QPoint besideMainWindow(const QRect& main, QSize size, const QRect& area)
{
    const int top = clampSpan(main.bottom() + 1 - size.height(), size.height(), area.top(), area.height());
    const auto inside = [&](int left) { return QPoint(clampSpan(left, size.width(), area.left(), area.width()), top); };
    const auto covered = [&](QPoint at) { return overlapArea(QRect(at, size), main); };
    const QPoint right = inside(main.right() + 1 + SideWindowGap);
    if (covered(right) == 0)
        return right;
    const QPoint left = inside(main.left() - SideWindowGap - size.width());
    return covered(left) < covered(right) ? left : right;
}

void placeBesideMainWindow(QWidget* window, const QWidget* mainWindow)
{
    const QRect main = mainWindow->frameGeometry();
    const QScreen* screen = mainWindow->screen();
    const QSize size = window->frameGeometry().size();
    window->move(screen ? besideMainWindow(main, size, screen->availableGeometry())
                        : QPoint(main.right() + 1 + SideWindowGap, main.bottom() + 1 - size.height()));
}

} // namespace wavelark
