#include "ui/windowdrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace wavelark {

namespace {

constexpr const char* DragName = "wavelark-window-drag";

// Where a client may place its own windows (X11, the offscreen platform) the
// window follows the pointer itself. The window manager's move is no help
// there: Qt asks for it on behalf of the left button only, so a drag begun
// with another button, or a click released before the manager took over,
// left the window stuck to the pointer until the next left click. Wayland
// lets no client place its windows, so there the compositor moves it.
bool compositorMoves()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// One drag of one window: armed by the press, moving from the first motion
// with the starting button held, over when that button goes up. Deletes
// itself when done.
class Drag : public QObject {
public:
    Drag(QWidget* window, Qt::MouseButton button, QPoint pressGlobal)
        : QObject(window), m_window(window), m_button(button), m_pressGlobal(pressGlobal), m_startPos(window->pos())
    {
        setObjectName(QString::fromLatin1(DragName));
        // The moves and the release go to the control that was pressed,
        // whichever it is, so they are watched program-wide.
        qApp->installEventFilter(this);
    }

    Qt::MouseButton button() const { return m_button; }

    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
        m_done = true;
    }
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_done || !m_window)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target)
            return false;
        if (event->type() == QEvent::Hide && target == m_window) {
            finish();
            return false;
        }
        if (target->window() != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove: return moved(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != m_button)
                return true;
            finish();
            return true;
        default: return false;
        }
    }

private:
    bool moved(const QMouseEvent* event)
    {
        // The release went elsewhere (a box that opened meanwhile took it):
        // the button is up, so the drag is over.
        if (!(event->buttons() & m_button)) {
            finish();
            return false;
        }
        const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
        if (delta.isNull())
            return true;
        if (compositorMoves()) {
            if (QWindow* handle = m_window->windowHandle())
                handle->startSystemMove();
            finish();
            return true;
        }
        m_window->move(m_startPos + delta);
        return true;
    }

    QPointer<QWidget> m_window;
    Qt::MouseButton m_button;
    QPoint m_pressGlobal;
    QPoint m_startPos;
    bool m_done = false;
};

Drag* currentDrag(const QWidget* window)
{
    for (QObject* child : window->findChildren<QObject*>(QString::fromLatin1(DragName), Qt::FindDirectChildrenOnly)) {
        auto* drag = dynamic_cast<Drag*>(child);
        if (drag && !drag->done())
            return drag;
    }
    return nullptr;
}

// Starts a drag for presses on the surface it watches.
class SurfaceWatcher : public QObject {
public:
    explicit SurfaceWatcher(QWidget* surface) : QObject(surface), m_surface(surface) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        WindowDrag::begin(m_surface->window(), static_cast<QMouseEvent*>(event));
        return true;
    }

private:
    QWidget* m_surface;
};

} // namespace

void WindowDrag::attach(QWidget* surface)
{
    surface->installEventFilter(new SurfaceWatcher(surface));
}

void WindowDrag::begin(QWidget* window, const QMouseEvent* press)
{
    window = window->window();
    if (Drag* running = currentDrag(window)) {
        // A drag whose button is up missed its release; any other belongs to
        // the button that started it.
        if (QGuiApplication::mouseButtons() & running->button())
            return;
        running->finish();
    }
    // Whatever holds the mouse lets go, as a move by the caption expects.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    new Drag(window, press->button(), press->globalPosition().toPoint());
}

bool WindowDrag::isDragging(const QWidget* window)
{
    return currentDrag(window->window()) != nullptr;
}

} // namespace wavelark
