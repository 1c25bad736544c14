#include "ui/aboutwindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QUrl>

#include "core/version.h"
#include "ui/about.h"
#include "ui/displaylabel.h"
#include "ui/effectlabel.h"
#include "ui/hintwindow.h"
#include "ui/onscreen.h"
#include "ui/panel.h"
#include "ui/radiobutton.h"
#include "ui/waitingbox.h"
#include "ui/windowcontext.h"
#include "ui/windowdrag.h"

namespace wavelark {

namespace {

constexpr QSize WindowSize(272, 180);
constexpr int GapAboveMain = 5;

const char* const HintProperty = "wavelarkHint";

// The large version line: the tallest size of the face whose text still
// fits the label.
QFont versionFont(const QString& text, int width)
{
    QFont font = radioFont(FontSize::Normal, false);
    for (int size = 33; size > NormalPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

void openAddress(const QString& address)
{
    // What the browser or mailer makes of it is not our concern.
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace

AboutWindow::AboutWindow(WindowContext& context, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_context(context), m_owner(owner)
{
    setWindowTitle(QStringLiteral("About"));
    makeWaitingBox(this);
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::Black);
    setPalette(pal);
    setAutoFillBackground(true);
    move(647, 239);
    setFixedSize(WindowSize);

    auto* panel = new Panel(this, Edge::Lowered, Panel::Fill::Black, 1);
    setAlign(panel, Align::Client);

    m_titleBar = new Panel(panel, Edge::Lowered, Panel::Fill::Transparent, 2);
    setAlign(m_titleBar, Align::Top);
    m_titleBar->resize(10, 20);
    m_titleBar->setMouseDown([this](QMouseEvent* e) { WindowDrag::begin(this, e); });
    auto* title = new DisplayLabel(QStringLiteral("About"), m_titleBar, colors::Red, radioFont(FontSize::Normal, true),
                                   Qt::AlignLeft | Qt::AlignTop);
    place(title, 3, 1, 53, 17);
    m_closeButton = new RadioButton(QStringLiteral("X"), m_titleBar, true);
    m_closeButton->setFont(radioFont(FontSize::Small, true));
    m_closeButton->setCaptionColor(colors::Red);
    place(m_closeButton, 240, 1, 24, 17);
    connect(m_closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    addHint(m_closeButton, QStringLiteral("Close window"));

    auto* area = new Panel(panel, Edge::ClientEdge, Panel::Fill::HorizontalGradient, 0);
    setAlign(area, Align::Client);

    const QString version = QString::fromLatin1(Caption);
    auto* versionLabel = new EffectLabel(version, area, colors::Lime, colors::Red, versionFont(version, 253),
                                         Qt::AlignLeft | Qt::AlignVCenter);
    place(versionLabel, 0, 5, 257, 36);

    auto* credit = new EffectLabel(QStringLiteral("by %1").arg(QString::fromUtf8(about::AuthorName)), area, colors::Red,
                                   colors::Lime, radioFont(FontSize::Normal, true), Qt::AlignCenter);
    place(credit, 0, 46, 160, 40);
    credit->setCursor(Qt::PointingHandCursor);
    credit->setClick(&AboutWindow::openAuthorMail);
    addHint(credit, QStringLiteral("E-mail to author"));

    auto* help = new DisplayLabel(QStringLiteral("On-Line Help"), area, colors::Blue, radioFont(FontSize::Small, true),
                                  Qt::AlignCenter);
    place(help, -4, 109, 97, 17);
    help->setCursor(Qt::PointingHandCursor);
    help->setClick(&AboutWindow::openHelpPage);
    addHint(help, QStringLiteral("Visit on-line help page"));

    auto* site = new DisplayLabel(QStringLiteral("http://%1").arg(QString::fromUtf8(about::WebHost)), area,
                                  colors::Blue, radioFont(FontSize::Small, true), Qt::AlignCenter);
    place(site, 3, 88, 150, 14);
    site->setCursor(Qt::PointingHandCursor);
    site->setClick(&AboutWindow::openMakerSite);
    addHint(site, QStringLiteral("Visit program's web site"));

    applyAlignment(this, rect(), 2);
    relayoutTree(panel);
}

void AboutWindow::addHint(QWidget* control, const QString& text)
{
    control->setProperty(HintProperty, text);
    control->installEventFilter(this);
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        const QVariant hint = watched->property(HintProperty);
        if (hint.isValid())
            showHint(m_context, hint.toString());
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::showEvent(QShowEvent* event)
{
    // Directly above the main window with a small gap.
    if (!m_placed && m_owner) {
        m_placed = true;
        const QPoint main = m_owner->pos();
        moveOnScreen(this, {main.x(), main.y() - height() - GapAboveMain});
    }
    QDialog::showEvent(event);
}

void AboutWindow::openAuthorMail()
{
    openAddress(QStringLiteral("mailto:%1").arg(QString::fromUtf8(about::AuthorMail)));
}

void AboutWindow::openHelpPage()
{
    openAddress(
        QStringLiteral("http://%1%2").arg(QString::fromUtf8(about::WebHost), QString::fromUtf8(about::HelpPath)));
}

void AboutWindow::openMakerSite()
{
    openAddress(QStringLiteral("http://%1").arg(QString::fromUtf8(about::WebHost)));
}

void showAboutWindow(WindowContext& context, QWidget* mainWindow)
{
    AboutWindow window(context, mainWindow);
    window.exec();
}

} // namespace wavelark
