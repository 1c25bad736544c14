#include "stations/keepstation.h"

#include <set>

#include "core/text.h"

namespace wavelark {

namespace {

// A name as the list file compares it.
std::string nameKey(std::string_view name)
{
    return toLowerAscii(trim(name));
}

} // namespace

Kept keepStation(StationLists& lists, const DirectoryStation& station)
{
    const std::string address = station.address.toStdString();
    std::set<std::string> names;
    for (const std::string& entry : lists.serverList) {
        const EntryParts parts = splitEntry(entry);
        if (!parts.hasEquals)
            continue;
        if (trim(parts.source) == address)
            return {KeepResult::AlreadyKept, trim(parts.name)};
        names.insert(nameKey(parts.name));
    }
    Kept kept;
    kept.name = station.name.toStdString();
    const std::string base = kept.name;
    for (int n = 2; names.count(nameKey(kept.name)) != 0; ++n) {
        kept.name = base + " (" + std::to_string(n) + ")";
        kept.result = KeepResult::Renamed;
    }
    lists.serverList.push_back(kept.name + "=" + address);
    lists.listChanged = true;
    return kept;
}

QString keptStatus(const Kept& kept)
{
    const QString name = QString::fromStdString(kept.name);
    switch (kept.result) {
    case KeepResult::Added: return QStringLiteral("added to the Server List");
    case KeepResult::Renamed: return QStringLiteral("added to the Server List as \"%1\"").arg(name);
    case KeepResult::AlreadyKept: return QStringLiteral("already in the Server List as \"%1\"").arg(name);
    }
    return {};
}

} // namespace wavelark
