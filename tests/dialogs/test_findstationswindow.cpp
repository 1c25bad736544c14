// The Find Stations window against a stand-in directory (fakedirectory.py)
// on loopback: the searches reach the server as typed, results are listed
// in the server's order, a found station plays through the play request
// (heard on the null sink's monitor, served by icysongs.py) and counts one
// click, Add keeps it in the Server List and the list file, and every kind
// of bad answer leaves a clear status line and nothing else changed.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <future>
#include <map>

#include "dialogs/dialogbutton.h"
#include "dialogs/dialogfixture.h"
#include "dialogs/dialogs.h"
#include "dialogs/findstationswindow.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/sourcelistwindow.h"
#include "playback/player.h"
#include "sources/playrequest.h"
#include "stations/keepstation.h"
#include "stations/tuner.h"
#include "support/fakedirectory.h"
#include "support/fakedns.h"
#include "support/tonestation.h"
#include "ui/hintwindow.h"

namespace wavelark::test {
namespace {

using dialogs::FindStationsWindow;
using namespace std::chrono_literals;

// The same value builds the tone station and is the frequency the captured sound must contain.
constexpr double Tone = 440;
// Upper bound for every runUntil that waits on the network; an outcome not seen within it fails
// the assertion.
constexpr auto Wait = 30s;

// The uuid ends in i padded to 12 digits, e.g. i = 4 gives ...-000000000004, which the click
// checks look for as /json/url/<uuid>; clickcount 1000 - i ranks lower i higher, so click-count
// order matches the array order.
QJsonObject stationJson(int i, const QString& name, const QString& address, const QString& codec, int bitrate,
                        const QString& country, const QString& tags)
{
    return QJsonObject{{"stationuuid", QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0'))},
                       {"name", name},
                       // The playlist address: the program must use the resolved one.
                       {"url", QStringLiteral("http://127.0.0.1:1/playlist%1.pls").arg(i)},
                       {"url_resolved", address},
                       {"codec", codec},
                       {"bitrate", bitrate},
                       {"countrycode", country},
                       {"tags", tags},
                       {"clickcount", 1000 - i}};
}

// The tone station and the fake directory are static, so they are shared by every test in the
// suite, while DialogFixture gives each test a fresh program.
class FindStationsTest : public DialogFixture {
protected:
    static void SetUpTestSuite()
    {
        s_station = std::make_unique<ToneStation>(static_cast<int>(Tone));
        // Only the first station points at a live stream; the others use port 1 on loopback. The
        // third name carries query delimiters and non-ASCII, and the fourth has no codec, bitrate,
        // country or tags.
        const QJsonArray stations{
            stationJson(1, "Icy Songs", QString::fromStdString(s_station->url()), "MP3", 128, "DE",
                        "pop,rock,indie,ambient"),
            stationJson(2, "Jazz & Blues", "http://127.0.0.1:1/jazz", "AAC+", 64, "US", "jazz,blues"),
            stationJson(3, QStringLiteral(u"Rock & Roll = Ünï+c"), "http://127.0.0.1:1/rock", "OGG", 0, "JP", "rock"),
            stationJson(4, "Icy Talk", "http://127.0.0.1:1/talk", "", 0, "", ""),
        };
        // The fake directory serves this JSON text as its station data.
        s_directory = std::make_unique<FakeDirectory>(QJsonDocument(stations).toJson().toStdString());
    }
    static void TearDownTestSuite()
    {
        // Both servers are released after the suite's last test.
        s_directory.reset();
        s_station.reset();
    }

    void SetUp() override
    {
        // The base fixture runs first because the checks and settings below need radio and
        // context; a fatal assertion in SetUp keeps the test body from running.
        DialogFixture::SetUp();
        ASSERT_TRUE(s_station->ok());
        ASSERT_TRUE(s_directory->ok());
        // Windows opened through showFindStationsWindow search the fake directory.
        radio->updateSettings([](Settings& s) { s.directoryServer = s_directory->base(); });
        // Loopback stations count as reachable on a machine without a network.
        radio->playRequest().isInternetConnected = [] { return true; };
    }

    // Shared by all tests, so its request log holds earlier tests' traffic and callers compare
    // counts against a baseline.
    FakeDirectory& directory() { return *s_directory; }

    // The window the program opened, if one is open.
    static FindStationsWindow* openWindow()
    {
        // Hidden windows, such as one closed but not yet deleted, are skipped, and so are other
        // kinds of top-level window.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* find = qobject_cast<FindStationsWindow*>(w); find && find->isVisible())
                return find;
        }
        return nullptr;
    }

    FindStationsWindow* open()
    {
        showFindStationsWindow(*context, mainWindow.get());
        FindStationsWindow* w = openWindow();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; callers ASSERT on the result.
        EXPECT_NE(w, nullptr);
        return w;
    }

    // A window of its own with short time-outs, its hooks wired as the
    // program wires them.
    std::unique_ptr<FindStationsWindow> makeWindow(const std::string& server, std::chrono::seconds transfer = 3s)
    {
        // Short time-outs keep the bad-answer cases quick; transfer can be raised for cases that
        // must outlast a stall.
        StationDirectory::Options options;
        options.server = server;
        options.connectTimeout = 3s;
        options.transferTimeout = transfer;
        FindStationsWindow::Hooks hooks;
        // Plays through the program's play request, as the program's own window does.
        hooks.play = [this](const std::string& entry) { radio->playRequest().playStation(entry); };
        hooks.keep = [this](const DirectoryStation& s) { return keepStation(radio->lists(), s); };
        auto w = std::make_unique<FindStationsWindow>(options, hooks, mainWindow.get());
        // With delete-on-close left on, close() would destroy the window while the unique_ptr
        // still owns it; turned off, close() only hides it.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        return w;
    }

    // Types `text` key by key, any character (QTest's own typing knows
    // ASCII only).
    static void type(QWidget* widget, const QString& text)
    {
        // Each character becomes a press and release carrying it as text with Key_unknown;
        // sendEvent delivers them at once, so the line edit holds the text on return.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }

    // Window shortcuts (Ctrl+F, Escape) work in the active window only.
    static bool activate(QWidget* window)
    {
        // Returns false if the window does not become active within QTest's default wait.
        QApplication::setActiveWindow(window);
        return QTest::qWaitForWindowActive(window);
    }

    // Types `text` into the search line and presses Return; waits for the outcome.
    static bool searchFor(FindStationsWindow* w, const QString& text, int field = 0)
    {
        // Field indexes as the cases use them: 0 name, 1 tag, 2 country code. The line is cleared
        // first so the previous search's text is not kept.
        w->fieldChoice()->setCurrentIndex(field);
        w->searchLine()->clear();
        type(w->searchLine(), text);
        QTest::keyClick(w->searchLine(), Qt::Key_Return);
        // False if the status line still reads "searching.." after Wait; an empty search text
        // still searches and lists everything.
        return runUntil([w] { return w->statusLine()->text() != QLatin1String("searching.."); }, Wait);
    }

    // Each row's columns are joined by '|', so empty columns leave adjacent bars, e.g. "Icy
    // Talk|||".
    static QStringList lines(const FindStationsWindow* w)
    {
        QStringList out;
        for (int i = 0; i < w->resultList()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = w->resultList()->topLevelItem(i);
            QStringList columns;
            for (int c = 0; c < item->columnCount(); ++c)
                columns << item->text(c);
            out << columns.join(QLatin1Char('|'));
        }
        return out;
    }

    static std::unique_ptr<ToneStation> s_station;
    static std::unique_ptr<FakeDirectory> s_directory;
};

// Out-of-class definitions of the suite's shared servers.
std::unique_ptr<ToneStation> FindStationsTest::s_station;
std::unique_ptr<FakeDirectory> FindStationsTest::s_directory;

// placeBeside is tested on its own against a 1280x800 screen. The cases expect a 5 px gap: 348 +
// 411 + 5 = 764, and the bottom edge 530 + 96 - 353 = 273. On the left, 800 - 448 - 5 = 347.
// Overflow clamps: 856 - 353 overruns 800, giving 800 - 353 = 447; 200 - 448 - 5 < 0 gives 0.
TEST(FindStationsPlace, BesideTheMainWindowAndOnTheScreen)
{
    const QSize size(448, 353);
    const QRect screen(0, 0, 1280, 800);
    const struct {
        const char* name;
        QRect main;
        QPoint at;
    } cases[] = {
        {"right of it, bottom edges level", QRect(348, 530, 411, 96), QPoint(764, 273)},
        {"left of it where the right has no room", QRect(800, 530, 411, 96), QPoint(347, 273)},
        {"pushed down from above the top", QRect(348, 0, 411, 96), QPoint(764, 0)},
        {"pulled back onto the screen", QRect(700, 760, 411, 96), QPoint(247, 447)},
        {"room on neither side", QRect(200, 530, 1000, 96), QPoint(0, 273)},
    };
    // SCOPED_TRACE names the failing case in any message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindStationsWindow::placeBeside(c.main, size, screen), c.at);
    }
}

TEST_F(FindStationsTest, OneWindowOpenedFromTheSourceListByKeyAndMenu)
{
    // The Source List is opened first because the Find window is reached from it here.
    showSourceListWindow(*context, mainWindow.get());
    dialogs::SourceListWindow* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<dialogs::SourceListWindow*>(w))
            list = s;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(activate(list));

