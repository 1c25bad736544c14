// The run that only records ("-p0"): Qt Core alone, no window, no sound
// server. Both executables run it: `wavelark-record` always, `wavelark` when
// its lighter sibling is not beside it.
#pragma once

#include <string>
#include <vector>

namespace wavelark {

// The executable that runs only record-only runs, beside `wavelark`.
inline constexpr const char* RecordOnlyExecutable = "wavelark-record";

// Runs a record-only run to its end in this process and returns its exit
// status. Makes the process's QCoreApplication.
int runRecordOnly(int argc, char* argv[], const std::vector<std::string>& arguments);

// Replaces this process with `wavelark-record` from the executable's own
// folder, with the same arguments, so a record-only run loads no window
// library. Returns only when that executable is missing or cannot be
// started; the caller then runs the record-only run itself.
void execRecordOnlyExecutable(char* argv[]);

} // namespace wavelark
