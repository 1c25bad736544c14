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

PlayRequest::PlayRequest(Radio& radio) : isInternetConnected(&IsInternetConnected), m_radio(radio)
{}

void PlayRequest::setTitle(const std::string& text)
{
    m_radio.display().setTitleText(text);
}

void PlayRequest::PlayStation(std::string_view entry)
{
    auto& player = m_radio.player();
    auto& display = m_radio.display();

    m_radio.LocalPlayTimer.stop();
    m_radio.LocalPlayTimer.setInterval(LocalStartDelayMs);

    display.setStationText("");
    display.setBitRateText("");
    display.setTitleText("");

    player.freeCurrentStream();

    const EntryParts parts = splitEntry(entry);
    if (!parts.hasEquals) {
        m_radio.ShowWarning("Invalid server source.");
        return;
    }
    display.setStationText(trim(parts.name));

    // Markers are looked for in lower case, but the address itself keeps its
    // letter case: file names and the paths of stream servers (Icecast
    // mount points) are case-sensitive.
    const std::string source = GetStreamSource(trim(parts.source));
    {
        auto l = player.lock();
        player.CurrentSource = source;
    }

    std::string result;
    if (!isNetworkSource(toLowerAscii(source))) {
        result = OpenLocalSource(source);
        player.IsLocalSource = true;
    } else {
        if (!isInternetConnected()) {
            m_radio.ShowWarning("Internet is not connected.");
            return;
        }
        result = ResolveSource(source);
        player.IsLocalSource = false;
    }

    if (result.empty()) {
        m_radio.ShowWarning("Invalid playlist format.");
        return;
    }
    {
        auto l = player.lock();
        player.CurrentSource = result;
    }

    if (player.PlayerThreadHandle()) {
        display.beep();
        return;
    }
    if (player.IsLocalSource)
        m_radio.LocalPlayTimer.start();
    else
        player.start();
}

std::string PlayRequest::fetch(const std::string& address)
{
    const FetchResult fetched = FetchUrlText(address, std::chrono::seconds(std::max(m_radio.settings.timeOut, 1)));
    if (fetched.status == FetchStatus::CurlUnavailable)
        m_radio.ShowWarning("Unable to get access to WinInet.Dll");
    return fetched.status == FetchStatus::Ok ? fetched.text : std::string();
}

std::string PlayRequest::ResolveSource(const std::string& text, int depth)
{
    std::string result;
    setTitle("loading server source..");

    if (depth > MaxResolveDepth) {
        setTitle("unable to get source");
        return result;
    }

    const SourceKind kind = ClassifySource(text);
    bool produced = false; // a download or the ASX reader brought text
    switch (kind) {
    case skInvalid: setTitle("invalid server source"); return result;
    case skStream: {
        result = text;
        auto l = m_radio.player().lock();
        m_radio.player().DisplayTitle = text;
        return result;
    }
    case skPlaylist: {
        const std::string body = fetch(text);
        if (body.empty()) {
            setTitle("unable to load source");
        } else {
            produced = true;
            result = FirstHttpAddress(body);
        }
        break;
    }
    case skPage: {
        const std::string body = trim(fetch(text));
        if (body.empty()) {
            setTitle("unable to load source");
        } else {
            produced = true;
            result = ResolveSource(body, depth + 1);
        }
        break;
    }
    case skAsxFile: {
        const std::string body = fetch(text);
        if (body.empty()) {
            setTitle("unable to load source");
        } else {
            produced = true;
            result = ResolveSource(PickAsxAddress(body), depth + 1);
        }
        break;
    }
    case skAsxText:
        result = PickAsxAddress(text);
        if (result.empty())
            setTitle("unable to load source");
        else
            produced = true;
        break;
    }

    if (produced) {
        {
            auto l = m_radio.player().lock();
            m_radio.player().DisplayTitle = result;
        }
        if (result.empty())
            setTitle("unable to get source");
    }
    return result;
}

std::string PlayRequest::OpenLocalSource(const std::string& path)
{
    auto& player = m_radio.player();
    player.LocalPlayIndex = -1;
    const std::string tail = toLowerAscii(path.size() >= 4 ? path.substr(path.size() - 4) : path);
    if (tail == ".pls") {
        LoadPlsFile(path, player.LocalPlayList);
    } else if (tail == ".m3u") {
        LoadM3uFile(path, player.LocalPlayList);
    } else {
        player.LocalPlayList = {path};
        auto l = player.lock();
        player.DisplayTitle = path;
    }
    return path;
}

} // namespace wavelark
