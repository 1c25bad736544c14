// How much the play request adds to opening a stream: the time from
// playStation until the stream plays, against the engine opening the same
// address by itself, for a direct Icecast address, for a PLS entry that
// names it (served by a local HTTP server), and for the same two with an
// address that looks like a page (a query, as many stations publish theirs),
// which is first looked at and recognised as a stream. Everything runs on
// loopback with a private PulseAudio.
//
// Run: build/bench/bench_playstation [runs]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/application.h"
#include "core/display.h"
#include "playback/player.h"
#include "quietdisplay.h"
#include "sources/playrequest.h"
#include "support/icecastserver.h"
#include "support/process.h"
#include "support/pulseserver.h"

using namespace wavelark;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    test::PulseServer pulse;
    test::IcecastServer icecast;
    const auto song = test::testSong(440, 20);
    if (!pulse.ok() || !icecast.ok() || song.empty() || !icecast.startSource("/bench.mp3", song)) {
        std::fprintf(stderr, "fixtures did not start\n");
        return 1;
    }
    const std::string url = icecast.url("/bench.mp3");

    test::TempDir web;
    // Icecast finds the mount whatever the query.
    const std::string pageLike = url + "?ua=bench";
    test::writeFile(web / "station.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + url + "\n");
    test::writeFile(web / "pagelike.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + pageLike + "\n");
    const int httpPort = test::freeLoopbackPort();
    test::ChildProcess http({"python3", "-m", "http.server", std::to_string(httpPort), "--bind", "127.0.0.1",
                             "--directory", web.path().string()},
                            {}, web / "http.log");
    test::waitUntil([&] { return test::loopbackPortAccepts(httpPort); }, std::chrono::seconds(10));
    const std::string pls = "http://127.0.0.1:" + std::to_string(httpPort) + "/station.pls";
    const std::string plsPageLike = "http://127.0.0.1:" + std::to_string(httpPort) + "/pagelike.pls";

    test::TempDir home;
    audio::AudioEngine engine;
    engine.recordInit(-1);
    engine.init(-1, 44100, 0);
    bench::QuietDisplay display;
    Application radio(engine,
                      {home.path().string() + "/", (home / "Wavelark.ini").string(), (home / "buffer.mp3").string()});
    radio.setDisplay(&display);
    radio.playRequest().isInternetConnected = [] { return true; };

    std::vector<double> engineAlone, direct, viaPls, viaPage, viaPlsPage;
    const std::vector<std::pair<std::vector<double>*, std::string>> entries = {
        {&direct, url}, {&viaPls, pls}, {&viaPage, pageLike}, {&viaPlsPage, plsPageLike}};
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        const audio::Handle h = engine.streamCreateUrl(url, 0, audio::StreamAutoFree, nullptr, nullptr);
        engine.channelPlay(h, false);
        engineAlone.push_back(ms(Clock::now() - t0));
        engine.streamFree(h);

        for (const auto& [target, source] : entries) {
            const std::string entry = "Bench=" + source;
            t0 = Clock::now();
            radio.playRequest().playStation(entry);
            // The player thread posts its display changes and waits for them:
            // keep the event loop turning until it is done.
            while (radio.player().opening() || radio.player().currentStream() == 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (Clock::now() - t0 > std::chrono::seconds(20))
                    break;
            }
            target->push_back(ms(Clock::now() - t0));
            radio.player().freeCurrentStream();
        }
    }
    radio.player().join();

    std::printf("stream opened and playing, median of %d runs (ms)\n", runs);
    std::printf("  engine alone       %8.1f\n", median(engineAlone));
    std::printf("  PlayStation direct %8.1f  (+%.1f)\n", median(direct), median(direct) - median(engineAlone));
    std::printf("  PlayStation PLS    %8.1f  (+%.1f)\n", median(viaPls), median(viaPls) - median(engineAlone));
    std::printf("  page-like address  %8.1f  (+%.1f)\n", median(viaPage), median(viaPage) - median(engineAlone));
    std::printf("  PLS naming one     %8.1f  (+%.1f)\n", median(viaPlsPage), median(viaPlsPage) - median(engineAlone));
    engine.free();
    engine.recordFree();
    return 0;
}
