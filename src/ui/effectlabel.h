// A label drawn twice: a shadow copy in the shadow colour moved right and
// down by the shadow depth, then the text in its own colour, both over the
// parent's background, inside a 1-pixel plain border.
#pragma once

#include <QWidget>

#include <functional>

namespace wavelark {

class EffectLabel : public QWidget {
    Q_OBJECT
public:
    EffectLabel(const QString& text, QWidget* parent, const QColor& color, const QColor& shadow, const QFont& font,
                Qt::Alignment alignment, int shadowDepth = 1);

    QString text() const { return m_text; }
    void setClick(std::function<void()> action) { m_click = std::move(action); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    QColor m_shadow;
    Qt::Alignment m_alignment;
    int m_depth;
    std::function<void()> m_click;
};

} // namespace wavelark
