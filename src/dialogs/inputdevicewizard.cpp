/*
 * Builds the fixed-size, captionless wizard and drives the program's input test through the
 * actions of its WindowContext. The station box lists only serverList entries that contain "=",
 * and m_stationPositions maps each item back to its list position so play can ask for the right
 * station. Record toggles between starting and stopping the test on the chosen input, and only a
 * stop that succeeds enables Test. Every close goes through done, which ends the test and resets
 * the Record caption; the destructor ends it once more.
 */
#include "dialogs/inputdevicewizard.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "core/text.h"
#include "dialogs/dialogbutton.h"
#include "dialogs/dialogstyle.h"
#include "ui/onscreen.h"
#include "ui/waitingbox.h"
#include "ui/windowcontext.h"
#include "ui/windowdrag.h"

namespace wavelark::dialogs {

// Each line ends in CR LF and the text closes with an empty line; build turns CR LF into LF before
// showing it.
const char* const InputDeviceWizard::InstructionText = "Do following steps to configure record service properly:\r\n"
                                                       "1. Select any on-line station from Source Station list.\r\n"
                                                       "2. Click on the Play button and wait until music \r\n"
                                                       "    begins playing.\r\n"
                                                       "3. Select correct device from Input Device list \r\n"
                                                       "    (it depends on type of installed sound card, \r\n"
                                                       "    as a rule it is something like \u201cMono Mix\u201d or \r\n"
                                                       "    \u201cWave Output\u201d).\r\n"
                                                       "4. Click on the Record button to begin recording the music \r\n"
                                                       "    and wait a few seconds.\r\n"
                                                       "5. Click on the Stop button to stop recording and \r\n"
                                                       "    playing the music.\r\n"
                                                       "6. Click on the Test button to check record service.\r\n"
                                                       "7. If you do not hear any music from you sound card \r\n"
                                                       "    repeat steps 1-6, but select other Input Device.\r\n"
                                                       "8. Press the OK button to save record device settings.\r\n"
                                                       "\r\n";

namespace {
// The whole window's size in pixels, since no caption is ever added to it.
constexpr int ClientWidth = 403;
constexpr int ClientHeight = 402;
// Height of the one-line labels and drop-down boxes.
constexpr int DefaultHeight = 22;
} // namespace

InputDeviceWizard::InputDeviceWizard(WindowContext& context, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), m_context(context), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("Input Device Wizard"));
    setWindowTitle(QStringLiteral("Input Device Wizard"));
    setBlackLook(this);
    setFont(dialogFont(true));
    // Built without a caption from the start: the client area is the whole
    // window, unlike the windows that lose a caption after being built.
    setFixedSize(ClientWidth, ClientHeight);
    // Run from the Options dialog it waits like a box; opened on its own it
    // is made modeless and goes with the main window like any other.
    makeWaitingBox(this);
    build();
}

InputDeviceWizard::~InputDeviceWizard()
{
    m_context.actions.endInputTest();
}

