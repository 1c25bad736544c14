// The main window while a station's playlist downloads from a server that
// stalls: it keeps painting, and closing it ends the download at once and
// then runs the close sequence.
#include <QCloseEvent>
#include <QTimer>

#include <chrono>

#include "sources/playrequest.h"
#include "support/shapeserver.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(WindowTest, PaintsDuringADownloadAndClosesAtOnce)
{
    ShapeRoute stall;
    stall.target = "/listen?id=3";
    stall.mode = "stall";
    stall.headers = {{"Content-Type", "audio/x-scpls"}};
    ShapeServer server({stall});
    ASSERT_TRUE(server.ok()) << server.log();

    showWindow();
    radio->updateSettings([](Settings& s) { s.timeOut = 60; });
    radio->playRequest().isInternetConnected = [] { return true; };
    PaintCounter counter;
    window->titleLine()->installEventFilter(&counter);

    // Once the server has the request: see the window paint, then close it.
    int paintsWhileDownloading = 0;
    bool closeAsked = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (server.requests().empty() || closeAsked)
            return;
        if (counter.paints == 0) {
            window->titleLine()->update();
            return;
        }
        paintsWhileDownloading = counter.paints;
        closeAsked = true;
        window->close();
    });
    watcher.start(20);

    const auto start = std::chrono::steady_clock::now();
    radio->playRequest().playStation("Stalled=" + server.url("/listen?id=3"));
    const auto took = std::chrono::steady_clock::now() - start;
    watcher.stop();

    EXPECT_GT(paintsWhileDownloading, 0);
    EXPECT_EQ(window->titleLine()->text(), QStringLiteral("loading server source.."));
    ASSERT_TRUE(closeAsked);
    EXPECT_LT(took, std::chrono::seconds(20)) << "the download was not ended by the close";
    // The close goes on once the request has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return radio->closing(); }, 5000));
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace wavelark::test
