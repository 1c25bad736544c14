#include "ui/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "core/text.h"
#include "core/version.h"
#include "ui/about.h"
#include "ui/aboutwindow.h"
#include "ui/displaylabel.h"
#include "ui/hintwindow.h"
#include "ui/onscreen.h"
#include "ui/panel.h"
#include "ui/radiobutton.h"
#include "ui/traymenu.h"
#include "ui/traytip.h"
#include "ui/waitingbox.h"
#include "ui/whenshown.h"
#include "ui/windowcontext.h"
#include "ui/windowdrag.h"

namespace wavelark {

namespace {

// How long a question waits for the window manager to put the window up.
constexpr std::chrono::milliseconds WindowUpLimit{3000};

// The button height where the layout gives only a width.
constexpr int ButtonHeight = 22;

QString fromBytes(const std::string& bytes)
{
    return QString::fromStdString(displayText(bytes));
}

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

MainWindow::MainWindow(WindowContext& context, bool headless)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_context(context), m_headless(headless)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromLatin1(Caption));
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::Black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Never resized: the minimum and maximum size are the size.
    setFixedSize(WindowSize);
    moveOnScreen(this, InitialPosition);
    setHintOwner(this);

    createTray();
    build();
    applyAlignment(this, rect(), Spacing);
    relayoutTree(this);

    // The bit-rate label reaches past the display's edge; its right-aligned
    // number ends at the edge so that no digit is cut off.
    auto* area = static_cast<Panel*>(m_bitRateLabel->parentWidget());
    const int hidden = m_bitRateLabel->geometry().right() - area->interior().right();
    m_bitRateLabel->setContentsMargins(0, 0, std::max(hidden, 0), 0);
}

MainWindow::~MainWindow() = default;

void MainWindow::createTray()
{
    m_menu = new TrayMenu(this, [this](int index) { runMenuItem(index); });
    // While a box waits for an answer, the entries that would open a window
    // under it or hide it rest; the others (and "Exit") work as always.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const bool waiting = waitingBox() != nullptr;
        for (const int item : {TrayMenu::SourceList, TrayMenu::Options, TrayMenu::HideWindow})
            m_menu->entry(item)->setEnabled(!waiting);
        m_menu->showSleep(m_context.nowPlaying.now().sleepMinutes);
        m_menu->entry(TrayMenu::KeepLastSong)->setVisible(m_context.actions.lastSongOffered());
    });
    // The checks show the timer as the logic has it, also after it ended.
    connect(m_menu->sleepMenu(), &QMenu::aboutToShow, this,
            [this] { m_menu->showSleep(m_context.nowPlaying.now().sleepMinutes); });
    if (m_headless || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/ZFORMMAIN_TRAYICON.png")), this);
    m_tray->setToolTip(trayToolTip(true, QString(), QString()));
    // The menu opens at the cursor on the right button's press.
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            showMainWindow();
    });
    m_tray->show();
}

