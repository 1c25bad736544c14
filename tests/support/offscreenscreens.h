// The screens the window tests run on with Qt's offscreen platform: a
// desktop of the size the windows' fixed places were chosen for, and a
// smaller second screen to its right, as a user's two monitors.
#pragma once

#include <filesystem>
#include <string>

#include "support/process.h"

namespace wavelark::test {

inline constexpr int PrimaryWidth = 1280;
inline constexpr int PrimaryHeight = 1024;
inline constexpr int SecondWidth = 1024;
inline constexpr int SecondHeight = 768;

// The platform name for QT_QPA_PLATFORM: offscreen, with its screens
// described in a file written into `dir`.
inline std::string offscreenWithScreens(const std::filesystem::path& dir)
{
    const auto config = dir / "screens.json";
    writeFile(config, "{\"screens\": ["
                      "{\"name\": \"primary\", \"x\": 0, \"y\": 0, \"width\": " +
                          std::to_string(PrimaryWidth) + ", \"height\": " + std::to_string(PrimaryHeight) +
                          "},"
                          "{\"name\": \"second\", \"x\": " +
                          std::to_string(PrimaryWidth) + ", \"y\": 0, \"width\": " + std::to_string(SecondWidth) +
                          ", \"height\": " + std::to_string(SecondHeight) + "}]}");
    return "offscreen:configfile=" + config.string();
}

} // namespace wavelark::test
