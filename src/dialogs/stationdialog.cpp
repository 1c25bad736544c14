#include "dialogs/stationdialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "core/text.h"
#include "dialogs/dialogbutton.h"
#include "dialogs/dialogstyle.h"
#include "ui/onscreen.h"
#include "ui/waitingbox.h"
#include "ui/windowdrag.h"

namespace wavelark::dialogs {

namespace {
constexpr int ClientWidth = 387;
constexpr int ClientHeight = 84;
constexpr int Margin = 2;

bool isBlank(const QLineEdit* field)
{
    return trim(toBytes(field->text())).empty();
}
} // namespace

StationDialog::StationDialog(QWidget* placeBeside, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_placeBeside(placeBeside)
{
    setObjectName(QStringLiteral("formAdd"));
    setWindowTitle(QStringLiteral("Station"));
    makeWaitingBox(this);
    setBlackLook(this);
    setFont(dialogFont(false));
    const QSize size = strippedWindowSize(ClientWidth, ClientHeight);
    setFixedSize(size);
    // The margin around the panel is the only place to grab the window by.
    WindowDrag::attach(this);

    auto* panel = makePanel(this, Edge::Sunken, Qt::black);
    panel->setGeometry(Margin, Margin, size.width() - 2 * Margin, size.height() - 2 * Margin);

    place(makeLabel(panel, QStringLiteral("Name:"), Qt::white, false), 6, 15, 43, 17);
    m_urlLabel = makeLabel(panel, QStringLiteral("URL:"), Qt::white, false);
    place(m_urlLabel, 8, 48, 43, 17);

    auto* ok = new DialogButton(QStringLiteral("OK"), Qt::white, panel);
    ok->setFont(dialogFont(true, true));
    place(ok, 139, 76, 53, 22);
    connect(ok, &QAbstractButton::clicked, this, &StationDialog::confirm);
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), Qt::white, panel);
    cancel->setFont(dialogFont(true, true));
    place(cancel, 219, 76, 53, 22);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    // The fields take the system's text-box colours.
    for (QLineEdit** field : {&m_name, &m_url}) {
        *field = new QLineEdit(panel);
        (*field)->setFont(dialogFont(false));
        setColors(*field, Qt::white, Qt::black);
    }
    place(m_name, 52, 15, 321, 22);
    place(m_url, 52, 47, 321, 22);
    m_name->setFocus();
}

void StationDialog::makeDeleteQuestion()
{
    setColors(m_url, Red, Qt::black);
    m_url->setText(QStringLiteral("Delete the current record?"));
    m_urlLabel->hide();
}

void StationDialog::confirm()
{
    if (isBlank(m_name)) {
        warn(NameEmpty);
        m_name->setFocus();
        return;
    }
    if (isBlank(m_url)) {
        warn(UrlEmpty);
        m_url->setFocus();
        return;
    }
    accept();
}

void StationDialog::warn(const char* text)
{
    askInBox(QMessageBox::Warning, QStringLiteral("Wavelark"), QString::fromLatin1(text), QMessageBox::Ok,
             QMessageBox::Ok, this);
}

void StationDialog::showEvent(QShowEvent* event)
{
    if (m_placeBeside && !event->spontaneous()) {
        // A quarter of the way down the list window, sticking out to its left.
        const QRect list = m_placeBeside->frameGeometry();
        moveOnScreen(this, {list.left() - width() / 4, list.top() + list.height() / 4});
    }
    QDialog::showEvent(event);
    m_name->setFocus();
}

void StationDialog::keyPressEvent(QKeyEvent* event)
{
    // No default button and no cancel key: Enter and Escape do nothing.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return: event->accept(); return;
    default: QDialog::keyPressEvent(event);
    }
}

} // namespace wavelark::dialogs
