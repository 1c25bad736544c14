#include "sources/playrequest.h"

#include "core/display.h"
#include "core/radio.h"
#include "core/text.h"
#include "platform/netstate.h"
#include "playback/player.h"
#include "sources/fetch.h"
#include "sources/getstreamsource.h"
#include "sources/playlists.h"

namespace wavelark {

namespace {
constexpr int LocalStartDelayMs = 500;

bool isNetworkSource(std::string_view source)
{
    // https counts wherever http does.
    for (std::string_view scheme : {"http://", "https://", "mms://", "rtsp://", "ftp://"}) {
        if (contains(source, scheme))
            return true;
    }
    return false;
}
} // namespace

PlayRequest::PlayRequest(Radio& radio)
    : isInternetConnected(&wavelark::isInternetConnected),
      m_radio(radio),
      m_resolver({[this](const std::string& text) { setTitle(text); },
                  [this](const std::string& text) {
                      auto l = m_radio.player().lock();
                      m_radio.player().displayTitle = text;
                  },
                  [this](const std::string& address) { return fetch(address); }})
{}

void PlayRequest::setTitle(const std::string& text)
{
    m_radio.display().setTitleText(text);
}

void PlayRequest::playStation(std::string_view entry)
{
    if (m_downloader.busy()) {
        // A timer (scan) or a posted play request while this one downloads:
        // it is played once this request is done, as when downloads held
        // the window thread. Only the latest one waits.
        m_waitingEntry = std::string(entry);
        m_downloader.runAfterDownload([this] {
            if (m_waitingEntry) {
                const std::string waiting = std::move(*m_waitingEntry);
                m_waitingEntry.reset();
                playStation(waiting);
            }
        });
        return;
    }
    auto& player = m_radio.player();
    auto& display = m_radio.display();

    m_radio.localPlayTimer.stop();
    m_radio.localPlayTimer.setInterval(LocalStartDelayMs);

    display.setStationText("");
    display.setBitRateText("");
    display.setTitleText("");

    player.freeCurrentStream();

    const EntryParts parts = splitEntry(entry);
    if (!parts.hasEquals) {
        m_radio.showWarning("Invalid server source.");
        return;
    }
    display.setStationText(trim(parts.name));

    // Markers are looked for in lower case, but the address itself keeps its
    // letter case: file names and the paths of stream servers (Icecast
    // mount points) are case-sensitive.
    const std::string source = getStreamSource(trim(parts.source));
    {
        auto l = player.lock();
        player.currentSource = source;
    }

    std::string result;
    if (!isNetworkSource(toLowerAscii(source))) {
        result = openLocalSource(source);
        player.isLocalSource = true;
    } else {
        if (!isInternetConnected()) {
            m_radio.showWarning("Internet is not connected.");
            return;
        }
        result = resolveSource(source);
        player.isLocalSource = false;
        // The window is closing: nothing more to say or start.
        if (m_resolver.aborted())
            return;
    }

    if (result.empty()) {
        m_radio.showWarning("Invalid playlist format.");
        return;
    }
    {
        auto l = player.lock();
        player.currentSource = result;
    }

    if (player.playerThreadHandle()) {
        display.beep();
        return;
    }
    if (player.isLocalSource)
        m_radio.localPlayTimer.start();
    else
        player.start();
}

FetchResult PlayRequest::fetch(const std::string& address)
{
    FetchResult fetched = m_downloader.fetch(address, std::chrono::seconds(std::max(m_radio.settings.timeOut, 1)));
    if (fetched.status == FetchStatus::CurlUnavailable)
        m_radio.showWarning("Unable to get access to WinInet.Dll");
    return fetched;
}

std::string PlayRequest::resolveSource(const std::string& text, int depth)
{
    return m_resolver.resolve(text, depth);
}

std::string PlayRequest::openLocalSource(const std::string& path)
{
    auto& player = m_radio.player();
    player.localPlayIndex = -1;
    const std::string tail = toLowerAscii(path.size() >= 4 ? path.substr(path.size() - 4) : path);
    if (tail == ".pls") {
        loadPlsFile(path, player.localPlayList);
    } else if (tail == ".m3u") {
        loadM3uFile(path, player.localPlayList);
    } else {
        player.localPlayList = {path};
        auto l = player.lock();
        player.displayTitle = path;
    }
    return path;
}

} // namespace wavelark
