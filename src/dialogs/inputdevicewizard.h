// The Input Device Wizard: lets the user play a station, record a few
// seconds of one recording input through lame into the buffer file, stop,
// and listen to the result; OK keeps the chosen input as "Input Device".
//
// The wizard's recording channel and test stream belong to the program, not
// to one window (wizardChannels): whichever way a wizard closes, it stops
// and frees both and leaves them 0 for the next one.
//
// Lifecycle: the Options dialog builds one per use and runs it modally; the
// start-up question shows one without blocking (see dialogs.cpp). Window
// thread only, apart from the engine's record callback.
#pragma once

#include <QDialog>

#include <vector>

#include "platform/audio/audioengine.h"

class QComboBox;
class QPlainTextEdit;

namespace wavelark {
struct WindowContext;
}

namespace wavelark::dialogs {

class DialogButton;

struct WizardChannels {
    audio::Handle wizardRecordChannel = 0; // the test recording, feeding lame
    audio::Handle wizardTestStream = 0;    // the test recording, for Test
};
WizardChannels& wizardChannels();

// The file the test recording goes to: one of the wizard's own in the
// program folder (never the recorder's buffer, which may hold a song), named
// for this process and removed whenever a wizard closes.
std::string wizardTestPath(const std::string& programFolder);

class InputDeviceWizard : public QDialog {
    Q_OBJECT
public:
    // The instruction text, lines ended by CR LF, with two line breaks at the end.
    static const char* const InstructionText;
    // Input on at level 50 while the wizard records.
    static constexpr std::uint32_t RecordInputSetting = audio::InputOn + 50;

    InputDeviceWizard(WindowContext& context, QWidget* mainWindow);
    ~InputDeviceWizard() override;

    void play();
    // Starts the test recording, or stops it when one runs.
    void record();
    void test();
    void ok();

    QComboBox* stationBox() const { return m_stations; }
    QComboBox* inputBox() const { return m_inputs; }
    DialogButton* playButton() const { return m_play; }
    DialogButton* recordButton() const { return m_record; }
    DialogButton* testButton() const { return m_test; }
    QPlainTextEdit* instructions() const { return m_instructions; }

    // Every way of closing ends here: stops the recording and frees the
    // test stream.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void startRecording();
    void stopRecording();
    void releaseChannels();

    WindowContext& m_context;
    QWidget* m_mainWindow;
    QPlainTextEdit* m_instructions = nullptr;
    QComboBox* m_stations = nullptr;
    QComboBox* m_inputs = nullptr;
    DialogButton* m_play = nullptr;
    DialogButton* m_record = nullptr;
    DialogButton* m_test = nullptr;
    std::vector<int> m_stationPositions; // serverList position of each station item
};

} // namespace wavelark::dialogs
