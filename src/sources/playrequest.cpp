#include "sources/playrequest.h"

#include "core/display.h"
#include "core/radio.h"
#include "core/text.h"
#include "platform/netstate.h"
#include "playback/player.h"
#include "sources/classify.h"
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

PlayRequest::PlayRequest(Radio& radio) : isInternetConnected(&wavelark::isInternetConnected), m_radio(radio)
{}

void PlayRequest::setTitle(const std::string& text)
{
    m_radio.display().setTitleText(text);
}

void PlayRequest::playStation(std::string_view entry)
{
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

std::string PlayRequest::fetch(const std::string& address)
{
    const FetchResult fetched = fetchUrlText(address, std::chrono::seconds(std::max(m_radio.settings.timeOut, 1)));
    if (fetched.status == FetchStatus::CurlUnavailable)
        m_radio.showWarning("Unable to get access to WinInet.Dll");
    return fetched.status == FetchStatus::Ok ? fetched.text : std::string();
}

std::string PlayRequest::resolveSource(const std::string& text, int depth)
{
    std::string result;
    setTitle("loading server source..");

    if (depth > MaxResolveDepth) {
        setTitle("unable to get source");
        return result;
    }

    const SourceKind kind = classifySource(text);
    bool produced = false; // a download or the ASX reader brought text
    switch (kind) {
    case skInvalid: setTitle("invalid server source"); return result;
    case skStream: {
        result = text;
        auto l = m_radio.player().lock();
        m_radio.player().displayTitle = text;
        return result;
    }
    case skPlaylist: {
        const std::string body = fetch(text);
        if (body.empty()) {
            setTitle("unable to load source");
        } else {
            produced = true;
            result = firstHttpAddress(body);
        }
        break;
    }
    case skPage: {
        const std::string body = trim(fetch(text));
        if (body.empty()) {
            setTitle("unable to load source");
        } else {
            produced = true;
            result = resolveSource(body, depth + 1);
        }
        break;
    }
    case skAsxFile: {
        const std::string body = fetch(text);
        if (body.empty()) {
            setTitle("unable to load source");
        } else {
            produced = true;
            result = resolveSource(pickAsxAddress(body), depth + 1);
        }
        break;
    }
    case skAsxText:
        result = pickAsxAddress(text);
        if (result.empty())
            setTitle("unable to load source");
        else
            produced = true;
        break;
    }

    if (produced) {
        {
            auto l = m_radio.player().lock();
            m_radio.player().displayTitle = result;
        }
        if (result.empty())
            setTitle("unable to get source");
    }
    return result;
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
