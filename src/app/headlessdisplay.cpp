// A display without windows: warnings on standard error, a posted close.
#include "app/headlessdisplay.h"

#include <QTimer>

#include <cstdio>

namespace wavelark {

void HeadlessDisplay::showWarning(const std::string& text)
{
    std::fprintf(stderr, "Wavelark: %s\n", text.c_str());
}

void HeadlessDisplay::showPlainMessage(const std::string&, const std::string& text)
{
    std::fprintf(stderr, "Wavelark: %s\n", text.c_str());
}

void HeadlessDisplay::requestClose()
{
    // Later, as a window's posted close: never inside the caller's step.
    QTimer::singleShot(0, [close = m_close] { close(); });
}

} // namespace wavelark
