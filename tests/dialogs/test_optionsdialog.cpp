// The Options dialog against a settings file in a temporary program folder:
// what it shows, what OK writes and reloads, what Cancel leaves.
#include <gtest/gtest.h>

#include <cerrno>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include "core/settings.h"
#include "dialogfixture.h"
#include "dialogs/dialogs.h"
#include "dialogs/inputdevicewizard.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/updown.h"

namespace wavelark::dialogs {
namespace {

using test::answerModal;
using test::readFile;

// Fixture whose settings file holds out-of-range values, a setting the dialog does not show, and a
// foreign section, so the tests can see clamping and what OK rewrites.
class OptionsTest : public test::DialogFixture {
protected:
    std::string iniText() const override
    {
        // Buffer=100 lies above the buffer range of 5 to 50 and Scan Timer=10 lies below the scan
        // range of 15 to 60. Both come back clamped. Song Notifications and the [Other] Kept=yes
        // line must both survive OK.
        return "[Main Options]\r\n"
               "Buffer=100\r\n"
               "Scan Timer=10\r\n"
               "TimeOut=7\r\n"
               "Record Level=52\r\n"
               "Record Quality=0\r\n"
               "Record BitRate=128\r\n"
               "Music File=song\r\n"
               "File Number=12\r\n"
               "Meta=1\r\n"
               "Show Hints=0\r\n"
               "Input Device=0\r\n"
               "Song Notifications=0\r\n"
               "[Other]\r\n"
               "Kept=yes\r\n";
    }

    // Opens through showOptionsDialog rather than the constructor, so the one-instance behaviour
    // is exercised. Returns the first visible OptionsDialog among the top-level widgets, or
    // nullptr when there is none.
    OptionsDialog* open()
    {
        showOptionsDialog(*context, mainWindow.get());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<OptionsDialog*>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    }

    void choosePreset(OptionsDialog* d, int index)
    {
        // QComboBox::setCurrentIndex does not emit activated, which Qt sends only for user
        // choices.
        d->presetBox()->setCurrentIndex(index);
        // Emitting activated by hand reaches the dialog's preset handler the way a user's pick
        // would.
        Q_EMIT d->presetBox()->activated(index);
    }
};

TEST_F(OptionsTest, FillsFromTheCurrentSettings)
{
    OptionsDialog* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->size(), QSize(413, 477));
    EXPECT_EQ(d->listFileBox()->text().toStdString(), listPath());
    EXPECT_EQ(d->folderBox()->text().toStdString(), folder);
    EXPECT_EQ(d->fileNameBox()->text(), "song");
    EXPECT_EQ(d->fileNumberBox()->text(), "12");
    EXPECT_EQ(d->bufferBox()->text(), "50") << "a stored 100 is clamped to the range";
    EXPECT_EQ(d->scanBox()->text(), "15") << "a stored 10 is clamped to the range";
    EXPECT_EQ(d->timeOutBox()->text(), "7");
    EXPECT_EQ(d->recordLevelBox()->text(), "52");
    EXPECT_TRUE(d->metaBox()->isChecked());
    EXPECT_FALSE(d->showHintsBox()->isChecked());
    // No key in the file sets continuous recording, yet the box is checked. A later test reads
    // continuousRecording back as true.
    EXPECT_TRUE(d->continuousBox()->isChecked());
    EXPECT_EQ(d->presetBox()->currentIndex(), 0);
    EXPECT_TRUE(d->bitRateBox()->isEnabled());
    EXPECT_EQ(d->bitRateBox()->text(), "128");
    // The input list is disabled but still filled, and it shows the stored Input Device=0.
    EXPECT_FALSE(d->inputBox()->isEnabled());
    ASSERT_EQ(d->inputBox()->count(), static_cast<int>(radio->inputNames().size()));
    EXPECT_EQ(d->inputBox()->currentIndex(), 0);

    QStringList captions;
    for (int i = 0; i < d->presetBox()->count(); ++i)
        captions << d->presetBox()->itemText(i);
    // Two captions end in a space, and QStringList comparison matches them exactly.
    EXPECT_EQ(captions, QStringList({"User Defined", "Medium (150-180)", "Standard (170-210) ", "Fast Standard",
                                     "Extreme (200-240) ", "Fast Extreme"}));

