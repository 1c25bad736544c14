// The tests run on a Qt application's main thread, which is the program's
// window thread: posted display changes and timers need its event loop.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    // A dead encoder or a closed socket must be an error, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
