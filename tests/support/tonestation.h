// A station that plays one steady tone: a song made with sox and lame,
// served with a title by icysongs.py on a free loopback port, for tests
// that check a station is heard (the tone on the null sink's monitor).
//
// Nothing here asserts: ok() says whether the server came up.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/heard.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark::test {

class ToneStation {
public:
    explicit ToneStation(int tone = 440) : m_port(freeLoopbackPort())
    {
        const auto wav = m_dir / "song.wav";
        const auto mp3 = m_dir / "song.mp3";
        runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "6", "sine",
                    std::to_string(tone), "vol", "0.5"});
        // -t: no Xing/LAME frame; no tags.
        runCommand({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), mp3.string()});
        m_server =
            ChildProcess({"python3", std::string(WAVELARK_TEST_TOOLS) + "/icysongs.py", std::to_string(m_port),
                          mp3.string(), "--title", "Tone Artist - Tone Song", "--expect", (m_dir / "expect").string()},
                         {}, m_dir / "server.log");
        m_ok =
            waitUntil([this] { return std::filesystem::exists(m_dir / "expect" / "ready"); }, std::chrono::seconds(20));
    }

    bool ok() const { return m_ok; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stream"; }
    // How many requests the server has had.
    int requestCount() const
    {
        const std::string log = readFile(m_dir / "server.log");
        int n = 0;
        for (auto at = log.find("request: "); at != std::string::npos; at = log.find("request: ", at + 1))
            ++n;
        return n;
    }

private:
    TempDir m_dir;
    int m_port;
    ChildProcess m_server;
    bool m_ok = false;
};

} // namespace wavelark::test
