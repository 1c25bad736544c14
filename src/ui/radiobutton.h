// The program's push button: draws its own raised edge (sunken while held),
// its caption centred in the caption colour, 1 pixel right and down while
// held; never takes the focus; takes a double click as a second click. A
// disabled button looks the same as an enabled one and ignores the mouse; a
// press on a button never reaches the widget behind it. A toggle is
// checkable, its checked state the lit state the program gives it: a click
// asks the program, it never flips the state by itself.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace wavelark {

class RadioButton : public QAbstractButton {
    Q_OBJECT
public:
    // `fillBlack`: fill the interior with black before the caption (the
    // caption-bar buttons); otherwise the parent shows through.
    RadioButton(const QString& caption, QWidget* parent, bool fillBlack = false);

    void setCaptionColor(const QColor& color);
    QColor captionColor() const { return m_color; }
    // A small number the logic identifies the button by.
    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void nextCheckState() override;

private:
    QColor m_color = Qt::white;
    bool m_fillBlack;
    int m_tag = 0;
};

} // namespace wavelark