    // Spin ranges and steps.
    struct Spin {
        const char* name;
        UpDown* spin;
        int min, max;
    } spins[] = {
        {"buffer", d->bufferSpin(), 5, 50},
        {"time-out", d->timeOutSpin(), 5, 60},
        {"scan", d->scanSpin(), 15, 60},
        {"record level", d->recordLevelSpin(), 5, 100},
    };
    for (const auto& s : spins) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.spin->minimum(), s.min);
        EXPECT_EQ(s.spin->maximum(), s.max);
    }

    // Placed above the main window.
    EXPECT_EQ(d->frameGeometry().left(), 348);
    EXPECT_EQ(d->frameGeometry().top(), 530 - 477 - 5);
}

TEST_F(OptionsTest, EditBoxesShowTheirSunkenEdgeWithoutTheFocus)
{
    OptionsDialog* d = open();
    ASSERT_NE(d, nullptr);
    // Focus moves to a checkbox so that none of the edit boxes has it. The edge must therefore be
    // drawn without focus.
    d->showHintsBox()->setFocus();
    const struct {
        const char* name;
        QLineEdit* box;
    } boxes[] = {
        {"list file", d->listFileBox()},     {"folder", d->folderBox()},    {"file name", d->fileNameBox()},
        {"file number", d->fileNumberBox()}, {"bit rate", d->bitRateBox()}, {"buffer", d->bufferBox()},
        {"time-out", d->timeOutBox()},       {"scan", d->scanBox()},        {"record level", d->recordLevelBox()},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        ASSERT_FALSE(b.box->hasFocus());
        const QImage image = b.box->grab().toImage();
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        // Shadow outside and dark inside at the top left, light at the
        // bottom right: a 2-pixel client edge around the black field.
        EXPECT_EQ(image.pixelColor(0, bottom / 2), QColor(128, 128, 128));
        EXPECT_EQ(image.pixelColor(right / 2, 0), QColor(128, 128, 128));
        // Inner ring, top left: dark gray one pixel in.
        EXPECT_EQ(image.pixelColor(1, bottom / 2), QColor(64, 64, 64));
        // Outer ring, bottom and right: white.
        EXPECT_EQ(image.pixelColor(right, bottom / 2), QColor(255, 255, 255));
        EXPECT_EQ(image.pixelColor(right / 2, bottom), QColor(255, 255, 255));
        // Inner ring, bottom right: light gray.
        EXPECT_EQ(image.pixelColor(right - 1, bottom / 2), QColor(223, 223, 223));
    }
}

TEST_F(OptionsTest, RecordLevelStepsFromTheStoredValue)
{
    OptionsDialog* d = open();
    // The spin steps by 5 from the stored 52, giving 57.
    d->recordLevelSpin()->step(+1);
    EXPECT_EQ(d->recordLevelBox()->text(), "57");
    // After the box text is set back to 52, the Down key on the box gives 47. Stepping therefore
    // starts from the box text, not from a value the spin holds apart from it.
    d->recordLevelBox()->setText("52");
    QTest::keyClick(d->recordLevelBox(), Qt::Key_Down);
    EXPECT_EQ(d->recordLevelBox()->text(), "47");
}

TEST_F(OptionsTest, APresetThenCancelLeaves64InMemoryAndTheFileAlone)
{
    const std::string before = readFile(settingsPath());
    OptionsDialog* d = open();
    // Preset 5 empties and disables the bit-rate box and writes 64 into the live settings at once.
    choosePreset(d, 5);
    EXPECT_FALSE(d->bitRateBox()->isEnabled());
    EXPECT_TRUE(d->bitRateBox()->text().isEmpty());
    EXPECT_EQ(radio->settings().recordBitRate, 64) << "at once, before OK";

    // Back on "User Defined", the box is enabled again and shows the 64 already in memory.
    choosePreset(d, 0);
    EXPECT_TRUE(d->bitRateBox()->isEnabled());
    EXPECT_EQ(d->bitRateBox()->text(), "64");

    d->close();
    // Flushes deleteLater so the dialog is gone before the checks run. Closing counts as Cancel:
    // the 64 stays in memory, recordQuality stays 0 and the file is byte-for-byte unchanged.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(radio->settings().recordBitRate, 64);
    EXPECT_EQ(radio->settings().recordQuality, 0);
    EXPECT_EQ(readFile(settingsPath()), before);
}

