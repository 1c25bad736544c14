// The window tests run on Qt's offscreen platform (two screens, see
// offscreenscreens.h) inside one application object, with a private runtime
// folder so Qt does not complain about it. The tests of the real program
// start their own X servers.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/offscreenscreens.h"
#include "support/process.h"

int main(int argc, char** argv)
{
    wavelark::test::TempDir runtime;
    ::setenv("QT_QPA_PLATFORM", wavelark::test::offscreenWithScreens(runtime.path()).c_str(), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
