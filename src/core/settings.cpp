// Reading and writing the "Main Options" section of the settings file.
#include "core/settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/profilefile.h"
#include "core/text.h"

namespace wavelark {

namespace {

// Passes the fallback to readInt as 1 or 0 and treats any non-zero number read as on, so a
// hand-edited value of 2 or -1 reads as true.
bool readSwitch(const ProfileFile& file, std::string_view key, bool fallback)
{
    return file.readInt(MainOptionsSection, key, fallback ? 1 : 0) != 0;
}

// Always stores 1 or 0, so a switch once written as 2 reads back as 1 after a full write.
void writeSwitch(ProfileFile& file, std::string_view key, bool on)
{
    file.writeInt(MainOptionsSection, key, on ? 1 : 0);
}

// An optional sign and digits, nothing else.
bool isWholeNumber(std::string_view text)
{
    // The sign is only stepped over for the check; readNumber32 reads it again later. A lone "+"
    // or "-" leaves nothing and fails, as does any blank, so " 30" and "30 " are not whole
    // numbers.
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace

Settings readSettings(const std::string& path, const std::string& exeFolder, std::vector<std::string>* warnings,
                      int* readError)
{
    // One load serves every read below. Its read error is copied out before any key is looked at,
    // whether or not it is 0.
    const ProfileFile file(path);
    if (readError)
        *readError = file.readError();
    // A default-constructed Settings supplies every fallback, and `s` starts as one too, so a
    // field not assigned below keeps its first-run value.
    const Settings defaults;
    const auto section = MainOptionsSection;
    Settings s;
    s.listFile = file.readString(section, SettingsKey::ListFile, defaults.listFile);
    s.scanTimer = file.readInt(section, SettingsKey::ScanTimer, defaults.scanTimer);
    // The fallback is exeFolder, not defaults.musicDir, which is empty.
    s.musicDir = file.readString(section, SettingsKey::MusicDir, exeFolder);
    s.musicFile = file.readString(section, SettingsKey::MusicFile, defaults.musicFile);
    s.fileNumber = file.readInt(section, SettingsKey::FileNumber, defaults.fileNumber);
    s.meta = readSwitch(file, SettingsKey::Meta, defaults.meta);
    // Clamped to what the Options dialog allows: a time-out of 0 would wait
    // for ever, a huge buffer would hold a stream back for minutes.
    s.buffer = std::clamp(file.readInt(section, SettingsKey::Buffer, defaults.buffer), MinBuffer, MaxBuffer);
    // Example: TimeOut=0 reads as 5 and TimeOut=600 as 60; a value from 5 to 60 passes unchanged.
    s.timeOut = std::clamp(file.readInt(section, SettingsKey::TimeOut, defaults.timeOut), MinTimeOut, MaxTimeOut);
    s.fileRewrite = readSwitch(file, SettingsKey::FileRewrite, defaults.fileRewrite);
    s.showHints = readSwitch(file, SettingsKey::ShowHints, defaults.showHints);
    s.continuousRecording = readSwitch(file, SettingsKey::ContinuousRecording, defaults.continuousRecording);
    s.dateSubfolder = readSwitch(file, SettingsKey::DateSubfolder, defaults.dateSubfolder);
    s.recordLevel = file.readInt(section, SettingsKey::RecordLevel, defaults.recordLevel);
    s.recordQuality = file.readInt(section, SettingsKey::RecordQuality, defaults.recordQuality);
    s.recordBitRate = file.readInt(section, SettingsKey::RecordBitRate, defaults.recordBitRate);
    s.inputDevice = file.readInt(section, SettingsKey::InputDevice, defaults.inputDevice);
    s.songNotifications = readSwitch(file, SettingsKey::SongNotifications, defaults.songNotifications);
    s.directoryServer = file.readString(section, SettingsKey::DirectoryServer, defaults.directoryServer);
    // A typo must not turn reconnecting off (0 would): it gets the default.
    const std::string reconnect = file.readString(section, SettingsKey::Reconnect, std::to_string(defaults.reconnect));
    if (isWholeNumber(reconnect)) {
        // Example: "300" gives 300, "-5" clamps to 0 (never reconnect) and "999999" to 86400. A
        // number too long for 32 bits wraps in readNumber32 before the clamp.
        s.reconnect = std::clamp(readNumber32(reconnect), 0, MaxReconnect);
    } else if (warnings) {
        warnings->push_back("Reconnect in Wavelark.ini is not a number (" + reconnect +
                            "); a lost station is tried again for " + std::to_string(defaults.reconnect) + " seconds.");
    }
    // Zero is allowed here (cut exactly at the block), unlike the keep limits below, which start
    // at 1.
    s.splitWindow =
        std::clamp(file.readInt(section, SettingsKey::SplitWindow, defaults.splitWindow), 0, MaxSplitWindow);
    // Example: Keep Minutes=0 becomes 1 and 5000 becomes 1440.
    s.keepMinutes = std::clamp(file.readInt(section, SettingsKey::KeepMinutes, defaults.keepMinutes), MinKeepMinutes,
                               MaxKeepMinutes);
    s.keepMiB = std::clamp(file.readInt(section, SettingsKey::KeepMiB, defaults.keepMiB), MinKeepMiB, MaxKeepMiB);
    return s;
}

std::string unreadableSettingsText(const std::string& path, int error)
{
    // Lines are joined with CR LF, and std::strerror turns the errno from readSettings into its
    // text.
    return "Can't read the settings file:\r\n(" + path + ")\r\n" + std::strerror(error) +
           "\r\nThe default settings are used, and the file is left as it is.";
}

bool writeListFile(const std::string& path, std::string_view listFile)
{
    ProfileFile file(path);
    // Only List File is set on the loaded file before the save, and save's result is returned as
    // is.
    file.writeString(MainOptionsSection, SettingsKey::ListFile, listFile);
    return file.save();
}

bool writeExitSettings(const std::string& path, const Settings& settings)
{
    ProfileFile file(path);
    // Another process in the same program folder may have numbered files
    // past ours meanwhile: the number never goes back below what it wrote.
    const std::int32_t written = file.readInt(MainOptionsSection, SettingsKey::FileNumber, settings.fileNumber);
    file.writeInt(MainOptionsSection, SettingsKey::FileNumber, std::max(written, settings.fileNumber));
    file.writeInt(MainOptionsSection, SettingsKey::InputDevice, settings.inputDevice);
    return file.save();
}

bool writeAllSettings(const std::string& path, const Settings& s)
{
    ProfileFile file(path);
    const auto section = MainOptionsSection;
    // Every field is written as held in memory, with no clamping. Date Subfolder comes after the
    // three Record keys here, unlike the read order.
    file.writeString(section, SettingsKey::ListFile, s.listFile);
    file.writeInt(section, SettingsKey::ScanTimer, s.scanTimer);
    file.writeString(section, SettingsKey::MusicDir, s.musicDir);
    file.writeString(section, SettingsKey::MusicFile, s.musicFile);
    file.writeInt(section, SettingsKey::FileNumber, s.fileNumber);
    writeSwitch(file, SettingsKey::Meta, s.meta);
    file.writeInt(section, SettingsKey::Buffer, s.buffer);
    file.writeInt(section, SettingsKey::TimeOut, s.timeOut);
    writeSwitch(file, SettingsKey::FileRewrite, s.fileRewrite);
    writeSwitch(file, SettingsKey::ShowHints, s.showHints);
    writeSwitch(file, SettingsKey::ContinuousRecording, s.continuousRecording);
    file.writeInt(section, SettingsKey::RecordLevel, s.recordLevel);
    file.writeInt(section, SettingsKey::RecordQuality, s.recordQuality);
    file.writeInt(section, SettingsKey::RecordBitRate, s.recordBitRate);
    writeSwitch(file, SettingsKey::DateSubfolder, s.dateSubfolder);
    file.writeInt(section, SettingsKey::InputDevice, s.inputDevice);
    writeSwitch(file, SettingsKey::SongNotifications, s.songNotifications);
    file.writeString(section, SettingsKey::DirectoryServer, s.directoryServer);
    file.writeInt(section, SettingsKey::Reconnect, s.reconnect);
    file.writeInt(section, SettingsKey::SplitWindow, s.splitWindow);
    file.writeInt(section, SettingsKey::KeepMinutes, s.keepMinutes);
    file.writeInt(section, SettingsKey::KeepMiB, s.keepMiB);
    return file.save();
}

} // namespace wavelark