void MainWindow::build()
{
    using F = Panel::Fill;
    const QFont smallBold = radioFont(FontSize::Small, true);
    const QFont normalBold = radioFont(FontSize::Normal, true);
    auto dragHere = [this](QMouseEvent* e) { drag(e); };

    auto makeButton = [&](QWidget* parent, const char* name, const QString& caption, const QFont& font, int tag,
                          bool fillBlack = false) {
        auto* b = named(new RadioButton(caption, parent, fillBlack), name);
        b->setFont(font);
        b->setTag(tag);
        return b;
    };

    auto* mainPanel = named(new Panel(this, Edge::Lowered, F::Black, 2), "MainPanel");
    setAlign(mainPanel, Align::Client);
    mainPanel->setMouseDown(dragHere);

    // The Volume and Seek boxes: a caption between two thin strips, the
    // lower strip (tag 9) below the upper one (tag 8), in creation order.
    struct Strips {
        RadioButton* lower;
        RadioButton* upper;
    };
    auto makeStripBox = [&](const char* boxName, int x, int width, const QString& caption, const char* labelName,
                            const char* lowerName, const char* upperName) {
        auto* box = named(new Panel(mainPanel, Edge::Raised, F::Transparent), boxName);
        place(box, x, 6, width, 37);
        auto* label = named(new DisplayLabel(caption, box, colors::White, smallBold, Qt::AlignCenter), labelName);
        setAlign(label, Align::Client);
        Strips strips{makeButton(box, lowerName, QString(), smallBold, 9), nullptr};
        strips.lower->resize(10, 7);
        setAlign(strips.lower, Align::Bottom);
        strips.upper = makeButton(box, upperName, QString(), smallBold, 8);
        strips.upper->resize(10, 7);
        setAlign(strips.upper, Align::Top);
        return strips;
    };

    const Strips volume =
        makeStripBox("VolumeBox", 4, 53, QStringLiteral("Volume"), "VolumeLabel", "VolumeDownStrip", "VolumeUpStrip");
    auto* volumeDown = volume.lower;
    auto* volumeUp = volume.upper;

    auto* captionBar = named(new Panel(mainPanel, Edge::Lowered, F::Black), "CaptionBar");
    captionBar->resize(10, 20);
    setAlign(captionBar, Align::Bottom);
    captionBar->setMouseDown(dragHere);
    m_captionLabel = named(new DisplayLabel(QString::fromLatin1(Caption), captionBar, colors::Red, normalBold,
                                            Qt::AlignLeft | Qt::AlignTop),
                           "CaptionLabel");
    m_captionLabel->setFillBlack(true);
    place(m_captionLabel, 3, 1, 133, 17);
    auto* close = makeButton(captionBar, "CloseButton", QStringLiteral("X"), smallBold, 0, true);
    auto* minimize = makeButton(captionBar, "MinimizeButton", QStringLiteral("---"), smallBold, 0, true);
    auto* options = makeButton(captionBar, "OptionsButton", QStringLiteral("O"), smallBold, 0, true);
    auto* aboutButton = makeButton(captionBar, "AboutButton", QStringLiteral("i"), smallBold, 0, true);
    auto* playlists = makeButton(captionBar, "PlaylistsButton", QStringLiteral("L"), smallBold, 0, true);
    for (auto* b : {close, minimize, options, aboutButton, playlists})
        b->setCaptionColor(colors::Red);
    place(playlists, 280, 1, 24, 17);
    place(options, 305, 1, 24, 17);
    place(aboutButton, 330, 1, 24, 17);
    place(minimize, 355, 1, 24, 17);
    place(close, 379, 1, 24, 17);

    auto* mute = makeButton(mainPanel, "MuteButton", QStringLiteral("Mute"), smallBold, 0);
    place(mute, 4, 45, 53, ButtonHeight);

    auto* displayFrame = named(new Panel(mainPanel, Edge::Lowered, F::Black), "DisplayFrame");
    place(displayFrame, 102, 6, 258, 37);
    displayFrame->setMouseDown(dragHere);
    auto* displayArea = named(new Panel(displayFrame, Edge::ClientEdge, F::HorizontalGradient, 0), "DisplayArea");
    setAlign(displayArea, Align::Client);
    displayArea->setMouseDown(dragHere);

    m_inputCaptureIndicator = named(
        new DisplayLabel(QStringLiteral("E"), displayArea, colors::Yellow, normalBold, Qt::AlignLeft | Qt::AlignTop),
        "WmaIndicator");
    place(m_inputCaptureIndicator, 209, 0, 13, 17);
    m_inputCaptureIndicator->hide();
    m_bitRateLabel = named(new DisplayLabel(QStringLiteral("1412"), displayArea, colors::Yellow, smallBold,
                                            Qt::AlignRight | Qt::AlignVCenter),
                           "BitRateLabel");
    place(m_bitRateLabel, 221, 0, 32, 17);
    m_bitRateLabel->setMouseDown(dragHere);
    m_bitRateLabel->hide();
    m_stationLabel = named(new DisplayLabel(QStringLiteral("Radio Rock Test Station"), displayArea, colors::Lime,
                                            normalBold, Qt::AlignLeft | Qt::AlignTop),
                           "StationLabel");
    place(m_stationLabel, 1, 0, 208, 17);
    m_stationLabel->setMouseDown(dragHere);
    m_metaIndicator = named(
        new DisplayLabel(QStringLiteral("M"), displayArea, colors::Yellow, normalBold, Qt::AlignLeft | Qt::AlignTop),
        "MetaIndicator");
    place(m_metaIndicator, 210, 0, 13, 17);
    m_metaIndicator->hide();
    m_titleLine =
        named(new DisplayLabel(QStringLiteral("Sample Artist - Sample Song Title"), displayArea, colors::Silver,
                               radioFont(FontSize::Small, false), Qt::AlignLeft | Qt::AlignVCenter),
              "TitleLine");
    place(m_titleLine, 1, 17, 1, 1);
    m_titleLine->setSizeToText(true);
    m_titleLine->setMouseDown(dragHere);

    const Strips seek = makeStripBox("SeekBox", 60, 39, QStringLiteral("Seek"), "SeekLabel", "PreviousStationStrip",
                                     "NextStationStrip");
    auto* previous = seek.lower;
    auto* next = seek.upper;

    auto* scan = makeButton(mainPanel, "ScanButton", QStringLiteral("Scan"), smallBold, 6);
    place(scan, 60, 45, 39, ButtonHeight);
    std::array<RadioButton*, 5> channels{};
    const char* const channelNames[] = {"ChannelButton1", "ChannelButton2", "ChannelButton3", "ChannelButton4",
                                        "ChannelButton5"};
    for (int k = 1; k <= 5; ++k) {
        channels[k - 1] = makeButton(mainPanel, channelNames[k - 1], QString::number(k), normalBold, k);
        place(channels[k - 1], 102 + (k - 1) * 44, 45, 39, ButtonHeight);
    }
    auto* list = makeButton(mainPanel, "ListButton", QStringLiteral("List"), smallBold, 12);
    place(list, 364, 45, 39, ButtonHeight);
    auto* set = makeButton(mainPanel, "SetButton", QStringLiteral("Set"), smallBold, 7);
    place(set, 322, 45, 39, ButtonHeight);
    m_recButton = makeButton(mainPanel, "RecButton", QStringLiteral("Rec"), smallBold, 12);
    place(m_recButton, 364, 21, 39, ButtonHeight);
    m_recButton->setEnabled(false);

    m_toggles[static_cast<int>(Toggle::Mute)] = mute;
    for (int k = 1; k <= 5; ++k)
        m_toggles[k] = channels[k - 1];
    m_toggles[static_cast<int>(Toggle::Scan)] = scan;
    m_toggles[static_cast<int>(Toggle::Set)] = set;
    for (auto* toggle : m_toggles)
        toggle->setCheckable(true);
    m_recButton->setCheckable(true);

    // What a screen reader calls each control; the menu's words where the
    // menu has the same operation.
    const std::pair<QWidget*, const char*> spoken[] = {
        {volumeUp, "Volume Up"},
        {volumeDown, "Volume Down"},
        {next, "Seek Up"},
        {previous, "Seek Down"},
        {mute, "Mute"},
        {scan, "Scan"},
        {set, "Set"},
        {list, "Source List"},
        {m_recButton, "Record"},
        {close, "Close"},
        {minimize, "Minimize"},
        {options, "Options"},
        {aboutButton, "About"},
        {playlists, "More Playlists"},
    };
    for (const auto& [control, name] : spoken)
        control->setAccessibleName(QString::fromLatin1(name));
    for (int k = 1; k <= 5; ++k)
        channels[k - 1]->setAccessibleName(QStringLiteral("Channel %1").arg(k));

    // Buttons and menu items share one operation each.
    auto onClick = [this](RadioButton* b, int item) {
        connect(b, &QAbstractButton::clicked, this, [this, item] { runMenuItem(item); });
    };
    onClick(volumeUp, TrayMenu::VolumeUp);
    onClick(volumeDown, TrayMenu::VolumeDown);
    onClick(mute, TrayMenu::Mute);
    onClick(next, TrayMenu::seekUp);
    onClick(previous, TrayMenu::seekDown);
    onClick(scan, TrayMenu::Scan);
    for (int k = 1; k <= 5; ++k)
        onClick(channels[k - 1], TrayMenu::Channel1 + k - 1);
    onClick(list, TrayMenu::SourceList);
    onClick(options, TrayMenu::Options);
    onClick(playlists, TrayMenu::MorePlaylists);
    onClick(m_recButton, TrayMenu::Record);
    connect(set, &QAbstractButton::clicked, this, [this] { m_context.actions.toggleStore(); });
    connect(aboutButton, &QAbstractButton::clicked, this, &MainWindow::showAboutWindow);
    connect(minimize, &QAbstractButton::clicked, this, &MainWindow::minimizeToTray);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);

    auto fixed = [](const char* text) { return [t = QString::fromLatin1(text)] { return t; }; };
    addHint(options, fixed("Options Dialog"));
    addHint(aboutButton, fixed("About.."));
    addHint(minimize, fixed("Minimize application"));
    addHint(close, fixed("Close application"));
    addHint(playlists, fixed("Get more plyalists"));
    addHint(volumeUp, fixed("Volume up"));
    addHint(volumeDown, fixed("Volume down"));
    // Each says what a click would do now.
    addHint(mute,
            [this] { return QString::fromLatin1(m_context.nowPlaying.now().muted ? "Volume On" : "Volume off"); });
    addHint(next, fixed("Play next station"));
    addHint(previous, fixed("Play previous station"));
    addHint(scan, fixed("Scan all stations"));
    addHint(set, fixed("Set fixed channel"));
    addHint(list, fixed("Stations Dialog"));
    addHint(m_recButton, [this] {
        return QString::fromLatin1(m_context.nowPlaying.now().recording ? "Stop recording" : "Start recording");
    });
    for (int k = 1; k <= 5; ++k)
        addHint(channels[k - 1], [k] { return QStringLiteral("Play fixed channel #%1").arg(k); });
    auto metaHint = [this] {
        return m_metaIndicator->isHidden() ? QString() : QStringLiteral("Meta mode is available");
    };
    addHint(m_inputCaptureIndicator, metaHint);
    addHint(m_metaIndicator, metaHint);
    addHint(m_bitRateLabel,
            [this] { return m_bitRateLabel->isHidden() ? QString() : QStringLiteral("Song bit rate"); });
    describeControls();
}

