// UpDown: a pair of arrows beside an edit box (its buddy) that steps an
// integer shown in the box. The object keeps its own range, so the minimum
// and the maximum can be set one at a time (0 to 100 until then); every step
// moves by one fixed increment, reads the buddy's text first and stops at
// the ends of the range; the buddy shows the position in decimal.
//
// Lifecycle: created on its parent and destroyed with it. Window thread only.
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLineEdit;

namespace wavelark::dialogs {

class UpDown : public QWidget {
public:
    // Style bits, as the caller passes them to the constructor.
    static constexpr unsigned setBuddyInt = 0x02; // the buddy's text is the position
    static constexpr unsigned AlignRight = 0x04;  // sit at the buddy's right end, the buddy gives up the width
    static constexpr unsigned ArrowKeys = 0x20;   // the up and down keys in the buddy step the value
    static constexpr unsigned NoThousands = 0x80; // no thousands separators
    // What getPosition gives when the buddy's text is not a number in range.
    static constexpr std::int16_t Unreadable = 32767;

    // Before a step: the sender, the position now, a flag the handler may
    // clear to refuse the step, and the position the step would give.
    using ChangingHandler = std::function<void(UpDown& sender, int current, bool& allow, int next)>;

    UpDown(QWidget* parent, unsigned style);

    void setMaximum(int value);
    void setMinimum(int value);
    void setIncrement(int value);
    void setBuddy(QLineEdit* buddy);
    // Clamps `value` into the range and, with setBuddyInt, writes it into the buddy.
    void setPosition(int value);
    // The buddy's number, or Unreadable when it holds none in range; without
    // a buddy the last position set.
    std::int16_t getPosition() const;
    void setChangingHandler(ChangingHandler handler) { m_onChanging = std::move(handler); }

    std::int16_t maximum() const { return m_maximum; }
    std::int16_t minimum() const { return m_minimum; }
    QLineEdit* buddy() const { return m_buddy; }

    // One arrow click: +1 steps up, -1 down.
    void step(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The buddy's text as a number; false when it holds none.
    bool readBuddy(int& value) const;
    int clampToRange(int value) const;
    void showPosition();

    unsigned m_style;
    QLineEdit* m_buddy = nullptr;
    std::int16_t m_maximum = 100;
    std::int16_t m_minimum = 0;
    std::int16_t m_position = 0;
    int m_increment = 1;
    ChangingHandler m_onChanging;
    int m_pressed = 0; // +1 upper arrow held, -1 lower, 0 none
    QTimer m_repeat;   // steps again while an arrow is held
};

} // namespace wavelark::dialogs
