// The program's look shared by all its windows: the colours, the two font
// sizes and the three edge styles the panels and buttons draw.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;

namespace wavelark {

namespace colors {
inline const QColor Black(0, 0, 0);
inline const QColor White(255, 255, 255);
inline const QColor Red(255, 0, 0);
inline const QColor Lime(0, 255, 0);
inline const QColor Yellow(255, 255, 0);
inline const QColor Silver(192, 192, 192);
inline const QColor Green(0, 128, 0);
inline const QColor Blue(0, 0, 255);
// The classic 3-D element colours the edges are drawn with.
inline const QColor ButtonFace(192, 192, 192);
inline const QColor ButtonHighlight(255, 255, 255);
inline const QColor ButtonShadow(128, 128, 128);
inline const QColor DarkShadow(64, 64, 64);
inline const QColor Light(223, 223, 223);
} // namespace colors

enum class FontSize { Small, Normal };

// The program's one face in its two sizes. Small is the size that still fits
// the 9-pixel-high box labels; normal fits the 17-pixel-high display lines.
QFont radioFont(FontSize size, bool bold);
constexpr int SmallPixelSize = 8;
constexpr int NormalPixelSize = 11;

enum class Edge {
    None,
    Lowered,    // 1-pixel half-sunken line
    Raised,     // 3-pixel raised dialog frame
    ClientEdge, // 2-pixel sunken 3-D edge
};

// The width of an edge on each side; a control's interior starts inside it.
int edgeWidth(Edge edge);
void drawEdge(QPainter& painter, const QRect& rect, Edge edge);
// A push button's 2-pixel 3-D edge: raised, or sunken while held down.
void drawButtonEdge(QPainter& painter, const QRect& rect, bool down);

} // namespace wavelark
