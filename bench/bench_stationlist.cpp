// Loading and saving station lists of growing size: both should stay linear
// and a 50,000-station list should load and save in well under 100 ms.
#include "stations/stationlist.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using wavelark::StationLists;

// A scratch folder for one benchmark, removed afterwards.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "wavelark-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Scratch()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string file(const char* name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

std::string stationEntry(std::int64_t i)
{
    return "Station " + std::to_string(i) + "=http://stream" + std::to_string(i % 97) + ".example.net:8000/live/" +
           std::to_string(i) + ".mp3";
}

void writeListFile(const std::string& path, std::int64_t stations)
{
    std::ofstream out(path, std::ios::binary);
    out << "[Fixed List]\r\n";
    for (std::int64_t i = 0; i < 5; ++i)
        out << stationEntry(i) << "\r\n";
    out << "\r\n[Server List]\r\n";
    for (std::int64_t i = 0; i < stations; ++i)
        out << stationEntry(i) << "\r\n";
}

void BM_LoadStationList(benchmark::State& state)
{
    Scratch scratch;
    const std::string list = scratch.file("servers.lst");
    const std::string settings = scratch.file("Wavelark.ini");
    writeListFile(list, state.range(0));
    for (auto _ : state) {
        StationLists lists;
        lists.loadStationList(list, settings);
        benchmark::DoNotOptimize(lists.serverList.data());
        if (static_cast<std::int64_t>(lists.serverList.size()) != state.range(0))
            state.SkipWithError("the list did not load whole");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveStationList(benchmark::State& state)
{
    Scratch scratch;
    const std::string list = scratch.file("servers.lst");
    writeListFile(list, state.range(0));
    StationLists lists;
    lists.loadStationList(list, scratch.file("Wavelark.ini"));
    // Every save rewrites both sections of a file that holds them already,
    // as the program does at exit.
    for (auto _ : state) {
        lists.listChanged = true;
        if (!lists.saveStationList(list))
            state.SkipWithError("the save failed");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LoadStationList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_SaveStationList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
