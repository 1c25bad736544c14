// The player: opens what the play request hands it with the audio engine on
// a short-lived player thread, shows what it learns about the stream, starts
// playback; plays local play lists item after item; reads stream titles.
//
// Lifecycle: setTarget() then start() for each station (window thread);
// freeCurrentStream() when the station changes; pause()/resume() for Mute;
// stopReconnecting() and, after the engine is released, join() at close.
//
// Opening: the player thread frees the stream before, then opens the source
// one of three ways (the engine's URL reader, with the station's relays as
// alternatives; the fallback reader, which the engine opens through FFmpeg
// when the URL reader cannot; a local file) and gets one OpeningResult. It
// makes the stream current only while its opening is still the current one
// (otherwise it frees it), starts it, and posts the result to the window
// thread, where applyOpening() makes the one change of state the opening
// brings; a result whose opening has been replaced by then is dropped.
//
// Reconnecting: a network stream that ends or breaks while still wanted is
// opened again by itself, after 1, 2, 4, 8 and 16 s and then every 30 s,
// until it plays or the "Reconnect" time has passed. The sink hears of the
// loss only then; until then the recording goes on across the gap.
//
// Threads: the public methods run on the window thread unless they say
// otherwise; the player thread runs playerThread() and the opening
// strategies; the engine's reader thread runs onStreamDownload() and
// onStreamMeta(). The target is guarded by m_mutex; the first title (player
// thread) and later ones (reader thread) are ordered by m_titleMutex.
// Display changes go through the display port and are dropped when their
// stream has been replaced. The sink hears from the thread that knows the
// order of the stream's bytes (player or reader thread), the windows from
// the window thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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

// What the play request hands the player for one station.
struct PlayTarget {
    std::string source; // the address or path to open
    bool isLocal = false;
    // Further addresses of the same station (a playlist's relays), opened in
    // order when the source does not open; the one that opens becomes the
    // source, and the display title when that was the source's address.
    std::vector<std::string> alternatives;
    // What the title line shows once the stream plays, until the stream
    // names its title.
    std::string displayTitle;
    // A local source's files, played one after the other from the first.
    std::vector<std::string> localPlayList;
};

// How the stream of an opening is read.
enum class OpeningRoute {
    UrlReader,      // the engine's network reader: its bytes are the recording
    FallbackReader, // opened by the engine through FFmpeg: recorded by input capture
    LocalFile,      // a file (or CD track) on this machine
};

// What one opening found, from the player thread to the window thread.
struct OpeningResult {
    audio::Handle stream = 0; // 0: nothing opened
    OpeningRoute route = OpeningRoute::UrlReader;
    // The address or file that opened; the first one tried when none did.
    std::string source;
    bool live = true;        // a station, not a file that ends
    std::string bitRateText; // as shown ("128 "); empty when not known
    // A local file's length, when known: the next item of its list starts then.
    std::optional<std::chrono::milliseconds> localLength;
    // The warning when nothing opened; empty when there was nothing to open
    // or the attempt was given up.
    std::string error;
};

class Player : public QObject {
    Q_OBJECT
public:
    // What plays is kept in `nowPlaying`, changed on the window thread.
    Player(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings, StreamSink& sink,
           NowPlayingModel& nowPlaying, QObject* parent = nullptr);
    ~Player() override;

    // What start() plays. Taken even while an opening is under way: that
    // opening goes on, and a reconnect after it asks the new source.
    void setTarget(PlayTarget target);
    std::string currentSource() const;
    std::string displayTitle() const;
    bool isLocalSource() const;

    // The local play list (emptied at start and close), and whether it is
    // being played item after item.
    void setLocalPlayList(std::vector<std::string> list) { m_localPlayList = std::move(list); }
    bool playingLocalList() const { return m_localPlayNext.has_value(); }
    void stopLocalList() { m_localPlayNext.reset(); }
    // The timer that starts a local list and then each of its items.
    QTimer& localPlayTimer() { return m_localPlayTimer; }

    PlayerState state() const { return m_state.load(); }
    // The play request resolves a source (window thread).
    void beginResolving();
    // Resolving ended without an address: nothing plays.
    void endResolving();
    audio::Handle currentStream() const { return m_currentStream.load(); }
    // How the current stream is read (any thread).
    OpeningRoute route() const { return m_route.load(); }
    bool useInputCapture() const { return route() == OpeningRoute::FallbackReader; }

    // An opening is under way: the player thread opens a stream, or its
    // result has not been applied yet.
    bool opening() const { return m_openingToken != 0; }

    // Plays the target: a local one's list from its first item after a
    // moment, any other at once on the player thread.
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
    void forgetStream();
    // Takes `stream` as the one playing, as if the player thread had opened it.
    void adoptStream(audio::Handle stream) { m_currentStream = stream; }

    // The engine's callbacks for network streams (reader thread).
    void onStreamDownload(const char* buffer, std::uint32_t length, std::uint64_t token);
    void onStreamMeta(const std::string& data, std::uint64_t token);
    // Shows the title found in `meta` (or keeps the one shown) and hands it
    // to the sink. Player thread (waits for the display) or reader thread
    // (posts to it); `token` is the stream's. The caller holds m_titleMutex.
    // A song title from the station's metadata shows when its place in the
    // stream is heard: `heardAt` is that place (the stream's audio bytes
    // before it); nothing shows it at once.
    void handleStreamTitle(const std::optional<std::string>& meta, std::uint64_t token, bool wait,
                           std::optional<std::uint64_t> heardAt = std::nullopt);

