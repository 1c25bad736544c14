#include "ui/windowdrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace wavelark {

namespace {

// Follows the mouse with the window while the button that started the drag
// is held; deletes itself at the release.
class ManualDrag : public QObject {
public:
    static constexpr const char* Name = "wavelark-manual-drag";

    ManualDrag(QWidget* window, QPoint pressGlobal)
        : QObject(window), m_window(window), m_offset(pressGlobal - window->pos())
    {
        setObjectName(QString::fromLatin1(Name));
        // The moves and the release go to whichever control was pressed, so
        // they are watched program-wide (grabbing the mouse is not possible
        // everywhere).
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* target = qobject_cast<QWidget*>(watched);
        if (!m_window || !target || target->window() != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_offset);
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
                finish();
            return true;
        case QEvent::Hide:
            if (target == m_window)
                finish();
            return false;
        default: return false;
        }
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPoint m_offset;
};

} // namespace

void dragWindow(QWidget* window, const QMouseEvent* event)
{
    window = window->window();
    // Whatever holds the mouse lets go, as a move by the caption expects.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove())
        return;
    const auto old = window->findChildren<QObject*>(QString::fromLatin1(ManualDrag::Name), Qt::FindDirectChildrenOnly);
    qDeleteAll(old);
    new ManualDrag(window, event->globalPosition().toPoint());
}

} // namespace wavelark
