#include "recording/oggsong.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "core/text.h"

namespace wavelark {

namespace {

constexpr std::size_t PageHeaderBytes = 27;
constexpr std::size_t MaxSegments = 255;
constexpr std::size_t SegmentBytes = 255;
constexpr std::uint8_t ContinuedFlag = 0x01;
constexpr std::uint8_t FirstPageFlag = 0x02;
constexpr std::size_t ChecksumAt = 22;
constexpr std::size_t SequenceAt = 18;
constexpr std::uint64_t NoGranule = ~std::uint64_t{0};

std::uint32_t readLe32(std::string_view data, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + i])) << (8 * i);
    return value;
}

void writeLe(std::string& out, std::size_t at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendLe32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

const std::array<std::uint32_t, 256>& checksumTable()
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

struct Page {
    std::string_view bytes;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::string_view lacing;
    std::string_view body;
};

enum class PageRead { Whole, NeedMore, NotAPage };

// The page at the start of `data`, checksum checked.
PageRead readPage(std::string_view data, Page& page)
{
    if (data.size() < 4)
        return std::string_view("OggS").starts_with(data) ? PageRead::NeedMore : PageRead::NotAPage;
    if (data.substr(0, 4) != "OggS")
        return PageRead::NotAPage;
    if (data.size() < PageHeaderBytes)
        return PageRead::NeedMore;
    if (data[4] != 0)
        return PageRead::NotAPage;
    const std::size_t segments = static_cast<std::uint8_t>(data[26]);
    if (data.size() < PageHeaderBytes + segments)
        return PageRead::NeedMore;
    std::size_t bodyBytes = 0;
    for (std::size_t i = 0; i < segments; ++i)
        bodyBytes += static_cast<std::uint8_t>(data[PageHeaderBytes + i]);
    const std::size_t length = PageHeaderBytes + segments + bodyBytes;
    if (data.size() < length)
        return PageRead::NeedMore;
    page.bytes = data.substr(0, length);
    if (oggChecksum(page.bytes) != readLe32(page.bytes, ChecksumAt))
        return PageRead::NotAPage;
    page.flags = static_cast<std::uint8_t>(data[5]);
    page.serial = readLe32(data, 14);
    page.sequence = readLe32(data, SequenceAt);
    page.lacing = data.substr(PageHeaderBytes, segments);
    page.body = data.substr(PageHeaderBytes + segments, bodyBytes);
    return PageRead::Whole;
}

// Every whole page of `data` in order; bytes between pages are skipped.
std::vector<Page> wholePages(std::string_view data)
{
    std::vector<Page> pages;
    std::size_t at = 0;
    while (at < data.size()) {
        Page page;
        if (readPage(data.substr(at), page) == PageRead::Whole) {
            pages.push_back(page);
            at += page.bytes.size();
            continue;
        }
        const std::size_t next = data.find("OggS", at + 1);
        if (next == std::string_view::npos)
            break;
        at = next;
    }
    return pages;
}

int packetsEnded(const Page& page)
{
    int ended = 0;
    for (const char value : page.lacing)
        ended += static_cast<std::uint8_t>(value) < SegmentBytes ? 1 : 0;
    return ended;
}

// How many header packets a logical stream starts with, from its first.
int headerPackets(std::string_view first)
{
    if (first.starts_with(std::string_view("\x01vorbis", 7)))
        return 3;
    // The FLAC mapping says how many metadata packets follow its own.
    if (first.starts_with(std::string_view("\x7f"
                                           "FLAC",
                                           5)) &&
        first.size() >= 9) {
        const int following = (static_cast<std::uint8_t>(first[7]) << 8) | static_cast<std::uint8_t>(first[8]);
        return following > 0 ? 1 + following : 2;
    }
    // Opus (and whatever else) names its stream in the second packet.
    return 2;
}

// The packets of `pages` (one logical stream's), whole.
std::vector<std::string> packetsOf(std::string_view pages)
{
    std::vector<std::string> packets;
    std::string current;
    for (const Page& page : wholePages(pages)) {
        std::size_t at = 0;
        for (const char value : page.lacing) {
            const std::size_t size = static_cast<std::uint8_t>(value);
            current.append(page.body.substr(at, size));
            at += size;
            if (size < SegmentBytes)
                packets.push_back(std::exchange(current, {}));
        }
    }
    return packets;
}

std::string makePage(std::uint8_t flags, std::uint64_t granule, std::uint32_t serial, std::uint32_t sequence,
                     const std::string& lacing, const std::string& body)
{
    std::string page("OggS", 4);
    page += '\0';
    page += static_cast<char>(flags);
    page.append(8, '\0');
    writeLe(page, 6, granule, 8);
    appendLe32(page, serial);
    appendLe32(page, sequence);
    appendLe32(page, 0);
    page += static_cast<char>(lacing.size());
    page += lacing;
    page += body;
    writeLe(page, ChecksumAt, oggChecksum(page), 4);
    return page;
}

// `packets` laid into pages from page number `sequence` on, each packet's
// end on its own page or after the one before; a page where no packet ends
// has no granule position, the others 0 (headers come before any sample).
std::vector<std::string> paginate(const std::vector<std::string>& packets, std::uint32_t serial, std::uint32_t sequence)
{
    std::vector<std::string> pages;
    std::string lacing;
    std::string body;
    bool continued = false; // the page being filled begins inside a packet
    bool ended = false;     // a packet ends on it
    const auto flush = [&] {
        pages.push_back(
            makePage(continued ? ContinuedFlag : 0, ended ? 0 : NoGranule, serial, sequence++, lacing, body));
        lacing.clear();
        body.clear();
        ended = false;
    };
    for (const std::string& packet : packets) {
        std::size_t at = 0;
        for (;;) {
            if (lacing.size() == MaxSegments) {
                flush();
                continued = at > 0;
            }
            const std::size_t size = std::min(SegmentBytes, packet.size() - at);
            lacing += static_cast<char>(size);
            body.append(packet, at, size);
            at += size;
            if (size < SegmentBytes) {
                ended = true;
                break;
            }
        }
        continued = false;
    }
    if (!lacing.empty())
        flush();
    return pages;
}

// A comment packet (Vorbis, Opus, or FLAC's comment block) with TITLE and
// ARTIST set; empty when the packet is none it can read.
std::string renamedComment(std::string_view packet, const std::string& title, const std::string& artist)
{
    std::size_t at = 0;
    std::string prefix;
    bool flacBlock = false;
    if (packet.starts_with(std::string_view("\x03vorbis", 7)))
        at = 7;
    else if (packet.starts_with("OpusTags"))
        at = 8;
    else if (!packet.empty() && (static_cast<std::uint8_t>(packet[0]) & 0x7F) == 4 && packet.size() >= 4) {
        at = 4;
        flacBlock = true;
    } else
        return {};
    prefix = std::string(packet.substr(0, at));

    const auto read32 = [&](std::uint32_t& value) {
        if (packet.size() - at < 4)
            return false;
        value = readLe32(packet, at);
        at += 4;
        return true;
    };
    std::uint32_t vendorBytes = 0;
    if (!read32(vendorBytes) || packet.size() - at < vendorBytes)
        return {};
    const std::string_view vendor = packet.substr(at, vendorBytes);
    at += vendorBytes;
    std::uint32_t count = 0;
    if (!read32(count))
        return {};
    std::vector<std::string_view> kept;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t bytes = 0;
        if (!read32(bytes) || packet.size() - at < bytes)
            return {};
        const std::string_view comment = packet.substr(at, bytes);
        at += bytes;
        const std::string key = toLowerAscii(std::string(comment.substr(0, comment.find('='))));
        if ((key == "title" && !title.empty()) || (key == "artist" && !artist.empty()))
            continue;
        kept.push_back(comment);
    }
    // Vorbis's framing bit, or Opus's binary data after the comments.
    const std::string_view rest = packet.substr(at);

    std::string out = prefix;
    appendLe32(out, static_cast<std::uint32_t>(vendor.size()));
    out += vendor;
    std::vector<std::string> added;
    if (!title.empty())
        added.push_back("TITLE=" + title);
    if (!artist.empty())
        added.push_back("ARTIST=" + artist);
    appendLe32(out, static_cast<std::uint32_t>(kept.size() + added.size()));
    for (const std::string_view comment : kept) {
        appendLe32(out, static_cast<std::uint32_t>(comment.size()));
        out += comment;
    }
    for (const std::string& comment : added) {
        appendLe32(out, static_cast<std::uint32_t>(comment.size()));
        out += comment;
    }
    out += rest;
    if (flacBlock) {
        const std::size_t length = out.size() - 4;
        if (length >= (1u << 24))
            return {};
        out[1] = static_cast<char>((length >> 16) & 0xFF);
        out[2] = static_cast<char>((length >> 8) & 0xFF);
        out[3] = static_cast<char>(length & 0xFF);
    }
    return out;
}

