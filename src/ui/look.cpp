#include "ui/look.h"

#include <QPainter>

namespace wavelark {

QFont radioFont(FontSize size, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(size == FontSize::Small ? SmallPixelSize : NormalPixelSize);
    font.setBold(bold);
    // Hinting would snap these small sizes to other heights than measured.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

namespace {

// One rectangle outline: `topLeft` along the top and left, `bottomRight`
// along the bottom and right, 1 pixel wide.
void drawFrameLine(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

} // namespace

int edgeWidth(Edge edge)
{
    switch (edge) {
    case Edge::None: return 0;
    case Edge::Lowered: return 1;
    case Edge::Raised: return 3;
    case Edge::ClientEdge: return 2;
    }
    return 0;
}

void drawEdge(QPainter& p, const QRect& r, Edge edge)
{
    using namespace colors;
    switch (edge) {
    case Edge::None: break;
    case Edge::Lowered: drawFrameLine(p, r, ButtonShadow, ButtonHighlight); break;
    case Edge::Raised:
        drawFrameLine(p, r, Light, DarkShadow);
        drawFrameLine(p, r.adjusted(1, 1, -1, -1), ButtonHighlight, ButtonShadow);
        drawFrameLine(p, r.adjusted(2, 2, -2, -2), ButtonFace, ButtonFace);
        break;
    case Edge::ClientEdge:
        drawFrameLine(p, r, ButtonShadow, ButtonHighlight);
        drawFrameLine(p, r.adjusted(1, 1, -1, -1), DarkShadow, Light);
        break;
    }
}

void drawButtonEdge(QPainter& p, const QRect& r, bool down)
{
    using namespace colors;
    if (down) {
        drawFrameLine(p, r, DarkShadow, ButtonHighlight);
        drawFrameLine(p, r.adjusted(1, 1, -1, -1), ButtonShadow, Light);
    } else {
        drawFrameLine(p, r, ButtonHighlight, DarkShadow);
        drawFrameLine(p, r.adjusted(1, 1, -1, -1), Light, ButtonShadow);
    }
}

} // namespace wavelark
