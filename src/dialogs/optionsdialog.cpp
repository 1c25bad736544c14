/*
 * Builds the frameless Options tool window, fills it from the current settings, and on OK writes a
 * changed copy back through the actions. build lays out the title bar, three groups and the docked
 * button bar with a running y, then ties four arrow controls to their number boxes. fill loads
 * every control and m_presetIndex; a preset or input choice made by the user runs presetChanged,
 * which may change the record bit rate before OK. The List and folder buttons open non-native file
 * dialogs, and Wizard hides this window while a modal InputDeviceWizard runs, then reloads the
 * input choice.
 */
#include "dialogs/optionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <qdrawutil.h>

#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "dialogs/dialogbutton.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/inputdevicewizard.h"
#include "dialogs/updown.h"
#include "ui/hintwindow.h"
#include "ui/onscreen.h"
#include "ui/waitingbox.h"
#include "ui/windowcontext.h"
#include "ui/windowdrag.h"

namespace wavelark::dialogs {

// Preset captions in the order of the preset box's items, so a stored recordQuality picks one by
// its index.
const char* const OptionsDialog::PresetCaptions[6] = {
    "User Defined", "Medium (150-180)", "Standard (170-210) ", "Fast Standard", "Extreme (200-240) ", "Fast Extreme",
};

namespace {

// Client size handed to strippedWindowSize in the constructor to get the fixed window size.
constexpr int ClientWidth = 405;
constexpr int ClientHeight = 450;
constexpr int Margin = 2; // between the window's edge and the main panel
constexpr int Gap = 1;    // between the main panel's edge and its docked children
constexpr int DefaultHeight = 22;
constexpr unsigned SpinStyle = UpDown::setBuddyInt | UpDown::AlignRight | UpDown::ArrowKeys | UpDown::NoThousands;

// A group box drawn the classic way: an etched frame starting half a line
// down, its caption over the frame on the black background.
class GroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    // The frame starts half a font height down, so the caption's middle lies on its top line; with
    // a 16-pixel font it starts at y 8, and the caption, its text width plus 4 wide from x 8, is
    // filled black to hide the line beneath it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFontMetrics fm(font());
        const int top = fm.height() / 2;
        QPalette pal = palette();
        pal.setColor(QPalette::Light, QColor(224, 224, 224));
        pal.setColor(QPalette::Dark, Grey);
        // A sunken shade rectangle, one pixel wide, in the light and grey colours set just above.
        qDrawShadeRect(&p, QRect(0, top, width(), height() - top), pal, true, 1);
        const QRect caption(8, 0, fm.horizontalAdvance(title()) + 4, fm.height());
        p.fillRect(caption, Qt::black);
        p.setPen(Qt::white);
        p.drawText(caption, Qt::AlignCenter, title());
    }
};

QGroupBox* makeGroup(QWidget* parent, const QString& title)
{
    auto* group = new GroupBox(title, parent);
    group->setFont(dialogFont(true));
    setColors(group, Qt::black, Qt::white);
    // The group takes no focus itself, so Tab goes straight to its controls.
    group->setFocusPolicy(Qt::NoFocus);
    return group;
}

QCheckBox* makeCheck(QWidget* parent, const QString& caption, int x, int y, int w)
{
    auto* box = new QCheckBox(caption, parent);
    box->setFont(dialogFont(true));
    // White caption on black; the box itself white with a black mark.
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    box->setPalette(pal);
    box->setGeometry(x, y, w, DefaultHeight);
    return box;
}

// White label aligned to its top-left corner; h defaults to the one-line height.
QLabel* addLabel(QWidget* parent, const QString& text, int x, int y, int w, int h = DefaultHeight)
{
    auto* label = makeLabel(parent, text, Qt::white);
    label->setGeometry(x, y, w, h);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The arrow control is 16 by 22 pixels; the minimum and step are always set, but a maximum of 100
// is not passed on, so the control keeps its own maximum then.
UpDown* makeSpin(QWidget* parent, int minimum, int maximum, int step)
{
    auto* spin = new UpDown(parent, SpinStyle);
    spin->move(0, 0);
    spin->resize(16, DefaultHeight);
    if (maximum != 100)
        spin->setMaximum(maximum);
    spin->setMinimum(minimum);
    spin->setIncrement(step);
    return spin;
}

// Blanks and control characters removed at both ends.
QString trimmed(const QString& text)
{
    return fromBytes(trim(toBytes(text)));
}

// An edit box or choice is called what its label says, without the colon.
void nameAfter(QWidget* control, QLabel* label)
{
    // The label also becomes the control's buddy; "Folder:" gives the accessible name "Folder".
    label->setBuddy(control);
    QString name = label->text();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name);
}

