#include "ui/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cstdio>

#include "core/radio.h"
#include "core/text.h"
#include "playback/volume.h"
#include "recording/recorder.h"
#include "stations/tuner.h"
#include "ui/radiobutton.h"

namespace wavelark {

namespace {

const QColor Lime(0, 255, 0);
const QColor Yellow(255, 255, 0);
const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);

QString fromBytes(const std::string& bytes)
{
    return QString::fromStdString(displayText(bytes));
}

QFont radioFont(bool bold, bool small)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(small ? 9 : 11);
    f.setBold(bold);
    return f;
}

// A panel with a drawn edge; children are placed inside the edge.
class Panel : public QFrame {
public:
    enum Edge { Lowered, Raised, ClientEdge };
    Panel(QWidget* parent, Edge edge) : QFrame(parent)
    {
        switch (edge) {
        case Lowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); setLineWidth(1); break;
        case Raised: setFrameStyle(QFrame::Panel | QFrame::Raised); setLineWidth(3); break;
        case ClientEdge: setFrameStyle(QFrame::Panel | QFrame::Sunken); setLineWidth(2); break;
        }
        setAutoFillBackground(false);
    }
    int edge() const { return frameWidth(); }
};

class GradientArea : public Panel {
public:
    using Panel::Panel;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, QColor(0, 128, 0));
        p.fillRect(contentsRect(), g);
        p.end();
        Panel::paintEvent(e);
    }
};

// Places `child` at (x, y) inside `parent`'s edge.
void place(QWidget* child, Panel* parent, int x, int y, int w, int h)
{
    const int e = parent ? parent->edge() : 0;
    child->setGeometry(x + e, y + e, w, h);
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QColor& color, bool bold, bool small,
                  Qt::Alignment align)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFont(radioFont(bold, small));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setAlignment(align);
    // Presses fall through to the parent, which drags the window or ignores them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

MainWindow::MainWindow(Radio& radio, bool headless)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_radio(radio), m_headless(headless)
{
    setWindowTitle(QString::fromLatin1(Radio::Caption));
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Light, QColor(224, 224, 224));
    pal.setColor(QPalette::Midlight, QColor(192, 192, 192));
    pal.setColor(QPalette::Mid, QColor(128, 128, 128));
    pal.setColor(QPalette::Dark, QColor(96, 96, 96));
    pal.setColor(QPalette::Shadow, QColor(32, 32, 32));
    pal.setColor(QPalette::Button, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    move(348, 530);
    setFixedSize(411, 96);
    build();
}

MainWindow::~MainWindow() = default;

