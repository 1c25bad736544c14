// Text rules shared by every part of the program: trimming, ASCII lower case,
// number reading, station entries, and decoding for display.
#include "core/text.h"

#include <cstdint>

namespace wavelark {

namespace {

bool isBlankOrControl(char c)
{
    // The cast makes bytes 0x80 and up count as ordinary, so UTF-8 and Latin-1 letters at the ends
    // survive. NUL, tab, CR, LF and space are blank; DEL is not.
    return static_cast<unsigned char>(c) <= 32;
}

// Reads the digits into an unsigned accumulator so that overflow wraps the
// way the fixed-size integer does, without undefined behaviour.
template <typename Unsigned>
Unsigned readDigits(std::string_view text, bool& negative)
{
    std::size_t pos = 0;
    negative = false;
    // Takes at most one sign and stops at the first non-digit: "12ab" gives 12, and "-" or ""
    // gives 0.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    Unsigned value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(text[pos] - '0'));
    if (negative)
        value = static_cast<Unsigned>(Unsigned{0} - value);
    return value;
}

void appendUtf8(std::string& out, std::uint32_t code)
{
    // Callers here pass only code points up to 0x10FFFF. Example: 0xE9 takes the two-byte branch
    // and gives C3 A9, and 0x2013 gives E2 80 93.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // A continuation byte (80 to BF), or F8 to FF, as a lead falls to the else branch and
        // fails.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Examples: C0 80 decodes to 0, below its minimum 0x80 (overlong); ED A0 80 is 0xD800, a
        // surrogate; F4 90 80 80 is 0x110000, too large.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isUsableCodePoint(std::uint32_t code)
{
    return code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// Replaces "&#NNN;" and "&#xHHHH;" by the characters they name; anything
// that is not a complete, usable reference stays as it is.
std::string resolveCharacterReferences(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A reference needs at least one byte after "&#". An "&" or "&#" at the very end is copied
        // as text.
        if (text[i] != '&' || i + 2 >= text.size() || text[i + 1] != '#') {
            out += text[i++];
            continue;
        }
        std::size_t pos = i + 2;
        const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
        if (hex)
            ++pos;
        const std::size_t digitsStart = pos;
        std::uint32_t code = 0;
        bool tooBig = false;
        while (pos < text.size()) {
            const char c = text[pos];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
            // Once past 0x10FFFF the value is pinned at 0x110000. The next step is then at most
            // 0x110000 * 16 + 15, which stays inside 32 bits however many digits follow.
            if (code > 0x10FFFF) {
                tooBig = true;
                code = 0x110000; // keeps the accumulator from overflowing
            }
            ++pos;
        }
        // On failure only the "&" is copied, and scanning resumes at "#", so the rest goes through
        // byte by byte. Example: "&#8211;" becomes E2 80 93 and i moves past ";", while "&#65"
        // without ";", "&#x;" and "&#0;" stay literal.
        if (pos == digitsStart || pos >= text.size() || text[pos] != ';' || tooBig || !isUsableCodePoint(code)) {
            out += text[i++];
            continue;
        }
        appendUtf8(out, code);
        i = pos + 1;
    }
    return out;
}

} // namespace

std::string trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool contains(std::string_view haystack, std::string_view needle)
{
    // An empty needle is found at 0, so it is contained in any haystack.
    return haystack.find(needle) != std::string_view::npos;
}

std::int32_t readNumber32(std::string_view text)
{
    bool negative = false;
    return static_cast<std::int32_t>(readDigits<std::uint32_t>(text, negative));
}

std::int64_t readNumber64(std::string_view text)
{
    bool negative = false;
    return static_cast<std::int64_t>(readDigits<std::uint64_t>(text, negative));
}

EntryParts splitEntry(std::string_view entry)
{
    EntryParts parts;
    // Only the first "=" splits: "A=b=c" gives name "A" and source "b=c". "A=" gives hasEquals
    // with an empty source, which tells it apart from plain "A".
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
        parts.name = std::string(entry);
        return parts;
    }
    parts.hasEquals = true;
    parts.name = std::string(entry.substr(0, equals));
    parts.source = std::string(entry.substr(equals + 1));
    return parts;
}

namespace {

std::string decodeAs(std::string_view bytes, bool utf8)
{
    std::string decoded;
    if (utf8) {
        decoded = std::string(bytes);
    } else {
        // Each byte is taken as its own Latin-1 code point, 0 to 255, which needs at most two
        // UTF-8 bytes, hence the doubled reserve. 0xE9 becomes C3 A9.
        decoded.reserve(bytes.size() * 2);
        for (const char c : bytes)
            appendUtf8(decoded, static_cast<unsigned char>(c));
    }
    return resolveCharacterReferences(decoded);
}

} // namespace

std::string displayText(std::string_view bytes)
{
    // One invalid byte anywhere sends the whole text down the Latin-1 path, so its valid
    // multi-byte sequences show as two or more characters each.
    return decodeAs(bytes, isValidUtf8(bytes));
}

// Both texts must be valid. When the whole is not, the part is decoded as Latin-1 even if it is
// valid alone, matching how displayText shows the whole.
std::string displayPart(std::string_view part, std::string_view whole)
{
    // A piece cut from valid UTF-8 at a blank is valid UTF-8 itself.
    return decodeAs(part, isValidUtf8(whole) && isValidUtf8(part));
}

} // namespace wavelark
