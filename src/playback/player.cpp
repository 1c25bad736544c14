#include "playback/player.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "core/display.h"
#include "core/engineerror.h"
#include "core/text.h"
#include "playback/streamtitle.h"

namespace wavelark {

namespace {
constexpr std::string_view IcyBitRate = "icy-br:";
constexpr std::string_view ContentLength = "content-length:";
constexpr int LocalPlayStartMs = 500;
// The waits before each attempt to open a lost station again, in seconds;
// the last one repeats.
constexpr int ReconnectDelays[] = {1, 2, 4, 8, 16, 30};
constexpr int LongestReconnectDelay = ReconnectDelays[std::size(ReconnectDelays) - 1];
// What is left of the reconnect time when a timer fires a moment early: the
// attempt just made was the one at the deadline.
constexpr std::chrono::milliseconds DeadlineSlack{100};
} // namespace

int localBitRate(std::uint64_t bytes, double seconds)
{
    if (!(seconds > 0))
        return 0;
    // nearbyint rounds ties to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(bytes) / (seconds * 125.0) + 0.5));
}

Player::Player(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings, StreamSink& sink,
               NowPlayingModel& nowPlaying, QObject* parent)
    : QObject(parent), m_engine(engine), m_port(port), m_settings(settings), m_sink(sink), m_nowPlaying(nowPlaying)
{
    m_localPlayTimer.setInterval(LocalPlayStartMs);
    connect(&m_localPlayTimer, &QTimer::timeout, this, [this] { advanceLocalPlay(); });
    m_reconnectTimer.setSingleShot(true);
    // The last attempt falls on the deadline itself; a coarse timer could
    // move a 30-second wait by more than a second.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_reconnecting)
            startThread(Opening::Again);
    });
}

Player::~Player()
{
    join();
}

void Player::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Player::setSource(const std::string& source, bool isLocal, std::vector<std::string> alternatives)
{
    {
        std::lock_guard l(m_mutex);
        m_currentSource = source;
        m_alternatives = std::move(alternatives);
    }
    m_isLocalSource = isLocal;
}

void Player::setDisplayTitle(const std::string& title)
{
    std::lock_guard l(m_mutex);
    m_displayTitle = title;
    m_displayTitleIsSong = false;
}

std::string Player::currentSource() const
{
    std::lock_guard l(m_mutex);
    return m_currentSource;
}

std::string Player::displayTitle() const
{
    std::lock_guard l(m_mutex);
    return m_displayTitle;
}

void Player::setLocalPlayList(std::vector<std::string> list)
{
    m_localPlayList = std::move(list);
}

void Player::beginResolving()
{
    m_state = PlayerState::Resolving;
    m_nowPlaying.setState(PlayerState::Resolving);
}

void Player::endResolving()
{
    m_state = PlayerState::Stopped;
    m_nowPlaying.setState(PlayerState::Stopped);
}

void Player::setState(PlayerState state, std::uint64_t token)
{
    // The check and the store are one step: a free on the window thread,
    // which moves the token on and stores Stopped, cannot fall in between
    // and be overwritten by a stale stream's state.
    std::lock_guard l(m_stateMutex);
    if (token == m_token.load())
        m_state = state;
}

void Player::freeCurrentStream()
{
    stopReconnecting();
    const audio::Handle stream = m_currentStream.exchange(0);
    {
        std::lock_guard l(m_stateMutex);
        // Anything the old stream still has on its way to the window is stale.
        if (stream != 0)
            ++m_token;
        m_state = PlayerState::Stopped;
    }
    if (stream != 0) {
        m_sink.setStreamOpen(false);
        m_engine.streamFree(stream);
    }
    m_nowPlaying.setState(PlayerState::Stopped);
}

bool Player::pause()
{
    const audio::Handle stream = m_currentStream.load();
    if (stream == 0)
        return false;
    m_engine.channelPause(stream);
    m_state = PlayerState::Paused;
    m_nowPlaying.setState(PlayerState::Paused);
    return true;
}

bool Player::resume()
{
    const audio::Handle stream = m_currentStream.load();
    if (stream == 0)
        return false;
    m_engine.channelPlay(stream, false);
    m_state = PlayerState::Playing;
    m_nowPlaying.setState(PlayerState::Playing);
    return true;
}

void Player::start()
{
    stopReconnecting();
    m_reconnectedAt.reset();
    m_downloadOver = false;
    m_soundOver = false;
    startThread(Opening::First);
}

