/*
 * Builds the context on the heap, then fills in its four dialog openers, because each opener
 * captures the context's own address.
 */
#include "app/gui/windowcontext.h"

#include "dialogs/dialogs.h"

namespace wavelark {

std::unique_ptr<WindowContext> windowContext(Application& logic)
{
    auto context = std::unique_ptr<WindowContext>(
        new WindowContext{logic.nowPlaying(), logic.actions(), nullptr, nullptr, nullptr, nullptr});
    WindowContext* c = context.get();
    // The openers hold the raw pointer `c`, so they are valid only while the returned object stays
    // in this allocation.
    c->showSourceList = [c](QWidget* owner) { showSourceListWindow(*c, owner); };
    c->showFindStations = [c](QWidget* owner) { showFindStationsWindow(*c, owner); };
    c->showOptions = [c](QWidget* owner) { showOptionsDialog(*c, owner); };
    c->showInputDeviceWizard = [c](QWidget* owner) { wavelark::showInputDeviceWizard(*c, owner); };
    return context;
}

} // namespace wavelark
