// The recorder's tests run the logic on a Qt event loop thread of their own:
// a core application object, no windows.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Command lines set the master volume: never reach the sound server of
    // whoever runs the tests (the volume tests start a private one).
    ::setenv("PULSE_SERVER", "unix:/nonexistent/wavelark-test-no-server", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