    // Ctrl+F reaches the list box only while the Source List is the active window, hence the
    // activate above.
    QTest::keyClick(list->listBox(), Qt::Key_F, Qt::ControlModifier);
    FindStationsWindow* w = openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Find Stations"));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w->focusWidget(), w->searchLine());
    // The window is expected to be placed by placeBeside from the main window's frame and its
    // screen's available area.
    EXPECT_EQ(w->pos(), FindStationsWindow::placeBeside(mainWindow->frameGeometry(), w->size(),
                                                        mainWindow->screen()->availableGeometry()));
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(w->resultList()->palette().color(QPalette::Text), QColor(0, 255, 0));

    // Asked again, the same window comes to the front.
    showFindStationsWindow(*context, mainWindow.get());
    // A second request must not create a second FindStationsWindow.
    int count = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        count += qobject_cast<FindStationsWindow*>(t) != nullptr ? 1 : 0;
    EXPECT_EQ(count, 1);

    // QPointer turns null when the window is destroyed; Escape closes it, and sending the deferred
    // deletes lets a pending deleteLater run before the check.
    QPointer<FindStationsWindow> first(w);
    ASSERT_TRUE(activate(w));
    QTest::keyClick(w->searchLine(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // The Find entry is expected as the last action of the Source List's context menu.
    QAction* find = list->contextMenu()->actions().back();
    EXPECT_EQ(find->text(), QStringLiteral("Find..."));
    find->trigger();
    EXPECT_NE(openWindow(), nullptr);
}

TEST_F(FindStationsTest, HintsOnMouseEntryWhileHintsAreOn)
{
    FindStationsWindow* w = open();
    ASSERT_NE(w, nullptr);
    const std::map<QString, QString> expected = {
        {"X", "Close window"},
        {"Find", "Search the station directory"},
        {"Play", "Play the selected station"},
        {"Add", "Add the selected station to the Server List"},
    };
    // Each pass sets the hint setting first; the same four buttons must show a hint only when
    // hints are on.
    for (const bool hintsOn : {true, false}) {
        SCOPED_TRACE(hintsOn ? "hints on" : "hints off");
        radio->updateSettings([&](Settings& s) { s.showHints = hintsOn; });
        int buttons = 0;
        for (auto* b : w->findChildren<dialogs::DialogButton*>()) {
            ++buttons;
            // Removing any earlier hint means current() afterwards reflects only this button's
            // entry event.
            delete HintWindow::current();
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(b, &enter);
            HintWindow* hint = HintWindow::current();
            if (hintsOn) {
                ASSERT_NE(hint, nullptr) << b->text().toStdString();
                // expected.at throws for a button whose text is not in the map, so an unknown
                // button fails the test.
                EXPECT_EQ(hint->text(), expected.at(b->text()));
            } else {
                EXPECT_EQ(hint, nullptr);
            }
        }
        // Exactly four buttons: X, Find, Play and Add.
        EXPECT_EQ(buttons, 4);
    }
    delete HintWindow::current();
}

TEST_F(FindStationsTest, EachSearchFieldReachesTheServerAsTyped)
{
    FindStationsWindow* w = open();
    ASSERT_NE(w, nullptr);
    const struct {
        const char* name;
        int field;
        QString typed;
        const char* key;
        QString sent;
        int found;
    } cases[] = {
        {"name, with query delimiters and non-ASCII", 0, QStringLiteral(u"Rock & Roll = Ünï+c"), "name",
         QStringLiteral(u"Rock & Roll = Ünï+c"), 1},
        {"tag", 1, "jazz", "tag", "jazz", 1},
        {"country code in capitals", 2, "de", "countrycode", "DE", 1},
        {"a name nobody has", 0, "nothing like it", "name", "nothing like it", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The baseline makes earlier searches in the shared log irrelevant; each case must add
        // exactly one.
        const std::size_t before = directory().searches().size();
        ASSERT_TRUE(searchFor(w, c.typed, c.field));
        const auto searches = directory().searches();
        ASSERT_EQ(searches.size(), before + 1);
        const DirectoryRequest& r = searches.back();
        EXPECT_EQ(r.path, "/json/stations/search");
        QStringList keys{QString::fromLatin1(c.key), "hidebroken", "limit", "order", "reverse"};
        // Sorted because the expected key list is compared in order with the query's keys.
        keys.sort();
        EXPECT_EQ(r.query.keys(), keys);
        // The name case holds '&', '=' and '+'. Matching the value, and having a single value for
        // the key, shows they were sent encoded and not read as delimiters.
        EXPECT_EQ(r.value(c.key), c.sent) << r.rawQuery;
        EXPECT_EQ(r.query.value(QString::fromLatin1(c.key)).size(), 1);
        EXPECT_EQ(r.value("hidebroken"), "true");
        EXPECT_EQ(r.value("order"), "clickcount");
        EXPECT_EQ(r.value("reverse"), "true");
        EXPECT_EQ(r.value("limit"), "200");
        EXPECT_EQ(r.agent, "Wavelark/2.01");
        // A plain count is enough, because each case is expected to match at most one station.
        EXPECT_EQ(w->resultList()->topLevelItemCount(), c.found);
        EXPECT_EQ(w->statusLine()->text(), c.found == 1 ? QStringLiteral("1 station found") : "no station found");
    }
}

TEST_F(FindStationsTest, ResultsAreListedInTheServersOrderAndTheFirstIsSelected)
{
    FindStationsWindow* w = open();
    ASSERT_NE(w, nullptr);
    // An empty search lists every station in the directory.
    ASSERT_TRUE(searchFor(w, ""));
    EXPECT_EQ(w->statusLine()->text(), "4 stations found");
    // Names as the list will keep them; the first three tags.
    EXPECT_EQ(lines(w).join(QLatin1Char('\n')).toStdString(), "Icy Songs|MP3 128k|DE|pop, rock, indie\n"
                                                              "Jazz & Blues|AAC+ 64k|US|jazz, blues\n"
                                                              "Rock & Roll - Ünï+c|OGG|JP|rock\n"
                                                              "Icy Talk|||");
    // After the results arrive, the first row is current and selected and the list takes the
    // focus.
    EXPECT_EQ(w->resultList()->currentItem(), w->resultList()->topLevelItem(0));
    EXPECT_TRUE(w->resultList()->currentItem()->isSelected());
    EXPECT_EQ(w->focusWidget(), w->resultList());
    // The entry is "name=address" with the resolved address; the '=' in the name appears as '-',
    // so the entry holds a single '='.
    EXPECT_EQ(stationEntry(w->results()[2]), "Rock & Roll - Ünï+c=http://127.0.0.1:1/rock");

    // A double click plays the line clicked, and counts its click.
    QTreeWidget* list = w->resultList();
    // The fourth row's centre is double-clicked on the viewport, where tree items receive mouse
    // events.
    const QRect talk = list->visualItemRect(list->topLevelItem(3));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, talk.center());
    // The station text is set at once, while the click count is a separate request that is awaited
    // below.
    EXPECT_EQ(display.stationText(), "Icy Talk");
    EXPECT_TRUE(runUntil(
        [&] { return directory().requests("/json/url/00000000-0000-0000-0000-000000000004").size() == 1; }, Wait));

    // Ctrl+F goes back to the search line.
    ASSERT_TRUE(activate(w));
    // Ctrl+F needs the window to be active, hence the activate just before.
    QTest::keyClick(w->resultList(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(w->focusWidget(), w->searchLine());
}

TEST_F(FindStationsTest, PlayingAResultPlaysItsAddressAndCountsOneClick)
{
    FindStationsWindow* w = open();
    ASSERT_NE(w, nullptr);
    // "Icy" matches Icy Songs and Icy Talk, and Icy Songs, the only live stream, comes first.
    ASSERT_TRUE(searchFor(w, "Icy"));
    ASSERT_EQ(w->resultList()->topLevelItemCount(), 2);
    // Baselines for the stream and click logs, which earlier tests may already have filled.
    const int streamRequests = s_station->requestCount();
    // The directory serves the whole suite: earlier tests' clicks are in its log.
    const std::string songs = "/json/url/00000000-0000-0000-0000-000000000001";
    const std::size_t clicksBefore = directory().requests("/json/url/").size();
    const std::size_t songsBefore = directory().requests(songs).size();
    // A scan under way ends: it would move on from the found station.
    radio->tuner().scanTimer().start(60000);
    radio->nowPlaying().setScanning(true);

    // Return on the list plays the current row, the first one.
    QTest::keyClick(w->resultList(), Qt::Key_Return);
    EXPECT_FALSE(radio->tuner().scanTimer().isActive());
    EXPECT_FALSE(radio->tuner().scanning());
    EXPECT_FALSE(display.isLit(Toggle::Scan));

    // The click for Icy Songs must be the only new click request.
    ASSERT_TRUE(runUntil([&] { return directory().requests(songs).size() == songsBefore + 1; }, Wait));
    EXPECT_EQ(directory().requests("/json/url/").size(), clicksBefore + 1);
    EXPECT_EQ(directory().requests("/json/url/").back().agent, "Wavelark/2.01");
    EXPECT_EQ(display.stationText(), "Icy Songs");
    // The player gets the resolved address, not the playlist address.
    EXPECT_EQ(radio->player().currentSource(), s_station->url());
    EXPECT_TRUE(runUntil([&] { return s_station->requestCount() > streamRequests; }, Wait));
    // The station loops its song, so a capture begun now hears it; the
    // window thread runs on meanwhile.
    auto capture = std::async(std::launch::async, [] { return pulseServer().captureMonitor(6); });
    ASSERT_TRUE(runUntil([&] { return capture.wait_for(0s) == std::future_status::ready; }, 60s));
    const std::string pcm = capture.get();
    EXPECT_TRUE(heardTone(pcm, Tone, 4));
    EXPECT_FALSE(radio->lists().listChanged) << "playing keeps nothing";
}

TEST_F(FindStationsTest, AddKeepsTheStationInTheServerListAndTheListFile)
{
    showSourceListWindow(*context, mainWindow.get());
    dialogs::SourceListWindow* sourceList = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<dialogs::SourceListWindow*>(t))
            sourceList = s;
    ASSERT_NE(sourceList, nullptr);
    // The open Source List must grow by one line when a station is added.
    const int linesBefore = sourceList->lineCount();

    FindStationsWindow* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(searchFor(w, ""));
    // The kept entry must use the resolved stream address.
    const std::string icy = "Icy Songs=" + s_station->url();

    // Insert on the list adds the current row, the first one.
    QTest::keyClick(w->resultList(), Qt::Key_Insert);
    EXPECT_EQ(radio->lists().serverList.back(), icy);
    EXPECT_TRUE(radio->lists().listChanged);
    EXPECT_EQ(w->statusLine()->text(), "added to the Server List");
    EXPECT_EQ(sourceList->lineCount(), linesBefore + 1) << "the open Source List shows it";

    // Again: nothing changes.
    const StationList once = radio->lists().serverList;
    // Adding the same station again must leave the list unchanged and name the entry already kept.
    QTest::keyClick(w->resultList(), Qt::Key_Insert);
    EXPECT_EQ(radio->lists().serverList, once);
    EXPECT_EQ(w->statusLine()->text(), "already in the Server List as \"Icy Songs\"");

    // The "Add" button keeps the current line: the third.
    QTest::keyClick(w->resultList(), Qt::Key_Down);
    QTest::keyClick(w->resultList(), Qt::Key_Down);
    dialogs::DialogButton* add = nullptr;
    // The Add button is found by its text among the window's buttons.
    for (auto* b : w->findChildren<dialogs::DialogButton*>())
        if (b->text() == QLatin1String("Add"))
            add = b;
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(radio->lists().serverList.back(), "Rock & Roll - Ünï+c=http://127.0.0.1:1/rock");

    // Closing the program writes the list file; entries are checked between CRLFs, so each must be
    // a whole line.
    radio->close();
    const std::string saved = readFile(listPath());
    EXPECT_NE(saved.find("\r\n" + icy + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nRock & Roll - Ünï+c=http://127.0.0.1:1/rock\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Radio A=a.pls"), std::string::npos) << "the stations kept before stay";
}

// Every bad answer: a clear status line, an empty (or cleaned) list, the
// window still answering, and nothing else changed.
TEST_F(FindStationsTest, BadAnswersAreHarmless)
{
    // A free loopback port that nobody listens on.
    const std::string down = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
    const struct {
        const char* name;
        std::string server;
        QString status;
        int lines;
        // The stall cases lower the transfer time-out to 2 s so that they end quickly.
        std::chrono::seconds transfer = 20s;
    } cases[] = {
        {"malformed JSON", directory().base("malformed"), "directory answer unreadable", 0},
        {"half the JSON", directory().base("cut"), "directory answer unreadable", 0},
        {"a body cut short", directory().base("truncated"), "directory answer broken off: Transferred a partial file",
         0},
        {"an HTML page", directory().base("html"), "directory answer unreadable", 0},
        {"an object", directory().base("object"), "directory answer unreadable", 0},
        {"HTTP 404", directory().base("404"), "directory error: HTTP 404", 0},
        {"HTTP 500", directory().base("500"), "directory error: HTTP 500", 0},
        {"HTTP 503", directory().base("503"), "directory error: HTTP 503", 0},
        {"nobody listens", down, "directory not reachable: Couldn't connect to server", 0},
        {"no answer at all", directory().base("stall"), "directory did not answer in time", 0, 2s},
        {"an answer that stops", directory().base("stallbody"), "directory did not answer in time", 0, 2s},
        {"6 MiB", directory().base("huge"), "directory answer too large", 0},
        {"fields of the wrong type", directory().base("wrongtypes"), "5 stations found", 5},
        {"names with control characters", directory().base("badnames"), "7 stations found", 7},
        {"10,000 stations", directory().base("many"), "10000 stations found, 1000 shown", 1000},
        {"no usable server setting", "ftp://mirror.example", "directory address unusable: ftp://mirror.example", 0},
    };
    // The Server List before any case; no bad answer may change it.
    const StationList servers = radio->lists().serverList;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, destroyed at the end of its iteration.
        auto w = makeWindow(c.server, c.transfer);
        ASSERT_TRUE(searchFor(w.get(), "x"));
        EXPECT_EQ(w->statusLine()->text(), c.status);
        EXPECT_EQ(w->resultList()->topLevelItemCount(), c.lines);
        // The status is green when lines are shown and red otherwise.
        EXPECT_EQ(w->statusLine()->palette().color(QPalette::WindowText),
                  c.lines > 0 ? QColor(0, 255, 0) : QColor(255, 0, 0));
        // Still usable: the keys do what they do with nothing to act on, and
        // a second search gives the same answer.
        if (c.lines == 0) {
            // Return and Insert on an empty list must neither play nor add anything.
            QTest::keyClick(w->resultList(), Qt::Key_Return);
            QTest::keyClick(w->resultList(), Qt::Key_Insert);
        }
        // A second search must give the same status, so a failure leaves no state behind.
        ASSERT_TRUE(searchFor(w.get(), "y"));
        EXPECT_EQ(w->statusLine()->text(), c.status);
        EXPECT_EQ(radio->lists().serverList, servers);
        EXPECT_FALSE(radio->lists().listChanged);
        // No case may play anything, so the station text stays empty.
        EXPECT_EQ(display.stationText(), "");
    }
}

// With the default setting the servers come from DNS (a stand-in name
// server here); when none of them answers, the status line says so once.
TEST_F(FindStationsTest, NoServerFoundByDnsAnswering)
{
    // Both directories serve an empty list and are started with --refuse; the expected status says
    // neither of them answers.
    FakeDirectory first("[]", "--refuse");
    FakeDirectory second("[]", "--refuse");
    ASSERT_TRUE(first.ok() && second.ok());
    FakeDns dns(R"({"SRV": {"_api._tcp.radio-browser.info": [[1, 1, )" + std::to_string(first.port()) +
                R"(, "localhost"], [1, 1, )" + std::to_string(second.port()) + R"(, "localhost"]]}})");
    ASSERT_TRUE(dns.ok());
    ASSERT_EQ(::setenv("WAVELARK_TEST_DNS", dns.address().c_str(), 1), 0);
    // Only the default setting makes the program look the servers up through DNS.
    radio->updateSettings([](Settings& s) { s.directoryServer = std::string(DefaultDirectoryServer); });
    FindStationsWindow* w = open();
    ASSERT_NE(w, nullptr);
    // The result is kept so that the variable is unset before any assertion can end the test and
    // leave it set for later tests.
    const bool finished = searchFor(w, "x");
    ::unsetenv("WAVELARK_TEST_DNS");
    ASSERT_TRUE(finished);
    // The count of 2 matches the two SRV records served.
    EXPECT_EQ(w->statusLine()->text(), "none of the 2 directory servers answered");
    EXPECT_EQ(w->statusLine()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(w->resultList()->topLevelItemCount(), 0);
    const auto questions = dns.questions();
    ASSERT_FALSE(questions.empty());
    // The first question must be the SRV lookup of the directory name.
    EXPECT_EQ(questions.front(), std::make_pair(std::string("_api._tcp.radio-browser.info"), std::string("SRV")));
    w->close();
}

// Strange names arrive cleaned and go into the list file as one line each,
// so the list reads back as it was kept.
TEST_F(FindStationsTest, StrangeNamesAreKeptAsOneLineEach)
{
    // The "badnames" answer holds seven stations whose names need cleaning.
    auto w = makeWindow(directory().base("badnames"));
    ASSERT_TRUE(searchFor(w.get(), ""));
    QStringList names;
    for (const DirectoryStation& s : w->results())
        names << s.name;
    // Names arrive cleaned, and a 200-character name stays whole.
    EXPECT_EQ(names, QStringList({"Line break and bell", "Key-Value - Radio", "Comment Radio", QString(200, 'L'),
                                  "Separator Radio", "127.0.0.1", "[Fixed List]"}));
    // Each row is made current and added with Insert.
    for (int i = 0; i < w->resultList()->topLevelItemCount(); ++i) {
        w->resultList()->setCurrentItem(w->resultList()->topLevelItem(i));
        QTest::keyClick(w->resultList(), Qt::Key_Insert);
    }
    const StationList kept = radio->lists().serverList;
    // The fixture's three Server List entries plus the seven found.
    ASSERT_EQ(kept.size(), 3u + 7u);
    // Closing writes the list file that is read back below.
    radio->close();

    // A fresh StationLists reads the file, so the comparison does not depend on the program's copy
    // in memory.
    StationLists back;
    back.loadStationList(listPath(), settingsPath());
    EXPECT_EQ(back.serverList.size(), kept.size());
    // The name "[Fixed List]" must not start a section when read back, so the Fixed List keeps
    // only its one entry.
    EXPECT_EQ(back.fixedList, (StationList{"Radio B=b.pls"})) << "a station named like a section stays a station";
    for (std::size_t i = 0; i < kept.size() && i < back.serverList.size(); ++i)
        EXPECT_EQ(back.serverList[i], kept[i]);
}

// Closing the window during a search that waits on a silent server ends the
// download at once (the server sees the client go), and a new search
// replaces one still running.
TEST_F(FindStationsTest, ClosingOrSearchingAgainCancelsAWaitingSearch)
{
    // A 120 s transfer time-out on a stalling server means only cancelling can end the search
    // within the waits below.
    auto w = makeWindow(directory().base("stall"), 120s);
    // Baselines, because the shared directory has counted connections closed by earlier tests.
    const int closedBefore = directory().closedCount();
    const std::size_t before = directory().searches().size();
    // Return with an empty search line starts a search.
    QTest::keyClick(w->searchLine(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return directory().searches().size() == before + 1; }, Wait));
    // The second search must replace the first, whose connection the server sees closed.
    QTest::keyClick(w->searchLine(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return directory().searches().size() == before + 2; }, Wait));
    ASSERT_TRUE(runUntil([&] { return directory().closedCount() == closedBefore + 1; }, 10s))
        << "the first search goes when the second starts";
    // The second search is still waiting.
    EXPECT_EQ(w->statusLine()->text(), "searching..");

    // Because delete-on-close is off, close() only hides the window, and that alone must end the
    // download.
    w->close();
    ASSERT_TRUE(runUntil([&] { return directory().closedCount() == closedBefore + 2; }, 10s));
    EXPECT_FALSE(w->directory().searching());
    w.reset();

    // The program's own window goes as fast, destroyed with what it runs.
    radio->updateSettings([&](Settings& s) { s.directoryServer = directory().base("stall"); });
    FindStationsWindow* own = open();
    ASSERT_NE(own, nullptr);
    QTest::keyClick(own->searchLine(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return directory().searches().size() == before + 3; }, Wait));
    QPointer<FindStationsWindow> gone(own);
    own->close();
    // The program's window is deleted on close; sending the deferred deletes runs that deletion,
    // which must close its connection too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(runUntil([&] { return directory().closedCount() == closedBefore + 3; }, 10s));
}

// The choice boxes keep the edit boxes' sunken edge without the focus (the
// style's own frame vanishes on black), and the focus shows as a ring on
// them and around the result list's lines.
TEST_F(FindStationsTest, ChoiceBoxesKeepAnEdgeAndTheFocusShows)
{
    FindStationsWindow* find = open();
    ASSERT_NE(find, nullptr);
    // The Options dialog supplies the Record Quality box, the second choice box checked.
    showOptionsDialog(*context, mainWindow.get());
    dialogs::OptionsDialog* options = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<dialogs::OptionsDialog*>(w); d && d->isVisible())
            options = d;
    }
    ASSERT_NE(options, nullptr);
    // The same green as the result list's text and the status line with results.
    const QColor focusRing(0, 255, 0);
    const struct {
        const char* name;
        QWidget* control;
        QWidget* elsewhere; // takes the focus away
        bool edgeWithoutFocus;
    } cases[] = {
        {"Record Quality", options->presetBox(), options->showHintsBox(), true},
        {"search field", find->fieldChoice(), find->searchLine(), true},
        {"result list", find->resultList(), find->searchLine(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus only moves within the active window, so each control's own window is activated
        // first.
        ASSERT_TRUE(activate(c.control->window()));
        c.elsewhere->setFocus();
        // Uses runUntil's default wait, because focus changes go through the event loop.
        ASSERT_TRUE(runUntil([&] { return c.elsewhere->hasFocus(); }));
        // grab() renders the control, so its edge pixels can be read.
        const QImage without = c.control->grab().toImage();
        const int right = without.width() - 1;
        const int bottom = without.height() - 1;
        if (c.edgeWithoutFocus) {
            // Sunken edge: grey at the left and top middles, white at the right and bottom
            // middles.
            EXPECT_EQ(without.pixelColor(0, bottom / 2), QColor(128, 128, 128));
            EXPECT_EQ(without.pixelColor(right / 2, 0), QColor(128, 128, 128));
            EXPECT_EQ(without.pixelColor(right, bottom / 2), QColor(255, 255, 255));
            EXPECT_EQ(without.pixelColor(right / 2, bottom), QColor(255, 255, 255));
        } else {
            // The result list has no such edge to check; it only must not show the ring without
            // focus.
            EXPECT_NE(without.pixelColor(0, bottom / 2), focusRing);
        }

        // With the focus set, every edge middle must show the ring.
        c.control->setFocus();
        ASSERT_TRUE(runUntil([&] { return c.control->hasFocus(); }));
        const QImage with = c.control->grab().toImage();
        // x = 1 is checked too, so the ring on the left edge must be at least two pixels wide.
        for (const QPoint at : {QPoint(0, bottom / 2), QPoint(1, bottom / 2), QPoint(right, bottom / 2),
                                QPoint(right / 2, 0), QPoint(right / 2, bottom)})
            EXPECT_EQ(with.pixelColor(at), focusRing) << at.x() << "," << at.y();
    }
}

} // namespace
} // namespace wavelark::test
