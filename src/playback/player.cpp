// The player's openings, reconnects and stream titles; see player.h.
#include "playback/player.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "core/display.h"
#include "core/engineerror.h"
#include "core/text.h"
#include "platform/audio/outputstream.h"
#include "playback/streamtitle.h"

namespace wavelark {

namespace {
constexpr std::string_view IcyBitRate = "icy-br:";
constexpr std::string_view ContentLength = "content-length:";
constexpr int LocalPlayStartMs = 500;
// How often a title waiting for its sound checks whether it is heard.
constexpr int HeardCheckMs = 100;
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
    m_heardTimer.setInterval(HeardCheckMs);
    connect(&m_heardTimer, &QTimer::timeout, this, [this] { showHeardTitles(); });
    m_reconnectTimer.setSingleShot(true);
    // The last attempt falls on the deadline itself; a coarse timer could
    // move a 30-second wait by more than a second.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_reconnecting)
            startOpening(true);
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
    // Once closing has begun, the result the thread posted never arrives:
    // no opening is under way any more.
    if (m_port.queue().closing())
        m_openingToken = 0;
}

void Player::setTarget(PlayTarget target)
{
    if (target.isLocal) {
        m_localPlayList = std::move(target.localPlayList);
        m_localPlayNext = 0;
    }
    target.localPlayList.clear();
    std::lock_guard l(m_mutex);
    m_target = std::move(target);
    m_displayTitleIsSong = false;
}

std::string Player::currentSource() const
{
    std::lock_guard l(m_mutex);
    return m_target.source;
}

std::string Player::displayTitle() const
{
    std::lock_guard l(m_mutex);
    return m_target.displayTitle;
}

bool Player::isLocalSource() const
{
    std::lock_guard l(m_mutex);
    return m_target.isLocal;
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
    // Titles still waiting for their sound are never heard now.
    m_heardTitles.clear();
    m_heardTimer.stop();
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
    if (isLocalSource()) {
        // The list's first item is opened by the timer's first tick.
        m_localPlayTimer.setInterval(LocalPlayStartMs);
        m_localPlayTimer.start();
        return;
    }
    openCurrentSource();
}

void Player::openCurrentSource()
{
    stopReconnecting();
    m_reconnectedAt.reset();
    m_downloadOver = false;
    m_soundOver = false;
    startOpening(false);
}

void Player::startOpening(bool again)
{
    // The previous player thread posts its result as its last step; once
    // the token moves on below, that result is stale.
    join();
    OpeningRequest request;
    {
        std::lock_guard l(m_stateMutex);
        request.token = ++m_token;
        m_state = again ? PlayerState::Reconnecting : PlayerState::Connecting;
    }
    m_openingToken = request.token;
    m_lostWhileOpening = false;
    request.again = again;
    request.route = m_route.load();
    {
        std::lock_guard l(m_mutex);
        request.source = m_target.source;
        request.isLocal = m_target.isLocal;
        request.displayTitle = m_target.displayTitle;
        request.alternatives = m_target.alternatives;
    }
    m_thread = std::thread(&Player::playerThread, this, std::move(request));
}

void Player::streamLost(std::uint64_t token)
{
    m_port.queue().post([this, token] {
        if (token != m_token.load())
            return;
        // The first play hands on what came while the stream opened; an end
        // among it waits until the stream has been shown playing.
        if (token == m_openingToken) {
            m_lostWhileOpening = true;
            return;
        }
        beginReconnect();
    });
}

void Player::beginReconnect()
{
    using namespace std::chrono;
    const int limit = m_settings.snapshot()->reconnect;
    const bool isLocal = isLocalSource();
    if (!isLocal && !m_live && !useInputCapture()) {
        // A file served over the network has come in whole: its recording is
        // complete, while its sound plays on from the buffer. The title line
        // says "not playing" once that has played.
        m_sink.streamEnded(true);
        m_downloadOver = true;
        if (m_soundOver)
            showStopped();
        return;
    }
    if (limit <= 0 || isLocal || !m_live) {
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
    if (m_live || isLocalSource() || useInputCapture())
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
    {
        // Whatever the attempt in progress still brings is stale.
        std::lock_guard l(m_stateMutex);
        ++m_token;
    }
    if (opening()) {
        m_engine.abortOpens();
        join();
        // Its result, posted on its way out, is stale: no opening is under way.
        m_openingToken = 0;
        m_lostWhileOpening = false;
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

// One opening: the stream before goes, a strategy opens the source, the
// stream becomes current and plays, and the result goes to the window
// thread. The sink is told here, where the order of the stream's bytes is
// known.
void Player::playerThread(OpeningRequest request)
{
    const std::uint64_t token = request.token;
    announce(request);

    if (request.source.empty()) {
        postResult(request, OpeningResult{});
        if (token == m_token.load())
            m_sink.streamEnded(false);
        return;
    }

    const auto settings = m_settings.snapshot();
    m_engine.setConfig(audio::ConfigNetBuffer, static_cast<std::uint32_t>(settings->buffer) * 1000);
    m_engine.setConfig(audio::ConfigNetTimeout, static_cast<std::uint32_t>(settings->timeOut) * 1000);

    OpeningResult result;
    if (request.isLocal) {
        show([](Display& d) { d.setRecEnabled(false); }, false, token);
        result = openLocalFile(request.source);
    } else {
        if (!request.again) {
            m_sink.setInputCapture(false);
            show([](Display& d) { d.setRecEnabled(true); }, false, token);
        } else if (request.route != OpeningRoute::FallbackReader) {
            m_sink.streamResuming();
        }
        result = openStation(request);
        if (result.source != request.source)
            adoptAddress(request.source, result.source, token);
        if (result.route == OpeningRoute::FallbackReader && !request.again)
            show([](Display& d) { d.setInputCaptureIndicatorVisible(true); }, false, token);
    }

    // The stream becomes the current one only while this opening is: one
    // replaced meanwhile (its reconnecting stopped, say) is freed here.
    const bool current = (result.stream != 0 || !request.again) && takeStream(result, request);
    if (result.stream != 0 && !current) {
        m_engine.streamFree(result.stream);
        result.stream = 0;
    }
    // Opened again, a stream that did not open leaves the window thread to
    // decide what comes next.
    if (request.again && result.stream == 0) {
        postResult(request, std::move(result));
        return;
    }
    m_sink.setStreamOpen(result.stream != 0);

    if (result.stream == 0) {
        const std::string error = result.error;
        postResult(request, std::move(result));
        // Posted before the sink hears of it: an unattended run that ends
        // here closes the program, and the reason must be shown first.
        if (!error.empty())
            m_port.postWarning(error);
        if (token == m_token.load())
            m_sink.streamEnded(false);
        return;
    }

    startStream(result, request);
    postResult(request, std::move(result));
}

void Player::announce(const OpeningRequest& request)
{
    // The old stream is gone before the new opening is announced, so every
    // byte it brought is handed on before the recorder hears of the change.
    if (const audio::Handle old = m_currentStream.exchange(0)) {
        m_sink.setStreamOpen(false);
        m_engine.streamFree(old);
    }
    // Posted in order, never waited for: opening the stream need not wait for the window.
    if (request.again) {
        present([](NowPlayingModel& m) { m.showState(PlayerState::Reconnecting); }, false, request.token);
        return;
    }
    present(
        [source = request.source](NowPlayingModel& m) {
            m.change([&](NowPlaying& n) {
                n.bitRateText.clear();
                n.address = source;
            });
            m.showState(PlayerState::Connecting);
        },
        false, request.token);
    show(
        [](Display& d) {
            d.setMetaIndicatorVisible(false);
            d.setInputCaptureIndicatorVisible(false);
        },
        false, request.token);
    {
        std::lock_guard titleLock(m_titleMutex);
        m_metaReceived = false;
    }
    // A new opening starts as a stream the URL reader plays until it
    // turns out otherwise.
    if (!request.isLocal)
        m_sink.setInputCapture(false);
    m_sink.streamStarting();
}

OpeningResult Player::openStation(const OpeningRequest& request)
{
    // Opened again, a station is read the way it was read before.
    const bool urlReader = !request.again || request.route != OpeningRoute::FallbackReader;
    const bool fallbackReader = !request.again || request.route == OpeningRoute::FallbackReader;
    // A first opening goes on with the station's further addresses (its
    // relays) while one does not open; opened again after a break, the
    // address that played is asked.
    std::vector<std::string> addresses{request.source};
    if (!request.again) {
        for (const std::string& alternative : request.alternatives) {
            if (std::find(addresses.begin(), addresses.end(), alternative) == addresses.end())
                addresses.push_back(alternative);
        }
    }
    OpeningResult result;
    result.source = request.source;
    // Why the station's first address did not open, when none did.
    std::optional<int> firstError;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) {
            // This opening has been replaced or given up meanwhile.
            if (request.token != m_token.load())
                break;
            m_sink.setInputCapture(false);
        }
        OpeningResult attempt;
        if (urlReader)
            attempt = openUrlReader(addresses[i], i + 1 == addresses.size(), request.token);
        if (attempt.stream == 0 && fallbackReader) {
            attempt = openFallbackReader(addresses[i]);
            m_sink.setInputCapture(true);
        }
        result.route = attempt.route;
        if (attempt.stream != 0) {
            result = std::move(attempt);
            break;
        }
        // The error code belongs to this thread: read it here.
        if (i == 0)
            firstError = m_engine.errorGetCode();
    }
    if (result.stream == 0) {
        result.error = engineErrorText("Can't play the stream", firstError ? *firstError : m_engine.errorGetCode());
        return result;
    }

    // A station never ends by itself; a file served over the network (a
    // length in its answer, or a known duration) does, and is not opened
    // again when it has played.
    if (auto headers = m_engine.streamGetTags(result.stream, audio::TagsIcy)) {
        for (const auto& h : *headers) {
            if (h.compare(0, IcyBitRate.size(), IcyBitRate) == 0)
                result.bitRateText = trim(std::string_view(h).substr(IcyBitRate.size())) + " ";
            if (toLowerAscii(h).starts_with(ContentLength))
                result.live = false;
        }
    }
    if (result.route == OpeningRoute::FallbackReader && m_engine.channelGetLength(result.stream) != UINT64_MAX)
        result.live = false;
    return result;
}

OpeningResult Player::openUrlReader(const std::string& address, bool last, std::uint64_t token)
{
    OpeningResult result;
    result.route = OpeningRoute::UrlReader;
    result.source = address;
    // `last`: no other address follows. What an address that does not open
    // brought (an error page, a stream that cannot be decoded) is not the
    // station's sound: it is handed on only where it is the last word, as
    // it always was.
    auto handOn = std::make_shared<std::atomic<bool>>(last);
    result.stream = m_engine.streamCreateUrl(
        address, 0, audio::StreamStatus | audio::StreamAutoFree,
        [this, token, handOn](const char* buffer, std::uint32_t length, void*) {
            const bool headers = buffer && length == 0;
            if (headers || handOn->load())
                onStreamDownload(buffer, length, token);
        },
        nullptr);
    // Before it plays: what the stream holds back until then is handed on.
    if (result.stream != 0)
        handOn->store(true);
    return result;
}

OpeningResult Player::openFallbackReader(const std::string& address)
{
    OpeningResult result;
    result.route = OpeningRoute::FallbackReader;
    result.source = address;
    result.stream = m_engine.fallbackStreamCreate(false, address, 0, 0, audio::StreamAutoFree);
    return result;
}

OpeningResult Player::openLocalFile(const std::string& path)
{
    OpeningResult result;
    result.route = OpeningRoute::LocalFile;
    result.source = path;
    result.live = false;
    result.stream = m_engine.streamCreateFile(false, path, 0, 0, audio::StreamAutoFree);
    if (result.stream == 0)
        result.stream = m_engine.cdStreamCreateFile(path, audio::StreamAutoFree);
    if (result.stream == 0)
        result.stream = m_engine.fallbackStreamCreate(false, path, 0, 0, audio::StreamAutoFree);
    if (result.stream == 0) {
        result.error = engineErrorText("Can't play the stream", m_engine.errorGetCode());
        return result;
    }
    const double duration = m_engine.channelBytes2Seconds(result.stream, m_engine.channelGetLength(result.stream));
    const std::uint64_t size = m_engine.streamGetFilePosition(result.stream, audio::FilePosLength);
    // A file of unknown length plays to its end; the list stops there.
    if (duration > 0 && size != UINT64_MAX) {
        result.bitRateText = std::to_string(localBitRate(size, duration)) + " ";
        result.localLength = std::chrono::milliseconds(static_cast<std::int64_t>(std::nearbyint(duration * 1000.0)));
    }
    return result;
}

void Player::adoptAddress(const std::string& source, const std::string& opened, std::uint64_t token)
{
    {
        // The address that plays is the station's now: reconnects ask it,
        // the title line and the recorder see it until the stream names a
        // title. Unless another station was chosen meanwhile.
        std::lock_guard l(m_mutex);
        if (m_target.source == source) {
            m_target.source = opened;
            if (m_target.displayTitle == source)
                m_target.displayTitle = opened;
        }
    }
    present([opened](NowPlayingModel& m) { m.setAddress(opened); }, false, token);
}

bool Player::takeStream(const OpeningResult& result, const OpeningRequest& request)
{
    // One step with the token check, as setState(): a free on the window
    // thread cannot fall in between and leave a stale stream current.
    std::lock_guard l(m_stateMutex);
    if (request.token != m_token.load())
        return false;
    m_currentStream = result.stream;
    if (!request.again) {
        m_route = result.route;
        if (result.stream != 0)
            m_live = result.live;
    }
    return true;
}

void Player::startStream(const OpeningResult& result, const OpeningRequest& request)
{
    const std::uint64_t token = request.token;
    const audio::Handle stream = result.stream;
    const std::string rate = result.bitRateText;
    if (result.route == OpeningRoute::LocalFile) {
        // One step for the window: the bit rate shows with the file's name.
        show(
            [this, rate, displayTitle = request.displayTitle](Display& d) {
                m_nowPlaying.change([&](NowPlaying& n) {
                    n.showTitle(displayTitle);
                    n.bitRateText = rate;
                });
                if (!trim(rate).empty())
                    d.setBitRateVisible(true);
            },
            false, token);
    } else {
        show(
            [this, rate](Display& d) {
                m_nowPlaying.setBitRateText(rate);
                if (!trim(rate).empty())
                    d.setBitRateVisible(true);
            },
            false, token);
        // The sync is set before the first title is read, and both hold the
        // title lock: a title arriving in between is either read here or
        // waits for this one, so no change is missed and the recorder sees
        // the titles in stream order. Nothing here waits for the window while
        // the lock is held: the reader thread may be waiting for it, and the
        // window thread for the reader (when it frees the stream).
        std::lock_guard titleLock(m_titleMutex);
        m_engine.channelSetSync(
            stream, audio::SyncMeta, 0,
            [this, token](audio::Handle, audio::Handle, const std::string& data, void*) { onStreamMeta(data, token); },
            nullptr);
        std::optional<std::string> meta;
        if (auto tags = m_engine.streamGetTags(stream, audio::TagsMeta); tags && !tags->empty())
            meta = tags->front();
        handleStreamTitle(meta, token, false);
    }

    if (result.route == OpeningRoute::FallbackReader) {
        // A stream the fallback reader opened has no download whose end would
        // tell; the engine reports the end of its sound instead.
        m_engine.channelSetSync(
            stream, audio::SyncEnd, 0,
            [this, token](audio::Handle, audio::Handle, const std::string&, void*) { streamLost(token); }, nullptr);
    } else if (result.route == OpeningRoute::UrlReader && !request.again) {
        // A file served over the network is over when its sound is, which
        // is long after its download.
        m_engine.channelSetSync(
            stream, audio::SyncEnd, 0,
            [this, token](audio::Handle, audio::Handle, const std::string&, void*) {
                m_port.queue().post([this, token] {
                    if (token == m_token.load())
                        soundEnded();
                });
            },
            nullptr);
    }
    m_engine.channelPlay(stream, false);
}

void Player::postResult(const OpeningRequest& request, OpeningResult result)
{
    m_port.queue().post([this, token = request.token, again = request.again, result = std::move(result)] {
        applyOpening(token, again, result);
    });
}

void Player::applyOpening(std::uint64_t token, bool again, const OpeningResult& result)
{
    if (token == m_openingToken)
        m_openingToken = 0;
    // Replaced meanwhile: the stream, if any, has been freed by whoever
    // moved the token on, or is freed by the next opening.
    if (token != m_token.load())
        return;
    const bool lost = std::exchange(m_lostWhileOpening, false);
    if (result.stream == 0) {
        if (again) {
            reconnectFailed();
            return;
        }
        if (!result.error.empty())
            m_port.update([](Display& d) { d.setRecEnabled(false); }, false);
        m_nowPlaying.showState(PlayerState::Stopped);
        setState(PlayerState::Stopped, token);
        return;
    }
    if (result.localLength) {
        m_localPlayTimer.setInterval(static_cast<int>(result.localLength->count()));
        m_localPlayTimer.start();
    }
    setState(PlayerState::Playing, token);
    m_nowPlaying.setState(PlayerState::Playing);
    if (again)
        reconnected();
    if (lost)
        beginReconnect();
}

void Player::onStreamDownload(const char* buffer, std::uint32_t length, std::uint64_t token)
{
    if (buffer && length == 0) {
        // A new connection: its audio is counted from here.
        m_downloaded = 0;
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
        m_downloaded += length;
        m_sink.streamBytes(buffer, length);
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
    const bool showMeta = !useInputCapture();
    show([showMeta](Display& d) { d.setMetaIndicatorVisible(showMeta); }, false, token);
    handleStreamTitle(data, token, false, m_downloaded.load());
}

void Player::handleStreamTitle(const std::optional<std::string>& meta, std::uint64_t token, bool wait,
                               std::optional<std::uint64_t> heardAt)
{
    TitleEvent event;
    bool isSong = false;
    {
        std::lock_guard l(m_mutex);
        if (meta && !useInputCapture()) {
            if (auto parsed = parseStreamTitle(*meta); parsed && !parsed->title.empty()) {
                m_target.displayTitle = parsed->title;
                m_displayTitleIsSong = true;
                event.artist = parsed->artist;
                event.song = parsed->song;
            }
        }
        event.title = m_target.displayTitle;
        event.address = m_target.source;
        isSong = m_displayTitleIsSong;
    }
    event.metaReceived = m_metaReceived;
    const std::string shown = event.title;
    // Only what the station sent is a song title; the station's address or
    // name shown until then is none, whatever it looks like.
    std::function<void(NowPlayingModel&)> change = [shown, isSong](NowPlayingModel& m) {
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
    };
    if (heardAt && isSong) {
        show(
            [this, token, block = *heardAt, address = event.address, shown, change = std::move(change)](Display&) {
                HeardTitle waiting{token, block, 0, false, address, shown, change};
                placeHeardTitle(waiting);
                m_heardTitles.push_back(std::move(waiting));
                showHeardTitles();
            },
            false, token);
    } else {
        present(std::move(change), wait, token);
    }
    m_sink.streamTitle(event);
}

void Player::forgetStream()
{
    m_currentStream = 0;
    m_heardTitles.clear();
    m_heardTimer.stop();
}

void Player::placeHeardTitle(HeardTitle& waiting)
{
    // The song begins where the recorder cut it, once it has; until then,
    // where the station's songs usually begin around their titles. It is
    // heard once the output has played that far.
    const SongStart start = m_sink.songStart(waiting.address, waiting.title);
    const double latency = std::chrono::duration<double>(audio::OutputLatency).count();
    std::int64_t moved = std::llround(latency * start.bytesPerSecond);
    if (start.cutShift)
        moved += *start.cutShift;
    else
        moved += std::llround(start.offsetSeconds * start.bytesPerSecond);
    waiting.at =
        static_cast<std::uint64_t>(std::max<std::int64_t>(static_cast<std::int64_t>(waiting.block) + moved, 0));
    waiting.placed = start.cutShift.has_value();
}

void Player::showHeardTitles()
{
    while (!m_heardTitles.empty()) {
        HeardTitle& next = m_heardTitles.front();
        // Titles of a stream that has gone are never heard.
        const audio::Handle stream = m_currentStream.load();
        if (next.token == m_token.load() && stream != 0) {
            if (!next.placed)
                placeHeardTitle(next);
            // A stream that cannot tell shows the title now.
            const std::uint64_t taken = m_engine.streamGetFilePosition(stream, audio::FilePosCurrent);
            if (taken != UINT64_MAX && taken < next.at)
                break;
            next.change(m_nowPlaying);
        }
        m_heardTitles.pop_front();
    }
    if (m_heardTitles.empty())
        m_heardTimer.stop();
    else if (!m_heardTimer.isActive())
        m_heardTimer.start();
}

void Player::advanceLocalPlay()
{
    auto& timer = m_localPlayTimer;
    // One step past the last item opens nothing, which ends the list.
    if (!m_localPlayNext || *m_localPlayNext > m_localPlayList.size()) {
        timer.stop();
        return;
    }
    const std::size_t next = (*m_localPlayNext)++;
    {
        std::lock_guard l(m_mutex);
        m_target.source = next < m_localPlayList.size() ? m_localPlayList[next] : std::string();
        m_target.displayTitle = m_target.source;
        m_displayTitleIsSong = false;
    }
    openCurrentSource();
    timer.stop();
}

} // namespace wavelark
