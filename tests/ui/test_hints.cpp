// Hints over the main window's controls, the hint window's one second, and
// the input-device question when the window appears.
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMessageBox>
#include <QTimer>

#include "ui/hintwindow.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

// Sends a synthetic enter event aimed at the widget's centre, so the hint logic runs as if the
// mouse had moved onto the control while the real cursor stays put. For a 39x22 button, the local
// and window point is (19.5, 11), and the global point is that point mapped through the widget's
// place on screen.
void enter(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(at, at, w->mapToGlobal(at));
    // sendEvent delivers the event synchronously, so the hint window already exists, or does not,
    // when the caller checks right after.
    QApplication::sendEvent(w, &e);
}

// The hint now up, "" for none.
QString hintText()
{
    // Gives the same empty result when there is no hint window and when one exists but is hidden,
    // so callers cannot tell those two apart through this helper.
    HintWindow* h = HintWindow::current();
    return h && h->isVisible() ? h->text() : QString();
}

// Shows the main window before each test, because hints are looked for on a visible window. It
// also deletes any hint window still current at the end, so one test never finds another's window.
class HintTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        showWindow();
    }
    void TearDown() override
    {
        // Deleting it here, rather than waiting for its lifetime to run out, keeps the next test
        // from starting while a window is still current.
        if (HintWindow* h = HintWindow::current())
            delete h;
        WindowTest::TearDown();
    }
};

// Each case puts the window or model into a state, enters the named control and compares the
// visible hint. An empty expected hint means that no visible hint window may be found.
TEST_F(HintTest, ControlsShowTheirHints)
{
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> state;
        const char* hint;
    };
    // Cases whose hint does not depend on any state use this no-op.
    auto none = [](MainWindow&) {};
    const Case cases[] = {
        {"OptionsButton", none, "Options Dialog"},
        {"AboutButton", none, "About.."},
        {"MinimizeButton", none, "Minimize application"},
        {"CloseButton", none, "Close application"},
        {"PlaylistsButton", none, "Get more plyalists"},
        {"VolumeUpStrip", none, "Volume up"},
        {"VolumeDownStrip", none, "Volume down"},
        // Mute and Rec say what a click would do in the state the logic holds.
        {"MuteButton", [this](MainWindow&) { radio->nowPlaying().setMuted(false); }, "Volume off"},
        {"MuteButton", [this](MainWindow&) { radio->nowPlaying().setMuted(true); }, "Volume On"},
        {"NextStationStrip", none, "Play next station"},
        {"PreviousStationStrip", none, "Play previous station"},
        {"ScanButton", none, "Scan all stations"},
        {"SetButton", none, "Set fixed channel"},
        {"ListButton", none, "Stations Dialog"},
        {"RecButton", [this](MainWindow&) { radio->nowPlaying().setRecording(false); }, "Start recording"},
        {"RecButton", [this](MainWindow&) { radio->nowPlaying().setRecording(true); }, "Stop recording"},
        {"ChannelButton1", none, "Play fixed channel #1"},
        {"ChannelButton4", none, "Play fixed channel #4"},
        {"WmaIndicator",
         [](MainWindow& w) {
             w.setInputCaptureIndicatorVisible(true);
             w.setMetaIndicatorVisible(false);
         },
         ""},
        {"WmaIndicator",
         [](MainWindow& w) {
             w.setInputCaptureIndicatorVisible(true);
             w.setMetaIndicatorVisible(true);
         },
         "Meta mode is available"},
        {"MetaIndicator", [](MainWindow& w) { w.setMetaIndicatorVisible(true); }, "Meta mode is available"},
        {"BitRateLabel", [](MainWindow& w) { w.setBitRateVisible(true); }, "Song bit rate"},
        {"BitRateLabel", [](MainWindow& w) { w.setBitRateVisible(false); }, ""},
        {"StationLabel", none, ""},
        {"VolumeLabel", none, ""},
        {"CaptionLabel", none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.hint);
        // Without this delete, the next case would find the previous case's window still inside
        // its one second and reuse it. On the first pass current() may be null, and deleting null
        // does nothing.
        delete HintWindow::current();
        // State is applied before entering because Mute's and Rec's hints are chosen from the
        // state at the moment of entry.
        c.state(*window);
        enter(control(c.name));
        EXPECT_EQ(hintText(), QString::fromLatin1(c.hint));
    }
}

// Checks current() directly rather than hintText(), so that a window that was created but hidden
// would also fail.
TEST_F(HintTest, NothingWhenHintsAreOff)
{
    radio->updateSettings([&](Settings& s) { s.showHints = false; });
    enter(control("ScanButton"));
    EXPECT_EQ(HintWindow::current(), nullptr);
}