int readNumber(const QLineEdit* box)
{
    // Parses the box's text with readNumber32 after turning it into the program's byte string.
    return readNumber32(toBytes(box->text()));
}

} // namespace

OptionsDialog::OptionsDialog(WindowContext& context, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint), m_context(context), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("formOptions"));
    setWindowTitle(QStringLiteral("Options"));
    // Each close deletes the dialog, so nothing may use it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setBlackLook(this);
    setFont(dialogFont(false));
    setFixedSize(strippedWindowSize(ClientWidth, ClientHeight));
    build();
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::build()
{
    // The main panel sits Margin inside the window and its children Gap inside its contents;
    // sections stack down from inner.top(), each advancing y by its height plus Gap: the title bar
    // at t, Source List Info at t + 21, System Info at t + 79, Record Info at t + 160.
    auto* main = makePanel(this, Edge::Sunken, Qt::black, 2);
    main->setGeometry(Margin, Margin, width() - 2 * Margin, height() - 2 * Margin);
    const QRect inner = main->contentsRect().adjusted(Gap, Gap, -Gap, -Gap);
    const int x0 = inner.left();
    const int w = inner.width();
    int y = inner.top();

    // Title bar.
    auto* titleBar = makePanel(main, Edge::Sunken, Grey);
    titleBar->setGeometry(x0, y, w, 20);
    y += 20 + Gap;
    WindowDrag::attach(titleBar);
    auto* title = makeLabel(titleBar, QStringLiteral("Options"), Red);
    title->setGeometry(3, 1, 85, 17);
    auto* close = new DialogButton(QStringLiteral("X"), Red, titleBar);
    close->setFont(dialogFont(true, true));
    close->setGeometry(380, 0, 24, 17);
    // The X closes without saving, like Cancel.
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    close->setOnEnter([this] { showHint(m_context, QStringLiteral("Close window")); });
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAccessibleDescription(QStringLiteral("Close window"));

    // Button bar, docked at the bottom.
    auto* buttonBar = makePanel(main, Edge::None, Qt::black);
    // inner.bottom() is inclusive, hence +1 before taking the bar's 27 pixels off.
    buttonBar->setGeometry(x0, inner.bottom() + 1 - 27, w, 27);
    auto* ok = new DialogButton(QStringLiteral("OK"), Qt::white, buttonBar);
    ok->setGeometry(151, 2, 64, DefaultHeight);
    connect(ok, &QAbstractButton::clicked, this, &OptionsDialog::ok);
    ok->setAccessibleName(QStringLiteral("OK"));
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), Qt::white, buttonBar);
    cancel->setGeometry(231, 2, 64, DefaultHeight);
    connect(cancel, &QAbstractButton::clicked, this, &QWidget::close);
    cancel->setAccessibleName(QStringLiteral("Cancel"));

    // Source List Info.
    auto* listGroup = makeGroup(main, QStringLiteral("Source List Info"));
    listGroup->setGeometry(x0, y, w, 57);
    y += 57 + Gap;
    // Read-only: the list file changes only through the List button.
    m_listFile = makeEdit(listGroup, Green, {.readOnly = true});
    m_listFile->setGeometry(8, 24, 349, DefaultHeight);
    m_listFile->setAccessibleName(QStringLiteral("List File"));
    auto* listButton = new DialogButton(QStringLiteral("List"), Qt::white, listGroup);
    listButton->setFont(dialogFont(true, true));
    listButton->setGeometry(361, 24, 39, 23);
    connect(listButton, &QAbstractButton::clicked, this, &OptionsDialog::chooseListFile);
    listButton->setAccessibleName(QStringLiteral("Choose List File"));

    // System Info.
    auto* system = makeGroup(main, QStringLiteral("System Info"));
    system->setGeometry(x0, y, w, 80);
    y += 80 + Gap;
    m_showHints = makeCheck(system, QStringLiteral("Show Hints"), 9, 20, 110);
    auto* timeOutLabel = addLabel(system, QStringLiteral("ConnectionTime Out, sec:"), 147, 23, 178, 18);
    m_timeOut = makeEdit(system, Green, NumberSetBeside);
    nameAfter(m_timeOut, timeOutLabel);
    m_timeOut->setGeometry(327, 19, 46, DefaultHeight);
    auto* bufferLabel = addLabel(system, QStringLiteral("Play Buffer, sec:"), 8, 53, 113, 18);
    m_buffer = makeEdit(system, Green, NumberSetBeside);
    nameAfter(m_buffer, bufferLabel);
    m_buffer->setGeometry(124, 49, 46, DefaultHeight);
    auto* scanLabel = addLabel(system, QStringLiteral("Scan Interval, sec:"), 196, 53, 130, 21);
    m_scan = makeEdit(system, Green, NumberSetBeside);
    nameAfter(m_scan, scanLabel);
    m_scan->setGeometry(327, 49, 46, DefaultHeight);

    // Record Info fills the rest.
    auto* record = makeGroup(main, QStringLiteral("Record Info"));
    // Record Info takes the height left between its top and Gap above the button bar.
    record->setGeometry(x0, y, w, buttonBar->y() - Gap - y);
    m_meta = makeCheck(record, QStringLiteral("Enable Meta"), 7, 24, 110);
    m_continuous = makeCheck(record, QStringLiteral("Continious Recording"), 135, 24, 178);
    auto* folderLabel = addLabel(record, QStringLiteral("Folder:"), 8, 58, 57);
    m_folder = makeEdit(record, Green, {.readOnly = true});
    nameAfter(m_folder, folderLabel);
    m_folder->setGeometry(88, 56, 269, DefaultHeight);
    auto* folderButton = new DialogButton(QStringLiteral("..."), Qt::white, record);
    folderButton->setFont(dialogFont(true, true));
    folderButton->setGeometry(361, 56, 39, 23);
    connect(folderButton, &QAbstractButton::clicked, this, &OptionsDialog::chooseFolder);
    folderButton->setAccessibleName(QStringLiteral("Choose Folder"));
    m_dateSubfolder = makeCheck(record, QStringLiteral("Create Date Subfolder"), 87, 83, 178);
    auto* fileNameLabel = addLabel(record, QStringLiteral("File Name:"), 8, 112, 81);
    m_fileName = makeEdit(record, Green);
    nameAfter(m_fileName, fileNameLabel);
    m_fileName->setGeometry(88, 110, 193, DefaultHeight);
    auto* fileNumberLabel = addLabel(record, QStringLiteral("File Num:"), 293, 112, 69, 25);
    m_fileNumber = makeEdit(record, Green, NumberTyped);
    nameAfter(m_fileNumber, fileNumberLabel);
    m_fileNumber->setGeometry(361, 110, 39, DefaultHeight);
    m_rewrite = makeCheck(record, QStringLiteral("Rewrite File If Exists"), 88, 136, 165);
    auto* inputLabel = addLabel(record, QStringLiteral("Input Device:"), 8, 173, 97);
    m_input = new QComboBox(record);
    nameAfter(m_input, inputLabel);
    m_input->setFont(dialogFont(true));
    setColors(m_input, Qt::black, Green);
    m_input->setGeometry(105, 172, 161, DefaultHeight);
    // Disabled and out of the tab order: the input changes only through the Wizard, after which
    // runWizard reloads it.
    m_input->setEnabled(false);
    m_input->setFocusPolicy(Qt::NoFocus);
    auto* wizard = new DialogButton(QStringLiteral("Wizard"), Qt::white, record);
    wizard->setGeometry(269, 172, 64, 24);
    connect(wizard, &QAbstractButton::clicked, this, &OptionsDialog::runWizard);
    wizard->setAccessibleName(QStringLiteral("Wizard"));
    auto* qualityLabel = addLabel(record, QStringLiteral("Record Quality, kbps:"), 8, 210, 153);
    m_preset = makeChoiceBox(record);
    // Editable but inserting nothing: typed text adds no item, and OK stores only m_presetIndex.
    m_preset->setEditable(true);
    m_preset->setInsertPolicy(QComboBox::NoInsert);
    m_preset->setFont(dialogFont(true));
    setColors(m_preset, Qt::black, Green);
    m_preset->setGeometry(163, 208, 161, DefaultHeight);
    for (const char* caption : PresetCaptions)
        m_preset->addItem(QString::fromLatin1(caption));
    m_bitRate = makeEdit(record, Green, NumberTyped);
    m_bitRate->setGeometry(328, 208, 46, 23);
    // One label for both: the preset names the quality, the box holds kbps.
    nameAfter(m_bitRate, qualityLabel);
    m_preset->setAccessibleName(QStringLiteral("Record Quality"));
    m_preset->lineEdit()->setAccessibleName(QStringLiteral("Record Quality"));
    auto* recordLevelLabel = addLabel(record, QStringLiteral("Record Level:"), 8, 250, 100);
    m_recordLevel = makeEdit(record, Green, NumberSetBeside);
    nameAfter(m_recordLevel, recordLevelLabel);
    m_recordLevel->setGeometry(109, 247, 46, DefaultHeight);

    // Only a choice made by the user counts, never a selection the dialog
    // makes itself while filling.
    connect(m_preset, &QComboBox::activated, this, [this](int index) {
        // The last preset the user picked, which OK stores instead of the box's current index.
        m_presetIndex = index;
        presetChanged();
    });
    connect(m_input, &QComboBox::activated, this, [this] { presetChanged(); });

    // Ranges: time out and buffer between their Min and Max constants in steps of 1, scan 15 to 60
    // in steps of 5, record level 5 to 100 in steps of 5.
    m_timeOutSpin = makeSpin(system, MinTimeOut, MaxTimeOut, 1);
    m_bufferSpin = makeSpin(system, MinBuffer, MaxBuffer, 1);
    m_scanSpin = makeSpin(system, 15, 60, 5);
    m_recordLevelSpin = makeSpin(record, 5, 100, 5);
    m_timeOutSpin->setBuddy(m_timeOut);
    m_bufferSpin->setBuddy(m_buffer);
    m_scanSpin->setBuddy(m_scan);
    m_recordLevelSpin->setBuddy(m_recordLevel);
    // A screen reader reads the arrows as belonging to their box.
    for (UpDown* spin : {m_timeOutSpin, m_bufferSpin, m_scanSpin, m_recordLevelSpin}) {
        // Names are taken from the boxes named above, so "Play Buffer, sec:" gives "Play Buffer,
        // sec Arrows"; the spins must be made after nameAfter ran.
        spin->setAccessibleName(spin->buddy()->accessibleName() + QStringLiteral(" Arrows"));
        spin->setAccessibleDescription(QStringLiteral("Steps the value up or down"));
    }
}

