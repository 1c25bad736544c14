// The main window's push button: draws its own raised edge (sunken while
// held), its caption in the caption colour with a 1-pixel offset while held,
// never takes the focus, and takes a double click as a second click.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace wavelark {

class RadioButton : public QAbstractButton {
    Q_OBJECT
public:
    RadioButton(const QString& caption, QWidget* parent, bool fillBlack = false);

    void setCaptionColor(const QColor& color);
    QColor captionColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor m_color = Qt::white;
    bool m_fillBlack;
};

} // namespace wavelark
