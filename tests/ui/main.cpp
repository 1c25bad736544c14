// The window tests run on Qt's offscreen platform inside one application
// object, with a private runtime folder so Qt does not complain about it.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/process.h"

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    wavelark::test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
