// Finding the session bus: only where the environment names one, so a run
// without a desktop session never starts a bus of its own.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "busfixture.h"
#include "platform/desktop/sessionbus.h"

namespace wavelark::desktop {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_saved = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(SessionBus, NoneWhereTheEnvironmentNamesNone)
{
    test::TempDir runtime;
    EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::optional<std::string> runtimeDir;
    };
    const std::vector<Case> cases = {
        {"no runtime folder", [] {}, std::nullopt},
        {"a runtime folder without a bus", [] {}, runtime.path().string()},
        {"a plain file where the bus would be", [&] { test::writeFile(runtime / "bus", "not a socket"); },
         runtime.path().string()},
        // The bus library takes no link there either.
        {"a link to a socket",
         [&] {
             fs::remove(runtime / "bus");
             fs::create_symlink(test::bus().address().substr(std::string("unix:path=").size()), runtime / "bus");
         },
         runtime.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EnvironmentVariable dir("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_FALSE(sessionBus().has_value());
    }
}

TEST(SessionBus, TheUserBusInTheRuntimeFolder)
{
    ASSERT_TRUE(test::bus().ok());
    // Someone of ours on the private bus, to recognise it.
    const QString probe = QStringLiteral("org.wavelark.Probe");
    ASSERT_TRUE(test::connection().registerService(probe));

    // The private bus listens on "bus" in a folder of its own: that folder
    // is a runtime folder with a user bus.
    const fs::path socket = test::bus().address().substr(std::string("unix:path=").size());
    ASSERT_EQ(socket.filename(), "bus");
    EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvironmentVariable dir("XDG_RUNTIME_DIR", socket.parent_path().string());
    const auto found = sessionBus();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->interface()->isServiceRegistered(probe).value());
    test::connection().unregisterService(probe);
}

} // namespace
} // namespace wavelark::desktop
