#include "ui/traytip.h"

#include <QStringList>

namespace wavelark {

QString sleepTipLine(int minutesLeft)
{
    return minutesLeft > 0 ? QStringLiteral("Sleep in %1 min").arg(minutesLeft) : QString();
}

QString trayToolTip(bool windowShown, const QString& station, const QString& title, int sleepMinutesLeft)
{
    QStringList lines{QStringLiteral("Wavelark")};
    if (!windowShown) {
        for (const QString& line : {station, title}) {
            if (!line.trimmed().isEmpty())
                lines << line;
        }
    }
    if (const QString sleep = sleepTipLine(sleepMinutesLeft); !sleep.isEmpty())
        lines << sleep;
    return lines.join(QLatin1Char('\n'));
}

} // namespace wavelark
