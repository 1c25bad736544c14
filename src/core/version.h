// The program's name and version as its windows show them, and the audio
// engine version it is built for.
#pragma once

#include <cstdint>

namespace wavelark {

inline constexpr const char* Caption = "Wavelark v 2.01";
inline constexpr std::uint32_t EngineVersion = 0x00020002;

} // namespace wavelark
