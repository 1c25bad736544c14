// Loading and saving the station lists.
//
// The file keeps the profile-file rules: each entry is written as a key (the
// name) and a value (the source), keys matched without regard to letter case.
// So a save collapses entries that share a name into one line, at the place
// of the first with the source of the last, and leaves out entries without
// "=" (they stay in memory until the lists are reloaded).
//
// How entries map to lines, so that the file stays faithful:
// - Blanks around "=" are kept: the line is the entry's text exactly, name
//   and source split at the first "=" and written back unchanged. Only the
//   key comparison ignores them ("Rock = a" and "rock=b" share a name).
// - Blanks at the ends of a line are dropped when it is read, as everywhere
//   in the file; blank lines and ";" comment lines are not entries.
// - An entry with an empty name ("=source") is written as it is and counts
//   as one name like any other, so several of them become one line.
// - A section is read whole, however long.
#include "stations/stationlist.h"

#include "core/profilefile.h"
#include "core/settings.h"
#include "core/text.h"

#include <cstring>

namespace wavelark {

namespace {

void appendSection(const ProfileFile& file, std::string_view section, StationList& list)
{
    std::vector<std::string> lines = file.readSection(section);
    list.reserve(list.size() + lines.size());
    for (std::string& line : lines)
        list.push_back(std::move(line));
}

void writeSection(ProfileFile& file, std::string_view section, const StationList& list)
{
    file.deleteSection(section);
    for (const std::string& entry : list) {
        const EntryParts parts = splitEntry(entry);
        if (parts.hasEquals)
            file.writeString(section, parts.name, parts.source);
    }
}

} // namespace

std::string stationEntryAt(const StationList& list, int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= list.size())
        return {};
    return list[static_cast<std::size_t>(position)];
}

int findStationEntry(const StationList& list, std::string_view entry)
{
    if (entry.empty())
        return -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == entry)
            return static_cast<int>(i);
    }
    return -1;
}

void replaceStationEntry(StationList& list, int position, std::string entry)
{
    if (position < 0 || static_cast<std::size_t>(position) >= list.size())
        return;
    list[static_cast<std::size_t>(position)] = std::move(entry);
}

void StationLists::loadStationList(const std::string& path, const std::string& settingsPath)
{
    listFilePath = path;
    if (!settingsPath.empty())
        writeListFile(settingsPath, path);
    const ProfileFile file(path);
    loadError = file.readError();
    appendSection(file, FixedListSection, fixedList);
    appendSection(file, ServerListSection, serverList);
}

bool StationLists::saveStationList(const std::string& path)
{
    // Lists that came up empty because the file could not be read would
    // replace every station in it.
    if (loadError != 0 && path == listFilePath) {
        listChanged = false;
        return false;
    }
    ProfileFile file(path);
    writeSection(file, FixedListSection, fixedList);
    writeSection(file, ServerListSection, serverList);
    listChanged = false;
    return file.save();
}

std::string unreadableListText(const std::string& path, int error)
{
    return "Can't read the file with server list:\r\n(" + path + ")\r\n" + std::strerror(error) +
           "\r\nThe lists are empty, and the file is left as it is.";
}

} // namespace wavelark
