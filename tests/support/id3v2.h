// Reading back the ID3v2.4 tag in front of a saved song: its size, the song
// without it, and its frames as they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>

namespace wavelark::test {

// The bytes of a leading ID3v2 tag (header and frames); 0 without one.
inline std::size_t id3v2Size(const std::string& file)
{
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(file[i]) & 0x7F);
    return 10 + size;
}

// The file without its leading ID3v2 tag.
inline std::string withoutId3v2(const std::string& file)
{
    return file.substr(std::min(id3v2Size(file), file.size()));
}

// The frames of the leading tag, id -> body (encoding byte included); a
// frame that runs past the tag ends the reading.
inline std::map<std::string, std::string> id3v2Frames(const std::string& file)
{
    std::map<std::string, std::string> frames;
    const std::size_t end = std::min(id3v2Size(file), file.size());
    std::size_t at = 10;
    while (at + 10 <= end && file[at] != '\0') {
        std::size_t size = 0;
        for (std::size_t i = at + 4; i < at + 8; ++i)
            size = (size << 7) | (static_cast<unsigned char>(file[i]) & 0x7F);
        if (at + 10 + size > end)
            break;
        frames[file.substr(at, 4)] = file.substr(at + 10, size);
        at += 10 + size;
    }
    return frames;
}

} // namespace wavelark::test
