// The text the warning box shows for a failure the audio engine reports.
#pragma once

#include <string>

namespace wavelark {

// `message`, the engine's description of error `code` and the code itself:
// "<message>: \r\n<description>\r\n(error code: <code>)".
std::string engineErrorText(const std::string& message, int code);

} // namespace wavelark