void Player::startThread(Opening opening)
{
    // The previous player thread has cleared its busy mark as its last step.
    join();
    m_busy = true;
    std::uint64_t token = 0;
    {
        std::lock_guard l(m_stateMutex);
        token = ++m_token;
        m_state = opening == Opening::First ? PlayerState::Connecting : PlayerState::Reconnecting;
    }
    std::vector<std::string> alternatives;
    {
        std::lock_guard l(m_mutex);
        alternatives = m_alternatives;
    }
    m_thread = std::thread(&Player::playerThread, this, token, currentSource(), m_isLocalSource.load(), displayTitle(),
                           opening, std::move(alternatives));
}

void Player::streamLost(std::uint64_t token)
{
    m_port.queue().post([this, token] {
        if (token == m_token.load())
            beginReconnect();
    });
}

void Player::beginReconnect()
{
    using namespace std::chrono;
    const int limit = m_settings.snapshot()->reconnect;
    if (!m_isLocalSource && !m_liveStream && !m_useInputCapture) {
        // A file served over the network has come in whole: its recording is
        // complete, while its sound plays on from the buffer. The title line
        // says "not playing" once that has played.
        m_sink.streamEnded(true);
        m_downloadOver = true;
        if (m_soundOver)
            showStopped();
        return;
    }
    if (limit <= 0 || m_isLocalSource || !m_liveStream) {
        giveUpStream();
        return;
    }
    const auto now = steady_clock::now();
    // A stream that broke again soon after it came back goes on with the
    // waits it had reached, so a server that answers and hangs up at once
    // is not asked every second for ever.
    const bool again = m_reconnectedAt && now - *m_reconnectedAt < seconds(LongestReconnectDelay);
    if (!again) {
        m_reconnectAttempts = 0;
        m_reconnectDeadline = now + seconds(limit);
    }
    m_reconnectedAt.reset();
    m_reconnecting = true;
    m_state = PlayerState::Reconnecting;
    m_nowPlaying.showState(PlayerState::Reconnecting);
    scheduleReconnect();
}

void Player::scheduleReconnect()
{
    using namespace std::chrono;
    const seconds delay{ReconnectDelays[std::min<std::size_t>(static_cast<std::size_t>(m_reconnectAttempts),
                                                              std::size(ReconnectDelays) - 1)]};
    const auto left = ceil<milliseconds>(m_reconnectDeadline - steady_clock::now());
    if (left <= DeadlineSlack) {
        m_reconnecting = false;
        giveUpStream();
        return;
    }
    ++m_reconnectAttempts;
    // A wait that would end past the deadline is cut short: the last
    // attempt is made at the deadline, so a station back just before it
    // is still found.
    m_reconnectTimer.start(std::min<milliseconds>(delay, left));
}

void Player::reconnectFailed()
{
    if (!m_reconnecting)
        return;
    m_state = PlayerState::Reconnecting;
    m_nowPlaying.showState(PlayerState::Reconnecting);
    scheduleReconnect();
}

void Player::reconnected()
{
    m_reconnecting = false;
    m_reconnectTimer.stop();
    m_reconnectedAt = std::chrono::steady_clock::now();
}

void Player::giveUpStream()
{
    showStopped();
    m_sink.streamEnded(true);
}

void Player::showStopped()
{
    m_state = PlayerState::Stopped;
    m_nowPlaying.showState(PlayerState::Stopped);
}

void Player::soundEnded()
{
    if (m_liveStream || m_isLocalSource || m_useInputCapture)
        return;
    m_soundOver = true;
    if (m_downloadOver)
        showStopped();
}

void Player::stopReconnecting()
{
    m_reconnectTimer.stop();
    if (!m_reconnecting)
        return;
    m_reconnecting = false;
    // Whatever the attempt in progress still brings is stale.
    ++m_token;
    if (m_busy.load()) {
        m_engine.abortOpens();
        join();
    }
}

void Player::cancelReconnect()
{
    if (!m_reconnecting)
        return;
    stopReconnecting();
    giveUpStream();
}

void Player::show(std::function<void(Display&)> change, bool wait, std::uint64_t token)
{
    m_port.update(
        [this, change = std::move(change), token](Display& d) {
            if (token == m_token.load())
                change(d);
        },
        wait);
}

void Player::present(std::function<void(NowPlayingModel&)> change, bool wait, std::uint64_t token)
{
    show([this, change = std::move(change)](Display&) { change(m_nowPlaying); }, wait, token);
}

