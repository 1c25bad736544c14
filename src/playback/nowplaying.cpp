#include "playback/nowplaying.h"

#include <string_view>
#include <utility>

#include "core/text.h"

namespace wavelark {

namespace {
constexpr std::string_view TitleSeparator = " - ";
}

int NowPlaying::bitRate() const
{
    const std::int32_t rate = readNumber32(trim(bitRateText));
    return rate > 0 ? rate : 0;
}

int NowPlayingModel::subscribe(Listener listener)
{
    const int id = m_nextId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void NowPlayingModel::unsubscribe(int id)
{
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void NowPlayingModel::change(const std::function<void(NowPlaying&)>& edit)
{
    NowPlaying next = m_now;
    edit(next);
    if (next == m_now)
        return;
    const NowPlaying before = std::exchange(m_now, std::move(next));
    // A listener may change the model in turn; each is told what it was
    // when the change it hears of was made.
    const NowPlaying now = m_now;
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners)
        listener(now, before);
}

namespace {
void enter(NowPlaying& n, PlayerState state)
{
    n.state = state;
    if (!n.playing()) {
        n.title.clear();
        n.artist.clear();
        n.song.clear();
    }
}
} // namespace

void NowPlayingModel::setState(PlayerState state)
{
    change([state](NowPlaying& n) { enter(n, state); });
}

void NowPlayingModel::showState(PlayerState state)
{
    change([state](NowPlaying& n) {
        enter(n, state);
        if (const std::string_view status = statusText(state); !status.empty())
            n.showTitle(std::string(status));
    });
}

void NowPlayingModel::setSongTitle(const std::string& title)
{
    change([&](NowPlaying& n) {
        n.title = title;
        if (!title.empty())
            n.showTitle(title);
        splitTitle(title, n.artist, n.song);
    });
}

void NowPlayingModel::splitTitle(const std::string& title, std::string& artist, std::string& song)
{
    const std::size_t at = title.find(TitleSeparator);
    if (at == std::string::npos) {
        artist.clear();
        song = trim(title);
        return;
    }
    artist = trim(std::string_view(title).substr(0, at));
    song = trim(std::string_view(title).substr(at + TitleSeparator.size()));
}

} // namespace wavelark
