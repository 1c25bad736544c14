#include "playback/player.h"

#include <cfenv>
#include <cmath>

#include "core/display.h"
#include "core/radio.h"
#include "core/text.h"
#include "playback/streamtitle.h"
#include "recording/recorder.h"

namespace wavelark {

namespace {
constexpr const char* Connecting = "connecting..";
constexpr const char* Buffering = "buffering..";
constexpr const char* NotPlaying = "not playing";
constexpr std::string_view IcyBitRate = "icy-br:";
} // namespace

int localBitRate(std::uint64_t bytes, double seconds)
{
    if (!(seconds > 0))
        return 0;
    // nearbyint rounds ties to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(bytes) / (seconds * 125.0) + 0.5));
}

Player::Player(Radio& radio) : m_radio(radio)
{}

Player::~Player()
{
    join();
}

void Player::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Player::freeCurrentStream()
{
    const audio::Handle stream = currentStream.exchange(0);
    if (stream != 0) {
        // Anything the old stream still has on its way to the window is stale.
        ++m_token;
        m_radio.engine().streamFree(stream);
    }
}

void Player::start()
{
    // The previous player thread has cleared its busy mark as its last step.
    join();
    m_busy = true;
    const std::uint64_t token = ++m_token;
    std::string source, title;
    {
        auto l = lock();
        source = currentSource;
        title = displayTitle;
    }
    m_thread = std::thread(&Player::playerThread, this, token, std::move(source), isLocalSource, std::move(title));
}

void Player::show(std::function<void(Display&)> change, bool wait, std::uint64_t token)
{
    m_radio.updateDisplay(
        [this, change = std::move(change), token](Display& d) {
            if (token == m_token.load())
                change(d);
        },
        wait);
}

void Player::playerThread(std::uint64_t token, std::string source, bool isLocal, std::string displayTitle)
{
    auto& engine = m_radio.engine();
    // Posted in order, never waited for: opening the stream need not wait for the window.
    auto ui = [&](std::function<void(Display&)> change) { show(std::move(change), false, token); };

    ui([](Display& d) {
        d.setBitRateText("");
        d.setTitleText(Connecting);
        d.setMetaIndicatorVisible(false);
        d.setWmaIndicatorVisible(false);
    });
    metaReceived = false;
    {
        auto l = lock();
        Artist.clear();
        songTitle.clear();
    }

    if (source.empty()) {
        ui([](Display& d) { d.setTitleText(NotPlaying); });
        m_busy = false;
        return;
    }

    if (const audio::Handle old = currentStream.exchange(0))
        engine.streamFree(old);

    engine.setConfig(audio::ConfigNetBuffer, static_cast<std::uint32_t>(m_radio.settings.buffer) * 1000);
    engine.setConfig(audio::ConfigNetTimeout, static_cast<std::uint32_t>(m_radio.settings.timeOut) * 1000);

    audio::Handle stream = 0;
    if (!isLocal) {
        useInputCapture = false;
        ui([](Display& d) { d.setRecEnabled(true); });
        stream = engine.streamCreateUrl(
            source, 0, audio::StreamStatus | audio::StreamAutoFree,
            [this, token](const char* buffer, std::uint32_t length, void*) { onStreamDownload(buffer, length, token); },
            nullptr);
        if (stream == 0) {
            stream = engine.wmaStreamCreateFile(false, source, 0, 0, audio::StreamAutoFree);
            useInputCapture = true;
        }
        if (useInputCapture)
            ui([](Display& d) { d.setWmaIndicatorVisible(true); });
    } else {
        ui([](Display& d) { d.setRecEnabled(false); });
        stream = engine.streamCreateFile(false, source, 0, 0, audio::StreamAutoFree);
        if (stream == 0)
            stream = engine.cdStreamCreateFile(source, audio::StreamAutoFree);
        if (stream == 0)
            stream = engine.wmaStreamCreateFile(false, source, 0, 0, audio::StreamAutoFree);
    }
    currentStream = stream;

    if (stream == 0) {
        ui([](Display& d) {
            d.setRecEnabled(false);
            d.setTitleText(NotPlaying);
        });
        // The error code belongs to this thread: read it here.
        m_radio.showEngineError("Can't play the stream");
        m_busy = false;
        return;
    }

    if (isLocal) {
        const double duration = engine.channelBytes2Seconds(stream, engine.channelGetLength(stream));
        const std::uint64_t size = engine.streamGetFilePosition(stream, audio::FilePosLength);
        const bool known = duration > 0 && size != UINT64_MAX;
        const std::string rate = known ? std::to_string(localBitRate(size, duration)) + " " : std::string();
        ui([rate, displayTitle](Display& d) {
            d.setTitleText(displayTitle);
            d.setBitRateText(rate);
            if (!trim(rate).empty())
                d.setBitRateVisible(true);
        });
        // A file of unknown length plays to its end; the list stops there.
        if (known) {
            const int interval = static_cast<int>(std::nearbyint(duration * 1000.0));
            m_radio.updateDisplay(
                [this, interval, token](Display&) {
                    if (token != m_token.load())
                        return;
                    m_radio.localPlayTimer.setInterval(interval);
                    m_radio.localPlayTimer.start();
                },
                true);
        }
    } else {
        std::string rate;
        if (auto headers = engine.streamGetTags(stream, audio::TagsIcy)) {
            for (const auto& h : *headers) {
                if (h.compare(0, IcyBitRate.size(), IcyBitRate) == 0)
                    rate = trim(std::string_view(h).substr(IcyBitRate.size())) + " ";
            }
        }
        ui([rate](Display& d) {
            d.setBitRateText(rate);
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

    if (!isLocal && useInputCapture) {
        // A stream the fallback reader opened has no download whose end would
        // tell; the engine reports the end of its sound instead.
        engine.channelSetSync(
            stream, audio::SyncEnd, 0,
            [this, token](audio::Handle, audio::Handle, const std::string&, void*) {
                show([](Display& d) { d.setTitleText(NotPlaying); }, false, token);
            },
            nullptr);
    }

    engine.channelPlay(stream, false);
    m_busy = false;
}

void Player::onStreamDownload(const char* buffer, std::uint32_t length, std::uint64_t token)
{
    if (buffer && length == 0) {
        const std::string first(buffer);
        show(
            [first](Display& d) {
                d.setTitleText(first);
                d.setTitleText(Buffering);
            },
            false, token);
    } else if (buffer && length > 0) {
        m_radio.recorder().appendStreamBytes(buffer, length);
    } else if (!buffer) {
        // The server closed the stream or the connection broke: it is no
        // longer playing. A stream freed on purpose has a stale token by
        // now, so a station change or the close shows nothing here.
        show([](Display& d) { d.setTitleText(NotPlaying); }, false, token);
    }
}

void Player::onStreamMeta(const std::string& data, std::uint64_t token)
{
    std::lock_guard titleLock(m_titleMutex);
    metaReceived = true;
    const bool showMeta = !useInputCapture;
    show([showMeta](Display& d) { d.setMetaIndicatorVisible(showMeta); }, false, token);
    handleStreamTitle(data, token, false);
}

void Player::handleStreamTitle(const std::optional<std::string>& meta, std::uint64_t token, bool wait)
{
    std::string shown, artist, song;
    {
        auto l = lock();
        if (meta && !useInputCapture) {
            if (auto parsed = parseStreamTitle(*meta); parsed && !parsed->title.empty()) {
                displayTitle = parsed->title;
                artist = parsed->artist;
                song = parsed->song;
            }
        }
        shown = displayTitle;
    }
    show([shown](Display& d) { d.setTitleText(shown); }, wait, token);
    m_radio.recorder().titleStep(shown, artist, song);
}

void Player::advanceLocalPlay()
{
    auto& timer = m_radio.localPlayTimer;
    if (localPlayIndex == -2 || localPlayIndex > static_cast<int>(localPlayList.size()) - 1) {
        timer.stop();
        return;
    }
    ++localPlayIndex;
    {
        auto l = lock();
        currentSource = localPlayIndex < static_cast<int>(localPlayList.size())
                            ? localPlayList[static_cast<std::size_t>(localPlayIndex)]
                            : std::string();
        displayTitle = currentSource;
    }
    start();
    timer.stop();
}

} // namespace wavelark
