// The player: opens the current source with the audio engine on a
// short-lived player thread, shows what it learns about the stream, starts
// playback; plays local play lists item after item; reads stream titles.
//
// Threads: start() and advanceLocalPlay() run on the window thread; the
// player thread runs playerThread(); the engine's reader thread runs
// onStreamDownload() and onStreamMeta(). Text state shared between them is
// guarded by one mutex; display changes go through Radio::updateDisplay.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audioengine.h"

namespace wavelark {

class Radio;

class Player {
public:
    explicit Player(Radio& radio);
    ~Player();

    // Playback state. The texts are read and written under lock().
    std::string currentSource;
    std::string displayTitle;
    bool isLocalSource = false;
    std::vector<std::string> localPlayList;
    int localPlayIndex = -2;
    std::atomic<audio::Handle> currentStream{0};
    std::atomic<bool> useInputCapture{false};
    std::atomic<bool> metaReceived{false};
    std::string Artist;
    std::string songTitle;
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_mutex); }

    // The busy mark: a player thread is connecting.
    bool playerThreadHandle() const { return m_busy.load(); }

    // Starts the player thread for currentSource (window thread).
    void start();
    // Frees the stream that is playing, if any.
    void freeCurrentStream();
    // localPlayTimer's tick: starts the next item of the local play list.
    void advanceLocalPlay();
    // Waits for a player thread to finish (close; the engine is freed first,
    // so a connection in progress ends at once).
    void join();

    // The engine's callbacks for network streams (reader thread).
    void onStreamDownload(const char* buffer, std::uint32_t length, std::uint64_t token);
    void onStreamMeta(const std::string& data, std::uint64_t token);
    // Shows the title found in `meta` (or keeps the one shown) and runs the
    // recorder's title step. Player thread (waits for the display) or reader
    // thread (posts to it); `token` is the stream's.
    void handleStreamTitle(const std::optional<std::string>& meta, std::uint64_t token, bool wait);

    // Posted display changes of a stream that has since been replaced are
    // dropped: each player-thread run and each freed stream starts a new
    // token.
    std::uint64_t token() const { return m_token.load(); }

private:
    void playerThread(std::uint64_t token, std::string source, bool isLocal, std::string displayTitle);
    // A display change from the player thread (waited) or a reader thread (posted).
    void show(std::function<void(class Display&)> change, bool wait, std::uint64_t token);

    Radio& m_radio;
    std::mutex m_mutex;
    // Orders the first title (player thread) against later ones (reader).
    std::mutex m_titleMutex;
    std::atomic<bool> m_busy{false};
    std::atomic<std::uint64_t> m_token{0};
    std::thread m_thread;
};

// Bit rate in kbit/s of a file of `bytes` lasting `seconds`, rounded to the
// nearest integer with ties to the even one; 0 when the length is unknown.
int localBitRate(std::uint64_t bytes, double seconds);

} // namespace wavelark
