#include "dialogs/windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

#include "ui/windowdrag.h"

namespace wavelark::dialogs {

WindowDrag::WindowDrag(QWidget* surface, QWidget* window) : QObject(surface), m_window(window)
{}

void WindowDrag::attach(QWidget* surface, QWidget* window)
{
    surface->installEventFilter(new WindowDrag(surface, window));
}

bool WindowDrag::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    dragWindow(m_window, static_cast<QMouseEvent*>(event));
    return true;
}

} // namespace wavelark::dialogs
