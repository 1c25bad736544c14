/*
 * Builds the secondary windows' widgets in one look. The palette helpers colour a widget's active
 * and inactive groups alike. Panels, together with place(), position children inside a frame's
 * edge. The edit box and the choice box are private subclasses that paint an extra edge after
 * their base class has painted. Each factory returns a new widget owned by its Qt parent.
 * fromBytes and toBytes convert between byte strings and QString, and strippedWindowSize adds back
 * the area a stripped window keeps.
 */
#include "dialogs/dialogstyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

#include "core/text.h"
#include "ui/look.h"

namespace wavelark::dialogs {

namespace {
constexpr int FrameWidth = 4;     // left and right frame, each
// With FrameWidth, this is the area strippedWindowSize adds: a client of 440 by 326 gives 448 by
// 353.
constexpr int CaptionHeight = 19; // the removed caption bar

// An edit box with the classic sunken client edge at all times, so every
// box that can be edited looks like one, focused or not. The style's own
// frame shows only with the focus on the black background.
class EditBox : public QLineEdit {
public:
    explicit EditBox(QWidget* parent) : QLineEdit(parent)
    {
        // The style's frame is turned off. The margins keep the text clear of the edge that
        // paintEvent draws, with one pixel more on the left and right.
        setFrame(false);
        const int edge = edgeWidth(wavelark::Edge::ClientEdge);
        setTextMargins(edge + 1, edge, edge + 1, edge);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLineEdit::paintEvent(event);
        QPainter p(this);
        // The edge is drawn after the base paint, so it lies on top of the background the line
        // edit fills.
        drawEdge(p, rect(), wavelark::Edge::ClientEdge);
    }
};
// A choice box with the same sunken client edge as the edit boxes while it
// has no focus; with the focus, a ring of the focus colour in its place.
class ChoiceBox : public QComboBox {
public:
    explicit ChoiceBox(QWidget* parent) : QComboBox(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        QPainter p(this);
        // The ring has the client edge's width, so it covers exactly the band the edge would
        // occupy.
        if (hasFocus())
            drawFocusRing(p, rect());
        else
            drawEdge(p, rect(), wavelark::Edge::ClientEdge);
    }
};
} // namespace

void drawFocusRing(QPainter& painter, const QRect& rect)
{
    const int width = edgeWidth(wavelark::Edge::ClientEdge);
    // save() and restore() leave the caller's pen and brush as they were.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(FocusColor);
    const QRect r = rect;
    painter.drawRect(r.left(), r.top(), r.width(), width);
    // QRect::bottom() is top + height - 1, hence the +1. For top 0, height 20 and width 2, the
    // bottom band covers rows 18 and 19. The top and bottom bands span the full width, the side
    // bands the full height, and the corners are painted twice.
    painter.drawRect(r.left(), r.bottom() + 1 - width, r.width(), width);
    painter.drawRect(r.left(), r.top(), width, r.height());
    painter.drawRect(r.right() + 1 - width, r.top(), width, r.height());
    painter.restore();
}

QComboBox* makeChoiceBox(QWidget* parent)
{
    return new ChoiceBox(parent);
}

QFont dialogFont(bool bold, bool small)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size is set in pixels, not points, so the fixed pixel layouts of the windows keep their
    // text size.
    f.setPixelSize(small ? 10 : 11);
    f.setBold(bold);
    return f;
}

void setColors(QWidget* widget, const QColor& background, const QColor& text)
{
    QPalette pal = widget->palette();
    // The Active and Inactive groups get the same colours, so a window that loses the focus does
    // not change colour. Only the background roles are set for Disabled, so disabled text keeps
    // the palette's disabled colour.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, background);
        pal.setColor(group, QPalette::Base, background);
        pal.setColor(group, QPalette::Button, background);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::ButtonText, text);
    }
    pal.setColor(QPalette::Disabled, QPalette::Window, background);
    pal.setColor(QPalette::Disabled, QPalette::Base, background);
    pal.setColor(QPalette::Disabled, QPalette::Button, background);
    widget->setPalette(pal);
}

void setDropDownColors(QComboBox* box, const QColor& background, const QColor& text)
{
    setColors(box, background, text);
    // Items drawn as list items, not menu items, take the list's colours.
    box->setItemDelegate(new QStyledItemDelegate(box));
    QAbstractItemView* list = box->view();
    setColors(list, background, text);
    // The popup window that holds the list is coloured as well as the list itself.
    setColors(list->window(), background, text);
}

void setBlackLook(QWidget* widget)
{
    setColors(widget, Qt::black, Qt::white);
    // Reads back the palette setColors has just set and adds the grey shades for drawn 3-D edges.
    // Auto-fill makes the black Window colour actually get painted.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Light, QColor(224, 224, 224));
    pal.setColor(QPalette::Midlight, QColor(192, 192, 192));
    pal.setColor(QPalette::Mid, Grey);
    pal.setColor(QPalette::Dark, QColor(96, 96, 96));
    pal.setColor(QPalette::Shadow, QColor(32, 32, 32));
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

QFrame* makePanel(QWidget* parent, Edge edge, const QColor& background, int edgeWidth)
{
    auto* panel = new QFrame(parent);
    // Only the framed styles use edgeWidth; Edge::None ignores it.
    switch (edge) {
    case Edge::None: panel->setFrameStyle(QFrame::NoFrame); break;
    case Edge::Sunken:
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(edgeWidth);
        break;
    case Edge::Raised:
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(edgeWidth);
        break;
    }
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, background);
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
    return panel;
}

void place(QWidget* child, int x, int y, int w, int h)
{
    // Any parent that is a QFrame shifts the child by its frame width. A sunken panel with line
    // width 2 puts a child asked for at (1, 22) at (3, 24). Other parents shift it by nothing.
    int edge = 0;
    if (auto* frame = qobject_cast<QFrame*>(child->parentWidget()))
        edge = frame->frameWidth();
    child->setGeometry(x + edge, y + edge, w, h);
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QColor& color, bool bold)
{
    auto* label = new QLabel(text, parent);
    // A text containing < or & shows as typed and is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(dialogFont(bold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // Presses go to the panel below: on a title bar they drag the window.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const QColor& text, EditOptions options)
{
    auto* edit = new EditBox(parent);
    edit->setFont(dialogFont(true));
    setColors(edit, Qt::black, text);
    edit->setReadOnly(options.readOnly);
    if (options.digitsOnly) {
        // Built once. The * admits an empty text, so a number field can be cleared. The validator
        // is parented to the edit.
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    }
    if (options.rightAligned)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QString fromBytes(const std::string& bytes)
{
    return QString::fromStdString(displayText(bytes));
}

std::string toBytes(const QString& text)
{
    // toStdString gives UTF-8; fromBytes goes through displayText before it becomes a QString.
    return text.toStdString();
}

QSize strippedWindowSize(int clientWidth, int clientHeight)
{
    return {clientWidth + 2 * FrameWidth, clientHeight + CaptionHeight + 2 * FrameWidth};
}

} // namespace wavelark::dialogs
