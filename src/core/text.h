// Text rules shared by every part of the program. Text is kept as the bytes
// it was read as (std::string); only the windows decode it for display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/ascii.h"

namespace wavelark {

// Removes every character of code 32 or less from both ends.
std::string trim(std::string_view text);

// True when `needle` occurs anywhere in `haystack` (byte comparison).
bool contains(std::string_view haystack, std::string_view needle);

// Reads a decimal number the way the program reads settings and switches:
// an optional "+" or "-", then digits up to the first non-digit. No digits
// give 0; leading blanks are not skipped. Overflow wraps like the 32-bit or
// 64-bit integer it is read into.
std::int32_t readNumber32(std::string_view text);
std::int64_t readNumber64(std::string_view text);

// A station entry split at its first "=": the name before it, the source
// after it (the source may contain "=" itself). Nothing is trimmed here.
struct EntryParts {
    bool hasEquals = false;
    std::string name;
    std::string source;
};
EntryParts splitEntry(std::string_view entry);

// Decodes network or file text for display: UTF-8 when it is valid UTF-8,
// Latin-1 otherwise; numeric character references ("&#8211;", "&#x2013;")
// are resolved. The result is UTF-8.
std::string displayText(std::string_view bytes);
// Decodes `part`, a piece of `whole` (a title's artist or song), the way
// displayText() decodes `whole`, so the pieces read as the whole does.
std::string displayPart(std::string_view part, std::string_view whole);

} // namespace wavelark
