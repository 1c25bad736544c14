// Lower case for the text of protocols and names (header names, schemes,
// content types, address tails): the letters A to Z only, whatever the
// locale says, so every other byte of a title or a path stays as it is.
// Header-only: the engine and the logic both use it, so it sits below both.
#pragma once

#include <string>
#include <string_view>

namespace wavelark {

inline std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace wavelark
