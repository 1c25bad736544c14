// The command line of one run: splitting it into arguments and reading the
// switches ("-r1", "-e1", "-p0", "-v", "-n", "-c", "-s", "-d", "-t", "-f") into the
// command-line state. Reading acts on nothing; start-up applies the state
// once the settings and the station list are loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

struct CommandLineState {
    bool hasArguments = false;       // at least one argument was given
    bool recordSwitch = false;       // "-r1": record in this run
    bool exitSwitch = false;         // "-e1": close when the run's recording ends
    bool recordOnly = false;         // "-p0": record without playing (no sound at all)
    std::int32_t volumeArg = 0;      // "-v": master volume in steps of 6000
    std::int32_t recordCount = 0;    // "-n": songs still to be saved
    bool countGiven = false;         // "-n" was given
    std::int32_t channelArg = 0;     // "-c": fixed channel to play, 1 to 5
    std::int32_t stationArg = 0;     // "-s": station to play, counted from 1
    std::int64_t sizeLimit = 0;      // "-d": bytes (the number given x 1 024 000)
    std::int32_t timeLimitTicks = 0; // "-t": 10-second ticks (minutes x 6)
    std::string folderArg;           // "-f": music folder for this run
    std::int32_t tickCount = 0;      // ticks counted by the unattended timer
};

// Splits a whole command line the Windows way: characters of code 1 to 32
// separate arguments; a double quote opens a stretch up to the next double
// quote in which separators belong to the argument (the quotes stay in it);
// an argument longer than one character that begins and ends with a double
// quote loses those two; an empty pair of quotes is no argument. The first
// item, the program's own path, is dropped. The text ends at a NUL byte.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The arguments of a Linux process. The shell has already split and
// unquoted them, so each of argv[1..] is taken as one argument whole
// (joining and splitting again would cut "-f/home/me/My Music" at its blank);
// only the rule about outer quotes is applied on top, so that an argument
// written with literal quotes (as on the other platform) reads the same, and
// an argument that is empty after it is no argument.
std::vector<std::string> argumentsFromArgv(int argc, const char* const* argv);

// Reads the switches from `arguments` (the program's path not among them)
// into a fresh state. Arguments are taken from the last to the first, so
// when a switch occurs several times the first occurrence decides. Letters
// of the switches may be in either case.
//
// "-f" keeps the letter case of the folder: Linux file names are
// case-sensitive, so a lower-cased path would name another folder.
CommandLineState parseCommandLine(const std::vector<std::string>& arguments);

// The run's music folder from a folderArg: a leading double quote is removed
// and the text trimmed; then a trailing double quote is removed and the text
// trimmed again ("-f\"D:\\My Music\"" gives D:\My Music).
std::string runMusicFolder(std::string_view folderArg);

} // namespace wavelark