void MainWindow::describeControls()
{
    for (auto it = m_hints.cbegin(); it != m_hints.cend(); ++it)
        static_cast<QWidget*>(it.key())->setAccessibleDescription(it.value()());
}

void MainWindow::addHint(QWidget* control, std::function<QString()> hint)
{
    m_hints.insert(control, std::move(hint));
    control->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        const auto it = m_hints.constFind(watched);
        if (it != m_hints.constEnd()) {
            const QString text = (*it)();
            if (!text.isEmpty())
                showHint(m_context, text);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::drag(QMouseEvent* event)
{
    WindowDrag::begin(this, event);
}

void MainWindow::runMenuItem(int index)
{
    switch (index) {
    case TrayMenu::VolumeUp: m_context.actions.volumeUp(); break;
    case TrayMenu::VolumeDown: m_context.actions.volumeDown(); break;
    case TrayMenu::Mute: m_context.actions.toggleMute(); break;
    case TrayMenu::seekUp: m_context.actions.seekUp(); break;
    case TrayMenu::seekDown: m_context.actions.seekDown(); break;
    case TrayMenu::Scan: m_context.actions.toggleScan(); break;
    case TrayMenu::Record: m_context.actions.toggleRecording(); break;
    case TrayMenu::CopyTitle: copyTitle(); break;
    case TrayMenu::KeepSong: showKept(m_context.actions.keepSong()); break;
    case TrayMenu::KeepLastSong: showKept(m_context.actions.keepLastSong()); break;
    case TrayMenu::Sleep15:
    case TrayMenu::Sleep30:
    case TrayMenu::Sleep60:
    case TrayMenu::Sleep90:
    case TrayMenu::SleepOff:
        m_context.actions.setSleepTimer(TrayMenu::sleepMinutes(index));
        m_menu->showSleep(m_context.nowPlaying.now().sleepMinutes);
        break;
    case TrayMenu::Channel1:
    case TrayMenu::Channel2:
    case TrayMenu::Channel3:
    case TrayMenu::Channel4:
    case TrayMenu::Channel5: m_context.actions.playChannel(index - TrayMenu::Channel1 + 1); break;
    case TrayMenu::SourceList: openSourceList(); break;
    case TrayMenu::Options: openOptions(); break;
    case TrayMenu::MorePlaylists: openPlaylistsPage(); break;
    case TrayMenu::HideWindow: hideMainWindow(); break;
    case TrayMenu::ShowWindow: showMainWindow(); break;
    case TrayMenu::Exit:
        // A box waiting for an answer is dismissed first, as its close
        // button would; then the program closes the normal way.
        for (QWidget *box = waitingBox(), *last = nullptr; box && box != last; last = box, box = waitingBox()) {
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
        }
        close();
        break;
    default: break;
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (isActiveWindow() && event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier) {
        event->accept();
        m_context.showFindStations(this);
        return;
    }
    const std::optional<int> item =
        isActiveWindow() ? TrayMenu::shortcutItem(event->key(), event->modifiers()) : std::nullopt;
    if (!item) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    runMenuItem(*item);
}

void MainWindow::showKept(SongKept result)
{
    switch (result) {
    case SongKept::AtItsEnd: showHint(m_context, QStringLiteral("Kept: saved when the song ends")); break;
    case SongKept::Saved: showHint(m_context, QStringLiteral("Kept: saved in the music folder")); break;
    case SongKept::Recording: showHint(m_context, QStringLiteral("Already recording this song")); break;
    case SongKept::Nothing: showHint(m_context, QStringLiteral("No song to keep")); break;
    // A warning said why.
    case SongKept::Failed: break;
    }
}

void MainWindow::copyTitle()
{
    const NowPlaying& now = m_context.nowPlaying.now();
    const std::string& text = now.title.empty() ? now.station : now.title;
    if (!text.empty())
        QGuiApplication::clipboard()->setText(fromBytes(text));
}

void MainWindow::minimizeToTray()
{
    // Minimised for the program, withdrawn for the window system. An iconic
    // state handed to X11 stays in the window's hints and comes back with the
    // next map: the window manager then kept a restored window iconic
    // whenever it read the hints before the program changed them back.
    hideOtherWindows();
    hide();
    overrideWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::showMainWindow()
{
    // The windows hidden with it first: a window manager that gives the
    // focus to each window it maps (fluxbox) gives it to the main window last.
    showOtherWindows();
    // Normal before it is mapped, so it is mapped normal. A window the
    // window manager iconified is mapped again by this, which restores it.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // A box waiting for an answer stays above the window it blocks.
    if (QWidget* box = waitingBox()) {
        box->raise();
        box->activateWindow();
    }
}

void MainWindow::hideMainWindow()
{
    hideOtherWindows();
    hide();
}

bool MainWindow::ownedWindow(const QWidget* window) const
{
    for (const QWidget* p = window->parentWidget(); p; p = p->parentWidget()) {
        if (p == this)
            return true;
    }
    return false;
}

void MainWindow::hideOtherWindows()
{
    if (!isVisible())
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The windows the main window owns, directly or through another one
        // (the station dialog over the Source List); not the tray icon's
        // own, and not menus and hints, which close by themselves.
        if (!w->isVisible() || w->inherits("QMenu") || w->windowType() == Qt::ToolTip || !ownedWindow(w))
            continue;
        m_hiddenWithMe.push_back({w, w->pos()});
        w->hide();
    }
}

void MainWindow::showOtherWindows()
{
    const auto hidden = std::exchange(m_hiddenWithMe, {});
    for (const HiddenWindow& h : hidden) {
        if (!h.window)
            continue;
        h.window->show();
        // A window places itself beside the main window when shown; one that
        // comes back goes where it was.
        h.window->move(h.at);
    }
}

void MainWindow::openPlaylistsPage()
{
    // Nothing is reported if no browser takes it.
    QDesktopServices::openUrl(QUrl(
        QStringLiteral("http://%1%2").arg(QString::fromUtf8(about::WebHost), QString::fromUtf8(about::PlaylistsPath))));
}

void MainWindow::showAboutWindow()
{
    wavelark::showAboutWindow(m_context, this);
}

void MainWindow::openSourceList()
{
    m_context.showSourceList(this);
}

void MainWindow::openOptions()
{
    m_context.showOptions(this);
    m_context.actions.optionsOpened();
}

void MainWindow::askForInputDevice()
{
    if (m_context.settings().inputDevice != -1 || m_closed)
        return;
    // Where no one can answer, the answer is No.
    if (m_headless)
        return;
    // Qt breaks lines at "\n" alone.
    const QString text = QString::fromLatin1(InputDeviceQuestion).remove(QLatin1Char('\r'));
    const auto answer = askInBox(QMessageBox::Warning, QStringLiteral("Wavelark"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this);
    if (answer == QMessageBox::Yes) {
        m_context.showInputDeviceWizard(this);
        return;
    }
    // Without a window manager nobody hands the focus back when the box goes.
    if (isVisible())
        activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    updateTrayTip();
    // Hidden to visible: the question waits until the window is on the
    // screen and active, so that it appears over the window.
    WhenShown::run(this, WindowUpLimit, [this] { askForInputDevice(); });
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        updateTrayTip();
}

void MainWindow::updateTrayTip()
{
    if (m_tray) {
        const NowPlaying& now = m_context.nowPlaying.now();
        m_tray->setToolTip(
            trayToolTip(isVisible(), fromBytes(now.station), fromBytes(now.titleLine), now.sleepMinutesLeft));
    }
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    applyAlignment(this, rect(), Spacing);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A station download in progress ends at once; the window closes as soon
    // as the play request has unwound from it.
    if (!m_closed && m_context.actions.abortDownload([this] { close(); })) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        if (m_tray)
            m_tray->hide();
        m_context.actions.close();
    }
    event->accept();
    QApplication::quit();
}

QLabel* MainWindow::titleLine() const
{
    return m_titleLine;
}
QLabel* MainWindow::stationLabel() const
{
    return m_stationLabel;
}
QLabel* MainWindow::bitRateLabel() const
{
    return m_bitRateLabel;
}
QLabel* MainWindow::metaIndicator() const
{
    return m_metaIndicator;
}
QLabel* MainWindow::inputCaptureIndicator() const
{
    return m_inputCaptureIndicator;
}
QLabel* MainWindow::captionLabel() const
{
    return m_captionLabel;
}

void MainWindow::setCaptionText(const std::string& text)
{
    m_captionLabel->setLabelText(fromBytes(text));
}
void MainWindow::setStationText(const std::string& text)
{
    m_stationLabel->setLabelText(fromBytes(text));
    updateTrayTip();
}
void MainWindow::setTitleText(const std::string& text)
{
    m_titleLine->setLabelText(fromBytes(text));
    updateTrayTip();
}
void MainWindow::setBitRateText(const std::string& text)
{
    m_bitRateLabel->setLabelText(fromBytes(text));
}
void MainWindow::setBitRateVisible(bool visible)
{
    m_bitRateLabel->setVisible(visible);
    describeControls();
}
void MainWindow::setMetaIndicatorVisible(bool visible)
{
    m_metaIndicator->setVisible(visible);
    describeControls();
}
void MainWindow::setInputCaptureIndicatorVisible(bool visible)
{
    m_inputCaptureIndicator->setVisible(visible);
}
void MainWindow::setRecEnabled(bool enabled)
{
    m_recButton->setEnabled(enabled);
}

void MainWindow::setRecRecording(bool recording)
{
    m_recButton->setCaptionColor(recording ? colors::Red : colors::White);
    m_recButton->setChecked(recording);
    describeControls();
}

void MainWindow::setLit(Toggle button, bool lit)
{
    if (auto* b = m_toggles[static_cast<int>(button)]) {
        b->setCaptionColor(lit ? colors::Lime : colors::White);
        b->setChecked(lit);
    }
    describeControls();
}

void MainWindow::showMessage(bool headless, bool warning, const std::string& caption, const std::string& text,
                             QWidget* owner)
{
    if (headless) {
        std::fprintf(stderr, "Wavelark: %s\n", text.c_str());
        return;
    }
    askInBox(warning ? QMessageBox::Warning : QMessageBox::NoIcon,
             warning ? QStringLiteral("Wavelark") : fromBytes(caption), fromBytes(text), QMessageBox::Ok,
             QMessageBox::Ok, owner);
}

void MainWindow::showWarning(const std::string& text)
{
    showMessage(m_headless, true, std::string(), text, isVisible() ? this : nullptr);
}

void MainWindow::showPlainMessage(const std::string& caption, const std::string& text)
{
    showMessage(m_headless, false, caption, text, isVisible() ? this : nullptr);
}

void MainWindow::beep()
{
    QApplication::beep();
}

void MainWindow::requestClose()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace wavelark
