// The main window's shape: the alignment rule, where each control ends up,
// and that the fonts fit the boxes they are drawn in.
#include <QFontMetrics>
#include <QLabel>

#include "ui/alignment.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

// alignChildren returns one rect per child, in input order, inside an interior inset by the
// spacing. Top and Bottom children are placed first, then Left and Right, then Client takes what
// is left, and None keeps its rect; a side child keeps only its height or width. Case "left and
// right after top and bottom" (100x50, spacing 1): Top gets y 1, height 5, width 98; the rest
// starts at y 7 with height 42; Right x = 100-1-10 = 89; Left x 1; Client x = 1+20+1 = 22, width =
// 89-1-22 = 66.
TEST(AlignmentRule, PlacesChildrenByPassAndCreationOrder)
{
    struct Case {
        const char* name;
        QSize interior;
        int spacing;
        std::vector<AlignedChild> children;
        std::vector<QRect> expected;
    };
    const Case cases[] = {
        {"main panel fills the window", {411, 96}, 1, {{Align::Client, {}}}, {{1, 1, 409, 94}}},
        {"caption bar at the panel's bottom",
         {407, 92},
         2,
         {{Align::None, {4, 6, 53, 37}}, {Align::Bottom, {0, 0, 10, 20}}},
         {{4, 6, 53, 37}, {2, 70, 403, 20}}},
        // Created label first, strips afterwards: the strips still go first.
        {"volume box: strips, then the label between them",
         {47, 31},
         2,
         {{Align::Client, {}}, {Align::Bottom, {0, 0, 10, 7}}, {Align::Top, {0, 0, 10, 7}}},
         {{2, 11, 43, 9}, {2, 22, 43, 7}, {2, 2, 43, 7}}},
        {"left and right after top and bottom",
         {100, 50},
         1,
         {{Align::Right, {0, 0, 10, 0}}, {Align::Top, {0, 0, 0, 5}}, {Align::Left, {0, 0, 20, 0}}, {Align::Client, {}}},
         {{89, 7, 10, 42}, {1, 1, 98, 5}, {1, 7, 20, 42}, {22, 7, 66, 42}}},
        {"no spacing",
         {248, 27},
         0,
         {{Align::Client, {}}, {Align::None, {1, 17, 5, 5}}},
         {{0, 0, 248, 27}, {1, 17, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Vector equality compares both the count and each rect in order, so a child placed in the
        // wrong slot fails.
        EXPECT_EQ(alignChildren(c.interior, c.spacing, c.children), c.expected);
    }
}

TEST_F(WindowTest, WindowIsAFixedBorderlessStripAtItsPlace)
{
    // Minimum and maximum equal to the size keep the window at 411x96.
    EXPECT_EQ(window->size(), QSize(411, 96));
    EXPECT_EQ(window->minimumSize(), QSize(411, 96));
    EXPECT_EQ(window->maximumSize(), QSize(411, 96));
    EXPECT_EQ(window->pos(), QPoint(348, 530));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wavelark v 2.01"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // findChildren searches the whole tree, so nested controls are checked too; children that are
    // windows of their own are skipped.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isWindow()) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        }
    }
}

// interiorGeometry gives each rect relative to its parent's interior. Some rows repeat
// AlignmentRule results: MainPanel matches "main panel fills the window", CaptionBar matches the
// 407x92 case, and the VolumeBox children match the 47x31 case.
TEST_F(WindowTest, ControlsSitWhereTheLayoutPutsThem)
{
    struct Case {
        const char* name;
        const char* parent;
        QRect rect; // from the parent's interior
    };
    const Case cases[] = {
        {"MainPanel", "MainWindow", {1, 1, 409, 94}},       {"VolumeBox", "MainPanel", {4, 6, 53, 37}},
        {"VolumeUpStrip", "VolumeBox", {2, 2, 43, 7}},      {"VolumeDownStrip", "VolumeBox", {2, 22, 43, 7}},
        {"VolumeLabel", "VolumeBox", {2, 11, 43, 9}},       {"CaptionBar", "MainPanel", {2, 70, 403, 20}},
        {"CaptionLabel", "CaptionBar", {3, 1, 133, 17}},    {"PlaylistsButton", "CaptionBar", {280, 1, 24, 17}},
        {"OptionsButton", "CaptionBar", {305, 1, 24, 17}},  {"AboutButton", "CaptionBar", {330, 1, 24, 17}},
        {"MinimizeButton", "CaptionBar", {355, 1, 24, 17}}, {"CloseButton", "CaptionBar", {379, 1, 24, 17}},
        {"MuteButton", "MainPanel", {4, 45, 53, 22}},       {"DisplayFrame", "MainPanel", {102, 6, 258, 37}},
        {"DisplayArea", "DisplayFrame", {2, 2, 252, 31}},   {"WmaIndicator", "DisplayArea", {209, 0, 13, 17}},
        {"BitRateLabel", "DisplayArea", {221, 0, 32, 17}},  {"StationLabel", "DisplayArea", {1, 0, 208, 17}},
        {"MetaIndicator", "DisplayArea", {210, 0, 13, 17}}, {"SeekBox", "MainPanel", {60, 6, 39, 37}},
        {"NextStationStrip", "SeekBox", {2, 2, 29, 7}},     {"PreviousStationStrip", "SeekBox", {2, 22, 29, 7}},
        {"SeekLabel", "SeekBox", {2, 11, 29, 9}},           {"ScanButton", "MainPanel", {60, 45, 39, 22}},
        {"ChannelButton1", "MainPanel", {102, 45, 39, 22}}, {"ChannelButton3", "MainPanel", {190, 45, 39, 22}},
        {"ChannelButton5", "MainPanel", {278, 45, 39, 22}}, {"SetButton", "MainPanel", {322, 45, 39, 22}},
        {"ListButton", "MainPanel", {364, 45, 39, 22}},     {"RecButton", "MainPanel", {364, 21, 39, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = control(c.name);
        ASSERT_NE(w, nullptr);
        // Checking the parent by name catches a control that sits at the right rect under the
        // wrong parent.
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(interiorGeometry(w), c.rect);
    }
}

// Widening the label for the longer text must keep its top-left at (1, 17) and leave room for the
// whole text's advance.
TEST_F(WindowTest, TitleLineFollowsItsText)
{
    QLabel* title = window->titleLine();
    EXPECT_EQ(interiorGeometry(title).topLeft(), QPoint(1, 17));
    window->setTitleText("connecting..");
    const int shortWidth = title->width();
    window->setTitleText("Some Artist With A Long Name - And A Song Title To Match");
    EXPECT_GT(title->width(), shortWidth);
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
    EXPECT_EQ(interiorGeometry(title).topLeft(), QPoint(1, 17));
}

// Every label with text must fit its text's advance in its contents width and its tight height in
// its height. TitleLine is skipped because its width follows its text, which is tested above;
// labels with empty text have nothing to measure.
TEST_F(WindowTest, LabelsAndCaptionsFitTheirBoxes)
{
    // Gives the bit-rate label a three-digit value to measure.
    window->setBitRateText("320");
    for (QLabel* label : window->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        if (label->objectName() == QLatin1String("TitleLine") || label->text().isEmpty())
            continue;
        const QFontMetrics m(label->font());
        EXPECT_LE(m.horizontalAdvance(label->text()), label->contentsRect().width());
        EXPECT_LE(m.tightBoundingRect(label->text()).height(), label->height());
    }
    for (RadioButton* b : window->findChildren<RadioButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        const QFontMetrics m(b->font());
        // Inside the 2-pixel edge, with room for the 1-pixel press offset.
        EXPECT_LE(m.horizontalAdvance(b->text()) + 1, b->width() - 4);
        EXPECT_LE(m.tightBoundingRect(b->text()).height() + 1, b->height() - 4);
    }
}

TEST_F(WindowTest, StartsWithPlaceholdersAndHiddenIndicators)
{
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("Radio Rock Test Station"));
    EXPECT_EQ(window->bitRateLabel()->text(), QStringLiteral("1412"));
    EXPECT_FALSE(window->titleLine()->text().isEmpty());
    EXPECT_TRUE(window->bitRateLabel()->isHidden());
    EXPECT_TRUE(window->metaIndicator()->isHidden());
    EXPECT_TRUE(window->inputCaptureIndicator()->isHidden());
    EXPECT_FALSE(window->recButton()->isEnabled());
    EXPECT_EQ(window->captionLabel()->text(), QStringLiteral("Wavelark v 2.01"));
    struct Tag {
        const char* name;
        int tag;
    };
    // buttonNamed looks each button up by object name, and its tag must equal the listed value.
    for (const Tag& t : {Tag{"MuteButton", 0}, Tag{"ChannelButton1", 1}, Tag{"ChannelButton5", 5}, Tag{"ScanButton", 6},
                         Tag{"SetButton", 7}, Tag{"VolumeUpStrip", 8}, Tag{"VolumeDownStrip", 9}, Tag{"ListButton", 12},
                         Tag{"RecButton", 12}}) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(buttonNamed(t.name)->tag(), t.tag);
    }
}

// The caption colour carries the state: green when lit, white when not, and red on the Rec button
// while recording.
TEST_F(WindowTest, LitStateIsTheCaptionColour)
{
    window->setLit(Toggle::Scan, true);
    EXPECT_EQ(window->button(Toggle::Scan)->captionColor(), QColor(0, 255, 0));
    window->setLit(Toggle::Scan, false);
    EXPECT_EQ(window->button(Toggle::Scan)->captionColor(), QColor(255, 255, 255));
    window->setRecRecording(true);
    EXPECT_EQ(window->recButton()->captionColor(), QColor(255, 0, 0));
}

TEST_F(WindowTest, DisplayGradientRunsBlackToGreen)
{
    showWindow();
    // The grab renders the whole window; the area's rect is mapped into window coordinates so that
    // pixel positions in the image match the area.
    const QImage image = window->grab().toImage();
    QWidget* area = control("DisplayArea");
    const QRect r(area->mapTo(window.get(), QPoint(0, 0)), area->size());
    // Sample inside the 2-pixel edge, on the middle row, clear of any text.
    const QColor left = image.pixelColor(r.left() + 3, r.top() + 24);
    const QColor right = image.pixelColor(r.right() - 3, r.top() + 24);
    // The left sample must be nearly black and the right one clearly green with little red, which
    // shows the gradient runs left to right.
    EXPECT_LT(left.green(), 16);
    EXPECT_GT(right.green(), 110);
    EXPECT_LT(right.red(), 16);
}

} // namespace
} // namespace wavelark::test
