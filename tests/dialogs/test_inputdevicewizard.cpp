// The Input Device Wizard on a private PulseAudio: a local file plays into
// the null sink, the wizard records the sink's monitor through the real lame
// into a test file of its own, and Test plays that recording back.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "dialogfixture.h"
#include "dialogs/dialogbutton.h"
#include "dialogs/dialogs.h"
#include "dialogs/inputdevicewizard.h"
#include "playback/player.h"

namespace wavelark::dialogs {
namespace {

using test::pulseServer;
using test::runCommand;
using test::runUntil;
using namespace std::chrono_literals;

// The frequency of the generated tone; each frequency check below accepts the dominant frequency
// within 15 Hz of it.
constexpr double Tone = 440.0;

// Fixture that builds a 60-second tone file in the fixture's directory and serves a server list
// whose only playable entry points at it.
class WizardTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        // A 440 Hz tone long enough to outlast the test.
        const std::string tone = dir().path().string() + "/tone.mp3";
        // ffmpeg's lavfi sine source writes a stereo 128 kbit/s MP3 at 44.1 kHz. A nonzero exit
        // status fails the assertion, and an ASSERT inside SetUp returns at once, so the base
        // SetUp does not run then.
        ASSERT_EQ(runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=60:sample_rate=44100", "-ac", "2", "-b:a", "128k", tone}),
                  0);
        // The base SetUp runs only after the tone file exists on disk.
        test::DialogFixture::SetUp();
    }

    std::string listText() const override
    {
        // Lines end in CRLF. "No name here" has no "=", and the test expects it to produce no
        // station item. The Tone entry is an absolute path into the fixture's directory.
        return "[Server List]\r\nNo name here\r\nTone=" + dir().path().string() + "/tone.mp3\r\n";
    }

