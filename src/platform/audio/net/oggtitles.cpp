#include "platform/audio/net/oggtitles.h"

#include <cstring>
#include <string_view>

namespace wavelark::audio::net {

namespace {

constexpr std::size_t HeaderSize = 27; // up to and including the segment count
constexpr unsigned char BeginningOfStream = 0x02;

std::uint32_t le32(const char* p)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "KEY=value" with KEY equal to `key` without regard to ASCII case.
bool fieldValue(std::string_view field, std::string_view key, std::string_view& value)
{
    if (field.size() <= key.size() || field[key.size()] != '=')
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (lower(field[i]) != key[i])
            return false;
    }
    value = field.substr(key.size() + 1);
    return true;
}

} // namespace

bool OggTitleScanner::isOggContentType(const std::string& type)
{
    for (std::string_view ogg : {"application/ogg", "audio/ogg", "audio/x-ogg", "audio/vorbis", "audio/opus"}) {
        if (type.rfind(ogg, 0) == 0)
            return true;
    }
    return false;
}

std::string OggTitleScanner::titleFromCommentPacket(const std::string& packet)
{
    std::size_t p;
    if (packet.compare(0, 7, "\x03vorbis") == 0)
        p = 7;
    else if (packet.compare(0, 8, "OpusTags") == 0)
        p = 8;
    else
        return {};

    auto take32 = [&](std::uint32_t& out) {
        if (packet.size() < p + 4)
            return false;
        out = le32(packet.data() + p);
        p += 4;
        return true;
    };
    std::uint32_t vendor = 0, count = 0;
    if (!take32(vendor) || packet.size() - p < vendor)
        return {};
    p += vendor;
    if (!take32(count))
        return {};

    std::string_view artist, title;
    bool haveArtist = false, haveTitle = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (!take32(length) || packet.size() - p < length)
            break;
        const std::string_view field(packet.data() + p, length);
        p += length;
        std::string_view value;
        if (!haveArtist && fieldValue(field, "artist", value)) {
            artist = value;
            haveArtist = true;
        } else if (!haveTitle && fieldValue(field, "title", value)) {
            title = value;
            haveTitle = true;
        }
    }
    if (!haveArtist && !haveTitle)
        return {};
    std::string text;
    if (haveArtist && haveTitle)
        text = std::string(artist) + " - " + std::string(title);
    else
        text = std::string(haveArtist ? artist : title);
    return "StreamTitle='" + text + "';";
}

bool OggTitleScanner::feed(const char* data, std::size_t length, const AudioSink& audio, const MetaSink& meta)
{
    m_page.append(data, length);
    for (;;) {
        // Bytes before a page's capture pattern (a stream joined mid-page,
        // or damage) pass on as they are.
        const std::size_t start = m_page.find("OggS");
        const std::size_t junk = start == std::string::npos ? (m_page.size() > 3 ? m_page.size() - 3 : 0) : start;
        if (junk > 0) {
            const std::string before = m_page.substr(0, junk);
            m_page.erase(0, junk);
            if (m_holding)
                m_held += before;
            else if (!audio(before.data(), before.size()))
                return false;
        }
        if (m_page.size() < HeaderSize)
            return true;
        const auto segments = static_cast<unsigned char>(m_page[26]);
        if (m_page.size() < HeaderSize + segments)
            return true;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(m_page[HeaderSize + i]);
        if (m_page.size() < HeaderSize + segments + body)
            return true;
        if (!page(audio, meta))
            return false;
    }
}

bool OggTitleScanner::page(const AudioSink& audio, const MetaSink& meta)
{
    const auto segments = static_cast<unsigned char>(m_page[26]);
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i)
        body += static_cast<unsigned char>(m_page[HeaderSize + i]);
    const std::size_t size = HeaderSize + segments + body;
    const std::string whole = m_page.substr(0, size);
    m_page.erase(0, size);

    const bool begins = (static_cast<unsigned char>(whole[5]) & BeginningOfStream) != 0;
    const std::uint32_t serial = le32(whole.data() + 14);
    if (begins && !m_holding) {
        // A new song: hold its bytes until its comment header names it.
        m_holding = true;
        m_serial = serial;
        m_packet.clear();
        m_packets = 0;
    }
    if (!m_holding)
        return audio(whole.data(), whole.size());

    m_held += whole;
    if (serial == m_serial) {
        std::size_t offset = HeaderSize + segments;
        for (std::size_t i = 0; i < segments && m_packets < 2; ++i) {
            const auto lacing = static_cast<unsigned char>(whole[HeaderSize + i]);
            m_packet.append(whole, offset, lacing);
            offset += lacing;
            if (lacing < 255) {
                if (++m_packets == 2) {
                    const std::string title = titleFromCommentPacket(m_packet);
                    if (!title.empty() && !meta(title))
                        return false;
                    return release(audio);
                }
                m_packet.clear();
            }
        }
    }
    return m_held.size() < MaxHeld ? true : release(audio);
}

bool OggTitleScanner::release(const AudioSink& audio)
{
    m_holding = false;
    m_packet.clear();
    std::string held;
    held.swap(m_held);
    return held.empty() || audio(held.data(), held.size());
}

bool OggTitleScanner::finish(const AudioSink& audio)
{
    if (!m_page.empty()) {
        if (m_holding)
            m_held += m_page;
        else if (!audio(m_page.data(), m_page.size()))
            return false;
        m_page.clear();
    }
    return release(audio);
}

} // namespace wavelark::audio::net
