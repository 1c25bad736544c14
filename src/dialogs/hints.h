// How the dialogs show their hints: through the program's one hint window,
// which the main window hands over; until it does, as a tool tip. Either
// way only while the "Show Hints" setting is on.
#pragma once

#include <functional>
#include <string>

namespace wavelark {
class Radio;
}

namespace wavelark::dialogs {

using HintHandler = std::function<void(const std::string& text)>;
void setHintHandler(HintHandler handler);
void ShowHint(Radio& radio, const std::string& text);

} // namespace wavelark::dialogs
