// wavelark-play: plays a station's stream address or a file through the
// audio engine for a while, printing the server's headers and each title.
//
//   wavelark-play [--silent] [--changes] ADDRESS [SECONDS]
//
// An http(s) address goes to the URL reader first and to the fallback
// reader (FFmpeg opening it itself) when that refuses it, as the player
// does; a file goes to the file reader, then the fallback reader. With
// --changes each line read from standard input names another address: a
// station change (the stream playing is freed, the new one opened and
// played), as the tuner makes one. With WAVELARK_TIMING=1 the engine prints
// its start-up steps.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audioengine.h"

namespace {

using wavelark::audio::AudioEngine;
using wavelark::audio::Handle;
using Clock = std::chrono::steady_clock;

void printDownload(const char* buffer, std::uint32_t length, void*)
{
    if (buffer && length == 0) {
        for (const char* line = buffer; *line; line += std::strlen(line) + 1)
            std::printf("header: %s\n", line);
        std::fflush(stdout);
    } else if (!buffer) {
        std::printf("download ended\n");
        std::fflush(stdout);
    }
}

void printTitle(Handle, Handle, const std::string& meta, void*)
{
    std::printf("title: %s\n", meta.c_str());
    std::fflush(stdout);
}

bool isHttp(const std::string& address)
{
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// Opens and starts `address`; 0 when nothing could play it.
Handle play(AudioEngine& engine, const std::string& address)
{
    const auto start = Clock::now();
    Handle stream = 0;
    if (isHttp(address)) {
        stream = engine.streamCreateUrl(address, 0, wavelark::audio::StreamStatus | wavelark::audio::StreamAutoFree,
                                        printDownload, nullptr);
        if (!stream)
            std::printf("URL reader: error %d, trying the fallback reader\n", engine.errorGetCode());
    } else {
        stream = engine.streamCreateFile(false, address, 0, 0, wavelark::audio::StreamAutoFree);
    }
    if (!stream)
        stream = engine.fallbackStreamCreate(false, address, 0, 0, wavelark::audio::StreamAutoFree);
    if (!stream) {
        std::fprintf(stderr, "wavelark-play: cannot play %s (error %d)\n", address.c_str(), engine.errorGetCode());
        return 0;
    }
    const double opened = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("opened in %.3f s\n", opened);
    if (const auto length = engine.channelGetLength(stream); length != UINT64_MAX)
        std::printf("length: %.2f s\n", engine.channelBytes2Seconds(stream, length));
    if (const auto meta = engine.streamGetTags(stream, wavelark::audio::TagsMeta))
        std::printf("title: %s\n", meta->front().c_str());
    engine.channelSetSync(stream, wavelark::audio::SyncMeta, 0, printTitle, nullptr);
    engine.channelPlay(stream, false);
    std::fflush(stdout);
    return stream;
}

} // namespace

int main(int argc, char** argv)
{
    bool silent = false;
    bool changes = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--silent") == 0) {
            silent = true;
        } else if (std::strcmp(argv[arg], "--changes") == 0) {
            changes = true;
        } else {
            arg = argc;
            break;
        }
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: wavelark-play [--silent] [--changes] ADDRESS [SECONDS]\n");
        return 2;
    }
    const std::string address = argv[arg];
    const double seconds = arg + 1 < argc ? std::atof(argv[arg + 1]) : 10.0;

    AudioEngine engine;
    engine.setSilentOutputFallback(silent);
    if (!engine.init(-1, 44100, 0)) {
        std::fprintf(stderr, "wavelark-play: no sound output (error %d)\n", engine.errorGetCode());
        return 1;
    }
    std::atomic<Handle> current{play(engine, address)};
    if (current == 0)
        return 1;

    // Station changes from standard input, on a thread of their own so the
    // main loop keeps watching for the end.
    std::mutex mutex;
    std::condition_variable wake;
    bool inputDone = !changes;
    if (changes) {
        std::thread([&] {
            std::string next;
            while (std::getline(std::cin, next)) {
                if (next.empty())
                    continue;
                engine.streamFree(current.exchange(0));
                current = play(engine, next);
            }
            std::lock_guard lock(mutex);
            inputDone = true;
            wake.notify_all();
        }).detach(); // it may wait on a terminal for ever
    }

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock lock(mutex);
    while (Clock::now() < end) {
        // An auto-free stream that ended is gone: nothing left to wait for,
        // unless another station may still come.
        const Handle stream = current;
        if (inputDone && (stream == 0 || (engine.channelGetLength(stream) == UINT64_MAX &&
                                          engine.errorGetCode() == wavelark::audio::ErrorHandle))) {
            std::printf("stream ended\n");
            break;
        }
        wake.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    engine.free();
    std::fflush(stdout);
    // The input thread may still wait on a read: leave without unwinding it.
    std::_Exit(0);
}