void Player::playerThread(std::uint64_t token, std::string source, bool isLocal, std::string displayTitle,
                          Opening opening, std::vector<std::string> alternatives)
{
    auto& engine = m_engine;
    // Posted in order, never waited for: opening the stream need not wait for the window.
    auto ui = [&](std::function<void(Display&)> change) { show(std::move(change), false, token); };
    auto now = [&](std::function<void(NowPlayingModel&)> change) { present(std::move(change), false, token); };
    const bool again = opening == Opening::Again;

    // The old stream is gone before the new opening is announced, so every
    // byte it brought is handed on before the recorder hears of the change.
    if (const audio::Handle old = m_currentStream.exchange(0)) {
        m_sink.setStreamOpen(false);
        engine.streamFree(old);
    }

    if (again) {
        now([](NowPlayingModel& m) { m.showState(PlayerState::Reconnecting); });
    } else {
        now([source](NowPlayingModel& m) {
            m.change([&](NowPlaying& n) {
                n.bitRateText.clear();
                n.address = source;
            });
            m.showState(PlayerState::Connecting);
        });
        ui([](Display& d) {
            d.setMetaIndicatorVisible(false);
            d.setWmaIndicatorVisible(false);
        });
        m_metaReceived = false;
        // A new opening starts as a stream the URL reader plays until it
        // turns out otherwise.
        if (!isLocal)
            m_sink.setInputCapture(false);
        m_sink.streamStarting();
    }

    if (source.empty()) {
        now([](NowPlayingModel& m) { m.showState(PlayerState::Stopped); });
        setState(PlayerState::Stopped, token);
        if (token == m_token.load())
            m_sink.streamEnded(false);
        m_busy = false;
        return;
    }

    const auto settings = m_settings.snapshot();
    engine.setConfig(audio::ConfigNetBuffer, static_cast<std::uint32_t>(settings->buffer) * 1000);
    engine.setConfig(audio::ConfigNetTimeout, static_cast<std::uint32_t>(settings->timeOut) * 1000);

    audio::Handle stream = 0;
    // Why the station's first address did not open, when none did.
    std::optional<int> openError;
    if (!isLocal) {
        // Opened again, a station is read the way it was read before.
        const bool urlReader = !again || !m_useInputCapture;
        if (!again) {
            m_useInputCapture = false;
            m_sink.setInputCapture(false);
            ui([](Display& d) { d.setRecEnabled(true); });
        } else if (urlReader) {
            m_sink.streamResuming();
        }
        // `last`: no other address follows. What an address that does not
        // open brought (an error page, a stream that cannot be decoded) is
        // not the station's sound: it is handed on only where it is the
        // last word, as it always was.
        auto open = [&](const std::string& address, bool last) {
            audio::Handle opened = 0;
            if (urlReader) {
                auto handOn = std::make_shared<std::atomic<bool>>(last);
                opened = engine.streamCreateUrl(
                    address, 0, audio::StreamStatus | audio::StreamAutoFree,
                    [this, token, handOn](const char* buffer, std::uint32_t length, void*) {
                        const bool headers = buffer && length == 0;
                        if (headers || handOn->load())
                            onStreamDownload(buffer, length, token);
                    },
                    nullptr);
                // Before it plays: what the stream holds back until then is handed on.
                if (opened != 0)
                    handOn->store(true);
            }
            if (opened == 0 && (!again || m_useInputCapture)) {
                opened = engine.wmaStreamCreateFile(false, address, 0, 0, audio::StreamAutoFree);
                m_useInputCapture = true;
                m_sink.setInputCapture(true);
            }
            return opened;
        };
        // A first opening goes on with the station's further addresses (its
        // relays) while one does not open; opened again after a break, the
        // address that played is asked.
        std::vector<std::string> addresses{source};
        if (!again) {
            for (std::string& alternative : alternatives) {
                if (std::find(addresses.begin(), addresses.end(), alternative) == addresses.end())
                    addresses.push_back(std::move(alternative));
            }
        }
        std::string playing = source;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (i > 0) {
                // This opening has been replaced or given up meanwhile.
                if (token != m_token.load())
                    break;
                m_useInputCapture = false;
                m_sink.setInputCapture(false);
            }
            stream = open(addresses[i], i + 1 == addresses.size());
            if (stream != 0) {
                playing = addresses[i];
                break;
            }
            if (i == 0)
                openError = engine.errorGetCode();
        }
        if (playing != source) {
            // The address that plays is the station's now: reconnects ask
            // it, the title line and the recorder see it until the stream
            // names a title. Unless another station was chosen meanwhile.
            std::lock_guard l(m_mutex);
            if (m_currentSource == source) {
                m_currentSource = playing;
                if (m_displayTitle == source)
                    m_displayTitle = playing;
            }
            now([playing](NowPlayingModel& m) { m.setAddress(playing); });
        }
        if (m_useInputCapture && !again)
            ui([](Display& d) { d.setWmaIndicatorVisible(true); });
    } else {
        ui([](Display& d) { d.setRecEnabled(false); });
        stream = engine.streamCreateFile(false, source, 0, 0, audio::StreamAutoFree);
        if (stream == 0)
            stream = engine.cdStreamCreateFile(source, audio::StreamAutoFree);
        if (stream == 0)
            stream = engine.wmaStreamCreateFile(false, source, 0, 0, audio::StreamAutoFree);
    }
    if (again && (stream == 0 || token != m_token.load())) {
        // Reconnecting was stopped while this attempt ran, or it failed:
        // the window thread decides what comes next.
        if (stream != 0)
            engine.streamFree(stream);
        m_port.queue().post([this, token] {
            if (token == m_token.load())
                reconnectFailed();
        });
        m_busy = false;
        return;
    }
    m_currentStream = stream;
    m_sink.setStreamOpen(stream != 0);

    if (stream == 0) {
        ui([](Display& d) { d.setRecEnabled(false); });
        now([](NowPlayingModel& m) { m.showState(PlayerState::Stopped); });
        setState(PlayerState::Stopped, token);
        // The error code belongs to this thread: read it here.
        const int error = openError ? *openError : engine.errorGetCode();
        // Posted before the sink hears of it: an unattended run that ends
        // here closes the program, and the reason must be shown first.
        m_port.postWarning(engineErrorText("Can't play the stream", error));
        if (token == m_token.load())
            m_sink.streamEnded(false);
        m_busy = false;
        return;
    }

    if (isLocal) {
        const double duration = engine.channelBytes2Seconds(stream, engine.channelGetLength(stream));
        const std::uint64_t size = engine.streamGetFilePosition(stream, audio::FilePosLength);
        const bool known = duration > 0 && size != UINT64_MAX;
        const std::string rate = known ? std::to_string(localBitRate(size, duration)) + " " : std::string();
        // One step for the window: the bit rate shows with the file's name.
        ui([this, rate, displayTitle](Display& d) {
            m_nowPlaying.change([&](NowPlaying& n) {
                n.showTitle(displayTitle);
                n.bitRateText = rate;
            });
            if (!trim(rate).empty())
                d.setBitRateVisible(true);
        });
        // A file of unknown length plays to its end; the list stops there.
        if (known) {
            const int interval = static_cast<int>(std::nearbyint(duration * 1000.0));
            m_port.queue().callOnWindow([this, interval, token] {
                if (token != m_token.load())
                    return;
                m_localPlayTimer.setInterval(interval);
                m_localPlayTimer.start();
            });
        }
    } else {
        std::string rate;
        // A station never ends by itself; a file served over the network
        // (a length in its answer, or a known duration) does, and is not
        // opened again when it has played.
        bool live = true;
        if (auto headers = engine.streamGetTags(stream, audio::TagsIcy)) {
            for (const auto& h : *headers) {
                if (h.compare(0, IcyBitRate.size(), IcyBitRate) == 0)
                    rate = trim(std::string_view(h).substr(IcyBitRate.size())) + " ";
                if (toLowerAscii(h).starts_with(ContentLength))
                    live = false;
            }
        }
        if (m_useInputCapture && engine.channelGetLength(stream) != UINT64_MAX)
            live = false;
        if (!again)
            m_liveStream = live;
        ui([this, rate](Display& d) {
            m_nowPlaying.setBitRateText(rate);
            if (!trim(rate).empty())
                d.setBitRateVisible(true);
        });
        // The sync is set before the first title is read, and both hold the
        // title lock: a title arriving in between is either read here or
        // waits for this one, so no change is missed and the recorder sees
        // the titles in stream order. Nothing here waits for the window while
        // the lock is held: the reader thread may be waiting for it, and the
        // window thread for the reader (when it frees the stream).
        std::lock_guard titleLock(m_titleMutex);
        engine.channelSetSync(
            stream, audio::SyncMeta, 0,
            [this, token](audio::Handle, audio::Handle, const std::string& data, void*) { onStreamMeta(data, token); },
            nullptr);
        std::optional<std::string> meta;
        if (auto tags = engine.streamGetTags(stream, audio::TagsMeta); tags && !tags->empty())
            meta = tags->front();
        handleStreamTitle(meta, token, false);
    }

    if (!isLocal && m_useInputCapture) {
        // A stream the fallback reader opened has no download whose end would
        // tell; the engine reports the end of its sound instead.
        engine.channelSetSync(
            stream, audio::SyncEnd, 0,
            [this, token](audio::Handle, audio::Handle, const std::string&, void*) { streamLost(token); }, nullptr);
    } else if (!isLocal && !again) {
        // A file served over the network is over when its sound is, which
        // is long after its download.
        engine.channelSetSync(
            stream, audio::SyncEnd, 0,
            [this, token](audio::Handle, audio::Handle, const std::string&, void*) {
                m_port.queue().post([this, token] {
                    if (token == m_token.load())
                        soundEnded();
                });
            },
            nullptr);
    }

    m_handingOn = true;
    engine.channelPlay(stream, false);
    m_handingOn = false;
    setState(PlayerState::Playing, token);
    now([](NowPlayingModel& m) { m.setState(PlayerState::Playing); });
    if (again) {
        m_port.queue().post([this, token] {
            if (token == m_token.load())
                reconnected();
        });
    }
    if (m_endedWhileHandingOn.exchange(false))
        streamLost(token);
    m_busy = false;
}

