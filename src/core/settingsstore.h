// The current settings, shared between threads as immutable snapshots: the
// window thread replaces them whole (start-up, Options OK, the run's music
// folder); any thread takes a snapshot and keeps it for as long as one
// operation lasts, so a save never sees half of an Options change.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/settings.h"

namespace wavelark {

class SettingsStore {
public:
    SettingsStore() : m_current(std::make_shared<const Settings>()) {}

    std::shared_ptr<const Settings> snapshot() const
    {
        std::lock_guard l(m_mutex);
        return m_current;
    }
    // Window thread.
    void replace(Settings settings)
    {
        auto next = std::make_shared<const Settings>(std::move(settings));
        std::lock_guard l(m_mutex);
        m_current = std::move(next);
    }
    // Window thread: a copy changed by `change` replaces the current settings.
    void update(const std::function<void(Settings&)>& change)
    {
        Settings copy = *snapshot();
        change(copy);
        replace(std::move(copy));
    }

    // Window thread. The errno of a settings file that was there but could
    // not be read at start-up, 0 when it was read: the run goes on the
    // defaults then and never writes the file, which would replace what it
    // holds with them.
    void setFileReadError(int error) { m_fileReadError = error; }
    int fileReadError() const { return m_fileReadError; }

private:
    int m_fileReadError = 0;
    mutable std::mutex m_mutex; // guards m_current (the pointer, not the settings)
    std::shared_ptr<const Settings> m_current;
};

} // namespace wavelark
