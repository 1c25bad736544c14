// The windows' view of the application: its components, as the windows
// forward clicks to them.
#pragma once

#include <memory>

#include "app/application.h"
#include "ui/windowcontext.h"

namespace wavelark {

// The context refers to itself (the dialogs get it too), so it stays where
// it was made.
std::unique_ptr<WindowContext> windowContext(Application& logic);

} // namespace wavelark