void Player::onStreamDownload(const char* buffer, std::uint32_t length, std::uint64_t token)
{
    if (buffer && length == 0) {
        const std::string first(buffer);
        setState(PlayerState::Buffering, token);
        // The server's status line shows for a moment, then "buffering..".
        present(
            [first](NowPlayingModel& m) {
                m.setTitleLine(first);
                m.showState(PlayerState::Buffering);
            },
            false, token);
    } else if (buffer && length > 0) {
        m_sink.streamBytes(buffer, length);
    } else if (!buffer && m_handingOn.load()) {
        m_endedWhileHandingOn = true;
    } else if (!buffer) {
        // The server closed the stream or the connection broke. A stream
        // freed on purpose has a stale token by now, so a station change or
        // the close starts nothing here; an open that fails says so itself,
        // once it has returned.
        if (m_currentStream.load() != 0)
            streamLost(token);
    }
}

void Player::onStreamMeta(const std::string& data, std::uint64_t token)
{
    std::lock_guard titleLock(m_titleMutex);
    m_metaReceived = true;
    const bool showMeta = !m_useInputCapture;
    show([showMeta](Display& d) { d.setMetaIndicatorVisible(showMeta); }, false, token);
    handleStreamTitle(data, token, false);
}

void Player::handleStreamTitle(const std::optional<std::string>& meta, std::uint64_t token, bool wait)
{
    TitleEvent event;
    bool isSong = false;
    {
        std::lock_guard l(m_mutex);
        if (meta && !m_useInputCapture) {
            if (auto parsed = parseStreamTitle(*meta); parsed && !parsed->title.empty()) {
                m_displayTitle = parsed->title;
                m_displayTitleIsSong = true;
                event.artist = parsed->artist;
                event.song = parsed->song;
            }
        }
        event.title = m_displayTitle;
        event.address = m_currentSource;
        isSong = m_displayTitleIsSong;
    }
    event.metaReceived = m_metaReceived;
    const std::string shown = event.title;
    // Only what the station sent is a song title; the station's address or
    // name shown until then is none, whatever it looks like.
    present(
        [shown, isSong](NowPlayingModel& m) {
            if (isSong) {
                m.setSongTitle(shown);
            } else {
                m.change([&](NowPlaying& n) {
                    n.showTitle(shown);
                    n.title.clear();
                    n.artist.clear();
                    n.song.clear();
                });
            }
        },
        wait, token);
    m_sink.streamTitle(event);
}

void Player::advanceLocalPlay()
{
    auto& timer = m_localPlayTimer;
    if (m_localPlayIndex == -2 || m_localPlayIndex > static_cast<int>(m_localPlayList.size()) - 1) {
        timer.stop();
        return;
    }
    ++m_localPlayIndex;
    {
        std::lock_guard l(m_mutex);
        m_currentSource = m_localPlayIndex < static_cast<int>(m_localPlayList.size())
                              ? m_localPlayList[static_cast<std::size_t>(m_localPlayIndex)]
                              : std::string();
        m_displayTitle = m_currentSource;
        m_displayTitleIsSong = false;
    }
    start();
    timer.stop();
}

} // namespace wavelark
