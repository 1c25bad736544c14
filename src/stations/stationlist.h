// The two station lists, `serverList` (the stations) and `fixedList` (the
// five fixed channels), and the station list file they are loaded from and
// saved to.
//
// A station entry is one text: name, "=", source. Entries are kept exactly
// as loaded or made (blanks around "=" included) and trimmed where they are
// used. All calls run on the window thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

inline constexpr std::string_view FixedListSection = "Fixed List";
inline constexpr std::string_view ServerListSection = "Server List";

using StationList = std::vector<std::string>;

// The entry at `position`, or empty text when the position lies outside the
// list (negative or past the end).
std::string stationEntryAt(const StationList& list, int position);

// The first position whose entry equals `entry` exactly (letter case
// included), or -1. Empty text is never found.
int findStationEntry(const StationList& list, std::string_view entry);

// Replaces the entry at `position`; a position outside the list changes
// nothing. Length and order stay.
void replaceStationEntry(StationList& list, int position, std::string entry);

struct StationLists {
    StationList serverList;   // the stations, in file order
    StationList fixedList;    // position k - 1 holds fixed channel k
    std::string listFilePath; // the file the lists come from and go to
    bool listChanged = false; // changed since the last save
    // The errno of a list file that was there but could not be read at the
    // last load, 0 otherwise. While it is set the lists do not hold what the
    // file holds, so the file is never saved over.
    int loadError = 0;

    // Records `path`, writes it as "List File" into the settings file at
    // `settingsPath` (unless that is empty), then appends the lines of
    // section "Fixed List" to fixedList and those of "Server List" to
    // serverList, in file order. A missing file or section appends nothing;
    // so does an unreadable file, which sets loadError. listChanged is left
    // alone.
    void loadStationList(const std::string& path, const std::string& settingsPath);

    // Rewrites both sections of the file at `path` from the lists (see the
    // .cpp for the exact rules) and clears listChanged, even when the file
    // could not be written. False on a failed write, and at once for the
    // list file that could not be read; callers ignore it.
    bool saveStationList(const std::string& path);
};

// The warning for a list file that is there but could not be read.
std::string unreadableListText(const std::string& path, int error);

} // namespace wavelark
