// The text rules on any bytes: displayText gives valid UTF-8, leaves valid
// UTF-8 without references alone, never more than doubles the text, and
// resolves every complete reference to a usable character; trim, number
// reading and entry splitting hold against plain models of their rules.
#include "core/text.h"

#include "check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Strict UTF-8, written out independently of the program's own check.
bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t code, minimum;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1Fu, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0Fu, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07u, minimum = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    static constexpr unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(lead[extra] | code >> (6 * extra));
    for (int k = extra - 1; k >= 0; --k)
        out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
}

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "&#" digits ";" (or "&#x" hex digits ";") naming a character other than
// NUL, a surrogate or anything above U+10FFFF becomes that character.
std::string resolved(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 2) == "&#") {
            std::size_t pos = i + 2;
            const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
            pos += hex ? 1 : 0;
            const std::size_t first = pos;
            std::uint64_t code = 0;
            for (int d; pos < text.size() && (d = digitValue(text[pos], hex)) >= 0; ++pos)
                code = std::min<std::uint64_t>(code * (hex ? 16 : 10) + static_cast<unsigned>(d), 0x110000);
            if (pos > first && pos < text.size() && text[pos] == ';' && code != 0 && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF)) {
                appendUtf8(out, static_cast<std::uint32_t>(code));
                i = pos + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wavelark;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string shown = displayText(bytes);
    FUZZ_CHECK(isValidUtf8(shown));
    FUZZ_CHECK(shown.size() <= 2 * bytes.size());
    std::string decoded;
    if (isValidUtf8(bytes)) {
        decoded = bytes;
    } else {
        for (const char c : bytes)
            appendUtf8(decoded, static_cast<unsigned char>(c)); // Latin-1
    }
    FUZZ_CHECK(shown == resolved(decoded));
    if (isValidUtf8(bytes) && bytes.find("&#") == std::string_view::npos)
        FUZZ_CHECK(shown == bytes);
    // Once shown, the text has no reference left that a second pass would
    // resolve unless the first pass produced it ("&#38;#65;" gives "&#65;").
    if (bytes.find('&') == std::string_view::npos)
        FUZZ_CHECK(displayText(shown) == shown);

    const std::string trimmed = trim(bytes);
    FUZZ_CHECK(trim(trimmed) == trimmed);
    FUZZ_CHECK(trimmed.empty() || (!isBlank(trimmed.front()) && !isBlank(trimmed.back())));
    FUZZ_CHECK(bytes.find(trimmed) != std::string_view::npos);

    const std::string lower = toLowerAscii(bytes);
    FUZZ_CHECK(lower.size() == bytes.size() && toLowerAscii(lower) == lower);

    // Numbers: sign, then digits, wrapping like the fixed-size integer.
    std::uint64_t wide = 0;
    std::size_t pos = !bytes.empty() && (bytes[0] == '+' || bytes[0] == '-') ? 1 : 0;
    for (; pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9'; ++pos)
        wide = wide * 10 + static_cast<std::uint64_t>(bytes[pos] - '0');
    if (!bytes.empty() && bytes[0] == '-')
        wide = 0 - wide;
    FUZZ_CHECK(readNumber64(bytes) == static_cast<std::int64_t>(wide));
    FUZZ_CHECK(readNumber32(bytes) == static_cast<std::int32_t>(static_cast<std::uint32_t>(wide)));

    const EntryParts parts = splitEntry(bytes);
    FUZZ_CHECK(parts.hasEquals == (bytes.find('=') != std::string_view::npos));
    FUZZ_CHECK(parts.name.find('=') == std::string::npos);
    FUZZ_CHECK((parts.hasEquals ? parts.name + "=" + parts.source : parts.name) == bytes);
    return 0;
}
