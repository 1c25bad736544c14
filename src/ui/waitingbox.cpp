#include "ui/waitingbox.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace wavelark {

namespace {

// Brings its box back as soon as the window system reports it iconified,
// and the windows it blocks (its owner and theirs) with it. Window managers
// differ: openbox iconifies a dialog and its owner together, fluxbox either
// one alone, the owner also when a task bar or pager asks.
class KeepUp : public QObject {
public:
    explicit KeepUp(QDialog* box) : QObject(box), m_box(box)
    {
        box->installEventFilter(this);
        for (QWidget* owner = box->parentWidget(); owner; owner = owner->parentWidget()) {
            if (owner->isWindow())
                owner->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto* window = static_cast<QWidget*>(watched);
            // Only while the box waits: a dialog made modeless goes with its
            // owner like any other window.
            if ((window->windowState() & Qt::WindowMinimized) && m_box->isModal() && m_box->isVisible()) {
                // After the state change has run its course: mapping the
                // window again makes the window manager restore it (with the
                // owner it iconified along with it, where it does that).
                QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window)] { restore(window); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void restore(QWidget* window)
    {
        // An owner hidden by the program itself (to the tray) stays hidden.
        if (!window || !window->isVisible() || !(window->windowState() & Qt::WindowMinimized))
            return;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        if (!m_box->isVisible())
            return;
        m_box->raise();
        m_box->activateWindow();
    }

    QDialog* m_box;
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
