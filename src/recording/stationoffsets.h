// How early or late each station sends its titles: the offsets of the cuts
// found at a pause between songs, per stream address, so that songs that
// run into each other without a pause are cut where that station's music
// usually changes. Kept in a small file in the program folder, one station
// a line ("<address><TAB><milliseconds> ..."), so the next run starts out
// knowing; a missing or garbled file (or line) only means nothing is known
// yet. The recorder's thread learns; any thread may ask.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wavelark {

class StationOffsets {
public:
    // Offsets kept per station: the most recent ones.
    static constexpr std::size_t Kept = 9;

    explicit StationOffsets(std::string path) : m_path(std::move(path)) {}

    // The station's usual offset in seconds (the median of those kept);
    // nothing before one was learned.
    std::optional<double> usual(const std::string& address);
    // A cut at a pause `seconds` from the title's block (negative: before
    // it); written out at once. A file that cannot be written costs only
    // what the next run would have known.
    void learn(const std::string& address, double seconds);

private:
    void load();

    const std::string m_path;
    std::mutex m_mutex; // the player asks from the stream's reader thread
    bool m_loaded = false;
    std::map<std::string, std::vector<int>> m_offsets; // milliseconds, oldest first
};

} // namespace wavelark
