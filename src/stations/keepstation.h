// Keeping a station found in the public directory in the Server List, so
// that it survives the list file's rules: one line per name.
//
// Window thread only (it changes the station lists).
#pragma once

#include <QString>

#include <string>

#include "sources/stationdirectory.h"
#include "stations/stationlist.h"

namespace wavelark {

enum class KeepResult {
    Added,       // appended under its own name
    Renamed,     // appended under a numbered name: the list has the name for another address
    AlreadyKept, // the list has this address already; nothing changed
};
struct Kept {
    KeepResult result = KeepResult::Added;
    std::string name; // the name the list has it under
};

// Appends `station` to lists.serverList and marks the lists changed, unless
// its address is there already. Names are matched as the list file matches
// them (trimmed, ASCII letters in either case): two entries of one name
// would become one line when the list is saved, so a second station of an
// existing name gets a number ("Name (2)").
Kept keepStation(StationLists& lists, const DirectoryStation& station);
// The status text for what keepStation did.
QString keptStatus(const Kept& kept);

} // namespace wavelark
