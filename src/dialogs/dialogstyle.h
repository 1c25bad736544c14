// The look the secondary windows share: the small sans-serif face, black
// backgrounds, panels with a drawn edge, labels that let presses through to
// the panel below (so a press on a title drags the window), and the
// conversions between the program's byte texts and what a window shows.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QWidget;

namespace wavelark::dialogs {

inline const QColor Green{0, 255, 0};
inline const QColor DarkGreen{0, 128, 0};
inline const QColor Grey{128, 128, 128};
inline const QColor Red{255, 0, 0};

// What shows the keyboard focus on a choice box or a list: on black, the
// style's own focus frame is hard to see or missing.
inline const QColor FocusColor{0, 255, 0};
// A ring of the focus colour as wide as the client edge, just inside `rect`.
void drawFocusRing(QPainter& painter, const QRect& rect);
// A drop-down choice box that keeps a visible edge without the focus (the
// style's frame vanishes on black) and shows the focus as a ring.
QComboBox* makeChoiceBox(QWidget* parent);

// The dialogs' face at its normal size; `small` is the smallest size of it
// that a few buttons and the station list ask for.
QFont dialogFont(bool bold, bool small = false);

// Black window background with white text and a grey 3-D edge palette.
void setBlackLook(QWidget* widget);
void setColors(QWidget* widget, const QColor& background, const QColor& text);
// The same colours for a drop-down list's box and the list it opens. A
// list that cannot be typed into otherwise opens in the colours of a menu.
void setDropDownColors(QComboBox* box, const QColor& background, const QColor& text);

// A frame whose children are placed inside its edge.
enum class Edge { None, Sunken, Raised };
QFrame* makePanel(QWidget* parent, Edge edge, const QColor& background, int edgeWidth = 1);
// Places `child` at (x, y) inside `parent`'s edge (a QFrame's frame width).
void place(QWidget* child, int x, int y, int w, int h);

QLabel* makeLabel(QWidget* parent, const QString& text, const QColor& color, bool bold = true);
// How an edit box takes its text.
struct EditOptions {
    bool readOnly = false;
    bool digitsOnly = false;   // a number: only digits can be typed
    bool rightAligned = false; // numbers line up on the right
};
// The options of a number a control beside it sets (read only) or one typed in.
constexpr EditOptions NumberSetBeside{true, true, true};
constexpr EditOptions NumberTyped{false, true, true};
QLineEdit* makeEdit(QWidget* parent, const QColor& text, EditOptions options = {});

// The program keeps texts as bytes; windows show them decoded.
QString fromBytes(const std::string& bytes);
std::string toBytes(const QString& text);

// The size of a window built with a caption and frame around `client` and
// then stripped of both: the caption (19) and frames (4 + 4) stay as area.
QSize strippedWindowSize(int clientWidth, int clientHeight);

} // namespace wavelark::dialogs
