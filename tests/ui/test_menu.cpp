// The popup menu's entries and the Ctrl shortcuts of the main window.
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "playback/player.h"
#include "ui/traymenu.h"
#include "ui/waitingbox.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

// expected is indexed by entry number, so its order is the entry numbering. Text after the tab is
// the shortcut shown, and "-" marks a separator. Both Mute and More Playlists show Ctrl+M.
TEST_F(WindowTest, MenuEntriesInOrder)
{
    const char* const expected[] = {
        "Volume Up\tCtrl++",
        "Volume Down\tCtrl+-",
        "Mute\tCtrl+M",
        "-",
        "Seek Up\tCtrl+U",
        "Seek Down\tCtrl+D",
        "Scan\tCtrl+S",
        "Record\tCtrl+R",
        "Copy Title\tCtrl+C",
        "Sleep",
        "15 Minutes",
        "30 Minutes",
        "60 Minutes",
        "90 Minutes",
        "Off",
        "Keep Song\tCtrl+K",
        "Keep Last Song",
        "Channels",
        "1\tCtrl+1",
        "2\tCtrl+2",
        "3\tCtrl+3",
        "4\tCtrl+4",
        "5\tCtrl+5",
        "-",
        "Source List\tCtrl+L",
        "Options\tCtrl+O",
        "More Playlists\tCtrl+M",
        "-",
        "Hide Window",
        "Show Window",
        "-",
        "Exit",
    };
    TrayMenu* menu = window->trayMenu();
    for (int i = 0; i < TrayMenu::ItemCount; ++i) {
        SCOPED_TRACE(i);
        QAction* a = menu->entry(i);
        const QString want = QString::fromLatin1(expected[i]);
        // Separator entries are checked only for being separators; their text and flags are not
        // compared.
        if (want == QLatin1String("-")) {
            EXPECT_TRUE(a->isSeparator());
        } else {
            EXPECT_EQ(a->text(), want);
            // "Keep Last Song" shows (and works) only after a title change.
            EXPECT_EQ(a->isEnabled(), i != TrayMenu::KeepLastSong);
            EXPECT_EQ(a->isVisible(), i != TrayMenu::KeepLastSong);
            // Only the sleep times are checked, "Off" while no timer runs.
            const bool sleepItem = i >= TrayMenu::Sleep15 && i <= TrayMenu::SleepOff;
            EXPECT_EQ(a->isCheckable(), sleepItem);
            EXPECT_EQ(a->isChecked(), i == TrayMenu::SleepOff);
        }
    }
    // The top level holds the entries outside the submenus, in order; the
    // submenus hold the sleep times and the five channels.
    QList<QAction*> top;
    // Filters by index ranges, which assumes that the channel entries and the sleep-time entries
    // are numbered without gaps. The Channels and Sleep entries stay at the top level because they
    // carry the submenus.
    for (int i = 0; i < TrayMenu::ItemCount; ++i)
        if ((i < TrayMenu::Channel1 || i > TrayMenu::Channel5) && (i < TrayMenu::Sleep15 || i > TrayMenu::SleepOff))
            top.append(menu->entry(i));
    EXPECT_EQ(menu->actions(), top);
    EXPECT_EQ(menu->entry(TrayMenu::Channels)->menu(), menu->channelsMenu());
    ASSERT_EQ(menu->channelsMenu()->actions().size(), 5);
    // Only the first channel and the first and last sleep entries are checked by identity; the
    // count of 5 covers the rest.
    EXPECT_EQ(menu->channelsMenu()->actions().front(), menu->entry(TrayMenu::Channel1));
    EXPECT_EQ(menu->entry(TrayMenu::Sleep)->menu(), menu->sleepMenu());
    ASSERT_EQ(menu->sleepMenu()->actions().size(), 5);
    EXPECT_EQ(menu->sleepMenu()->actions().front(), menu->entry(TrayMenu::Sleep15));
    EXPECT_EQ(menu->sleepMenu()->actions().back(), menu->entry(TrayMenu::SleepOff));
}

