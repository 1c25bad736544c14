// The dialogs' tests run their windows on Qt's offscreen platform (two
// screens, see offscreenscreens.h), one QApplication for the whole program.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include "support/offscreenscreens.h"
#include "support/process.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Qt wants a private runtime folder; the sound server's fixture replaces
    // it with its own once it starts.
    static wavelark::test::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", wavelark::test::offscreenWithScreens(runtime.path()).c_str(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
