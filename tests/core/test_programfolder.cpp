// The program folder and the starter station list.
#include "platform/programfolder.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Without a value the variable is removed for the test.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(ProgramFolder, WavelarkHomeNamesTheFolderAndIsCreated)
{
    TempDir dir;
    const std::string home = (dir / "portable" / "run").string();
    for (const std::string& given : {home, home + "/"}) {
        SCOPED_TRACE(given);
        ScopedEnv env("WAVELARK_HOME", given);
        EXPECT_EQ(exeFolder(), home + "/");
        EXPECT_TRUE(fs::is_directory(home));
        EXPECT_EQ(settingsFilePath(), home + "/Wavelark.ini");
        EXPECT_EQ(bufferFilePath(), home + "/buffer.mp3");
    }
}

TEST(ProgramFolder, IsTheExecutablesFolderWhenWritable)
{
    const std::string exe = executableFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(fs::exists(fs::path(exe) / "test_core"));
    ScopedEnv env("WAVELARK_HOME", std::nullopt);
    EXPECT_EQ(exeFolder(), exe); // the test's build folder is writable
}

TEST(ProgramFolder, TheStarterListIsCopiedButNeverOverAUsersList)
{
    TempDir dir;
    ScopedEnv env("WAVELARK_HOME", dir.path().string());
    const fs::path starter = fs::path(executableFolder()) / "servers.lst";
    const bool starterWasThere = fs::exists(starter);
    if (!starterWasThere)
        writeFile(starter, "[Server List]\nStarter=http://127.0.0.1/\n");
    const std::string starterText = readFile(starter);

    EXPECT_TRUE(installStarterList());
    EXPECT_EQ(readFile(dir / "servers.lst"), starterText);

    writeFile(dir / "servers.lst", "[Server List]\nMine=a.pls\n");
    EXPECT_TRUE(installStarterList());
    EXPECT_EQ(readFile(dir / "servers.lst"), "[Server List]\nMine=a.pls\n");

    if (!starterWasThere)
        fs::remove(starter);
}

} // namespace
} // namespace wavelark