// shortcutItem returns an entry index, or nothing for keys with no item; value_or(-1) turns
// nothing into -1 for the table. Ctrl must be the only modifier, apart from keypad: plus and minus
// match only with the keypad modifier, and digits only without it. Ctrl+M resolves to Mute, even
// though More Playlists shows the same shortcut.
TEST(ShortcutTable, MatchesCtrlKeysInItemOrder)
{
    const auto ctrl = Qt::ControlModifier;
    const auto keypad = Qt::ControlModifier | Qt::KeypadModifier;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int item;
    };
    const Case cases[] = {
        {"keypad plus", Qt::Key_Plus, keypad, TrayMenu::VolumeUp},
        {"keypad minus", Qt::Key_Minus, keypad, TrayMenu::VolumeDown},
        {"main keyboard plus", Qt::Key_Plus, ctrl, -1},
        {"main keyboard minus", Qt::Key_Minus, ctrl, -1},
        {"M is Mute, not More Playlists", Qt::Key_M, ctrl, TrayMenu::Mute},
        {"U", Qt::Key_U, ctrl, TrayMenu::seekUp},
        {"D", Qt::Key_D, ctrl, TrayMenu::seekDown},
        {"S", Qt::Key_S, ctrl, TrayMenu::Scan},
        {"R", Qt::Key_R, ctrl, TrayMenu::Record},
        {"C", Qt::Key_C, ctrl, TrayMenu::CopyTitle},
        {"K", Qt::Key_K, ctrl, TrayMenu::KeepSong},
        {"1", Qt::Key_1, ctrl, TrayMenu::Channel1},
        {"5", Qt::Key_5, ctrl, TrayMenu::Channel5},
        {"keypad 1 is not the digit key", Qt::Key_1, keypad, -1},
        {"6 has no item", Qt::Key_6, ctrl, -1},
        {"L", Qt::Key_L, ctrl, TrayMenu::SourceList},
        {"O", Qt::Key_O, ctrl, TrayMenu::Options},
        {"without Ctrl", Qt::Key_M, Qt::NoModifier, -1},
        {"with Shift too", Qt::Key_M, ctrl | Qt::ShiftModifier, -1},
        {"with Alt too", Qt::Key_S, ctrl | Qt::AltModifier, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayMenu::shortcutItem(c.key, c.modifiers).value_or(-1), c.item);
    }
}

TEST_F(WindowTest, ShortcutsRunTheirItemsWhileTheWindowIsActive)
{
    // Records every URL the code opens, so the test can tell whether Ctrl+M opened the playlists
    // page.
    UrlCatcher urls;
    radio->lists().serverList = {"First=first.mp3", "Second=second.mp3"};
    radio->lists().fixedList = {"Fixed One=one.mp3"};
    showWindow();

    // keyClick sends both press and release to the window; Ctrl+1 plays the single fixed channel,
    // lighting its button and showing its name.
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(window->button(Toggle::Channel1)->captionColor(), QColor(0, 255, 0));
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("Fixed One"));
    // Starting from index 0, seek up moves to "Second" and seek down moves back to "First", as the
    // next two expectations trace.
    radio->tuner().currentIndex = 0;
    QTest::keyClick(window.get(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("Second"));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(window->stationLabel()->text(), QStringLiteral("First"));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(radio->tuner().scanTimer().isActive());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);

    // Handle 5 gives Mute a stream to act on; engine.paused and engine.played record the handles
    // the player pauses and plays.
    radio->player().adoptStream(5);
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(engine.paused, std::vector<audio::Handle>{5});
    // No URL opened shows that Ctrl+M ran Mute and not More Playlists.
    EXPECT_TRUE(urls.urls.isEmpty());

    // Chosen from the menu, the second Ctrl+M item opens the playlists page.
    window->trayMenu()->entry(TrayMenu::MorePlaylists)->trigger();
    EXPECT_EQ(urls.urls.size(), 1);

    // Hidden, the window takes no shortcuts; the menu still works.
    window->trayMenu()->entry(TrayMenu::HideWindow)->trigger();
    EXPECT_FALSE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    // While the window is hidden, Ctrl+M must not unmute, so nothing is played.
    EXPECT_EQ(engine.played, std::vector<audio::Handle>{});
    window->trayMenu()->entry(TrayMenu::Mute)->trigger();
    // The menu's Mute unmutes even while hidden, playing handle 5 again.
    EXPECT_EQ(engine.played, std::vector<audio::Handle>{5});
    window->trayMenu()->entry(TrayMenu::ShowWindow)->trigger();
    EXPECT_TRUE(window->isVisible());
}

