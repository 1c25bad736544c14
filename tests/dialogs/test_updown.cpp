// The spin control: range kept by the object, clamping, fixed steps read
// from the buddy's text, unreadable buddies, the changing handler.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <optional>

#include "dialogs/updown.h"

namespace wavelark::dialogs {
namespace {

constexpr unsigned OptionsStyle = 0xA6;

struct Spin {
    QWidget parent;
    QLineEdit* buddy;
    UpDown* spin;

    // `min`/`max` left empty are not set at all.
    Spin(std::optional<int> min, std::optional<int> max, int step)
    {
        buddy = new QLineEdit(&parent);
        buddy->setGeometry(10, 10, 46, 22);
        spin = new UpDown(&parent, OptionsStyle);
        if (max)
            spin->setMaximum(*max);
        if (min)
            spin->setMinimum(*min);
        spin->setIncrement(step);
        spin->setBuddy(buddy);
        parent.show();
    }
};

TEST(UpDown, RangeIsKeptByTheObject)
{
    Spin fresh(std::nullopt, std::nullopt, 1);
    EXPECT_EQ(fresh.spin->minimum(), 0);
    EXPECT_EQ(fresh.spin->maximum(), 100);

    Spin minimumOnly(5, std::nullopt, 5);
    EXPECT_EQ(minimumOnly.spin->minimum(), 5);
    EXPECT_EQ(minimumOnly.spin->maximum(), 100);
    minimumOnly.spin->setPosition(250);
    EXPECT_EQ(minimumOnly.buddy->text(), "100");
    minimumOnly.spin->setPosition(-3);
    EXPECT_EQ(minimumOnly.buddy->text(), "5");
}

TEST(UpDown, SetPositionClampsAndWritesTheBuddy)
{
    struct Case {
        const char* name;
        int min, max, value;
        const char* shown;
    } cases[] = {
        {"above the maximum shows the maximum", 5, 50, 100, "50"},
        {"below the minimum shows the minimum", 15, 60, 10, "15"},
        {"inside the range as it is", 5, 60, 7, "7"},
        {"16-bit values only: 65536 + 20 is 20", 5, 60, 65556, "20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spin s(c.min, c.max, 1);
        s.spin->setPosition(c.value);
        EXPECT_EQ(s.buddy->text(), c.shown);
        EXPECT_EQ(s.spin->getPosition(), QString(c.shown).toInt());
    }
}

TEST(UpDown, StepsFromTheBuddysTextAndStopsAtTheEnds)
{
    struct Case {
        const char* name;
        int min, max, step;
        const char* text;
        int direction;
        const char* shown;
    } cases[] = {
        {"scan interval up from 58 stops at 60", 15, 60, 5, "58", +1, "60"},
        {"scan interval down from 15 stays", 15, 60, 5, "15", -1, "15"},
        {"record level 52 up", 5, 100, 5, "52", +1, "57"},
        {"record level 52 down", 5, 100, 5, "52", -1, "47"},
        {"a stored level beyond the range comes back to its end", 5, 100, 5, "200", +1, "100"},
        {"and down from it too", 5, 100, 5, "200", -1, "100"},
        {"buffer up by one", 5, 50, 1, "49", +1, "50"},
        {"unreadable text steps from the last position", 5, 50, 1, "abc", +1, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spin s(c.min, c.max, c.step);
        s.spin->setPosition(c.min);
        s.buddy->setText(c.text);
        s.spin->step(c.direction);
        EXPECT_EQ(s.buddy->text(), c.shown);
    }
}

TEST(UpDown, ArrowKeysAndClicksStep)
{
    Spin s(5, 100, 5);
    s.buddy->setText("52");
    QTest::keyClick(s.buddy, Qt::Key_Up);
    EXPECT_EQ(s.buddy->text(), "57");
    QTest::keyClick(s.buddy, Qt::Key_Down);
    QTest::keyClick(s.buddy, Qt::Key_Down);
    EXPECT_EQ(s.buddy->text(), "47");

    // The arrows sit at the buddy's right end; the box gave up that width.
    EXPECT_EQ(s.spin->geometry().right(), 10 + 46 - 1);
    EXPECT_EQ(s.buddy->width() + s.spin->width(), 46);
    QTest::mouseClick(s.spin, Qt::LeftButton, {}, QPoint(s.spin->width() / 2, 3));
    EXPECT_EQ(s.buddy->text(), "52");
    QTest::mouseClick(s.spin, Qt::LeftButton, {}, QPoint(s.spin->width() / 2, s.spin->height() - 3));
    EXPECT_EQ(s.buddy->text(), "47");
}

TEST(UpDown, GetPositionOfAnUnreadableBuddyIs32767)
{
    struct Case {
        const char* name;
        const char* text;
        int position;
    } cases[] = {
        {"a number in range", "45", 45},  {"letters", "abc", 32767},       {"empty", "", 32767},
        {"above the range", "61", 32767}, {"below the range", "4", 32767}, {"number then letters", "12x", 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spin s(5, 60, 1);
        s.buddy->setText(c.text);
        EXPECT_EQ(s.spin->getPosition(), c.position);
    }
}

TEST(UpDown, ChangingHandlerSeesTheStepAndMayRefuseIt)
{
    Spin s(15, 60, 5);
    s.buddy->setText("58");
    int seenCurrent = 0, seenNext = 0;
    bool refuse = true;
    s.spin->setChangingHandler([&](UpDown&, int current, bool& allow, int next) {
        seenCurrent = current;
        seenNext = next;
        if (refuse)
            allow = false;
    });
    s.spin->step(+1);
    EXPECT_EQ(seenCurrent, 58);
    EXPECT_EQ(seenNext, 60);
    EXPECT_EQ(s.buddy->text(), "58");

    refuse = false;
    s.spin->step(+1);
    EXPECT_EQ(s.buddy->text(), "60");
}

} // namespace
} // namespace wavelark::dialogs
