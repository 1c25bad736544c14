// What a mouse press does on each control of the main window: drag the
// window, run the control's operation, or nothing.
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include "playback/player.h"
#include "playback/volume.h"
#include "support/pulseserver.h"
#include "ui/aboutwindow.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

// Presses `button` at the middle of `w`, moves the mouse by `by` and lets
// go; returns how far the main window moved.
QPoint pressAndMove(QWidget* main, QWidget* w, Qt::MouseButton button, QPoint by)
{
    // Takes the main window's position before the press so the return value is only the drag's
    // displacement, wherever the window started.
    const QPoint before = main->pos();
    // Presses at the control's centre so the press lands on the control itself and not on a
    // neighbour or the parent panel.
    const QPoint at = w->rect().center();
    QTest::mousePress(w, button, Qt::NoModifier, at);
    QTest::mouseMove(w, at + by);
    QTest::mouseRelease(w, button, Qt::NoModifier, at + by);
    // Flushes queued events so a window move made by the drag has happened before the position is
    // read back.
    QApplication::processEvents();
    // For a control that drags, this returns (15, 10); for one that doesn't, it returns (0, 0).
    return main->pos() - before;
}

// What a double click delivers: press, release, press, double click, release.
void doubleClick(QWidget* w)
{
    const QPoint at = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    // Two presses reach the control before the double-click event. A control that acts on each
    // press therefore acts twice; the VolumeStrips test expects two volume steps from this
    // sequence.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(WindowTest, PressesDragFromTheDisplayAndBackgroundOnly)
{
    showWindow();
    // Shows the bit-rate label and the two indicators, and gives the title line text, so each of
    // those controls is on screen to receive a press.
    window->setBitRateVisible(true);
    window->setMetaIndicatorVisible(true);
    window->setInputCaptureIndicatorVisible(true);
    window->setTitleText("A title to press on");
    struct Case {
        const char* name;
        Qt::MouseButton button;
        bool drags;
    };
    // The buttons vary across the cases, so whether the window drags depends on the control
    // pressed, not on which button is used. The panel, caption bar and display frame all drag,
    // with the left, right and middle buttons respectively.
    const Case cases[] = {
        {"MainPanel", Qt::LeftButton, true},      {"CaptionBar", Qt::RightButton, true},
        {"DisplayFrame", Qt::MiddleButton, true}, {"DisplayArea", Qt::LeftButton, true},
        {"StationLabel", Qt::RightButton, true},  {"BitRateLabel", Qt::LeftButton, true},
        {"TitleLine", Qt::LeftButton, true},      {"VolumeLabel", Qt::LeftButton, false},
        {"SeekLabel", Qt::LeftButton, false},     {"CaptionLabel", Qt::LeftButton, false},
        {"WmaIndicator", Qt::LeftButton, false},  {"MetaIndicator", Qt::RightButton, false},
        {"VolumeBox", Qt::LeftButton, false},     {"ChannelButton3", Qt::LeftButton, false},
        {"ListButton", Qt::RightButton, false},   {"RecButton", Qt::LeftButton, false}, // disabled
        {"CloseButton", Qt::RightButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Controls are looked up by object name, and the ASSERT ends this case at once if a name
        // no longer matches.
        QWidget* w = control(c.name);
        ASSERT_NE(w, nullptr);
        // pressAndMove always presses at the centre. This case instead repeats the press, move and
        // release itself at a point it chooses.
        if (QString::fromLatin1(c.name) == QLatin1String("MainPanel")) {
            // Press on the panel's own background, clear of its children.
            const QPoint at(200, 4);
            const QPoint before = window->pos();
            QTest::mousePress(w, c.button, Qt::NoModifier, at);
            QTest::mouseMove(w, at + QPoint(15, 10));
            QTest::mouseRelease(w, c.button, Qt::NoModifier, at + QPoint(15, 10));
            QApplication::processEvents();
            EXPECT_EQ(window->pos() - before, QPoint(15, 10));
            continue;
        }
        // Each drag must move the window by exactly the mouse's (15, 10), or not at all.
        const QPoint moved = pressAndMove(window.get(), w, c.button, QPoint(15, 10));
        EXPECT_EQ(moved, c.drags ? QPoint(15, 10) : QPoint(0, 0));
    }
}

TEST_F(WindowTest, ButtonsRunTheirOperations)
{
    // Entries are "name=file", and the station label shows the part before '='. ChannelButton2 is
    // expected to pick the second fixedList entry, "Fixed Two".
    radio->lists().serverList = {"First=first.mp3", "Second=second.mp3", "Third=third.mp3"};
    radio->lists().fixedList = {"Fixed One=one.mp3", "Fixed Two=two.mp3"};
    showWindow();

    QTest::mouseClick(buttonNamed("ChannelButton2"), Qt::LeftButton);
    // A green caption marks the active channel; stepping to another station turns it white again
    // (checked below).
    EXPECT_EQ(window->button(Toggle::Channel2)->captionColor(), QColor(0, 255, 0));
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("Fixed Two"));

    // Starting from index 0, Next lands on index 1 ("Second") and Previous returns to index 0
    // ("First").
    radio->tuner().currentIndex = 0;
    QTest::mouseClick(buttonNamed("NextStationStrip"), Qt::LeftButton);
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("Second"));
    EXPECT_EQ(window->button(Toggle::Channel2)->captionColor(), QColor(255, 255, 255));
    QTest::mouseClick(buttonNamed("PreviousStationStrip"), Qt::LeftButton);
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("First"));

    // One click arms storing, and the Set caption turns green.
    QTest::mouseClick(buttonNamed("SetButton"), Qt::LeftButton);
    EXPECT_TRUE(radio->tuner().storeArmed());
    EXPECT_EQ(window->button(Toggle::Set)->captionColor(), QColor(0, 255, 0));

    // The first click starts the scan timer and turns the caption green; the second turns it white
    // again.
    QTest::mouseClick(buttonNamed("ScanButton"), Qt::LeftButton);
    EXPECT_TRUE(radio->tuner().scanTimer().isActive());
    EXPECT_EQ(window->button(Toggle::Scan)->captionColor(), QColor(0, 255, 0));
    QTest::mouseClick(buttonNamed("ScanButton"), Qt::LeftButton);
    EXPECT_EQ(window->button(Toggle::Scan)->captionColor(), QColor(255, 255, 255));

    // Hands the player stream handle 77 so Mute has a stream to act on. The first click pauses 77
    // in the engine, and the second plays it again.
    radio->player().adoptStream(77);
    QTest::mouseClick(buttonNamed("MuteButton"), Qt::LeftButton);
    EXPECT_EQ(engine.paused, std::vector<audio::Handle>{77});
    EXPECT_EQ(window->button(Toggle::Mute)->captionColor(), QColor(0, 255, 0));
    QTest::mouseClick(buttonNamed("MuteButton"), Qt::LeftButton);
    EXPECT_EQ(engine.played, std::vector<audio::Handle>{77});
}

