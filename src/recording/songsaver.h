// Saving a recorded song: the folder it goes into, the file name its title
// gives it (or a numbered one), the move of the recording there without
// replacing anything, and the ID3v1 tag appended to it.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace wavelark {

// The 128 bytes of an ID3v1 tag: "TAG", song title and artist cut to 30
// bytes each, album and year empty, the comment "Wavelark recorded", genre 0.
std::array<char, 128> makeId3v1Tag(const std::string& songTitle, const std::string& artist);

// Appends the tag; false (and the file as it was) when it cannot.
bool appendTag(const std::string& path, std::string_view tag);

// True when `name` can be a file name on every common file system and shows
// as itself in a file manager: not empty, not starting with "." (hidden) nor
// made of dots and blanks only, at most 200 bytes, and none of
// / \ : * ? " < > | , a control character (below 32, 127, or U+0080 to
// U+009F written in UTF-8) or a mark that reorders text (U+202E and kin).
bool isPlainFileName(const std::string& name);

// Moves `from` to `to` unless `to` exists; works across file systems. On
// failure errno tells why (EEXIST: `to` is taken).
bool moveWithoutReplacing(const std::string& from, const std::string& to);

// The numbers n above `after` for which `folder` holds "<base><n>" with the
// extension of any recording (".mp3", ".aac", ".ogg", ".opus", ".oga"), read
// from the folder in one pass, so a number is used once whatever the format.
// `folder` ends with "/".
std::set<std::int32_t> takenFileNumbers(const std::string& folder, const std::string& base, std::int32_t after);

// Where one save put the song, or why it could not.
struct SongPlacement {
    bool moved = false;
    std::string path; // the song's file, when moved
    int error = 0;    // errno of the last failed move; 0 when none failed
    // File Number after the save: the number of the numbered name the song
    // took, else the number the save started from.
    std::int32_t fileNumber = 0;
};

// The rules of one save, with the settings of that moment.
class SongSaver {
public:
    // How many numbered names a save tries before it gives up and keeps the
    // buffer under a name of its own.
    static constexpr int MaxSaveAttempts = 1000;

    explicit SongSaver(const Settings& settings) : m_settings(settings) {}

    // Makes the folder songs are saved into now (the music folder, with the
    // date subfolder when asked) and gives it with "/" at the end; empty, and
    // the warning's text in `failure`, when it cannot be made.
    std::string makeFolder(std::string& failure) const;

    // Moves `buffer` into `folder` under the name `title` shows as, or when
    // that is no plain file name or is taken, under the first free numbered
    // name after `fileNumber`, with `extension` (".mp3", ...). File Rewrite
    // replaces what is there instead.
    SongPlacement place(const std::string& buffer, const std::string& folder, const std::string& title,
                        std::int32_t fileNumber, const std::string& extension) const;

private:
    const Settings& m_settings;
};

} // namespace wavelark
