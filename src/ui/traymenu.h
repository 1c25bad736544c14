// The program's one menu, opened from the notification-area icon: the main
// window's actions plus hiding, showing and leaving. Most items have a Ctrl
// shortcut, shown after a tab in the item's text; the main window runs the
// shortcut table while it is the active window.
#pragma once

#include <QMenu>

#include <functional>
#include <optional>
#include <vector>

namespace wavelark {

class TrayMenu : public QMenu {
    Q_OBJECT
public:
    // Entry positions: every entry counts, separators and the submenus
    // ("Sleep", "Channels") too; a submenu's items follow their parent.
    enum Item {
        VolumeUp = 0,
        VolumeDown = 1,
        Mute = 2,
        seekUp = 4,
        seekDown = 5,
        Scan = 6,
        Record = 7,
        CopyTitle = 8,
        Sleep = 9,
        Sleep15 = 10,
        Sleep30,
        Sleep60,
        Sleep90,
        SleepOff = 14,
        KeepSong = 15,
        // Shown only for a while after the title changes.
        KeepLastSong = 16,
        Channels = 17,
        Channel1 = 18,
        Channel2,
        Channel3,
        Channel4,
        Channel5 = 22,
        SourceList = 24,
        Options = 25,
        MorePlaylists = 26,
        HideWindow = 28,
        ShowWindow = 29,
        Exit = 31,
        ItemCount = 32,
    };

    // `run` is called with the item's position when an item is chosen.
    TrayMenu(QWidget* parent, std::function<void(int)> run);

    // The entry at `index` (a separator, the submenu entry or an item).
    QAction* entry(int index) const { return m_entries.at(static_cast<std::size_t>(index)); }
    QMenu* channelsMenu() const { return m_channels; }
    QMenu* sleepMenu() const { return m_sleep; }
    // Checks the sleep item of `minutes` (a running timer's choice), or
    // "Off" when `minutes` is 0.
    void showSleep(int minutes);
    // The minutes of a sleep item (0 for "Off"); -1 for any other item.
    static int sleepMinutes(int index);

    // The item whose shortcut `key` with `modifiers` is, if any. The table is
    // searched in item order and the first match wins; plus and minus count
    // only on the keypad, digits and letters only on the main keyboard.
    static std::optional<int> shortcutItem(int key, Qt::KeyboardModifiers modifiers);

private:
    std::vector<QAction*> m_entries;
    QMenu* m_channels = nullptr;
    QMenu* m_sleep = nullptr;
};

} // namespace wavelark
