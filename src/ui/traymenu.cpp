#include "ui/traymenu.h"

#include <array>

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

} // namespace

TrayMenu::TrayMenu(QWidget* parent, std::function<void(int)> run) : QMenu(parent)
{
    m_entries.reserve(Entries.size());
    for (int i = 0; i < ItemCount; ++i) {
        const Entry& e = Entries[static_cast<std::size_t>(i)];
        QMenu* target = inChannels(i) ? m_channels : this;
        if (!e.text) {
            m_entries.push_back(target->addSeparator());
        } else if (i == Channels) {
            m_channels = new QMenu(QString::fromLatin1(e.text), this);
            m_entries.push_back(addMenu(m_channels));
        } else {
            QAction* action = target->addAction(QString::fromLatin1(e.text));
            connect(action, &QAction::triggered, this, [run, i] { run(i); });
            m_entries.push_back(action);
        }
    }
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
