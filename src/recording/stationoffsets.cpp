/*
 * Loads the per-station offsets file lazily, under the mutex, on the first call to either public
 * method. It answers with the median of the kept offsets in seconds. Each learned cut is appended,
 * trimmed to the newest Kept and written out by rewriting the whole file. A line is skipped whole
 * when it has no tab, a control character in its address, or a word that is not an integer within
 * a minute.
 */
#include "recording/stationoffsets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/fileio.h"

namespace wavelark {

namespace {

// Offsets beyond this are no station's habit but a misreading.
constexpr int MostMilliseconds = 60 * 1000;

bool usableAddress(const std::string& address)
{
    return !address.empty() && std::none_of(address.begin(), address.end(),
                                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

void StationOffsets::load()
{
    // Set before reading, so a missing or unreadable file leaves the map empty instead of being
    // read again on every call.
    m_loaded = true;
    std::ifstream in(m_path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string address = line.substr(0, tab);
        if (!usableAddress(address))
            continue;
        std::vector<int> offsets;
        std::istringstream numbers(line.substr(tab + 1));
        std::string word;
        bool whole = true;
        while (numbers >> word) {
            int value = 0;
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
            if (error != std::errc() || end != word.data() + word.size() || std::abs(value) > MostMilliseconds) {
                whole = false;
                break;
            }
            offsets.push_back(value);
        }
        if (!whole || offsets.empty())
            continue;
        // A longer line keeps its last, newest offsets; a later line for the same address replaces
        // an earlier one.
        if (offsets.size() > Kept)
            offsets.erase(offsets.begin(), offsets.end() - Kept);
        m_offsets[address] = std::move(offsets);
    }
}

std::optional<double> StationOffsets::usual(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded)
        load();
    const auto it = m_offsets.find(address);
    if (it == m_offsets.end() || it->second.empty())
        return std::nullopt;
    std::vector<int> sorted = it->second;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // With an even count the two middle values are averaged: kept {-200, 100, 300, 500} gives (100
    // + 300) / 2 = 200 ms, so 0.2 s.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    return median / 1000.0;
}

void StationOffsets::learn(const std::string& address, double seconds)
{
    if (!usableAddress(address) || !std::isfinite(seconds))
        return;
    std::lock_guard lock(m_mutex);
    if (!m_loaded)
        load();
    // 1.2346 s becomes 1235 ms; clamping to the range load accepts keeps every written value
    // readable by the next run.
    const int milliseconds =
        std::clamp(static_cast<int>(std::lround(seconds * 1000)), -MostMilliseconds, MostMilliseconds);
    std::vector<int>& offsets = m_offsets[address];
    offsets.push_back(milliseconds);
    if (offsets.size() > Kept)
        offsets.erase(offsets.begin());
    // Every station is written, in the map's sorted address order, so the file always holds the
    // whole map.
    std::string data;
    for (const auto& [station, kept] : m_offsets) {
        data += station;
        data += '\t';
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i > 0)
                data += ' ';
            data += std::to_string(kept[i]);
        }
        data += '\n';
    }
    // Learning goes on in memory either way.
    [[maybe_unused]] const bool written = replaceFileWith(m_path, data);
}

} // namespace wavelark
