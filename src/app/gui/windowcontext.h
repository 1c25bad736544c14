// The windows' view of the application: the model they show and the
// actions they call.
#pragma once

#include <memory>

#include "app/application.h"
#include "ui/windowcontext.h"

namespace wavelark {

// The context refers to itself (the dialogs get it too), so it stays where
// it was made.
std::unique_ptr<WindowContext> windowContext(Application& logic);

} // namespace wavelark