TEST_F(HintTest, OneWindowForOneSecondFromItsFirstHint)
{
    // The clock starts before the first hint, so the elapsed check below bounds the window's whole
    // life from its first hint.
    QElapsedTimer since;
    since.start();
    enter(control("ScanButton"));
    HintWindow* first = HintWindow::current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Scan all stations"));
    // The size is kept so that the longer second text can be shown to widen the same window.
    const QSize shortSize = first->size();

    // After 300 ms the window has at most LifetimeMs - 300 left; comparing with LifetimeMs - 250
    // leaves 50 ms of slack for event handling.
    QTest::qWait(300);
    enter(control("PreviousStationStrip"));
    EXPECT_EQ(HintWindow::current(), first);
    EXPECT_EQ(first->text(), QStringLiteral("Play previous station"));
    EXPECT_GT(first->width(), shortSize.width());
    // The second hint does not restart the window's second.
    EXPECT_LE(first->remainingMs(), HintWindow::LifetimeMs - 250);

    // QPointer turns null if the window is deleted, so the wait ends whether the window is deleted
    // or only hidden.
    QPointer<HintWindow> watch(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch || !watch->isVisible(); }, 5000));
    // Because timing began before the first hint, this shows that the window did not close before
    // its full lifetime.
    EXPECT_GE(since.elapsed(), HintWindow::LifetimeMs);
    EXPECT_EQ(HintWindow::current(), nullptr);

    // The next hint builds a new window.
    enter(control("SetButton"));
    ASSERT_NE(HintWindow::current(), nullptr);
    EXPECT_EQ(HintWindow::current()->text(), QStringLiteral("Set fixed channel"));
}

// Fixes the cursor position so that the window's place can be checked exactly: 5 pixels right of
// and below the cursor, 10 wider than its label, at least 7 taller, and with the label wide enough
// for the whole text.
TEST_F(HintTest, WindowShowsTheWholeTextBesideTheCursor)
{
    QCursor::setPos(QPoint(600, 300));
    enter(control("PlaylistsButton"));
    HintWindow* h = HintWindow::current();
    ASSERT_NE(h, nullptr);
    auto* label = h->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(h->pos(), QCursor::pos() + QPoint(5, 5));
    EXPECT_EQ(h->width(), label->width() + 10);
    EXPECT_GE(h->height(), label->height() + 7);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    // The label lies inside the gradient, which lies 2 pixels inside the window.
    const QRect inWindow(label->mapTo(h, QPoint(0, 0)), label->size());
    // Shrinking the window rect by 2 on every side gives the gradient's area, which must contain
    // the label's rect.
    EXPECT_TRUE(h->rect().adjusted(2, 2, -2, -2).contains(inWindow));
    EXPECT_EQ(inWindow.topLeft(), QPoint(2 + 4, 2 + 3));
}

// Answers every input-device question No and counts them.
class QuestionAnswerer {
public:
    // A timer is used because a modal box runs its own event loop and blocks the code that opened
    // it; the timer keeps firing inside that loop and answers the box from there every 10 ms.
    QuestionAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // qobject_cast returns null when there is no modal widget or when it is not a message
            // box, so those ticks do nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The text is saved before the click, so the test can check which question was
                // asked.
                texts.append(box->text());
                box->button(QMessageBox::No)->click();
            }
        });
        m_timer.start();
    }
    // Grows by one entry for each box answered, in the order the boxes appeared.
    QStringList texts;

private:
    QTimer m_timer;
};

// The question is expected only when the window goes from hidden to visible while inputDevice is
// -1; a second show of a visible window and any show after a device is set ask nothing.
TEST_F(WindowTest, AsksForTheInputDeviceEachTimeTheWindowAppears)
{
    build(false);
    radio->updateSettings([&](Settings& s) { s.inputDevice = -1; });
    QuestionAnswerer answers;
    window->showMainWindow();
    // Waits on the count rather than for a fixed time, because the answerer only sees the box on
    // its next 10 ms tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 1; }, 5000));
    EXPECT_EQ(answers.texts[0], QStringLiteral("Input device for record service is unknown.\n"
                                               "Do you want to run Wizard to configure it properly?"));

    // Showing a window that is already visible asks nothing.
    window->showMainWindow();
    // 100 ms spans about ten answerer ticks, long enough for a second box to have been counted if
    // one appeared.
    QTest::qWait(100);
    EXPECT_EQ(answers.texts.size(), 1);

    window->hideMainWindow();
    window->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 2; }, 5000));

    // Once an input is chosen, nothing is asked.
    radio->updateSettings([&](Settings& s) { s.inputDevice = 1; });
    // minimizeToTray followed by showMainWindow is another hidden-to-visible path; with
    // inputDevice at 1, it must ask nothing.
    window->minimizeToTray();
    window->showMainWindow();
    QTest::qWait(100);
    EXPECT_EQ(answers.texts.size(), 2);
}

// No QuestionAnswerer runs here, so any question still open would be the active modal widget;
// after 50 ms there must be none.
TEST_F(WindowTest, HeadlessQuestionIsAnsweredNo)
{
    radio->updateSettings([&](Settings& s) { s.inputDevice = -1; });
    window->showMainWindow();
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace wavelark::test
