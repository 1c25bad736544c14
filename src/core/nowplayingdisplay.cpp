// Following what the program shows.
#include "core/nowplayingdisplay.h"

#include <string_view>

#include "core/text.h"

namespace wavelark {

namespace {

// The title line's texts that are not a title: what the play request and
// the player show while nothing plays or while a station opens.
constexpr std::string_view IdleTexts[] = {"", "not playing", "unable to get source", "invalid server source",
                                          "unable to load source"};
// These are compared whole: "connecting.." counts as opening, but "connecting..." does not.
constexpr std::string_view OpeningTexts[] = {"loading server source..", "connecting..", "buffering.."};
// Shown for a moment while a stream opens: the server's status line, and
// the reconnect's own texts.
constexpr std::string_view OpeningPrefixes[] = {"HTTP/", "ICY ", "reconnecting"};

// Only the first occurrence splits: "A - B - C" gives artist A and song "B - C".
constexpr std::string_view TitleSeparator = " - ";

} // namespace

NowPlayingDisplay::NowPlayingDisplay(Display& shown, std::function<std::string()> address)
    : m_shown(shown), m_address(std::move(address))
{}

void NowPlayingDisplay::splitTitle(const std::string& title, std::string& artist, std::string& song)
{
    const std::size_t at = title.find(TitleSeparator);
    // Without the separator the artist is cleared and the whole title, trimmed, becomes the song:
    // "Live Set" gives an empty artist and the song "Live Set".
    if (at == std::string::npos) {
        artist.clear();
        song = trim(title);
        return;
    }
    artist = trim(std::string_view(title).substr(0, at));
    song = trim(std::string_view(title).substr(at + TitleSeparator.size()));
}

NowPlaying::State NowPlayingDisplay::stateOf(const std::string& titleLine)
{
    // Exact idle texts are checked first, the empty text among them; then exact opening texts;
    // then opening prefixes such as "ICY 200 OK". Anything else, an address included, counts as
    // playing.
    for (const auto text : IdleTexts) {
        if (titleLine == text)
            return NowPlaying::State::Idle;
    }
    for (const auto text : OpeningTexts) {
        if (titleLine == text)
            return NowPlaying::State::Opening;
    }
    for (const auto prefix : OpeningPrefixes) {
        if (std::string_view(titleLine).substr(0, prefix.size()) == prefix)
            return NowPlaying::State::Opening;
    }
    return NowPlaying::State::Playing;
}

void NowPlayingDisplay::update()
{
    // The address is asked for anew on every update because the logic may change it between
    // display calls; without a function it is empty.
    const std::string address = m_address ? m_address() : std::string();
    NowPlaying next;
    // The state comes from the raw bytes, while the texts shown come from the decoded ones.
    next.state = stateOf(m_titleText);
    next.paused = m_muteLit;
    next.station = displayText(m_stationText);
    next.titleLine = displayText(m_titleText);
    next.address = displayText(address);
    // Without titles from the station, the title line shows the address
    // (or the file's path): that is no song title.
    if (next.state == NowPlaying::State::Playing && m_titleText != address) {
        next.title = next.titleLine;
        splitTitle(next.title, next.artist, next.song);
    }
    // A rate that reads as zero or negative is stored as 0, the value for not known.
    const std::int32_t rate = readNumber32(trim(m_bitRateText));
    next.bitRate = rate > 0 ? rate : 0;
    // The defaulted equality compares every field, so the listener hears only real changes:
    // setting the same title twice calls it once.
    if (next == m_now)
        return;
    m_now = std::move(next);
    if (m_listener)
        m_listener(m_now);
}

// NowPlaying holds no caption, so this passes the call on without an update.
void NowPlayingDisplay::setCaptionText(const std::string& text)
{
    m_shown.setCaptionText(text);
}

void NowPlayingDisplay::setStationText(const std::string& text)
{
    // The window changes first and the text is kept after, so a listener reacting to the update
    // sees the window already showing it.
    m_shown.setStationText(text);
    m_stationText = text;
    update();
}

std::string NowPlayingDisplay::stationText() const
{
    return m_shown.stationText();
}

void NowPlayingDisplay::setTitleText(const std::string& text)
{
    m_shown.setTitleText(text);
    m_titleText = text;
    update();
}

void NowPlayingDisplay::setBitRateText(const std::string& text)
{
    m_shown.setBitRateText(text);
    m_bitRateText = text;
    update();
}

std::string NowPlayingDisplay::bitRateText() const
{
    return m_shown.bitRateText();
}

void NowPlayingDisplay::setBitRateVisible(bool visible)
{
    m_shown.setBitRateVisible(visible);
}

void NowPlayingDisplay::setMetaIndicatorVisible(bool visible)
{
    m_shown.setMetaIndicatorVisible(visible);
}

void NowPlayingDisplay::setWmaIndicatorVisible(bool visible)
{
    m_shown.setWmaIndicatorVisible(visible);
}

void NowPlayingDisplay::setRecEnabled(bool enabled)
{
    m_shown.setRecEnabled(enabled);
}

void NowPlayingDisplay::setRecRecording(bool recording)
{
    m_shown.setRecRecording(recording);
}

void NowPlayingDisplay::setLit(Toggle button, bool lit)
{
    m_shown.setLit(button, lit);
    // Mute is the only toggle NowPlaying reads: lit means paused.
    if (button == Toggle::Mute) {
        m_muteLit = lit;
        update();
    }
}

bool NowPlayingDisplay::isLit(Toggle button) const
{
    return m_shown.isLit(button);
}

// Boxes, beeps and close requests pass straight on; none of them changes NowPlaying.
void NowPlayingDisplay::showWarning(const std::string& text)
{
    m_shown.showWarning(text);
}

void NowPlayingDisplay::showPlainMessage(const std::string& caption, const std::string& text)
{
    m_shown.showPlainMessage(caption, text);
}

void NowPlayingDisplay::beep()
{
    m_shown.beep();
}

void NowPlayingDisplay::requestClose()
{
    m_shown.requestClose();
}

} // namespace wavelark