// While a box waits for an answer, the menu rests the entries that would
// open a window under the box or hide it; the others, "Exit" among them,
// work as always, and all of them again once it is answered.
TEST_F(WindowTest, MenuRestsWhatCannotActWhileABoxWaits)
{
    showWindow();
    TrayMenu* menu = window->trayMenu();
    const struct {
        const char* name;
        int item;
        bool whileWaiting;
    } cases[] = {
        {"Source List", TrayMenu::SourceList, false},
        {"Options", TrayMenu::Options, false},
        {"Hide Window", TrayMenu::HideWindow, false},
        {"Show Window", TrayMenu::ShowWindow, true},
        {"Mute", TrayMenu::Mute, true},
        {"Exit", TrayMenu::Exit, true},
    };
    std::vector<bool> enabled;
    bool blocksMainOnly = false;
    // askInBox blocks in the box's modal loop, so a zero-delay timer is the way to inspect the
    // menu while the box waits. Emitting aboutToShow makes the menu recompute its enabled entries;
    // afterwards, visible message boxes are closed so that askInBox returns.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = waitingBox()) {
            // Window-modal with the main window as parent means only the main window is blocked,
            // so the menu can still be used.
            blocksMainOnly = box->windowModality() == Qt::WindowModal && box->parentWidget() == window.get();
            Q_EMIT menu->aboutToShow();
            for (const auto& c : cases)
                enabled.push_back(menu->entry(c.item)->isEnabled());
        }
        // Answered, whatever was seen.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->close();
        }
    });
    askInBox(QMessageBox::Warning, QStringLiteral("Wavelark"), QStringLiteral("text"), QMessageBox::Ok, QMessageBox::Ok,
             window.get());
    EXPECT_TRUE(blocksMainOnly);
    // Guards the loop below: if waitingBox() returned null, nothing was recorded and the
    // comparison would read past the end.
    ASSERT_EQ(enabled.size(), std::size(cases));
    // Emitted again after the box is gone, so the entries must all be enabled once more.
    Q_EMIT menu->aboutToShow();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(enabled[i], cases[i].whileWaiting);
        EXPECT_TRUE(menu->entry(cases[i].item)->isEnabled());
    }
}

// "Keep Last Song" is offered once the song title changes from one song to
// another, and not for a first title or a new station's.
TEST_F(WindowTest, KeepLastSongShowsAfterASongChange)
{
    // Visibility is recomputed on aboutToShow, so each case emits it after changing the model. The
    // cases share one model and run in order, so each depends on the one before: a repeated title
    // is not a change, an empty title after a song keeps the offer, and a new station's first
    // title withdraws it.
    TrayMenu* menu = window->trayMenu();
    NowPlayingModel& model = radio->nowPlaying();
    struct Case {
        const char* name;
        std::string station;
        std::string title;
        bool offered;
    };
    const Case cases[] = {
        {"first title", "Radio One", "Artist 1 - Song 1", false},
        {"the same title again", "Radio One", "Artist 1 - Song 1", false},
        {"the next song", "Radio One", "Artist 2 - Song 2", true},
        {"no title for a while", "Radio One", "", true},
        {"another station's first title", "Radio Two", "Artist 3 - Song 3", false},
    };
    // Every case runs with the model in the Playing state, set once before the loop.
    model.setState(PlayerState::Playing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setStation(c.station);
        model.setSongTitle(c.title);
        Q_EMIT menu->aboutToShow();
        EXPECT_EQ(menu->entry(TrayMenu::KeepLastSong)->isVisible(), c.offered);
    }
}

} // namespace
} // namespace wavelark::test