TEST_F(OptionsTest, OkAppliesWritesAndReloads)
{
    // The scan timer is started first, so the test can show that OK changes its interval without
    // stopping it.
    radio->tuner().scanTimer().start();
    // Unsaved list edits: an extra server entry, an emptied fixed list and the changed flag. OK
    // reloads the lists from the file and leaves the flag set.
    radio->lists().serverList.push_back("Unsaved=u.pls");
    radio->lists().fixedList.clear();
    radio->lists().listChanged = true;

    OptionsDialog* d = open();
    // Surrounding blanks and a tab are trimmed, so "rec" is stored.
    d->fileNameBox()->setText("  rec\t ");
    d->fileNumberBox()->setText("33");
    d->showHintsBox()->setChecked(true);
    d->dateSubfolderBox()->setChecked(true);
    d->rewriteBox()->setChecked(true);
    d->metaBox()->setChecked(false);
    // Record level becomes 52 + 5 = 57 and time-out becomes 7 - 1 = 6. Preset 2 stores quality 2
    // and bit rate 64.
    d->recordLevelSpin()->step(+1);
    d->timeOutSpin()->step(-1);
    choosePreset(d, 2);
    d->ok();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // What OK stored, the same in memory and in the file.
    auto expectStored = [](const Settings& s) {
        EXPECT_EQ(s.musicFile, "rec");
        EXPECT_EQ(s.fileNumber, 33);
        // The clamped values the dialog showed, 50 and 15, are what OK stores.
        EXPECT_EQ(s.buffer, 50);
        EXPECT_EQ(s.scanTimer, 15);
        EXPECT_EQ(s.timeOut, 6);
        EXPECT_EQ(s.recordLevel, 57);
        EXPECT_EQ(s.recordQuality, 2);
        EXPECT_EQ(s.recordBitRate, 64);
        EXPECT_FALSE(s.songNotifications) << "a setting the dialog does not show stays as it was";
        EXPECT_TRUE(s.showHints);
        EXPECT_TRUE(s.dateSubfolder);
        EXPECT_TRUE(s.fileRewrite);
        EXPECT_FALSE(s.meta);
        EXPECT_EQ(s.inputDevice, 0);
    };
    {
        SCOPED_TRACE("in memory");
        expectStored(radio->settings());
    }

    // The scan interval at once; a running scan keeps running.
    EXPECT_EQ(radio->tuner().scanTimer().interval(), 15000);
    EXPECT_TRUE(radio->tuner().scanTimer().isActive());

    // The lists come from the file again; unsaved edits are gone, the flag stays.
    EXPECT_EQ(radio->lists().serverList, StationList({"Radio A=a.pls", "Radio B=b.pls", "Radio C=c.pls"}));
    EXPECT_EQ(radio->lists().fixedList, StationList({"Radio B=b.pls"}));
    EXPECT_TRUE(radio->lists().listChanged);

    // In the file, read back the way start-up reads it.
    const Settings read = readSettings(settingsPath(), folder);
    {
        SCOPED_TRACE("in the file");
        expectStored(read);
    }
    // These settings exist only in the file: the list path, the music folder, continuous
    // recording, and the untouched [Other] section.
    EXPECT_EQ(read.listFile, listPath());
    EXPECT_EQ(read.musicDir, folder);
    EXPECT_TRUE(read.continuousRecording);
    EXPECT_NE(readFile(settingsPath()).find("Kept=yes"), std::string::npos);
}

TEST_F(OptionsTest, OkKeepsAStoppedScanStoppedAndAnEmptyBitRateBoxChangesNothing)
{
    OptionsDialog* d = open();
    // With the bit-rate box emptied, OK keeps the stored 128 both in memory and in the file.
    d->bitRateBox()->clear();
    // Scan goes from 15 to 20, so the interval becomes 20000 ms, while the stopped timer stays
    // stopped.
    d->scanSpin()->step(+1);
    d->ok();
    EXPECT_FALSE(radio->tuner().scanTimer().isActive());
    EXPECT_EQ(radio->tuner().scanTimer().interval(), 20000);
    EXPECT_EQ(radio->settings().recordBitRate, 128);
    EXPECT_EQ(readSettings(settingsPath(), folder).recordBitRate, 128);
}

TEST_F(OptionsTest, TypedPresetTextKeepsTheLastChosenPreset)
{
    OptionsDialog* d = open();
    choosePreset(d, 3);
    // Typing in the editable preset box does not select a preset, so OK stores quality 3, the
    // preset last activated.
    d->presetBox()->lineEdit()->setText("Something else");
    d->ok();
    EXPECT_EQ(radio->settings().recordQuality, 3);
}

TEST_F(OptionsTest, OpeningAgainOnlyBringsItToTheFront)
{
    OptionsDialog* d = open();
    d->fileNameBox()->setText("typed");
    d->move(10, 10);
    // The second open returns the same dialog. The typed text and the moved position both survive,
    // so reopening neither refills nor re-places it.
    OptionsDialog* again = open();
    EXPECT_EQ(again, d);
    EXPECT_EQ(d->fileNameBox()->text(), "typed");
    EXPECT_EQ(d->frameGeometry().topLeft(), QPoint(10, 10));
}

