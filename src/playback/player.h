// The player: opens the current source with the audio engine on a
// short-lived player thread, shows what it learns about the stream, starts
// playback; plays local play lists item after item; reads stream titles.
//
// Lifecycle: setSource() then start() for each opening (window thread);
// freeCurrentStream() when the station changes; pause()/resume() for Mute;
// stopReconnecting() and, after the engine is released, join() at close.
//
// Reconnecting: a network stream that ends or breaks while still wanted is
// opened again by itself, after 1, 2, 4, 8 and 16 s and then every 30 s,
// until it plays or the "Reconnect" time has passed. The sink hears of the
// loss only then; until then the recording goes on across the gap.
//
// Threads: the public methods run on the window thread unless they say
// otherwise; the player thread runs playerThread(); the engine's reader
// thread runs onStreamDownload() and onStreamMeta(). The source texts are
// guarded by m_mutex; the first title (player thread) and later ones
// (reader thread) are ordered by m_titleMutex. Display changes go through
// the display port and are dropped when their stream has been replaced.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/displayport.h"
#include "core/settingsstore.h"
#include "platform/audio/audioengine.h"
#include "playback/nowplaying.h"
#include "playback/playerstate.h"
#include "playback/streamsink.h"

namespace wavelark {

class Player : public QObject {
    Q_OBJECT
public:
    // What plays is kept in `nowPlaying`, changed on the window thread.
    Player(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings, StreamSink& sink,
           NowPlayingModel& nowPlaying, QObject* parent = nullptr);
    ~Player() override;

    // What to play next: an address or path, the text the title line shows
    // until the stream names its title, and whether it is a local one.
    // `alternatives`: further addresses of the same station (a playlist's
    // relays), opened in order when the source does not open; the one that
    // opens becomes the source, and the display title when that was the
    // source's address.
    void setSource(const std::string& source, bool isLocal, std::vector<std::string> alternatives = {});
    void setDisplayTitle(const std::string& title);
    std::string currentSource() const;
    std::string displayTitle() const;
    bool isLocalSource() const { return m_isLocalSource; }

    // The local play list and the position of the item playing (-2: none).
    void setLocalPlayList(std::vector<std::string> list);
    const std::vector<std::string>& localPlayList() const { return m_localPlayList; }
    int localPlayIndex() const { return m_localPlayIndex; }
    void setLocalPlayIndex(int index) { m_localPlayIndex = index; }
    // The timer that starts a local list and then each of its items.
    QTimer& localPlayTimer() { return m_localPlayTimer; }

    PlayerState state() const { return m_state.load(); }
    // The play request resolves a source (window thread).
    void beginResolving();
    // Resolving ended without an address: nothing plays.
    void endResolving();
    audio::Handle currentStream() const { return m_currentStream.load(); }
    bool useInputCapture() const { return m_useInputCapture.load(); }

    // The busy mark: a player thread is connecting.
    bool playerThreadHandle() const { return m_busy.load(); }

    // Starts the player thread for the current source.
    void start();
    // Frees the stream that is playing, if any, and stops reconnecting.
    void freeCurrentStream();
    // A lost station is being opened again (window thread).
    bool reconnecting() const { return m_reconnecting; }
    // Stops reconnecting without a word (close, station change): an attempt
    // in progress is abandoned at once.
    void stopReconnecting();
    // Gives up reconnecting as if the time had passed (Mute, Options OK):
    // "not playing", and the sink hears the station is lost.
    void cancelReconnect();
    // Mute: holds the stream or lets it play on; false when nothing plays.
    bool pause();
    bool resume();
    // localPlayTimer's tick: starts the next item of the local play list.
    void advanceLocalPlay();
    // Waits for a player thread to finish (close; the engine is freed first,
    // so a connection in progress ends at once).
    void join();
    // At close: the stream handle is gone with the engine.
    void forgetStream() { m_currentStream = 0; }
    // Takes `stream` as the one playing, as if the player thread had opened it.
    void adoptStream(audio::Handle stream) { m_currentStream = stream; }

