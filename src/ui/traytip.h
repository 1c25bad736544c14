// The tip of the notification-area icon: the program's name while the main
// window is on the screen; while it is hidden, also the station and the song
// that play, since the icon is then all the user sees of the program. A
// running sleep timer adds the minutes left in both cases.
#pragma once

#include <QString>

namespace wavelark {

QString trayToolTip(bool windowShown, const QString& station, const QString& title, int sleepMinutesLeft = 0);

// "Sleep in 12 min"; empty when no sleep timer runs (0 minutes left).
QString sleepTipLine(int minutesLeft);

} // namespace wavelark
