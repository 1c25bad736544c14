// The ID3v2.4 tag in front of a saved song: its title and artist as the
// station sent them (decoded once, the way the file name is), the station's
// name as the album, the day it was recorded, the station's address, and the
// comment the ID3v1 tag at its end carries too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wavelark {

// The texts of a tag, UTF-8; an empty one gets no frame.
struct SongTag {
    std::string title;   // TIT2
    std::string artist;  // TPE1
    std::string album;   // TALB: the station's name
    std::string date;    // TDRC: "YYYY-MM-DD"
    std::string address; // WOAS: where the station plays from
    std::string comment; // COMM
};

// The tag of a song saved today. `title` is the title line as the station
// sent it, `artist` and `song` its pieces, `station` the station's name;
// all are decoded as the file name is. `title` empty: the pieces are decoded
// on their own.
SongTag makeSongTag(std::string_view title, std::string_view artist, std::string_view song, std::string_view station,
                    std::string_view address);

// The tag's bytes: a 10-byte header and its frames, no padding.
std::string makeId3v2Tag(const SongTag& tag);

// Puts `front` before the song at `path` and `back` after it. They are
// written with the song's audio into a new file beside it that then takes
// its place, so the song is never without its audio. False (the song as it
// was, the reason in errno) when that cannot be done.
bool wrapSong(const std::string& path, std::string_view front, std::string_view back);

// Gives the song at `path` the bytes `content` the same way.
bool replaceSong(const std::string& path, std::string_view content);

// The song's bytes; nothing when it cannot be read (errno says why).
std::optional<std::string> readSong(const std::string& path);

} // namespace wavelark