void OptionsDialog::fill()
{
    // Works on a copy of the settings; an out-of-range stored preset or input index shows no
    // choice (-1).
    const Settings s = m_context.settings();
    m_listFile->setText(fromBytes(s.listFile));
    m_folder->setText(fromBytes(s.musicDir));
    m_fileName->setText(fromBytes(s.musicFile));
    m_fileNumber->setText(QString::number(s.fileNumber));
    m_meta->setChecked(s.meta);
    m_bufferSpin->setPosition(s.buffer);
    m_timeOutSpin->setPosition(s.timeOut);
    m_scanSpin->setPosition(s.scanTimer);
    m_rewrite->setChecked(s.fileRewrite);
    m_showHints->setChecked(s.showHints);
    m_continuous->setChecked(s.continuousRecording);
    m_preset->setCurrentIndex(s.recordQuality >= 0 && s.recordQuality < m_preset->count() ? s.recordQuality : -1);
    // Mirrors the box, so with no valid stored preset OK leaves recordQuality as it was.
    m_presetIndex = m_preset->currentIndex();
    // As text, not through the spin control: a stored value out of range
    // shows as it is until an arrow is used.
    m_recordLevel->setText(QString::number(s.recordLevel));
    // Only the user-defined preset shows and allows editing the stored bit rate; any other leaves
    // the box disabled.
    if (m_preset->currentIndex() == UserDefinedPreset) {
        m_bitRate->setEnabled(true);
        m_bitRate->setText(QString::number(s.recordBitRate));
    } else {
        m_bitRate->setEnabled(false);
    }
    // Rebuilt each fill, so the list follows the inputs the actions report now.
    m_input->clear();
    for (const std::string& name : m_context.actions.inputNames())
        m_input->addItem(fromBytes(name));
    m_input->setCurrentIndex(s.inputDevice >= 0 && s.inputDevice < m_input->count() ? s.inputDevice : -1);
    m_dateSubfolder->setChecked(s.dateSubfolder);
}

