// Finding a station from the main window: Ctrl+F opens the Find Stations
// window beside it, and, through the real program on a real X server with
// nothing but the keyboard (Ctrl+F, a name, Return, Return, Insert), a
// station from a stand-in directory plays, is heard, counts one click and is
// in the station list after the program closes.
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "dialogs/findstationswindow.h"
#include "support/fakedirectory.h"
#include "support/pulseserver.h"
#include "support/tonestation.h"
#include "ui/uifixture.h"

namespace wavelark::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dialogs::FindStationsWindow;

FindStationsWindow* findWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* find = qobject_cast<FindStationsWindow*>(w); find && find->isVisible())
            return find;
    }
    return nullptr;
}

TEST_F(WindowTest, CtrlFOpensFindStationsBesideTheActiveWindow)
{
    showWindow();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    FindStationsWindow* find = findWindow();
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->parentWidget(), window.get());
    EXPECT_EQ(find->pos(), FindStationsWindow::placeBeside(window->frameGeometry(), find->size(),
                                                           window->screen()->availableGeometry()));
    EXPECT_EQ(find->focusWidget(), find->searchLine());
    find->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Other Ctrl keys keep their items; a hidden window takes no shortcut.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(findWindow(), nullptr);
    window->hide();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(findWindow(), nullptr);
}

bool onPath(const char* tool)
{
    return runCommand({"sh", "-c", std::string("command -v ") + tool}) == 0;
}

int freeDisplay()
{
    for (int n = 150 + ::getpid() % 50;; ++n) {
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return n;
    }
}

// The geometry of the top-level window titled `title`, from xwininfo.
std::optional<QRect> windowGeometry(const std::map<std::string, std::string>& env, const QString& title)
{
    std::string out;
    if (runCommand({"xwininfo", "-root", "-tree"}, &out, env) != 0)
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("\"%1\".*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)")
                                      .arg(QRegularExpression::escape(title)));
    const auto m = line.match(QString::fromStdString(out));
    if (!m.hasMatch())
        return std::nullopt;
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

QImage screenshot(const std::map<std::string, std::string>& env, const fs::path& folder, const fs::path& png)
{
    const fs::path raw = folder / "screen.xwd";
    if (runCommand({"xwd", "-root", "-silent", "-out", raw.string()}, nullptr, env) != 0)
        return {};
    if (runCommand({"convert", "xwd:" + raw.string(), png.string()}) != 0)
        return {};
    return QImage(QString::fromStdString(png.string()));
}

