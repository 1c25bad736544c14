// The program folder: where the settings file, the default station list, the
// buffer file and the default music folder live.
#pragma once

#include <string>

namespace wavelark {

// The folder the running executable lies in, ending in "/". Empty when it
// cannot be found out.
std::string executableFolder();

// The program folder (`ExeFolder`), ending in "/":
// - $WAVELARK_HOME when that is set (created when missing), for portable
//   runs and tests;
// - else the executable's folder when it is writable;
// - else $XDG_CONFIG_HOME/wavelark/ (default ~/.config/wavelark/), created
//   when missing, for an installed program.
// Looked up afresh on each call; cheap enough for the few callers.
std::string exeFolder();

// exeFolder() + "buffer.mp3".
std::string bufferFilePath();

// exeFolder() + "Wavelark.ini".
std::string settingsFilePath();

// Gives an installed program its starter station list: when the program
// folder holds no "servers.lst" but the executable's folder does, copies it
// over. A list that is there already is never replaced. True when the
// program folder holds a "servers.lst" afterwards.
bool installStarterList();

} // namespace wavelark