void OptionsDialog::presetChanged()
{
    // Runs for a preset pick and for an input pick alike, using the box's current preset either
    // way.
    if (m_preset->currentIndex() == UserDefinedPreset) {
        m_bitRate->setEnabled(true);
        m_bitRate->setText(QString::number(m_context.settings().recordBitRate));
    } else {
        // Any other preset empties the box, so OK keeps the stored recordBitRate, and sets the
        // record bit rate to ForcedBitRate at once, before OK.
        m_bitRate->clear();
        m_bitRate->setEnabled(false);
        m_context.actions.setRecordBitRate(ForcedBitRate);
    }
}

void OptionsDialog::ok()
{
    // Starting from the current settings keeps every field this dialog has no control for.
    Settings s = m_context.settings();
    s.listFile = toBytes(m_listFile->text());

    // The scan timer takes the interval as typed.
    const std::int32_t scanSeconds = readNumber(m_scan);
    s.scanTimer = scanSeconds;

    s.musicDir = toBytes(trimmed(m_folder->text()));
    s.musicFile = toBytes(trimmed(m_fileName->text()));
    s.fileNumber = readNumber(m_fileNumber);
    s.meta = m_meta->isChecked();
    s.buffer = m_bufferSpin->getPosition();
    s.timeOut = m_timeOutSpin->getPosition();
    s.scanTimer = m_scanSpin->getPosition();
    s.fileRewrite = m_rewrite->isChecked();
    s.showHints = m_showHints->isChecked();
    s.continuousRecording = m_continuous->isChecked();
    // Text typed into the preset box selects nothing: the last preset chosen stays.
    if (m_presetIndex >= 0)
        s.recordQuality = m_presetIndex;
    s.recordLevel = readNumber(m_recordLevel);
    // An empty or blank bit-rate box, as left by any preset but user-defined, keeps the stored
    // rate.
    if (!trim(toBytes(m_bitRate->text())).empty())
        s.recordBitRate = readNumber(m_bitRate);
    s.dateSubfolder = m_dateSubfolder->isChecked();
    // -1 when no input is chosen.
    s.inputDevice = m_input->currentIndex();

    // applyOptions gets the typed scan interval besides the settings; close then deletes the
    // dialog.
    m_context.actions.applyOptions(s, scanSeconds);
    close();
}

