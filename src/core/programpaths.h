// Where the program keeps its files.
#pragma once

#include <string>

namespace wavelark {

struct ProgramPaths {
    std::string exeFolder;      // ends in "/"
    std::string settingsPath;   // exeFolder + "Wavelark.ini"
    std::string bufferFilePath; // exeFolder + "buffer.mp3"
};

} // namespace wavelark
