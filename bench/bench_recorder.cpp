// Long stream capture: an hour of a 128 kbit/s stream, sent by a local ICY
// server at 20 times real time and split into songs of three minutes, goes
// through the real URL reader into the recorder, which cuts and saves every
// song. Reports throughput and resident memory song by song (peak RSS must
// stay flat: the recorder streams to its file and keeps nothing), and checks
// that every saved song holds exactly the bytes sent for it.
//
// The decoder and the sound output are left out on purpose: they play at
// real time and would hold the download to it.
//
// Run: build/bench/bench_recorder [minutes=60] [speed=20]
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "app/application.h"
#include "core/display.h"
#include "platform/audio/net/urlreader.h"
#include "playback/player.h"
#include "playback/streamtitle.h"
#include "quietdisplay.h"
#include "recording/recorder.h"
#include "support/process.h"

using namespace wavelark;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Resident memory now and at its peak so far, in KiB.
std::pair<long, long> memoryKiB()
{
    std::ifstream status("/proc/self/status");
    long rss = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::atol(line.c_str() + 6);
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return {rss, usage.ru_maxrss};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const double speed = argc > 2 ? std::atof(argv[2]) : 20.0;
    const int songs = std::max(1, minutes / 3);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/bench-no-sound-server", 1);

    test::TempDir dir;
    const fs::path wav = dir / "song.wav", mp3 = dir / "song.mp3";
    test::runCommand(
        {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "180", "sine", "440", "vol", "0.5"});
    test::runCommand({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), mp3.string()});
    fs::remove(wav);

    const int port = test::freeLoopbackPort();
    std::vector<std::string> serverArgs{"python3", std::string(WAVELARK_TEST_TOOLS) + "/icysongs.py",
                                        std::to_string(port)};
    for (int k = 0; k < songs; ++k)
        serverArgs.push_back(mp3.string());
    for (const std::string& a : {std::string("--once"), std::string("--speed"), std::to_string(speed),
                                 std::string("--expect"), (dir / "expect").string()})
        serverArgs.push_back(a);
    for (int k = 1; k <= songs; ++k) {
        serverArgs.push_back("--title");
        serverArgs.push_back("Bench - Song " + std::to_string(k));
    }
    test::ChildProcess server(serverArgs, {}, dir / "server.log");
    if (!test::waitUntil([&] { return fs::exists(dir / "expect" / "ready"); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "icysongs.py did not start\n");
        return 1;
    }

    audio::AudioEngine engine;
    bench::QuietDisplay display;
    Application radio(engine, ProgramPaths{dir.path().string() + "/", (dir / "Wavelark.ini").string(),
                                           (dir / "buffer.mp3").string()});
    radio.setDisplay(&display);
    radio.updateSettings([&](Settings& s) { s.meta = true; });
    radio.updateSettings([&](Settings& s) { s.musicDir = (dir / "music").string(); });
    Recorder& recorder = radio.recorder();

    std::atomic<std::uint64_t> bytesIn{0};
    std::atomic<int> titles{0};
    std::atomic<bool> ended{false};
    audio::net::UrlReader::Callbacks callbacks;
    callbacks.onAudio = [&](const char* data, std::size_t length) {
        bytesIn += length;
        recorder.streamBytes(data, static_cast<std::uint32_t>(length));
    };
    // As the player does: on the reader thread, between the bytes before the
    // block and those after it.
    callbacks.onMeta = [&](const std::string& meta) {
        if (auto t = parseStreamTitle(meta)) {
            recorder.streamTitle(TitleEvent{t->title, t->artist, t->song, true, {}});
            if (!recorder.isRecording())
                recorder.toggleRecording();
        }
        ++titles;
    };
    callbacks.onEnd = [&] { ended = true; };

    audio::net::UrlReader::Options options;
    const auto start = Clock::now();
    auto opened = audio::net::UrlReader::open("http://127.0.0.1:" + std::to_string(port) + "/", options, callbacks);
    if (!opened.reader) {
        std::fprintf(stderr, "open failed: %d\n", opened.error);
        return 1;
    }
    // The decoder's place: take the audio as fast as it comes.
    std::thread drain([reader = opened.reader.get()] {
        std::vector<char> scratch(65536);
        while (reader->read(scratch.data(), scratch.size()) > 0) {
        }
    });

    const auto [rss0, hwm0] = memoryKiB();
    std::printf("stream: %d songs of 3 min at %.0fx real time; start RSS %ld KiB\n", songs, speed, rss0);
    std::printf("%6s %8s %10s %10s %10s\n", "song", "seconds", "MB in", "RSS KiB", "peak KiB");
    long peakAfterFirst = 0;
    int reported = 0;
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (titles > reported) {
            reported = titles;
            const auto [rss, hwm] = memoryKiB();
            if (reported >= 2 && peakAfterFirst == 0)
                peakAfterFirst = hwm;
            std::printf("%6d %8.1f %10.1f %10ld %10ld\n", reported,
                        std::chrono::duration<double>(Clock::now() - start).count(), bytesIn / 1e6, rss, hwm);
            std::fflush(stdout);
        }
    }
    drain.join();
    opened.reader.reset();
    // The last song has no title after it: save it as the close does.
    recorder.saveRecording();
    QCoreApplication::processEvents();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto [rssEnd, hwmEnd] = memoryKiB();

    int exact = 0;
    std::uint64_t savedBytes = 0;
    const std::string expected = test::readFile(dir / "expect" / "song1.bin");
    for (int k = 1; k <= songs; ++k) {
        const fs::path file = dir / "music" / ("Bench - Song " + std::to_string(k) + ".mp3");
        std::error_code ec;
        if (!fs::exists(file, ec))
            continue;
        const std::string content = test::readFile(file);
        savedBytes += content.size() >= 128 ? content.size() - 128 : 0;
        if (content.size() == expected.size() + 128 && content.compare(0, expected.size(), expected) == 0)
            ++exact;
    }
    std::printf("done: %.1f s, %.1f MB received (%.2f MB/s), %.1f MB saved in songs\n", seconds, bytesIn / 1e6,
                bytesIn / 1e6 / seconds, savedBytes / 1e6);
    std::printf("songs saved byte for byte: %d of %d\n", exact, songs);
    std::printf("RSS end %ld KiB; peak after the first song %ld KiB, at the end %ld KiB (growth %ld KiB)\n", rssEnd,
                peakAfterFirst, hwmEnd, hwmEnd - peakAfterFirst);
    return exact == songs ? 0 : 2;
}
