// Effective source of a station entry: file URLs become local paths.
#include "sources/getstreamsource.h"

#include "core/text.h"

namespace wavelark {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%20" and the like become their bytes; a "%" not followed by two hex digits
// stays as it is, and so does "%00", since no path can hold a zero byte.
std::string percentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

} // namespace

std::string getStreamSource(std::string_view source)
{
    std::string trimmed = trim(source);
    constexpr std::string_view scheme = "file://";
    if (toLowerAscii(std::string_view(trimmed).substr(0, scheme.size())) != scheme)
        return trimmed;

    const std::string_view rest = std::string_view(trimmed).substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return trimmed;
    const std::string host = toLowerAscii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost")
        return trimmed;
    return percentDecode(rest.substr(slash));
}

} // namespace wavelark
