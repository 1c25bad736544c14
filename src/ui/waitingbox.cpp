#include "ui/waitingbox.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace wavelark {

namespace {

// Brings its box back as soon as the window system reports it iconified.
class KeepUp : public QObject {
public:
    explicit KeepUp(QDialog* box) : QObject(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto* box = static_cast<QWidget*>(watched);
            // Only while it waits: a dialog made modeless goes with its
            // owner like any other window.
            if ((box->windowState() & Qt::WindowMinimized) && box->isModal()) {
                // After the state change has run its course: mapping the box
                // again makes the window manager restore it, with the owner it
                // iconified along with it.
                QTimer::singleShot(0, box, [box] {
                    if (!box->isVisible() || !(box->windowState() & Qt::WindowMinimized))
                        return;
                    box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
                    box->show();
                    box->raise();
                    box->activateWindow();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void makeWaitingBox(QDialog* box)
{
    // Window-modal only where there is an owner to block; without one the
    // box would block nothing at all.
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    new KeepUp(box);
}

QMessageBox::StandardButton askInBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                     QWidget* owner)
{
    QMessageBox box(icon, title, text, buttons, owner);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setDefaultButton(defaultButton);
    makeWaitingBox(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QWidget* waitingBox()
{
    return QApplication::activeModalWidget();
}

} // namespace wavelark
