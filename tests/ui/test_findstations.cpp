// Finding a station from the main window: Ctrl+F opens the Find Stations
// window beside it, and, through the real program on a real X server with
// nothing but the keyboard (Ctrl+F, a name, Return, Return, Insert), a
// station from a stand-in directory plays, is heard, counts one click and is
// in the station list after the program closes, under the openbox window
// manager and without one.
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop.h"
#include "dialogs/findstationswindow.h"
#include "support/fakedirectory.h"
#include "support/fakedns.h"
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

class FindStationsOnXvfb : public DesktopSuite {};
INSTANTIATE_TEST_SUITE_P(Desktops, FindStationsOnXvfb, ::testing::Values(UnderOpenbox, WithoutWindowManager),
                         desktopKindName);

TEST_P(FindStationsOnXvfb, FindPlayAndKeepWithTheKeyboard)
{
    for (const char* tool : {"sox", "lame"})
        if (!onPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    Desktop& desktop = this->desktop();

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

    // The station list is named in the settings, so it is in place before
    // the program starts.
    TempDir dir;
    const fs::path list = dir / "servers.lst";
    writeFile(list, "[Server List]\nKept Before=http://127.0.0.1:1/before\n");
    Program app(desktop, "[Main Options]\nInput Device=0\nList File=" + list.string() +
                             "\nDirectory Server=" + directory.base() + "\n");
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();
    const auto mainPlace = desktop.geometry(*main);
    ASSERT_TRUE(mainPlace);
    desktop.focus(*main);

    desktop.key("ctrl+f");
    const auto findWindow = desktop.waitForWindow("Find Stations", 20s);
    ASSERT_TRUE(findWindow) << app.log();
    std::optional<QRect> find;
    // Placed, then moved where it belongs: wait for the place to settle.
    EXPECT_TRUE(waitUntil(
        [&] {
            find = desktop.geometry(*findWindow);
            return find && *find == QRect(mainPlace->right() + 1 + 5, mainPlace->bottom() + 1 - 353, 448, 353);
        },
        10s))
        << "beside the main window: " << (find ? find->x() : -1) << "," << (find ? find->y() : -1);
    ASSERT_TRUE(find);
    ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == *findWindow; }, 10s))
        << "the search line has the keys";

    desktop.run({"xdotool", "type", "--delay", "60", "Tone"});
    desktop.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !directory.searches().empty(); }, 20s)) << app.log();
    const DirectoryRequest search = directory.searches().front();
    EXPECT_EQ(search.value("name"), "Tone");
    EXPECT_EQ(search.agent, "Wavelark/2.01");

    // The results are in when a line shows in the black list: the first,
    // selected; the status line says how many, in green.
    const QRect results = find->adjusted(10, 48, -20, -60);
    const QRect status = QRect(find->left() + 6, find->bottom() - 24, 200, 20);
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = desktop.screenshot("find-stations");
            return !shot.isNull() && pixels(shot, results, [](const QColor& c) { return c.value() > 60; }) > 50;
        },
        20s));
    EXPECT_GT(pixels(shot, status, green), 20);
    EXPECT_LT(shot.pixelColor(find->topLeft() + QPoint(find->width() / 2, find->height() - 60)).value(), 40)
        << "a black face";

    desktop.key("Return");
    ASSERT_TRUE(waitUntil(
        [&] { return directory.requests("/json/url/11111111-2222-3333-4444-555555555555").size() == 1; }, 20s))
        << app.log();
    EXPECT_TRUE(waitUntil([&] { return station.requestCount() > 0; }, 20s));
    // The station loops its song, so a capture begun now hears it.
    const std::string pcm = desktop.sound().captureMonitor(6);
    EXPECT_TRUE(heardTone(pcm, 440, 4));

    desktop.key("Insert");
    // Kept in memory now, in the file at close.
    EXPECT_EQ(app.stop(), 0) << app.log();
    const std::string saved = readFile(list);
    EXPECT_NE(saved.find("Kept Before=http://127.0.0.1:1/before"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Tone Radio=" + station.url()), std::string::npos) << saved;
    EXPECT_EQ(directory.requests("/json/url/").size(), 1u) << "one click";
}

class FindStationsByDns : public DesktopSuite {};
INSTANTIATE_TEST_SUITE_P(Desktops, FindStationsByDns, ::testing::Values(UnderOpenbox), desktopKindName);

// With the default "Directory Server" the program finds the directory's
// servers by DNS (a stand-in name server, named by WAVELARK_TEST_DNS), gets
// past one that refuses, and keeps what it found for the rest of the run.
TEST_P(FindStationsByDns, ServersFoundByDnsAndTheOneThatAnswersIsKept)
{
    Desktop& desktop = this->desktop();
    const QJsonObject found{{"stationuuid", "11111111-2222-3333-4444-555555555555"},
                            {"name", "Tone Radio"},
                            {"url_resolved", "http://127.0.0.1:1/tone"}};
    FakeDirectory refusing("[]", "--refuse");
    FakeDirectory answering(QJsonDocument(QJsonArray{found}).toJson().toStdString());
    ASSERT_TRUE(refusing.ok() && answering.ok());
    FakeDns dns(R"({"SRV": {"_api._tcp.radio-browser.info": [[1, 1, )" + std::to_string(refusing.port()) +
                R"(, "localhost"], [1, 1, )" + std::to_string(answering.port()) + R"(, "localhost"]]}})");
    ASSERT_TRUE(dns.ok());

    Program app(desktop, "[Main Options]\nInput Device=0\n", {{"WAVELARK_TEST_DNS", dns.address()}});
    const auto main = app.mainWindow();
    ASSERT_TRUE(main) << app.log();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        desktop.focus(*main);
        desktop.key("ctrl+f");
        const auto findWindow = desktop.waitForWindow("Find Stations", 20s);
        ASSERT_TRUE(findWindow) << app.log();
        ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == *findWindow; }, 10s));
        desktop.run({"xdotool", "type", "--delay", "60", "Tone"});
        desktop.key("Return");
        ASSERT_TRUE(waitUntil([&] { return answering.searches().size() == static_cast<std::size_t>(round); }, 30s))
            << app.log();
        EXPECT_EQ(answering.searches().back().value("name"), "Tone");

        // The result is in when the status line turns green.
        std::optional<QRect> place;
        ASSERT_TRUE(waitUntil([&] { return (place = desktop.geometry(*findWindow)).has_value(); }, 10s));
        const QRect status = QRect(place->left() + 6, place->bottom() - 24, 200, 20);
        EXPECT_TRUE(waitUntil(
            [&] {
                const QImage shot = desktop.screenshot("find-by-dns");
                return !shot.isNull() && pixels(shot, status, green) > 20;
            },
            20s));
        desktop.key("Escape");
        ASSERT_TRUE(waitUntil([&] { return !desktop.geometry(*findWindow); }, 10s));
    }
    // One lookup for the run: the window opened again used what it found.
    const auto questions = dns.questions();
    EXPECT_EQ(std::count(questions.begin(), questions.end(),
                         std::make_pair(std::string("_api._tcp.radio-browser.info"), std::string("SRV"))),
              1);
    EXPECT_EQ(app.stop(), 0) << app.log();
}

} // namespace
} // namespace wavelark::test