void OptionsDialog::chooseListFile()
{
    // The station list is saved before another list file can be chosen.
    m_context.actions.saveStationList();
    QFileDialog dialog(this);
    makeWaitingBox(&dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("Server list(*.lst)"));
    const QString current = m_listFile->text();
    if (!current.isEmpty()) {
        // Opens in the current file's folder: "/a/b/list.lst" is cut after its last "/" to
        // "/a/b/"; a path without "/" leaves the dialog's own start folder.
        const qsizetype cut = current.lastIndexOf(QLatin1Char('/'));
        if (cut >= 0)
            dialog.setDirectory(current.left(cut + 1));
    }
    // Cancel or an empty selection leaves the box as it was; a chosen path is stored only by OK.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_listFile->setText(dialog.selectedFiles().front());
}

void OptionsDialog::chooseFolder()
{
    QFileDialog dialog(this);
    makeWaitingBox(&dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(QString());
    QString start = m_folder->text();
    // One trailing separator goes, except from the root itself.
    if (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    // "/music/" starts at "/music" and "/" stays "/"; an empty box leaves the dialog's own start
    // folder.
    if (!start.isEmpty())
        dialog.setDirectory(start);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_folder->setText(dialog.selectedFiles().front());
}

void OptionsDialog::runWizard()
{
    {
        // Scoped so the wizard is destroyed, ending its test, before this window shows again; the
        // window stays hidden while the modal wizard runs.
        InputDeviceWizard wizard(m_context, m_mainWindow);
        hide();
        wizard.exec();
    }
    // The wizard's OK may have stored a new input device, so the choice is reloaded from the
    // settings, -1 when out of range.
    const int device = m_context.settings().inputDevice;
    m_input->setCurrentIndex(device >= 0 && device < m_input->count() ? device : -1);
    show();
    raise();
    activateWindow();
}

void OptionsDialog::showEvent(QShowEvent* event)
{
    // Placed only on requested shows: with the main frame's top at 600 and this window 450 high, y
    // = 600 - 450 - 5 = 145, then moveOnScreen handles the screen edges.
    if (m_mainWindow && !event->spontaneous()) {
        // Just above the main window.
        const QRect main = m_mainWindow->frameGeometry();
        moveOnScreen(this, {main.left(), main.top() - height() - 5});
    }
    QWidget::showEvent(event);
}

} // namespace wavelark::dialogs
