#include "ui/hintwindow.h"

#include <QCursor>

#include "ui/displaylabel.h"
#include "ui/panel.h"
#include "ui/windowcontext.h"

namespace wavelark {

namespace {

QPointer<HintWindow> currentHint;
QPointer<QWidget> hintOwner;

// The label sits 3 pixels into a gradient inset 2 pixels from the window's
// edges; one more pixel below keeps the descenders clear of the frame.
constexpr int LabelX = 4;
constexpr int LabelY = 3;
constexpr int FrameWidth = 2;
constexpr int ExtraWidth = 10;
constexpr int ExtraHeight = FrameWidth + LabelY + FrameWidth + 1;

} // namespace

HintWindow::HintWindow(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("Hint"));
    setObjectName(QStringLiteral("formHint"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A hint never takes the keyboard from the window the user works in, so
    // that window's shortcuts keep working while it is up.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::ButtonFace);
    setPalette(pal);
    setAutoFillBackground(true);
    setGeometry(241, 238, 325, 57);

    auto* gradient = new Panel(this, Edge::None, Panel::Fill::VerticalGradient, 0);
    setAlign(gradient, Align::Client);
    m_label = new DisplayLabel(QString(), gradient, colors::Yellow, radioFont(FontSize::Normal, false),
                               Qt::AlignLeft | Qt::AlignVCenter);
    place(m_label, LabelX, LabelY, 1, 1);
    m_label->setSizeToText(true);

    m_timer.setSingleShot(true);
    // A coarse timer may end the second a little early.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(LifetimeMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Forgotten at once: the next hint builds a new window even before
        // this one is gone.
        if (currentHint == this)
            currentHint = nullptr;
        close();
    });
}

void HintWindow::showText(const QString& text, QPoint topLeft)
{
    m_label->setLabelText(text);
    setGeometry(QRect(topLeft, QSize(m_label->width() + ExtraWidth, m_label->height() + ExtraHeight)));
    applyAlignment(this, rect(), FrameWidth);
    if (!m_timer.isActive())
        m_timer.start();
    show();
    raise();
}

QString HintWindow::text() const
{
    return m_label->text();
}

HintWindow* HintWindow::current()
{
    return currentHint.data();
}

void setHintOwner(QWidget* owner)
{
    hintOwner = owner;
}

void showHint(const WindowContext& context, const QString& text)
{
    if (!context.settings().showHints)
        return;
    if (!currentHint)
        currentHint = new HintWindow(hintOwner.data());
    // The position is not kept inside the screen.
    currentHint->showText(text, QCursor::pos() + QPoint(5, 5));
}

} // namespace wavelark
