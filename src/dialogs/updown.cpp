#include "dialogs/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>

namespace wavelark::dialogs {

namespace {
constexpr int DefaultWidth = 16;
constexpr int RepeatDelayMs = 400; // before a held arrow starts repeating
constexpr int RepeatIntervalMs = 80;
} // namespace

UpDown::UpDown(QWidget* parent, unsigned style) : QWidget(parent), m_style(style)
{
    setFocusPolicy(Qt::NoFocus);
    resize(DefaultWidth, 22);
    m_repeat.setInterval(RepeatDelayMs);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        m_repeat.setInterval(RepeatIntervalMs);
        if (m_pressed != 0)
            step(m_pressed);
    });
    show();
}

void UpDown::setMaximum(int value)
{
    m_maximum = static_cast<std::int16_t>(value);
}

void UpDown::setMinimum(int value)
{
    m_minimum = static_cast<std::int16_t>(value);
}

void UpDown::setIncrement(int value)
{
    m_increment = value;
}

void UpDown::setBuddy(QLineEdit* buddy)
{
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (!m_buddy)
        return;
    if (m_style & AlignRight) {
        // Take the buddy's right end; the box keeps the rest of its width.
        const QRect box = m_buddy->geometry();
        const int w = width();
        setParent(m_buddy->parentWidget());
        setGeometry(box.right() + 1 - w, box.top(), w, box.height());
        m_buddy->resize(box.width() - w, box.height());
        show();
    }
    if (m_style & ArrowKeys)
        m_buddy->installEventFilter(this);
}

void UpDown::setPosition(int value)
{
    m_position = static_cast<std::int16_t>(clampToRange(static_cast<std::int16_t>(value)));
    showPosition();
}

std::int16_t UpDown::getPosition() const
{
    if (!m_buddy)
        return m_position;
    int value = 0;
    if (!readBuddy(value) || clampToRange(value) != value)
        return Unreadable;
    return static_cast<std::int16_t>(value);
}

void UpDown::step(int direction)
{
    int current = m_position;
    if (m_buddy && !readBuddy(current))
        current = m_position;
    const int delta = direction * m_increment;
    if (m_onChanging) {
        int next = current + delta;
        if (next > m_maximum)
            next = m_maximum;
        if (next < m_minimum)
            next = m_minimum;
        bool allow = true;
        m_onChanging(*this, current, allow, next);
        if (!allow)
            return;
    }
    m_position = static_cast<std::int16_t>(clampToRange(current + delta));
    showPosition();
}

bool UpDown::readBuddy(int& value) const
{
    const QString text = m_buddy->text().trimmed();
    bool ok = false;
    const int read = text.toInt(&ok, 10);
    // Beyond 16 bits it is no position at all.
    if (!ok || read < -32768 || read > 32767)
        return false;
    value = read;
    return true;
}

int UpDown::clampToRange(int value) const
{
    const int low = std::min(m_minimum, m_maximum);
    const int high = std::max(m_minimum, m_maximum);
    return std::clamp(value, low, high);
}

void UpDown::showPosition()
{
    if (m_buddy && (m_style & setBuddyInt))
        m_buddy->setText(QString::number(m_position));
}

void UpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Button, QColor(192, 192, 192));
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Midlight, QColor(224, 224, 224));
    pal.setColor(QPalette::Dark, QColor(128, 128, 128));
    pal.setColor(QPalette::Shadow, QColor(64, 64, 64));
    const int half = height() / 2;
    const QRect up(0, 0, width(), half);
    const QRect down(0, half, width(), height() - half);
    for (int d : {1, -1}) {
        const QRect r = d > 0 ? up : down;
        qDrawWinButton(&p, r, pal, m_pressed == d, &pal.brush(QPalette::Button));
        // A small triangle pointing the arrow's way.
        const QPoint c = r.center() + (m_pressed == d ? QPoint(1, 1) : QPoint(0, 0));
        const int s = std::max(2, std::min(r.width(), r.height()) / 4);
        QPolygon tri;
        if (d > 0)
            tri << QPoint(c.x() - s, c.y() + s / 2) << QPoint(c.x() + s, c.y() + s / 2)
                << QPoint(c.x(), c.y() - s / 2 - 1);
        else
            tri << QPoint(c.x() - s, c.y() - s / 2) << QPoint(c.x() + s, c.y() - s / 2)
                << QPoint(c.x(), c.y() + s / 2 + 1);
        p.setPen(isEnabled() ? Qt::black : Qt::gray);
        p.setBrush(isEnabled() ? Qt::black : Qt::gray);
        p.drawPolygon(tri);
    }
}

void UpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = event->position().y() < height() / 2 ? 1 : -1;
    step(m_pressed);
    m_repeat.setInterval(RepeatDelayMs);
    m_repeat.start();
    update();
}

void UpDown::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = 0;
    m_repeat.stop();
    update();
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace wavelark::dialogs