TEST_F(WindowTest, DisabledRecButtonDoesNothing)
{
    showWindow();
    RadioButton* rec = window->recButton();
    // Counts clicked signals. While disabled, the press yields none; once enabled, one click
    // yields exactly one.
    QSignalSpy clicks(rec, &QAbstractButton::clicked);
    QTest::mouseClick(rec, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    window->setRecEnabled(true);
    QTest::mouseClick(rec, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(WindowTest, ButtonDrawsItsCaptionOnePixelLowerWhileHeld)
{
    showWindow();
    RadioButton* b = buttonNamed("ChannelButton1");
    // Grabs the button raised, then held down, then releases it so later tests see it up.
    const QImage up = b->grab().toImage();
    b->setDown(true);
    const QImage down = b->grab().toImage();
    b->setDown(false);
    // The caption's white pixels inside the edge, moved by (1, 1).
    auto captionPixels = [](const QImage& img) {
        std::vector<QPoint> points;
        // Scans from 3 pixels inside each edge to skip the bevel, whose colours change between
        // raised and sunken. Lightness above 200 keeps only the white caption pixels.
        for (int y = 3; y < img.height() - 3; ++y)
            for (int x = 3; x < img.width() - 3; ++x)
                if (img.pixelColor(x, y).lightness() > 200)
                    points.push_back({x, y});
        return points;
    };
    auto a = captionPixels(up);
    auto d = captionPixels(down);
    // Guards against a pass with no caption pixels found, where both lists would be empty and
    // equal.
    ASSERT_FALSE(a.empty());
    // After the (1, 1) shift, equality means every bright pixel moved one right and one down, with
    // none added or lost.
    for (auto& p : a)
        p += QPoint(1, 1);
    EXPECT_EQ(a, d);
    EXPECT_NE(up.pixelColor(0, 0), down.pixelColor(0, 0)); // raised, then sunken
}

TEST_F(WindowTest, CaptionBarButtons)
{
    // Collects the addresses the window asks to open; one click is expected to add exactly one.
    UrlCatcher urls;
    showWindow();
    QTest::mouseClick(buttonNamed("PlaylistsButton"), Qt::LeftButton);
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("http://wavelark.example.org/en/products/Wavelark/lists.htm")));

    // Minimising both hides the window and sets the minimised state; showMainWindow must clear
    // both.
    QTest::mouseClick(buttonNamed("MinimizeButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMinimized));
    window->showMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowState().testFlag(Qt::WindowMinimized));

    // The close button runs the close sequence, which writes the settings.
    QTest::mouseClick(buttonNamed("CloseButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // The settings file is written into the fixture's temporary directory.
    EXPECT_TRUE(std::filesystem::exists(dir / "Wavelark.ini"));
}

TEST(VolumeStrips, DoubleClickStepsTwice)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    ::setenv("PULSE_SERVER", pulse.serverAddress().c_str(), 1);
    // Starts the sink at 0, so a double click reads back 2 × Step and one Down click gives Step.
    pulse.pactl({"set-sink-volume", "wl_null", "0"});
    TempDir dir;
    FakeEngine engine;
    const std::string folder = dir.path().string() + "/";
    Application radio(engine, ProgramPaths{folder, folder + "Wavelark.ini", folder + "buffer.mp3"});
    radio.updateSettings([&](Settings& s) { s.inputDevice = 0; });
    const auto ctx = windowContext(radio);
    MainWindow window(*ctx, true);
    radio.setDisplay(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* up = window.findChild<RadioButton*>(QStringLiteral("VolumeUpStrip"));
    doubleClick(up);
    EXPECT_EQ(radio.volume().lastVolume(), 2 * Volume::Step);
    // The volume read back from the sound server may differ from the stored level by up to 2.
    EXPECT_NEAR(radio.volume().getMasterVolume(), 2 * Volume::Step, 2);
    QTest::mouseClick(window.findChild<RadioButton*>(QStringLiteral("VolumeDownStrip")), Qt::LeftButton);
    EXPECT_EQ(radio.volume().lastVolume(), Volume::Step);

    // The keypad's Ctrl+minus steps down; the main keyboard's does nothing.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Main-keyboard Ctrl+minus and Ctrl+plus leave the level at Step. Keypad plus raises it to 2 ×
    // Step, and two keypad minus presses bring it to 0.
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(radio.volume().lastVolume(), Volume::Step);
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(radio.volume().lastVolume(), Volume::Step);
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(radio.volume().lastVolume(), 2 * Volume::Step);
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(radio.volume().lastVolume(), 0u);
}

TEST_F(WindowTest, AboutWindowOpensModallyAboveTheMainWindow)
{
    UrlCatcher urls;
    showWindow();
    window->move(300, 400);
    QRect seen;
    bool wasModal = false;
    // Runs inside the About window's event loop, because the click below returns only after that
    // modal window closes. The lambda records the window's state, then closes it.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        wasModal = about->isModal();
        seen = about->frameGeometry();
        QTest::mouseClick(about->closeButton(), Qt::LeftButton);
    });
    QTest::mouseClick(buttonNamed("AboutButton"), Qt::LeftButton);
    EXPECT_TRUE(wasModal);
    // Example: with the main window at (300, 400), the 272 × 180 About window sits with its bottom
    // 5 pixels above the main window: y = 400 − 180 − 5 = 215, and x is level at 300.
    EXPECT_EQ(seen, QRect(300, 400 - 180 - 5, 272, 180));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Moved main window, new About window at its new place; where that is
    // off the top of the screen, at the top.
    struct Case {
        QPoint main;
        QPoint about;
    };
    // At y 600 the window goes to 600 − 180 − 5 = 415. At y 100 the result would be −85, above the
    // screen, so it is placed at 0.
    for (const Case& c : {Case{{20, 600}, {20, 600 - 180 - 5}}, Case{{20, 100}, {20, 0}}}) {
        window->move(c.main);
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            seen = about->frameGeometry();
            about->close();
        });
        window->showAboutWindow();
        EXPECT_EQ(seen.topLeft(), c.about);
    }
}

TEST(AboutLinks, OpenTheirAddresses)
{
    UrlCatcher urls;
    // The three static openers are called in this order, so the recorded addresses appear in the
    // same order.
    AboutWindow::openAuthorMail();
    AboutWindow::openHelpPage();
    AboutWindow::openMakerSite();
    ASSERT_EQ(urls.urls.size(), 3);
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("mailto:wavelark@example.org")));
    EXPECT_EQ(urls.urls[1], QUrl(QStringLiteral("http://wavelark.example.org/en/products/Wavelark/help.htm")));
    EXPECT_EQ(urls.urls[2], QUrl(QStringLiteral("http://wavelark.example.org")));
}

} // namespace
} // namespace wavelark::test