TEST_F(OptionsTest, ListSavesChangedListsFirstEvenWhenCancelled)
{
    // The list is edited and marked changed before the file chooser opens.
    radio->lists().serverList.push_back("Added=added.pls");
    radio->lists().listChanged = true;
    OptionsDialog* d = open();
    QString startFolder;
    // The returned watcher is held in a variable so it stays alive until the modal file dialog
    // appears.
    auto watcher = answerModal<QFileDialog>([&](QFileDialog* f) {
        startFolder = f->directory().absolutePath();
        f->reject();
    });
    d->chooseListFile();
    // The changed list is saved before the chooser opens, even though the chooser is cancelled,
    // and the changed flag is cleared.
    EXPECT_NE(readFile(listPath()).find("Added=added.pls"), std::string::npos);
    EXPECT_FALSE(radio->lists().listChanged);
    // The chooser starts in the program folder. folder ends in "/", so one is appended before
    // comparing.
    EXPECT_EQ(startFolder.toStdString() + "/", folder);
    EXPECT_EQ(d->listFileBox()->text().toStdString(), listPath());
}

TEST_F(OptionsTest, ListPutsTheChosenFileInTheBoxAndOkLoadsIt)
{
    test::writeFile(dir() / "other.lst", "[Server List]\r\nOther=o.pls\r\n");
    OptionsDialog* d = open();
    auto watcher = answerModal<QFileDialog>([&](QFileDialog* f) {
        f->selectFile(QString::fromStdString(folder + "other.lst"));
        QMetaObject::invokeMethod(f, "accept");
    });
    d->chooseListFile();
    EXPECT_EQ(d->listFileBox()->text().toStdString(), folder + "other.lst");
    // Choosing a file only fills the box; the three entries already loaded stay until OK loads
    // other.lst and stores its path.
    EXPECT_EQ(radio->lists().serverList.size(), 3u) << "nothing loaded before OK";
    d->ok();
    EXPECT_EQ(radio->lists().serverList, StationList({"Other=o.pls"}));
    EXPECT_EQ(radio->lists().listFilePath, folder + "other.lst");
    EXPECT_EQ(readSettings(settingsPath(), folder).listFile, folder + "other.lst");
}

// A settings file that could not be read at start-up stays as it is, even
// once it can be read: the dialog held the defaults, not what the file holds.
TEST_F(OptionsTest, OkSaysASettingsFileThatCouldNotBeReadCannotBeSaved)
{
    const std::string before = readFile(settingsPath());
    // The settings store is told that reading the file failed with EACCES.
    radio->settingsStore().setFileReadError(EACCES);
    OptionsDialog* d = open();
    d->metaBox()->setChecked(false);
    display.clearEvents();
    d->ok();
    EXPECT_FALSE(radio->settings().meta) << "the new settings hold for the run";
    EXPECT_EQ(readFile(settingsPath()), before);
    const auto warnings = display.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 tests whether the warning begins with the message and the path in
    // brackets.
    EXPECT_EQ(warnings[0].rfind("Can't save the settings to the file:\r\n(" + settingsPath() + ")", 0), 0u);
    // Closing the radio does not rewrite the file either.
    radio->close();
    EXPECT_EQ(readFile(settingsPath()), before) << "nor does the exit write it";
}

TEST_F(OptionsTest, WizardHidesTheDialogAndReselectsTheInput)
{
    ASSERT_GE(radio->inputNames().size(), 1u);
    // With inputDevice -1, the dialog's input box opens with no selection.
    radio->updateSettings([&](Settings& s) { s.inputDevice = -1; });
    OptionsDialog* d = open();
    EXPECT_EQ(d->inputBox()->currentIndex(), -1);
    bool hiddenMeanwhile = false;
    auto watcher = answerModal<InputDeviceWizard>([&](InputDeviceWizard* w) {
        hiddenMeanwhile = !d->isVisible();
        w->inputBox()->setCurrentIndex(0);
        w->ok();
    });
    // The watcher records whether the options dialog was hidden while the wizard ran, then picks
    // input 0 and presses OK.
    d->runWizard();
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(radio->settings().inputDevice, 0);
    EXPECT_EQ(d->inputBox()->currentIndex(), 0);
    // Afterwards the dialog is shown again at its usual top of 48, with input 0 selected.
    EXPECT_EQ(d->frameGeometry().top(), 530 - 477 - 5);
}

} // namespace
} // namespace wavelark::dialogs
