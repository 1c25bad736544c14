// Source resolution: classification, downloads and playlist readers put
// together, with a depth bound.
#include "sources/sourceresolver.h"

#include <algorithm>

#include "core/text.h"
#include "sources/audiosniff.h"
#include "sources/playlists.h"

namespace wavelark {

namespace {
constexpr const char* Loading = "loading server source..";
constexpr const char* InvalidSource = "invalid server source";
constexpr const char* UnableToLoad = "unable to load source";
constexpr const char* UnableToGet = "unable to get source";
} // namespace

SourceResolver::SourceResolver(Hooks hooks) : m_hooks(std::move(hooks))
{}

std::string SourceResolver::resolve(const std::string& text, int depth)
{
    const std::vector<std::string> all = resolveAll(text, depth);
    return all.empty() ? std::string() : all.front();
}

std::vector<std::string> SourceResolver::resolveAll(const std::string& text, int depth)
{
    if (depth == 0) {
        m_aborted = false;
        m_tooDeep = false;
    }
    std::vector<std::string> result;
    m_hooks.setTitle(Loading);

    if (depth > MaxDepth) {
        m_tooDeep = true;
        m_hooks.setTitle(UnableToGet);
        return result;
    }

    const SourceKind kind = classifySource(text);
    bool produced = false; // a download or the ASX reader brought text
    switch (kind) {
    case skInvalid: m_hooks.setTitle(InvalidSource); return result;
    case skStream:
        result = {text};
        m_hooks.setDisplayTitle(text);
        return result;
    case skAsxText:
        if (std::string picked = pickAsxAddress(text); picked.empty()) {
            m_hooks.setTitle(UnableToLoad);
        } else {
            result = {std::move(picked)};
            produced = true;
        }
        break;
    case skPlaylist:
    case skPage:
    case skAsxFile: {
        const FetchResult fetched = m_hooks.fetch(text);
        if (fetched.status == FetchStatus::Aborted) {
            m_aborted = true;
            return result;
        }
        // The address is a station itself (or an HLS playlist, which the
        // stream reader plays): it is played as a stream address.
        const bool hls =
            fetched.status == FetchStatus::Ok && isHlsContentType(fetched.contentType) && isHlsPlaylist(fetched.text);
        if (fetched.status == FetchStatus::Stream || hls) {
            result = {text};
            m_hooks.setDisplayTitle(text);
            return result;
        }
        const std::string body = fetched.status == FetchStatus::Ok ? fetched.text : std::string();
        // A page counts as empty when only blanks came.
        if ((kind == skPage ? trim(body) : body).empty()) {
            m_hooks.setTitle(UnableToLoad);
        } else {
            produced = true;
            result = fromDownload(kind, body, depth);
            if (m_aborted)
                return {};
        }
        break;
    }
    }

    if (produced) {
        m_hooks.setDisplayTitle(result.empty() ? std::string() : result.front());
        if (result.empty())
            m_hooks.setTitle(UnableToGet);
    }
    return result;
}

std::vector<std::string> SourceResolver::fromDownload(SourceKind kind, const std::string& body, int depth)
{
    switch (playlistKindOf(body)) {
    case PlaylistKind::Pls:
    case PlaylistKind::M3u: return relays(httpAddresses(body), depth);
    case PlaylistKind::Xspf: return relays(xspfLocations(body), depth);
    case PlaylistKind::Asx: return resolveAll(pickAsxAddress(body), depth + 1);
    case PlaylistKind::None: break;
    }
    // Text that is none of these is read by the rule of its address's kind.
    switch (kind) {
    case skPlaylist: {
        std::string first = firstHttpAddress(body);
        if (first.empty())
            return {};
        return {std::move(first)};
    }
    case skAsxFile: return resolveAll(pickAsxAddress(body), depth + 1);
    default: return resolveAll(trim(body), depth + 1);
    }
}

std::vector<std::string> SourceResolver::relays(const std::vector<std::string>& addresses, int depth)
{
    if (addresses.empty())
        return {};
    std::vector<std::string> result = follow(addresses.front(), depth);
    if (result.empty())
        return result;
    // The others are tried only when the first does not answer, and
    // stations list stream addresses there: looking at each before the
    // first plays would delay every station by a download per relay.
    for (auto it = addresses.begin() + 1; it != addresses.end() && result.size() < MaxStreamAddresses; ++it) {
        if (std::find(result.begin(), result.end(), *it) == result.end())
            result.push_back(*it);
    }
    return result;
}

std::vector<std::string> SourceResolver::follow(const std::string& named, int depth)
{
    // A stream address needs no further look.
    if (named.empty())
        return {};
    if (classifySource(named) == skStream)
        return {named};
    // Anything else may be another playlist or page, or (most often) the
    // stream itself. When nothing further is found there, the address is
    // played as it is, as playlists were always read; only a chain deeper
    // than the bound ends without one.
    std::vector<std::string> further = resolveAll(named, depth + 1);
    if (!further.empty() || m_aborted || m_tooDeep)
        return further;
    return {named};
}

} // namespace wavelark