// Pixels inside `area` that `test` accepts.
template <typename Test>
int pixels(const QImage& shot, const QRect& area, Test test)
{
    int n = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            n += test(shot.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool green(const QColor& c)
{
    return c.green() > 200 && c.red() < 80 && c.blue() < 80;
}

TEST(FindStationsOnXvfb, FindPlayAndKeepWithTheKeyboard)
{
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "convert", "sox", "lame"})
        if (!onPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path program = fs::path(WAVELARK_BINARY_DIR) / "src" / "wavelark";
    if (!fs::exists(program))
        GTEST_SKIP() << "build the wavelark target first";

    TempDir dir;
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    ToneStation station(440);
    ASSERT_TRUE(station.ok());
    const QJsonObject found{{"stationuuid", "11111111-2222-3333-4444-555555555555"},
                            {"name", "Tone Radio"},
                            {"url", "http://127.0.0.1:1/tone.pls"},
                            {"url_resolved", QString::fromStdString(station.url())},
                            {"codec", "MP3"},
                            {"bitrate", 128},
                            {"countrycode", "NO"},
                            {"tags", "test,sine"}};
    const QJsonObject other{{"stationuuid", "99999999-2222-3333-4444-555555555555"},
                            {"name", "Other Radio"},
                            {"url_resolved", "http://127.0.0.1:1/other"}};
    FakeDirectory directory(QJsonDocument(QJsonArray{found, other}).toJson().toStdString());
    ASSERT_TRUE(directory.ok());

    const int display = freeDisplay();
    const std::map<std::string, std::string> x{{"DISPLAY", ":" + std::to_string(display)}};
    ChildProcess xvfb({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                      dir / "xvfb.log");
    ASSERT_TRUE(waitUntil([&] { return runCommand({"xwininfo", "-root"}, nullptr, x) == 0; }, 10s));

    const fs::path home = dir / "home";
    fs::create_directories(home);
    writeFile(home / "Wavelark.ini", "[Main Options]\nInput Device=0\nDirectory Server=" + directory.base() + "\n");
    writeFile(home / "servers.lst", "[Server List]\nKept Before=http://127.0.0.1:1/before\n");
    auto env = x;
    env["WAVELARK_HOME"] = home.string() + "/";
    env["QT_QPA_PLATFORM"] = "xcb";
    for (const auto& [k, v] : pulse.environment())
        env[k] = v;
    ChildProcess app({program.string()}, env, dir / "wavelark.log");

    std::optional<QRect> main;
    ASSERT_TRUE(
        waitUntil([&] { return (main = windowGeometry(x, QStringLiteral("Wavelark v 2.01"))).has_value(); }, 20s))
        << readFile(dir / "wavelark.log");
    auto keys = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        runCommand(args, nullptr, x);
    };
    // No window manager here: the keyboard goes where X's input focus is.
    keys({"search", "--sync", "--name", "^Wavelark v 2.01$", "windowfocus", "--sync"});

    keys({"key", "ctrl+f"});
    std::optional<QRect> find;
    ASSERT_TRUE(waitUntil([&] { return (find = windowGeometry(x, QStringLiteral("Find Stations"))).has_value(); }, 20s))
        << readFile(dir / "wavelark.log");
    EXPECT_EQ(*find, QRect(main->right() + 1 + 5, main->bottom() + 1 - 353, 448, 353)) << "beside the main window";

    keys({"type", "--delay", "60", "Tone"});
    keys({"key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !directory.searches().empty(); }, 20s)) << readFile(dir / "wavelark.log");
    const DirectoryRequest search = directory.searches().front();
    EXPECT_EQ(search.value("name"), "Tone");
    EXPECT_EQ(search.agent, "Wavelark/2.01");

    // The results are in when a line shows in the black list: the first,
    // selected; the status line says how many, in green.
    const QRect list = find->adjusted(10, 48, -20, -60);
    const QRect status = QRect(find->left() + 6, find->bottom() - 24, 200, 20);
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = screenshot(x, dir.path(), fs::path(WAVELARK_BINARY_DIR) / "find-stations.png");
            return !shot.isNull() && pixels(shot, list, [](const QColor& c) { return c.value() > 60; }) > 50;
        },
        20s));
    EXPECT_GT(pixels(shot, status, green), 20);
    EXPECT_LT(shot.pixelColor(find->topLeft() + QPoint(find->width() / 2, find->height() - 60)).value(), 40)
        << "a black face";

    keys({"key", "Return"});
    ASSERT_TRUE(waitUntil(
        [&] { return directory.requests("/json/url/11111111-2222-3333-4444-555555555555").size() == 1; }, 20s))
        << readFile(dir / "wavelark.log");
    EXPECT_TRUE(waitUntil([&] { return station.requestCount() > 0; }, 20s));
    // The station loops its song, so a capture begun now hears it.
    const std::string pcm = pulse.captureMonitor(6);
    EXPECT_TRUE(heardTone(pcm, 440));

    keys({"key", "Insert"});
    // Kept in memory now, in the file at close.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << readFile(dir / "wavelark.log");
    const std::string saved = readFile(home / "servers.lst");
    EXPECT_NE(saved.find("Kept Before=http://127.0.0.1:1/before"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Tone Radio=" + station.url()), std::string::npos) << saved;
    EXPECT_EQ(directory.requests("/json/url/").size(), 1u) << "one click";
}

} // namespace
} // namespace wavelark::test