void InputDeviceWizard::build()
{
    // The grey top bar stands in for a caption: dragging it moves the window, and its X rejects
    // like Cancel does.
    auto* topBar = makePanel(this, Edge::Sunken, Grey);
    topBar->setGeometry(0, 0, width(), 20);
    WindowDrag::attach(topBar);
    auto* title = makeLabel(topBar, QStringLiteral("Input Device Wizard"), Red);
    place(title, 3, 1, 149, 17);
    auto* close = new DialogButton(QStringLiteral("X"), Red, topBar);
    place(close, 382, 1, 24, 17);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);

    // The body fills everything below the 20-pixel top bar.
    auto* body = makePanel(this, Edge::Sunken, Qt::black);
    body->setGeometry(0, 20, width(), height() - 20);

    m_instructions = new QPlainTextEdit(body);
    m_instructions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_instructions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_instructions->setFont(dialogFont(false));
    setColors(m_instructions, Qt::white, Qt::black);
    // The box breaks lines with LF; the text keeps its CR LF.
    m_instructions->setPlainText(
        QString::fromUtf8(InstructionText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    place(m_instructions, 9, 1, 385, 271);

    auto* stationLabel = makeLabel(body, QStringLiteral("Source Station:"), Qt::white);
    place(stationLabel, 10, 285, 110, DefaultHeight);
    stationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stations = new QComboBox(body);
    setDropDownColors(m_stations, Qt::black, Green);
    place(m_stations, 124, 282, 207, DefaultHeight);
    m_play = new DialogButton(QStringLiteral("Play"), Qt::white, body);
    place(m_play, 334, 282, 60, 24);
    // Play, Record and Test start disabled; the index-changed connections below enable Play and
    // Record once a station or input is chosen, while Test waits for a stop that succeeds.
    m_play->setEnabled(false);

    auto* inputLabel = makeLabel(body, QStringLiteral("Input Device:"), Qt::white);
    place(inputLabel, 10, 323, 92, DefaultHeight);
    inputLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_inputs = new QComboBox(body);
    setDropDownColors(m_inputs, Qt::black, Green);
    place(m_inputs, 124, 322, 145, DefaultHeight);
    m_record = new DialogButton(QStringLiteral("Record"), Qt::white, body);
    place(m_record, 272, 322, 60, 24);
    m_record->setEnabled(false);
    m_test = new DialogButton(QStringLiteral("Test"), Qt::white, body);
    place(m_test, 334, 322, 60, 24);
    m_test->setEnabled(false);

    auto* bottomBar = makePanel(body, Edge::None, Qt::black);
    const QRect inner = body->contentsRect();
    // Docked to the bottom of the body's contents; bottom() is inclusive, so a bottom of 375 puts
    // the bar's top at 376 - 27 = 349 and its last row on 375.
    bottomBar->setGeometry(inner.left(), inner.bottom() + 1 - 27, inner.width(), 27);
    auto* ok = new DialogButton(QStringLiteral("OK"), Qt::white, bottomBar);
    ok->setGeometry(151, 2, 64, 24);
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), Qt::white, bottomBar);
    cancel->setGeometry(231, 2, 64, 24);

    // Station names by serverList position: an entry without "=" has no
    // item, so each item remembers the entry it stands for.
    const StationList& servers = m_context.actions.stations();
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const EntryParts parts = splitEntry(servers[i]);
        if (!parts.hasEquals)
            continue;
        m_stations->addItem(fromBytes(trim(parts.name)));
        // Items and positions are appended together, so item k of m_stations stands for
        // serverList[m_stationPositions[k]].
        m_stationPositions.push_back(static_cast<int>(i));
    }
    for (const std::string& name : m_context.actions.inputNames())
        m_inputs->addItem(fromBytes(name));
    // Neither box starts with a choice, so Play and Record stay disabled until the user picks one.
    m_stations->setCurrentIndex(-1);
    m_inputs->setCurrentIndex(-1);

    // An index of -1, meaning no choice, disables the button again.
    connect(m_stations, &QComboBox::currentIndexChanged, this, [this](int i) { m_play->setEnabled(i >= 0); });
    connect(m_inputs, &QComboBox::currentIndexChanged, this, [this](int i) { m_record->setEnabled(i >= 0); });
    connect(m_play, &QAbstractButton::clicked, this, &InputDeviceWizard::play);
    connect(m_record, &QAbstractButton::clicked, this, &InputDeviceWizard::record);
    connect(m_test, &QAbstractButton::clicked, this, &InputDeviceWizard::test);
    connect(ok, &QAbstractButton::clicked, this, &InputDeviceWizard::ok);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

void InputDeviceWizard::play()
{
    // With no item chosen, or an index past the map, nothing is played.
    const int item = m_stations->currentIndex();
    if (item < 0 || item >= static_cast<int>(m_stationPositions.size()))
        return;
    m_context.actions.playStation(m_stationPositions[static_cast<std::size_t>(item)]);
}

void InputDeviceWizard::record()
{
    // Whether a test recording runs is read from the actions each time, not kept in the window.
    if (!m_context.actions.inputTestRecording())
        startRecording();
    else
        stopRecording();
}

void InputDeviceWizard::startRecording()
{
    // The caption turns to Stop only when the test starts on the chosen input.
    if (m_context.actions.startInputTest(m_inputs->currentIndex()))
        m_record->setText(QStringLiteral("Stop"));
}

void InputDeviceWizard::stopRecording()
{
    // Test becomes usable only after a stop that succeeds; the caption returns to Record either
    // way.
    if (m_context.actions.stopInputTest())
        m_test->setEnabled(true);
    m_record->setText(QStringLiteral("Record"));
}

void InputDeviceWizard::test()
{
    m_context.actions.playInputTest();
}

void InputDeviceWizard::ok()
{
    // Stores the chosen input's index (-1 with none chosen), then accept runs done, which ends the
    // test.
    m_context.actions.chooseInputDevice(m_inputs->currentIndex());
    accept();
}

void InputDeviceWizard::done(int result)
{
    // Whichever way the wizard closes, nothing of its test stays.
    m_context.actions.endInputTest();
    // The caption matches the ended test, should this wizard be shown again.
    m_record->setText(QStringLiteral("Record"));
    QDialog::done(result);
}

void InputDeviceWizard::showEvent(QShowEvent* event)
{
    // Placed only on shows the program asks for, not spontaneous ones from the window system; with
    // the main frame's top at 500 and this height of 402, the wizard goes to y = 500 - 402 - 5 =
    // 93, then moveOnScreen handles the screen edges.
    if (m_mainWindow && !event->spontaneous()) {
        // Just above the main window.
        const QRect main = m_mainWindow->frameGeometry();
        moveOnScreen(this, {main.left(), main.top() - height() - 5});
    }
    QDialog::showEvent(event);
}

void InputDeviceWizard::keyPressEvent(QKeyEvent* event)
{
    // No cancel key: Escape does not close the wizard.
    if (event->key() == Qt::Key_Escape) {
        // Escape is swallowed here; every other key goes on to QDialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace wavelark::dialogs
