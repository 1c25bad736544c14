// The Options dialog ("formOptions"): every setting the user edits, shown
// from the current settings and written back only on OK (OK also applies
// the scan interval at once, reloads the station lists and writes all
// sixteen keys). Cancel and "X" discard the edits, except that choosing a
// quality preset resets the user-defined bit rate to 64 at once.
//
// Lifecycle: built and filled on first use, destroyed when closed (one at
// most, see dialogs.cpp). Not modal. Window thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace wavelark {
struct WindowContext;
}

namespace wavelark::dialogs {

class UpDown;

class OptionsDialog : public QWidget {
    Q_OBJECT
public:
    // The preset box's captions by "Record Quality"; two end in a blank.
    static const char* const PresetCaptions[6];
    static constexpr int UserDefinedPreset = 0;
    static constexpr int ForcedBitRate = 64; // what choosing a preset leaves in Record BitRate

    OptionsDialog(WindowContext& context, QWidget* mainWindow);
    ~OptionsDialog() override;

    // Shows the current settings in the fields (once, after building).
    void fill();
    void ok();
    void chooseListFile();
    void chooseFolder();
    void runWizard();
    // The preset box's selection changed (by the user).
    void presetChanged();

    // The fields, for the windows that look at them.
    QLineEdit* listFileBox() const { return m_listFile; }
    QLineEdit* folderBox() const { return m_folder; }
    QLineEdit* fileNameBox() const { return m_fileName; }
    QLineEdit* fileNumberBox() const { return m_fileNumber; }
    QLineEdit* bufferBox() const { return m_buffer; }
    QLineEdit* timeOutBox() const { return m_timeOut; }
    QLineEdit* scanBox() const { return m_scan; }
    QLineEdit* recordLevelBox() const { return m_recordLevel; }
    QLineEdit* bitRateBox() const { return m_bitRate; }
    UpDown* bufferSpin() const { return m_bufferSpin; }
    UpDown* timeOutSpin() const { return m_timeOutSpin; }
    UpDown* scanSpin() const { return m_scanSpin; }
    UpDown* recordLevelSpin() const { return m_recordLevelSpin; }
    QCheckBox* showHintsBox() const { return m_showHints; }
    QCheckBox* metaBox() const { return m_meta; }
    QCheckBox* continuousBox() const { return m_continuous; }
    QCheckBox* dateSubfolderBox() const { return m_dateSubfolder; }
    QCheckBox* rewriteBox() const { return m_rewrite; }
    QComboBox* inputBox() const { return m_input; }
    QComboBox* presetBox() const { return m_preset; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();

    WindowContext& m_context;
    QWidget* m_mainWindow;
    QLineEdit* m_listFile = nullptr;
    QLineEdit* m_folder = nullptr;
    QLineEdit* m_fileName = nullptr;
    QLineEdit* m_fileNumber = nullptr;
    QLineEdit* m_buffer = nullptr;
    QLineEdit* m_timeOut = nullptr;
    QLineEdit* m_scan = nullptr;
    QLineEdit* m_recordLevel = nullptr;
    QLineEdit* m_bitRate = nullptr;
    UpDown* m_bufferSpin = nullptr;
    UpDown* m_timeOutSpin = nullptr;
    UpDown* m_scanSpin = nullptr;
    UpDown* m_recordLevelSpin = nullptr;
    QCheckBox* m_showHints = nullptr;
    QCheckBox* m_meta = nullptr;
    QCheckBox* m_continuous = nullptr;
    QCheckBox* m_dateSubfolder = nullptr;
    QCheckBox* m_rewrite = nullptr;
    QComboBox* m_input = nullptr;
    QComboBox* m_preset = nullptr;
    int m_presetIndex = 0; // the last preset chosen from the list
};

} // namespace wavelark::dialogs
