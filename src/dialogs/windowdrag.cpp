#include "dialogs/windowdrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace wavelark::dialogs {

WindowDrag::WindowDrag(QWidget* surface, QWidget* window) : QObject(surface), m_window(window) {}

void WindowDrag::attach(QWidget* surface, QWidget* window)
{
    surface->installEventFilter(new WindowDrag(surface, window));
}

bool WindowDrag::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (QWindow* handle = m_window->windowHandle(); handle && handle->startSystemMove())
            return true;
        m_dragging = true;
        m_offset = e->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            auto* e = static_cast<QMouseEvent*>(event);
            m_window->move(e->globalPosition().toPoint() - m_offset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace wavelark::dialogs
