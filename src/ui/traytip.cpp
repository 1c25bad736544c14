#include "ui/traytip.h"

#include <QStringList>

namespace wavelark {

QString trayToolTip(bool windowShown, const QString& station, const QString& title)
{
    QStringList lines{QStringLiteral("Wavelark")};
    if (!windowShown) {
        for (const QString& line : {station, title}) {
            if (!line.trimmed().isEmpty())
                lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace wavelark
