#include "ui/traymenu.h"

#include <array>

#include "app/sleeptimer.h"

namespace wavelark {

namespace {

struct Entry {
    const char* text; // nullptr: a separator
    int key;          // 0: no shortcut
    bool keypad;      // the key is the keypad's, not the main keyboard's
};

// Item order is shortcut priority: Ctrl+M is both "Mute" and "More
// Playlists", and "Mute" wins.
constexpr std::array<Entry, TrayMenu::ItemCount> Entries{{
    {"Volume Up\tCtrl++", Qt::Key_Plus, true},
    {"Volume Down\tCtrl+-", Qt::Key_Minus, true},
    {"Mute\tCtrl+M", Qt::Key_M, false},
    {nullptr, 0, false},
    {"Seek Up\tCtrl+U", Qt::Key_U, false},
    {"Seek Down\tCtrl+D", Qt::Key_D, false},
    {"Scan\tCtrl+S", Qt::Key_S, false},
    {"Record\tCtrl+R", Qt::Key_R, false},
    {"Copy Title\tCtrl+C", Qt::Key_C, false},
    {"Sleep", 0, false},
    {"15 Minutes", 0, false},
    {"30 Minutes", 0, false},
    {"60 Minutes", 0, false},
    {"90 Minutes", 0, false},
    {"Off", 0, false},
    {"Keep Song\tCtrl+K", Qt::Key_K, false},
    {"Keep Last Song", 0, false},
    {"Channels", 0, false},
    {"1\tCtrl+1", Qt::Key_1, false},
    {"2\tCtrl+2", Qt::Key_2, false},
    {"3\tCtrl+3", Qt::Key_3, false},
    {"4\tCtrl+4", Qt::Key_4, false},
    {"5\tCtrl+5", Qt::Key_5, false},
    {nullptr, 0, false},
    {"Source List\tCtrl+L", Qt::Key_L, false},
    {"Options\tCtrl+O", Qt::Key_O, false},
    {"More Playlists\tCtrl+M", Qt::Key_M, false},
    {nullptr, 0, false},
    {"Hide Window", 0, false},
    {"Show Window", 0, false},
    {nullptr, 0, false},
    {"Exit", 0, false},
}};

bool inChannels(int index)
{
    return index >= TrayMenu::Channel1 && index <= TrayMenu::Channel5;
}

bool inSleep(int index)
{
    return index >= TrayMenu::Sleep15 && index <= TrayMenu::SleepOff;
}

} // namespace

TrayMenu::TrayMenu(QWidget* parent, std::function<void(int)> run) : QMenu(parent)
{
    m_entries.reserve(Entries.size());
    for (int i = 0; i < ItemCount; ++i) {
        const Entry& e = Entries[static_cast<std::size_t>(i)];
        QMenu* target = inChannels(i) ? m_channels : inSleep(i) ? m_sleep : this;
        if (!e.text) {
            m_entries.push_back(target->addSeparator());
        } else if (i == Channels || i == Sleep) {
            QMenu*& submenu = i == Channels ? m_channels : m_sleep;
            submenu = new QMenu(QString::fromLatin1(e.text), this);
            m_entries.push_back(addMenu(submenu));
        } else {
            QAction* action = target->addAction(QString::fromLatin1(e.text));
            action->setCheckable(inSleep(i));
            connect(action, &QAction::triggered, this, [run, i] { run(i); });
            m_entries.push_back(action);
        }
    }
    showSleep(0);
    entry(KeepLastSong)->setVisible(false);
}

void TrayMenu::showSleep(int minutes)
{
    for (int i = Sleep15; i <= SleepOff; ++i)
        entry(i)->setChecked(sleepMinutes(i) == minutes);
}

int TrayMenu::sleepMinutes(int index)
{
    if (!inSleep(index))
        return -1;
    if (index == SleepOff)
        return 0;
    return SleepTimer::Choices.at(static_cast<std::size_t>(index - Sleep15));
}

std::optional<int> TrayMenu::shortcutItem(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return std::nullopt;
    for (int i = 0; i < ItemCount; ++i) {
        const Entry& e = Entries[static_cast<std::size_t>(i)];
        if (e.key != 0 && e.key == key && e.keypad == keypad)
            return i;
    }
    return std::nullopt;
}

} // namespace wavelark
