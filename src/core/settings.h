// The program's settings: the keys of section "Main Options" in the
// settings file, read once at start-up and written key by key at the three
// moments the program saves them.
//
// Every write loads the file, changes its keys and saves it at once (see
// ProfileFile: other sections, comments and unknown keys stay as they are).
// A write that fails is silently lost; the in-memory values stay. A file
// that is there but cannot be read is never written: the program runs on the
// defaults then, and writing them would replace what the file holds. All
// calls run on the window thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

inline constexpr std::string_view MainOptionsSection = "Main Options";

// Key names, spelled exactly as the file has them.
namespace SettingsKey {
inline constexpr std::string_view ListFile = "List File";
inline constexpr std::string_view ScanTimer = "Scan Timer";
inline constexpr std::string_view MusicDir = "Music Dir";
inline constexpr std::string_view MusicFile = "Music File";
inline constexpr std::string_view FileNumber = "File Number";
inline constexpr std::string_view Meta = "Meta";
inline constexpr std::string_view Buffer = "Buffer";
inline constexpr std::string_view TimeOut = "TimeOut";
inline constexpr std::string_view FileRewrite = "File Rewrite";
inline constexpr std::string_view ShowHints = "Show Hints";
inline constexpr std::string_view ContinuousRecording = "Continious Recording";
inline constexpr std::string_view DateSubfolder = "Date Subfolder";
inline constexpr std::string_view RecordLevel = "Record Level";
inline constexpr std::string_view RecordQuality = "Record Quality";
inline constexpr std::string_view RecordBitRate = "Record BitRate";
inline constexpr std::string_view InputDevice = "Input Device";
inline constexpr std::string_view SongNotifications = "Song Notifications";
inline constexpr std::string_view DirectoryServer = "Directory Server";
inline constexpr std::string_view Reconnect = "Reconnect";
inline constexpr std::string_view SplitWindow = "Split Window";
inline constexpr std::string_view KeepMinutes = "Keep Minutes";
inline constexpr std::string_view KeepMiB = "Keep MiB";
} // namespace SettingsKey

// The ranges the Options dialog allows, in seconds; values read from the
// settings file are clamped to them.
inline constexpr std::int32_t MinTimeOut = 5;
inline constexpr std::int32_t MaxTimeOut = 60;
inline constexpr std::int32_t MinBuffer = 5;
inline constexpr std::int32_t MaxBuffer = 50;
// How long a station that dropped is tried again: a day at most, so the
// deadline stays far from overflow.
inline constexpr std::int32_t MaxReconnect = 86400;
// How far either side of a title's block a song's cut is looked for:
// half a minute at most, as long as any station's titles are off.
inline constexpr std::int32_t MaxSplitWindow = 30;
// What Keep Song holds of a stream without titles, in minutes, and the
// memory the kept songs may take, in MiB: at least one of each, at most a
// day and a GiB.
inline constexpr std::int32_t MinKeepMinutes = 1;
inline constexpr std::int32_t MaxKeepMinutes = 1440;
inline constexpr std::int32_t MinKeepMiB = 1;
inline constexpr std::int32_t MaxKeepMiB = 1024;

// The current settings. Defaults are those of a first run; "Music Dir"
// defaults to the program folder and is filled in by readSettings.
struct Settings {
    std::string listFile = "servers.lst"; // relative paths are in the program folder
    std::int32_t scanTimer = 15;          // seconds per station while scanning
    std::string musicDir;                 // where recordings go
    std::string musicFile = "buffer.mp3"; // stem of numbered recording names
    std::int32_t fileNumber = 0;          // last number used in a recording name
    bool meta = false;                    // recordings follow title changes
    std::int32_t buffer = 5;              // network buffer, seconds
    std::int32_t timeOut = 5;             // connection time-out, seconds
    bool fileRewrite = false;             // replace a recording of the same name
    bool showHints = true;
    bool continuousRecording = true; // one file per song across title changes
    bool dateSubfolder = false;      // recordings in a folder named after the day
    std::int32_t recordLevel = 50;   // input level, 0 to 100
    std::int32_t recordQuality = 0;  // 0: fixed bit rate; 1 to 5: encoder presets
    std::int32_t recordBitRate = 64; // kbit/s when recordQuality is 0
    std::int32_t inputDevice = -1;   // recording input number; -1: none chosen
    bool songNotifications = true;   // a desktop notification at each new song while hidden
    // The public station directory searched by "Find Stations": a host
    // (https) or an http(s) address of a mirror.
    std::string directoryServer = "all.api.radio-browser.info";
    // Seconds a station that ended or broke is tried again before the
    // program gives up on it; 0: never.
    std::int32_t reconnect = 120;
    // Seconds either side of a title's metadata block in which a song's cut
    // follows the music (the pause between songs, or the station's usual
    // offset); 0: cut exactly at the block.
    std::int32_t splitWindow = 6;
    // Keep Song without titles saves the stream's last minutes.
    std::int32_t keepMinutes = 10;
    // The most the song playing and the one before it are held in memory,
    // MiB, for Keep Song and Keep Last Song; past it the oldest bytes go.
    std::int32_t keepMiB = 64;
};

// Reads every key once from the settings file at `path`; a missing file,
// section or key gives the default, an unreadable number 0 (off for a
// switch: any non-zero number is on), except "Reconnect": a value that is not
// a number gets the default, and a text for `warnings` says so. `exeFolder`
// is the default "Music Dir". `readError`, when given, gets the errno of a
// file that is there but could not be read (all defaults then), 0 otherwise.
Settings readSettings(const std::string& path, const std::string& exeFolder,
                      std::vector<std::string>* warnings = nullptr, int* readError = nullptr);

// The warning for a settings file that is there but could not be read.
std::string unreadableSettingsText(const std::string& path, int error);

// Writes "List File" alone (a station list was loaded). False when the file
// could not be written; callers ignore it.
bool writeListFile(const std::string& path, std::string_view listFile);

// Writes "File Number", then "Input Device" (every exit).
bool writeExitSettings(const std::string& path, const Settings& settings);

// Writes all the keys: the Options dialog's sixteen in its order, then
// "Song Notifications", "Directory Server", "Reconnect", "Split Window",
// "Keep Minutes" and "Keep MiB".
bool writeAllSettings(const std::string& path, const Settings& settings);

} // namespace wavelark