// A logical stream's header pages with its comment renamed: the first page
// as it was, the other packets laid out anew. The pages as they were when
// the comment cannot be read or nothing is to be named.
std::vector<std::string> renamedHeaders(std::string_view pages, const std::string& title, const std::string& artist)
{
    const std::vector<Page> original = wholePages(pages);
    std::vector<std::string> out;
    for (const Page& page : original)
        out.emplace_back(page.bytes);
    if (original.empty() || (title.empty() && artist.empty()))
        return out;
    std::vector<std::string> packets = packetsOf(pages.substr(original.front().bytes.size()));
    if (packets.empty() || packetsEnded(original.front()) != 1 || original.front().lacing.size() == 0)
        return out;
    std::string comment = renamedComment(packets.front(), title, artist);
    if (comment.empty())
        return out;
    packets.front() = std::move(comment);
    std::vector<std::string> renamed{std::string(original.front().bytes)};
    for (std::string& page : paginate(packets, original.front().serial, original.front().sequence + 1))
        renamed.push_back(std::move(page));
    return renamed;
}

} // namespace

std::uint32_t oggChecksum(std::string_view page)
{
    const auto& table = checksumTable();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte =
            (i >= ChecksumAt && i < ChecksumAt + 4) ? std::uint8_t{0} : static_cast<std::uint8_t>(page[i]);
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

void OggHeaderKeeper::reset()
{
    m_pending.clear();
    m_streams.clear();
}

void OggHeaderKeeper::feed(std::string_view bytes)
{
    m_pending += bytes;
    std::size_t at = 0;
    while (at < m_pending.size()) {
        Page p;
        const PageRead read = readPage(std::string_view(m_pending).substr(at), p);
        if (read == PageRead::NeedMore)
            break;
        if (read == PageRead::Whole) {
            page(p.bytes);
            at += p.bytes.size();
            continue;
        }
        const std::size_t next = m_pending.find("OggS", at + 1);
        if (next != std::string::npos) {
            at = next;
            continue;
        }
        // Only the last bytes may still begin a page.
        at = std::max(at + 1, m_pending.size() - std::min<std::size_t>(m_pending.size(), 3));
        while (at < m_pending.size() && !std::string_view("OggS").starts_with(std::string_view(m_pending).substr(at)))
            ++at;
        break;
    }
    m_pending.erase(0, at);
    // A page can be no longer; what is held beyond it is no page start.
    if (m_pending.size() > MaxPageBytes)
        m_pending.erase(0, m_pending.size() - 3);
}

void OggHeaderKeeper::page(std::string_view bytes)
{
    Page p;
    readPage(bytes, p);
    if (p.flags & FirstPageFlag) {
        if (m_streams.size() == KeptStreams)
            m_streams.pop_front();
        Headers headers;
        headers.serial = p.serial;
        headers.packetsLeft = headerPackets(p.body);
        m_streams.push_back(std::move(headers));
    }
    for (Headers& headers : m_streams) {
        if (headers.serial != p.serial || headers.packetsLeft <= 0)
            continue;
        headers.pages += bytes;
        headers.packetsLeft -= packetsEnded(p);
    }
}

std::optional<std::string> OggHeaderKeeper::headersOf(std::uint32_t serial) const
{
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it) {
        if (it->serial == serial && it->packetsLeft <= 0)
            return it->pages;
    }
    return std::nullopt;
}

