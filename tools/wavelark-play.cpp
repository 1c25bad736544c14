// wavelark-play: plays a station's stream address or a file through the
// audio engine for a while, printing the server's headers and each title.
//
//   wavelark-play [--silent] ADDRESS [SECONDS]
//
// An http(s) address goes to the URL reader first and to the fallback
// reader (FFmpeg opening it itself) when that refuses it, as the player
// does; a file goes to the file reader, then the fallback reader.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/audio/audioengine.h"

namespace {

using wavelark::audio::AudioEngine;
using wavelark::audio::Handle;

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

} // namespace

int main(int argc, char** argv)
{
    bool silent = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--silent") == 0) {
        silent = true;
        ++arg;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: wavelark-play [--silent] ADDRESS [SECONDS]\n");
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
    const auto start = std::chrono::steady_clock::now();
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
        stream = engine.wmaStreamCreateFile(false, address, 0, 0, wavelark::audio::StreamAutoFree);
    if (!stream) {
        std::fprintf(stderr, "wavelark-play: cannot play %s (error %d)\n", address.c_str(), engine.errorGetCode());
        return 1;
    }
    const double opened = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("opened in %.3f s\n", opened);
    if (const auto length = engine.channelGetLength(stream); length != UINT64_MAX)
        std::printf("length: %.2f s\n", engine.channelBytes2Seconds(stream, length));
    if (const auto meta = engine.streamGetTags(stream, wavelark::audio::TagsMeta))
        std::printf("title: %s\n", meta->front().c_str());
    engine.channelSetSync(stream, wavelark::audio::SyncMeta, 0, printTitle, nullptr);
    engine.channelPlay(stream, false);
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // An auto-free stream that ended is gone: nothing left to wait for.
        if (engine.channelGetLength(stream) == UINT64_MAX && engine.errorGetCode() == wavelark::audio::ErrorHandle) {
            std::printf("stream ended\n");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    engine.free();
    return 0;
}