    // Posted display changes of a stream that has since been replaced are
    // dropped: each opening and each freed stream starts a new token.
    std::uint64_t token() const { return m_token.load(); }

private:
    // What one run of the player thread is asked to do.
    struct OpeningRequest {
        std::uint64_t token = 0;
        bool again = false; // the station broke and is opened again
        std::string source;
        bool isLocal = false;
        std::string displayTitle;
        std::vector<std::string> alternatives;
        OpeningRoute route = OpeningRoute::UrlReader; // how the stream before was read (again)
    };

    // Opens the current source afresh: a new station or a list's next item.
    void openCurrentSource();
    // Opens the current source on a new player thread.
    void startOpening(bool again);
    void playerThread(OpeningRequest request);
    // Player thread: the old stream goes and the opening is announced.
    void announce(const OpeningRequest& request);
    // The opening strategies (player thread). A station tries the URL
    // reader, then the fallback reader, on each of its addresses in turn.
    OpeningResult openStation(const OpeningRequest& request);
    OpeningResult openUrlReader(const std::string& address, bool last, std::uint64_t token);
    OpeningResult openFallbackReader(const std::string& address);
    OpeningResult openLocalFile(const std::string& path);
    // The address that opened is the station's now (player thread).
    void adoptAddress(const std::string& source, const std::string& opened, std::uint64_t token);
    // The stream of `result` becomes the current one, in one step with the
    // check that `request` is still the current opening; false when it is not.
    bool takeStream(const OpeningResult& result, const OpeningRequest& request);
    // Shows what the stream tells of itself, reads its first title, sets
    // its syncs and lets it play (player thread).
    void startStream(const OpeningResult& result, const OpeningRequest& request);
    // Hands `result` to applyOpening() on the window thread.
    void postResult(const OpeningRequest& request, OpeningResult result);
    // The one change of state an opening brings (window thread); dropped
    // when the opening of `token` has been replaced.
    void applyOpening(std::uint64_t token, bool again, const OpeningResult& result);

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

    mutable std::mutex m_mutex; // guards the target and the mark below
    PlayTarget m_target;        // its local play list is moved out to m_localPlayList
    // The display title is a song title the stream sent, not the station's
    // address or name.
    bool m_displayTitleIsSong = false;

    // Window thread only.
    std::vector<std::string> m_localPlayList;
    // The position of the list's item to play next, while the list plays.
    std::optional<std::size_t> m_localPlayNext;
    QTimer m_localPlayTimer;
    // Song titles waiting for their place in the stream to be heard: the
    // metadata comes with the download, seconds before the decoder (behind
    // the network buffer) and the output reach the sound it names.
    struct HeardTitle {
        std::uint64_t token = 0;
        std::uint64_t block = 0; // the stream's audio bytes before its block
        std::uint64_t at = 0;    // ... before the place it is heard
        bool placed = false;     // `at` follows the recorder's cut
        std::string address;
        std::string title;
        std::function<void(NowPlayingModel&)> change;
    };
    std::deque<HeardTitle> m_heardTitles;
    QTimer m_heardTimer;
    // Where `waiting` is heard, from what the sink knows of its song's start.
    void placeHeardTitle(HeardTitle& waiting);
    // Shows the waiting titles whose place has been reached.
    void showHeardTitles();

    std::mutex m_stateMutex; // a token check and the state or stream store it allows are one step
    std::atomic<PlayerState> m_state{PlayerState::Stopped};
    // The current stream and what its opening found about it.
    std::atomic<audio::Handle> m_currentStream{0};
    std::atomic<OpeningRoute> m_route{OpeningRoute::UrlReader};
    std::atomic<bool> m_live{true};
    std::mutex m_titleMutex;     // orders the first title (player thread) against later ones (reader)
    bool m_metaReceived = false; // guarded by m_titleMutex: the station has sent metadata
    // The current connection's audio bytes so far (reader thread).
    std::atomic<std::uint64_t> m_downloaded{0};
    std::atomic<std::uint64_t> m_token{0};
    std::thread m_thread;

    // Window thread only.
    // The token of the opening whose result has not been applied; 0: none.
    std::uint64_t m_openingToken = 0;
    // The stream ended before its opening's result was applied: told once
    // it has been shown playing (its sound plays on).
    bool m_lostWhileOpening = false;
    QTimer m_reconnectTimer;
    bool m_reconnecting = false;
    int m_reconnectAttempts = 0;
    std::chrono::steady_clock::time_point m_reconnectDeadline;
    // When a reconnect last succeeded: a stream that breaks again soon
    // after goes on with the same waits instead of starting them over.
    std::optional<std::chrono::steady_clock::time_point> m_reconnectedAt;
    // A file served over the network: its download is over, its sound is
    // over; it shows "not playing" once both are. Both reset at each opening.
    bool m_downloadOver = false;
    bool m_soundOver = false;
};

// Bit rate in kbit/s of a file of `bytes` lasting `seconds`, rounded to the
// nearest integer with ties to the even one; 0 when the length is unknown.
int localBitRate(std::uint64_t bytes, double seconds);

} // namespace wavelark
