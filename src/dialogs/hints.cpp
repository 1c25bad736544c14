/*
 * Sends a dialog hint to the installed handler, or to a tool tip at the mouse while none is set;
 * the Show Hints setting gates both.
 */
#include "dialogs/hints.h"

#include <QCursor>
#include <QToolTip>

#include "core/radio.h"

namespace wavelark::dialogs {

namespace {
// The one handler lives in a function-local static, so it is created on first use and starts empty
// until setHintHandler fills it.
HintHandler& handler()
{
    static HintHandler instance;
    return instance;
}
} // namespace

void setHintHandler(HintHandler h)
{
    handler() = std::move(h);
}

void ShowHint(Radio& radio, const std::string& text)
{
    if (!radio.settings.showHints)
        return;
    if (handler())
        handler()(text);
    else
        QToolTip::showText(QCursor::pos(), QString::fromStdString(text));
}

} // namespace wavelark::dialogs