    // The engine's callbacks for network streams (reader thread).
    void onStreamDownload(const char* buffer, std::uint32_t length, std::uint64_t token);
    void onStreamMeta(const std::string& data, std::uint64_t token);
    // Shows the title found in `meta` (or keeps the one shown) and hands it
    // to the sink. Player thread (waits for the display) or reader thread
    // (posts to it); `token` is the stream's.
    void handleStreamTitle(const std::optional<std::string>& meta, std::uint64_t token, bool wait);

    // Posted display changes of a stream that has since been replaced are
    // dropped: each player-thread run and each freed stream starts a new
    // token.
    std::uint64_t token() const { return m_token.load(); }

private:
    enum class Opening { First, Again };
    void startThread(Opening opening);
    void playerThread(std::uint64_t token, std::string source, bool isLocal, std::string displayTitle, Opening opening,
                      std::vector<std::string> alternatives);
    // The stream of `token` ended or broke (any thread): reconnects, or
    // tells the sink it is over.
    void streamLost(std::uint64_t token);
    // Window thread, for the current token only.
    void beginReconnect();
    void scheduleReconnect();
    void reconnectFailed();
    void reconnected();
    void giveUpStream();
    void showStopped();
    // The sound of the current stream has played to its end.
    void soundEnded();
    // A display change from the player thread (waited) or a reader thread (posted).
    void show(std::function<void(Display&)> change, bool wait, std::uint64_t token);
    // A change of what plays, from any thread: made on the window thread,
    // unless the stream of `token` has been replaced by then.
    void present(std::function<void(NowPlayingModel&)> change, bool wait, std::uint64_t token);
    void setState(PlayerState state, std::uint64_t token);

    audio::AudioEngine& m_engine;
    DisplayPort& m_port;
    const SettingsStore& m_settings;
    StreamSink& m_sink;
    NowPlayingModel& m_nowPlaying; // window thread

    mutable std::mutex m_mutex; // guards the four below
    std::string m_currentSource;
    std::vector<std::string> m_alternatives;
    std::string m_displayTitle;
    // m_displayTitle is a song title the stream sent, not the station's
    // address or name.
    bool m_displayTitleIsSong = false;
    std::atomic<bool> m_isLocalSource{false};

    // Window thread only.
    std::vector<std::string> m_localPlayList;
    int m_localPlayIndex = -2;
    QTimer m_localPlayTimer;

    std::mutex m_stateMutex; // a token check and the state store it allows are one step
    std::atomic<PlayerState> m_state{PlayerState::Stopped};
    std::atomic<audio::Handle> m_currentStream{0};
    std::atomic<bool> m_useInputCapture{false};
    std::atomic<bool> m_metaReceived{false};
    std::atomic<bool> m_liveStream{true}; // a station, not a file that ends
    std::mutex m_titleMutex;              // orders the first title (player thread) against later ones (reader)
    std::atomic<bool> m_busy{false};
    // The first play hands on what came while the stream opened; an end
    // among it is told once the stream is shown playing (its sound plays on).
    std::atomic<bool> m_handingOn{false};
    std::atomic<bool> m_endedWhileHandingOn{false};
    std::atomic<std::uint64_t> m_token{0};
    std::thread m_thread;

    // Window thread only.
    QTimer m_reconnectTimer;
    bool m_reconnecting = false;
    int m_reconnectAttempts = 0;
    std::chrono::steady_clock::time_point m_reconnectDeadline;
    // When a reconnect last succeeded: a stream that breaks again soon
    // after goes on with the same waits instead of starting them over.
    std::optional<std::chrono::steady_clock::time_point> m_reconnectedAt;
    // A file served over the network: its download is over, its sound is
    // over. Both reset at each opening.
    bool m_downloadOver = false;
    bool m_soundOver = false;
};

// Bit rate in kbit/s of a file of `bytes` lasting `seconds`, rounded to the
// nearest integer with ties to the even one; 0 when the length is unknown.
int localBitRate(std::uint64_t bytes, double seconds);

} // namespace wavelark
