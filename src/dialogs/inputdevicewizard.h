// The Input Device Wizard: lets the user play a station, record a few
// seconds of one recording input through lame into a test file, stop, and
// listen to the result; OK keeps the chosen input as "Input Device".
//
// The test belongs to the program, not to one window (the input test of
// the actions): whichever way a wizard closes, it ends the test, and
// nothing of it stays for the next one.
//
// Lifecycle: the Options dialog builds one per use and runs it modally; the
// start-up question shows one without blocking (see dialogs.cpp). Window
// thread only, apart from the engine's record callback.
#pragma once

#include <QDialog>

#include <vector>

class QComboBox;
class QPlainTextEdit;

namespace wavelark {
struct WindowContext;
}

namespace wavelark::dialogs {

class DialogButton;

class InputDeviceWizard : public QDialog {
    Q_OBJECT
public:
    // The instruction text, lines ended by CR LF, with two line breaks at the end.
    static const char* const InstructionText;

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

    // Every way of closing ends here: the test ends.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void startRecording();
    void stopRecording();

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