    // Returns the index of the first input name containing "Monitor of WavelarkNull", or -1 when
    // there is none. Callers assert the result is at least 0, so a missing null sink fails the
    // test before anything records.
    int monitorInput() const
    {
        for (std::size_t i = 0; i < radio->inputNames().size(); ++i) {
            if (radio->inputNames()[i].find("Monitor of WavelarkNull") != std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    }

    // The recording decoded to 44.1 kHz stereo PCM.
    std::string decodedBuffer() const
    {
        // The decoded file goes into the program folder. The exit status of the decode is not
        // checked, so a failed decode shows up only as a short buffer at the size assertion.
        const std::string raw = folder + "decoded.raw";
        // s16le, 2 channels, 44100 Hz gives 4 bytes per frame and 176400 bytes per second, which
        // is the unit the record test slices by.
        runCommand({"ffmpeg", "-loglevel", "error", "-y", "-i", radio->actions().inputTestPath(), "-f", "s16le", "-ac",
                    "2", "-ar", "44100", raw});
        return test::readFile(raw);
    }
};

TEST_F(WizardTest, LayoutListsAndInstructions)
{
    InputDeviceWizard w(*context, mainWindow.get());
    w.show();
    EXPECT_EQ(w.windowTitle(), "Input Device Wizard");
    // Its client area is the whole window: no caption was ever added.
    EXPECT_EQ(w.size(), QSize(403, 402));
    // The frame's top is 530 - 402 - 5 = 123.
    EXPECT_EQ(w.frameGeometry().left(), 348);
    EXPECT_EQ(w.frameGeometry().top(), 530 - 402 - 5);

    // The entry without "=" has no item; the one item plays serverList's position 1.
    ASSERT_EQ(w.stationBox()->count(), 1);
    EXPECT_EQ(w.stationBox()->itemText(0), "Tone");
    // Neither list preselects anything, which is why Play and Record start disabled below.
    EXPECT_EQ(w.stationBox()->currentIndex(), -1);
    ASSERT_EQ(w.inputBox()->count(), static_cast<int>(radio->inputNames().size()));
    EXPECT_EQ(w.inputBox()->currentIndex(), -1);

    // Play waits for a station and Record waits for an input. Test stays disabled here and becomes
    // enabled only once a recording is playable, as the record test shows.
    EXPECT_FALSE(w.playButton()->isEnabled());
    EXPECT_FALSE(w.recordButton()->isEnabled());
    EXPECT_FALSE(w.testButton()->isEnabled());
    w.stationBox()->setCurrentIndex(0);
    EXPECT_TRUE(w.playButton()->isEnabled());
    w.inputBox()->setCurrentIndex(0);
    EXPECT_TRUE(w.recordButton()->isEnabled());

    // The instruction text is matched as raw bytes, CRLF line ends included. The escaped sequences
    // are compared byte for byte.
    const std::string text = InputDeviceWizard::InstructionText;
    EXPECT_TRUE(text.starts_with("Do following steps to configure record service properly:\r\n1. Select"));
    EXPECT_NE(text.find("    as a rule it is something like \xE2\x80\x9CMono Mix\xE2\x80\x9D or \r\n"),
              std::string::npos);
    EXPECT_NE(text.find("    \xE2\x80\x9CWave Output\xE2\x80\x9D).\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\n8. Press the OK button to save record device settings.\r\n\r\n"));
    // The widget's text is checked only by its count of '\n' characters, not against
    // InstructionText itself.
    EXPECT_EQ(w.instructions()->toPlainText().count(QLatin1Char('\n')), 17);

    // Nothing plays: Record does nothing.
    w.record();
    EXPECT_FALSE(radio->actions().inputTestRecording());
    EXPECT_EQ(w.recordButton()->text(), "Record");
}

TEST_F(WizardTest, DropDownListsOpenGreenOnBlackAndWideEnoughForTheirNames)
{
    InputDeviceWizard w(*context, mainWindow.get());
    w.show();
    for (QComboBox* box : {w.stationBox(), w.inputBox()}) {
        SCOPED_TRACE(box == w.stationBox() ? "stations" : "inputs");
        ASSERT_GT(box->count(), 0);
        box->showPopup();
        QWidget* list = box->view()->window();
        ASSERT_TRUE(runUntil([&] { return list->isVisible(); }, 2s));
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest = std::max(widest, box->view()->fontMetrics().horizontalAdvance(box->itemText(i)));
        EXPECT_GE(box->view()->viewport()->width(), widest);
        // Green text on black, nothing light behind it.
        const QImage image = box->view()->viewport()->grab().toImage();
        int green = 0, light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                green += c.green() > 150 && c.red() < 100 && c.blue() < 100;
                light += c.lightness() > 150 && c.green() < 150;
            }
        EXPECT_GT(green, 20);
        EXPECT_EQ(light, 0);
        EXPECT_LT(image.pixelColor(image.width() - 1, image.height() - 1).lightness(), 20);
        box->hidePopup();
    }
}

TEST_F(WizardTest, RecordsTheMonitorThroughLameAndTestPlaysItBack)
{
    const int monitor = monitorInput();
    ASSERT_GE(monitor, 0);
    // The wizard is allocated on the heap with WA_DeleteOnClose, so close() at the end destroys
    // it. The check that the test file is gone depends on that.
    auto* w = new InputDeviceWizard(*context, mainWindow.get());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();

    w->stationBox()->setCurrentIndex(0);
    w->play();
    // Waits up to 10 s for the player to report a nonzero current stream.
    ASSERT_TRUE(runUntil([&] { return radio->player().currentStream() != 0; }, 10s)) << "the tone never played";

    w->inputBox()->setCurrentIndex(monitor);
    w->record();
    // When recording fails to start, the message shows the last warning the display received, if
    // any.
    ASSERT_TRUE(radio->actions().inputTestRecording()) << (display.warnings().empty() ? "" : display.warnings().back());
    EXPECT_EQ(w->recordButton()->text(), "Stop");
    // An idle monitor delivers its first data a second or two late: the
    // recording is stopped once lame has written two seconds and more of
    // its 128 kbit/s.
    ASSERT_TRUE(runUntil(
        [&] {
            std::error_code ec;
            // 128 kbit/s is 16000 bytes per second, so this waits for more than two seconds of
            // MP3. With an error_code, file_size returns uintmax_t(-1) on failure. That value is
            // far above 32000, hence the !ec check while the file does not exist yet.
            return std::filesystem::file_size(radio->actions().inputTestPath(), ec) > 2 * 16000 && !ec;
        },
        20s));
    // A second record() call stops the recording and puts the button text back.
    w->record();
    EXPECT_FALSE(radio->actions().inputTestRecording());
    EXPECT_EQ(w->recordButton()->text(), "Record");
    EXPECT_EQ(radio->player().currentStream(), 0u) << "stopping the recording stops the station";
    EXPECT_TRUE(radio->actions().inputTestPlayable());
    EXPECT_TRUE(w->testButton()->isEnabled());

    const std::string pcm = decodedBuffer();
    // 44100 * 4 bytes is one second of decoded audio. Only the last second is analysed, because
    // the start may hold the late, silent beginning of the monitor.
    ASSERT_GT(pcm.size(), 44100u * 4) << "less than a second recorded";
    const std::string lastSecond = pcm.substr(pcm.size() - 44100 * 4);
    EXPECT_NEAR(test::dominantFrequency(lastSecond), Tone, 15);
    // A peak above 100 rules out a recording that is nearly silent but still carries the right
    // frequency.
    EXPECT_GT(test::peakLevel(lastSecond), 100);

    // Test: the recording plays into the sink again.
    w->test();
    // Captures 2.5 s from the sink's monitor. Only the second half is analysed, which skips the
    // moments before playback of the recording begins.
    const std::string heard = pulseServer().captureMonitor(2.5);
    EXPECT_NEAR(test::dominantFrequency(heard.substr(heard.size() / 2)), Tone, 15);

    w->close();
    EXPECT_FALSE(radio->actions().inputTestRecording());
    EXPECT_FALSE(radio->actions().inputTestPlayable());
    // The test recording went to a file of its own, gone with the wizard;
    // the recorder's buffer was never touched.
    EXPECT_FALSE(std::filesystem::exists(radio->actions().inputTestPath()));
    std::error_code ec;
    // This requires buffer.mp3 to exist and be empty. If the file were missing, file_size would
    // set ec and return uintmax_t(-1), not 0.
    EXPECT_EQ(std::filesystem::file_size(folder + "buffer.mp3", ec), 0u) << "the recorder's buffer holds nothing";
}

TEST_F(WizardTest, ClosingWhileRecordingStopsItAndTheNextWizardIsReady)
{
    const int monitor = monitorInput();
    ASSERT_GE(monitor, 0);
    {
        // The wizard lives in its own scope, so it is closed and destroyed before the next one is
        // built.
        InputDeviceWizard w(*context, mainWindow.get());
        w.show();
        w.stationBox()->setCurrentIndex(0);
        w.play();
        ASSERT_TRUE(runUntil([&] { return radio->player().currentStream() != 0; }, 10s));
        w.inputBox()->setCurrentIndex(monitor);
        w.record();
        ASSERT_TRUE(radio->actions().inputTestRecording());
        w.close();
        EXPECT_FALSE(radio->actions().inputTestRecording());
        EXPECT_FALSE(radio->actions().inputTestPlayable());
    }
    // A fresh wizard shows "Record", so no recording state carries over from the one closed
    // mid-recording.
    InputDeviceWizard again(*context, mainWindow.get());
    EXPECT_EQ(again.recordButton()->text(), "Record");
}

TEST_F(WizardTest, OkStoresTheInputCancelDoesNot)
{
    // choose is the index put in the input box, ok picks ok() over reject(), and stored is the
    // inputDevice expected afterwards.
    struct Case {
        const char* name;
        int choose;
        bool ok;
        int stored;
    } cases[] = {
        {"OK with an input", 0, true, 0},
        {"OK with none stores -1", -1, true, -1},
        {"Cancel keeps the setting", 0, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from inputDevice 7. The Cancel case then proves nothing was written,
        // and the -1 case proves that OK writes "no selection" as -1.
        radio->updateSettings([&](Settings& s) { s.inputDevice = 7; });
        InputDeviceWizard w(*context, mainWindow.get());
        w.inputBox()->setCurrentIndex(c.choose);
        if (c.ok)
            w.ok();
        else
            w.reject();
        EXPECT_EQ(radio->settings().inputDevice, c.stored);
    }
}

TEST_F(WizardTest, TheStartUpQuestionOpensOneModelessWizard)
{
    // The second call must not open another wizard. Exactly one visible InputDeviceWizard may
    // exist, and it must be non-modal.
    showInputDeviceWizard(*context, mainWindow.get());
    showInputDeviceWizard(*context, mainWindow.get());
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* wizard = qobject_cast<InputDeviceWizard*>(w); wizard && wizard->isVisible()) {
            ++count;
            EXPECT_FALSE(wizard->isModal());
        }
    }
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace wavelark::dialogs