void MainWindow::build()
{
    auto* mainPanel = new Panel(this, Panel::Lowered);
    mainPanel->setGeometry(1, 1, 409, 94);
    mainPanel->installEventFilter(this);

    auto* volumeBox = new Panel(mainPanel, Panel::Raised);
    place(volumeBox, mainPanel, 4, 6, 53, 37);
    auto* volumeDown = new RadioButton(QString(), volumeBox);
    place(volumeDown, volumeBox, 2, 22, 43, 7);
    auto* volumeUp = new RadioButton(QString(), volumeBox);
    place(volumeUp, volumeBox, 2, 2, 43, 7);
    auto* volumeLabel = makeLabel(volumeBox, QStringLiteral("Volume"), Qt::white, true, true, Qt::AlignCenter);
    place(volumeLabel, volumeBox, 2, 11, 43, 9);

    auto* captionBar = new Panel(mainPanel, Panel::Lowered);
    place(captionBar, mainPanel, 2, 70, 403, 20);
    captionBar->installEventFilter(this);
    m_captionLabel = makeLabel(captionBar, QString(), Red, true, false, Qt::AlignLeft | Qt::AlignTop);
    place(m_captionLabel, captionBar, 3, 1, 133, 17);
    m_captionLabel->setAutoFillBackground(true);
    m_captionLabel->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    struct BarButton { const char* caption; int x; std::function<void()> action; };
    const BarButton barButtons[] = {
        {"X", 379, [this] { close(); }},
        {"---", 355, [this] { MinimizeToTray(); }},
        {"O", 305, [] {}},
        {"i", 330, [] {}},
        {"L", 280, [] {}},
    };
    for (const auto& b : barButtons) {
        auto* button = new RadioButton(QString::fromLatin1(b.caption), captionBar, true);
        button->setFont(radioFont(true, true));
        button->setCaptionColor(Red);
        place(button, captionBar, b.x, 1, 24, 17);
        connect(button, &QAbstractButton::clicked, this, b.action);
    }

    auto* mute = new RadioButton(QStringLiteral("Mute"), mainPanel);
    place(mute, mainPanel, 4, 45, 53, 22);

    auto* displayFrame = new Panel(mainPanel, Panel::Lowered);
    place(displayFrame, mainPanel, 102, 6, 258, 37);
    displayFrame->installEventFilter(this);
    auto* displayArea = new GradientArea(displayFrame, Panel::ClientEdge);
    place(displayArea, displayFrame, 2, 2, 252, 31);
    displayArea->installEventFilter(this);

    m_wmaIndicator = makeLabel(displayArea, QStringLiteral("E"), Yellow, true, false, Qt::AlignLeft | Qt::AlignTop);
    place(m_wmaIndicator, displayArea, 209, 0, 13, 17);
    m_wmaIndicator->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_wmaIndicator->hide();
    m_bitRateLabel = makeLabel(displayArea, QStringLiteral("1412"), Yellow, true, true, Qt::AlignRight | Qt::AlignVCenter);
    place(m_bitRateLabel, displayArea, 221, 0, 32, 17);
    m_bitRateLabel->hide();
    m_stationLabel = makeLabel(displayArea, QStringLiteral("Radio Rock Test Station"), Lime, true, false,
                               Qt::AlignLeft | Qt::AlignTop);
    place(m_stationLabel, displayArea, 1, 0, 208, 17);
    m_metaIndicator = makeLabel(displayArea, QStringLiteral("M"), Yellow, true, false, Qt::AlignLeft | Qt::AlignTop);
    place(m_metaIndicator, displayArea, 210, 0, 13, 17);
    m_metaIndicator->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_metaIndicator->hide();
    m_titleLine = makeLabel(displayArea, QStringLiteral("Artist - Song Title"), Silver, false, true,
                            Qt::AlignLeft | Qt::AlignVCenter);
    place(m_titleLine, displayArea, 1, 17, 10, 13);
    m_titleLine->adjustSize();

    auto* seekBox = new Panel(mainPanel, Panel::Raised);
    place(seekBox, mainPanel, 60, 6, 39, 37);
    auto* seekLabel = makeLabel(seekBox, QStringLiteral("Seek"), Qt::white, true, true, Qt::AlignCenter);
    place(seekLabel, seekBox, 2, 11, 29, 9);
    auto* previous = new RadioButton(QString(), seekBox);
    place(previous, seekBox, 2, 22, 29, 7);
    auto* next = new RadioButton(QString(), seekBox);
    place(next, seekBox, 2, 2, 29, 7);

    auto* scan = new RadioButton(QStringLiteral("Scan"), mainPanel);
    place(scan, mainPanel, 60, 45, 39, 22);
    std::array<RadioButton*, 5> channels{};
    for (int k = 1; k <= 5; ++k) {
        channels[k - 1] = new RadioButton(QString::number(k), mainPanel);
        channels[k - 1]->setFont(radioFont(true, false));
        place(channels[k - 1], mainPanel, 102 + (k - 1) * 44, 45, 39, 22);
    }
    auto* list = new RadioButton(QStringLiteral("List"), mainPanel);
    place(list, mainPanel, 364, 45, 39, 22);
    auto* set = new RadioButton(QStringLiteral("Set"), mainPanel);
    place(set, mainPanel, 322, 45, 39, 22);
    m_recButton = new RadioButton(QStringLiteral("Rec"), mainPanel);
    place(m_recButton, mainPanel, 364, 21, 39, 22);
    m_recButton->setEnabled(false);

    for (RadioButton* b : {volumeDown, volumeUp, mute, previous, next, scan, list, set, m_recButton})
        b->setFont(radioFont(true, true));

    m_toggles[static_cast<int>(Toggle::Mute)] = mute;
    for (int k = 1; k <= 5; ++k)
        m_toggles[k] = channels[k - 1];
    m_toggles[static_cast<int>(Toggle::Scan)] = scan;
    m_toggles[static_cast<int>(Toggle::Set)] = set;

    connect(volumeUp, &QAbstractButton::clicked, this, [this] { m_radio.volume().VolumeStepUp(); });
    connect(volumeDown, &QAbstractButton::clicked, this, [this] { m_radio.volume().VolumeStepDown(); });
    connect(mute, &QAbstractButton::clicked, this, [this] { m_radio.volume().ToggleMute(); });
    connect(next, &QAbstractButton::clicked, this, [this] { m_radio.tuner().SeekUp(); });
    connect(previous, &QAbstractButton::clicked, this, [this] { m_radio.tuner().SeekDown(); });
    connect(scan, &QAbstractButton::clicked, this, [this] { m_radio.tuner().ToggleScan(); });
    for (int k = 1; k <= 5; ++k)
        connect(channels[k - 1], &QAbstractButton::clicked, this, [this, k] { m_radio.tuner().PlayChannel(k); });
    connect(set, &QAbstractButton::clicked, this, [this] { m_radio.tuner().ToggleStore(); });
    connect(m_recButton, &QAbstractButton::clicked, this, [this] { m_radio.recorder().ToggleRecording(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        DragWindow(static_cast<QMouseEvent*>(event));
        return true;
    }
    if (m_manualDrag && event->type() == QEvent::MouseMove) {
        move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragOffset);
        return true;
    }
    if (m_manualDrag && event->type() == QEvent::MouseButtonRelease) {
        m_manualDrag = false;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::DragWindow(QMouseEvent* event)
{
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Without a window manager to move it, follow the mouse ourselves.
    m_manualDrag = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::MinimizeToTray()
{
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        m_radio.CloseMainWindow();
    }
    event->accept();
    QApplication::quit();
}

void MainWindow::setCaptionText(const std::string& text) { m_captionLabel->setText(fromBytes(text)); }
void MainWindow::setStationText(const std::string& text) { m_stationLabel->setText(fromBytes(text)); }
std::string MainWindow::stationText() const { return m_stationLabel->text().toStdString(); }

void MainWindow::setTitleText(const std::string& text)
{
    m_titleLine->setText(fromBytes(text));
    m_titleLine->adjustSize();
}

void MainWindow::setBitRateText(const std::string& text) { m_bitRateLabel->setText(fromBytes(text)); }
std::string MainWindow::bitRateText() const { return m_bitRateLabel->text().toStdString(); }
void MainWindow::setBitRateVisible(bool visible) { m_bitRateLabel->setVisible(visible); }
void MainWindow::setMetaIndicatorVisible(bool visible) { m_metaIndicator->setVisible(visible); }
void MainWindow::setWmaIndicatorVisible(bool visible) { m_wmaIndicator->setVisible(visible); }
void MainWindow::setRecEnabled(bool enabled) { m_recButton->setEnabled(enabled); }
void MainWindow::setRecRecording(bool recording) { m_recButton->setCaptionColor(recording ? Red : Qt::white); }

void MainWindow::setLit(Toggle button, bool lit)
{
    if (auto* b = m_toggles[static_cast<int>(button)])
        b->setCaptionColor(lit ? Lime : Qt::white);
}

void MainWindow::showWarning(const std::string& text)
{
    if (m_headless) {
        std::fprintf(stderr, "Wavelark: %s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Wavelark"), fromBytes(text), QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.exec();
}

void MainWindow::showPlainMessage(const std::string& caption, const std::string& text)
{
    if (m_headless) {
        std::fprintf(stderr, "Wavelark: %s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, fromBytes(caption), fromBytes(text), QMessageBox::Ok);
    box.exec();
}

void MainWindow::beep() { QApplication::beep(); }

void MainWindow::requestClose()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace wavelark
