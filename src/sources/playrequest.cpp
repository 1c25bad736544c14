#include "sources/playrequest.h"

#include <iterator>

#include "core/display.h"
#include "core/text.h"
#include "platform/netstate.h"
#include "playback/player.h"
#include "sources/fetch.h"
#include "sources/getstreamsource.h"
#include "sources/playlists.h"

namespace wavelark {

namespace {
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

PlayRequest::PlayRequest(Player& player, DisplayPort& port, const SettingsStore& settings, NowPlayingModel& nowPlaying)
    : isInternetConnected(&wavelark::isInternetConnected),
      m_player(player),
      m_port(port),
      m_settings(settings),
      m_nowPlaying(nowPlaying),
      m_resolver({[this](const std::string& text) { setTitle(text); },
                  [this](const std::string& text) { m_displayTitle = text; },
                  [this](const std::string& address) { return fetch(address); }})
{}

void PlayRequest::setTitle(const std::string& text)
{
    m_nowPlaying.setTitleLine(text);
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
    auto& player = m_player;

    player.localPlayTimer().stop();

    m_nowPlaying.change([](NowPlaying& n) {
        n.showStation("");
        n.bitRateText.clear();
        n.showTitle("");
    });

    player.freeCurrentStream();

    const EntryParts parts = splitEntry(entry);
    if (!parts.hasEquals) {
        m_port.showWarning("Invalid server source.");
        return;
    }
    m_nowPlaying.setStation(trim(parts.name));

    // Markers are looked for in lower case, but the address itself keeps its
    // letter case: file names and the paths of stream servers (Icecast
    // mount points) are case-sensitive.
    const std::string source = getStreamSource(trim(parts.source));

    PlayTarget target;
    if (!isNetworkSource(toLowerAscii(source))) {
        target = localTarget(source);
    } else {
        if (!isInternetConnected()) {
            m_port.showWarning("Internet is not connected.");
            return;
        }
        player.beginResolving();
        std::vector<std::string> addresses = m_resolver.resolveAll(source);
        if (!addresses.empty()) {
            target.source = std::move(addresses.front());
            // A playlist's further relays of the station, tried when the first does not answer.
            target.alternatives.assign(std::make_move_iterator(addresses.begin() + 1),
                                       std::make_move_iterator(addresses.end()));
        }
        // The window is closing: nothing more to say or start.
        if (m_resolver.aborted()) {
            player.endResolving();
            return;
        }
    }

    if (target.source.empty()) {
        player.endResolving();
        m_port.showWarning("Invalid playlist format.");
        return;
    }
    target.displayTitle = m_displayTitle;
    // Taken even when it is refused below: the opening under way goes on,
    // with this station current.
    player.setTarget(std::move(target));

    if (player.opening()) {
        m_port.display().beep();
        return;
    }
    player.start();
}

FetchResult PlayRequest::fetch(const std::string& address)
{
    FetchResult fetched =
        m_downloader.fetch(address, std::chrono::seconds(std::max(m_settings.snapshot()->timeOut, 1)));
    if (fetched.status == FetchStatus::CurlUnavailable)
        m_port.showWarning("Unable to get access to WinInet.Dll");
    return fetched;
}

std::string PlayRequest::resolveSource(const std::string& text, int depth)
{
    return m_resolver.resolve(text, depth);
}

PlayTarget PlayRequest::localTarget(const std::string& path)
{
    PlayTarget target;
    target.source = path;
    target.isLocal = true;
    const std::string tail = toLowerAscii(path.size() >= 4 ? path.substr(path.size() - 4) : path);
    if (tail == ".pls") {
        loadPlsFile(path, target.localPlayList);
    } else if (tail == ".m3u") {
        loadM3uFile(path, target.localPlayList);
    } else {
        target.localPlayList = {path};
        m_displayTitle = path;
    }
    return target;
}

} // namespace wavelark