std::string standaloneOggSong(std::string_view recorded, const OggHeaderKeeper& keeper, const std::string& title,
                              const std::string& artist)
{
    struct Stream {
        int headerPacketsLeft = 0;                 // of its own headers, being gathered
        std::string headerPages;                   // gathered so far
        int repeatPacketsLeft = 0;                 // of headers a reconnect sent again
        std::int64_t shift = 0;                    // added to the page numbers of its other pages
        std::int64_t nextSequence = 0;             // what its next page is numbered
        std::optional<std::uint32_t> lastSequence; // the last page taken, as the station numbered it
        bool numbered = false;                     // `shift` is set
        bool skipContinued = false;                // its first page carried over may begin inside a packet
        bool orphan = false;                       // its headers are nowhere: nothing of it can be decoded
    };
    std::map<std::uint32_t, Stream> streams;
    bool named = false; // the first logical stream's comment is the song's
    std::string out;

    const auto emitHeaders = [&](Stream& stream, std::string_view pages) {
        std::vector<std::string> headers;
        if (!named) {
            headers = renamedHeaders(pages, title, artist);
            named = true;
        } else {
            for (const Page& page : wholePages(pages))
                headers.emplace_back(page.bytes);
        }
        for (const std::string& page : headers)
            out += page;
        Page last;
        if (!headers.empty() && readPage(headers.back(), last) == PageRead::Whole)
            stream.nextSequence = static_cast<std::int64_t>(last.sequence) + 1;
    };

    for (const Page& page : wholePages(recorded)) {
        auto found = streams.find(page.serial);
        if (page.flags & FirstPageFlag) {
            if (found != streams.end()) {
                // A reconnect starts again with the stream's headers.
                found->second.repeatPacketsLeft = headerPackets(page.body) - packetsEnded(page);
                continue;
            }
            Stream& stream = streams[page.serial];
            stream.headerPacketsLeft = headerPackets(page.body) - packetsEnded(page);
            stream.headerPages = std::string(page.bytes);
            if (stream.headerPacketsLeft <= 0)
                emitHeaders(stream, stream.headerPages);
            continue;
        }
        if (found == streams.end()) {
            // The song begins inside a logical stream: its headers come
            // first, from where the station sent them.
            Stream& stream = streams[page.serial];
            if (const auto headers = keeper.headersOf(page.serial)) {
                emitHeaders(stream, *headers);
                stream.skipContinued = true;
            } else {
                stream.orphan = true;
            }
            found = streams.find(page.serial);
        }
        Stream& stream = found->second;
        if (stream.orphan)
            continue;
        if (stream.repeatPacketsLeft > 0) {
            stream.repeatPacketsLeft -= packetsEnded(page);
            continue;
        }
        if (stream.headerPacketsLeft > 0) {
            stream.headerPages += page.bytes;
            stream.headerPacketsLeft -= packetsEnded(page);
            if (stream.headerPacketsLeft <= 0)
                emitHeaders(stream, stream.headerPages);
            continue;
        }
        // The rest of a packet whose start was not recorded decodes to
        // nothing but an error.
        if (std::exchange(stream.skipContinued, false) && (page.flags & ContinuedFlag))
            continue;
        // A reconnect's resend: pages already taken.
        if (stream.lastSequence && page.sequence <= *stream.lastSequence)
            continue;
        stream.lastSequence = page.sequence;
        if (!stream.numbered) {
            stream.shift = stream.nextSequence - static_cast<std::int64_t>(page.sequence);
            stream.numbered = true;
        }
        if (stream.shift == 0) {
            out += page.bytes;
            continue;
        }
        std::string renumbered(page.bytes);
        writeLe(renumbered, SequenceAt, static_cast<std::uint32_t>(page.sequence + stream.shift), 4);
        writeLe(renumbered, ChecksumAt, oggChecksum(renumbered), 4);
        out += renumbered;
    }
    // Headers the song ended inside of go as they came.
    for (auto& [serial, stream] : streams) {
        if (stream.headerPacketsLeft > 0 && !stream.headerPages.empty())
            out += stream.headerPages;
    }
    return out;
}

} // namespace wavelark
