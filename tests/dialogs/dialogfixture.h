// A started Radio in a temporary program folder (its own Wavelark.ini and
// servers.lst) with a real audio engine on a private PulseAudio server, a
// stand-in main window, and helpers that answer modal windows from inside
// their event loops.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/gui/windowcontext.h"
#include "platform/audio/audioengine.h"
#include "support/eventloop.h"
#include "support/fakedisplay.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark::test {

inline PulseServer& pulseServer()
{
    static PulseServer server;
    return server;
}

// Calls `act` with the next modal window of type T once it is up. The
// returned watcher stops looking when destroyed.
template <typename T>
std::unique_ptr<QTimer> answerModal(std::function<void(T*)> act)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, [raw, act] {
        if (T* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            raw->stop();
            act(window);
        }
    });
    timer->start();
    return timer;
}

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulseServer().ok());
        folder = m_dir.path().string() + "/";
        writeFile(m_dir / "Wavelark.ini", iniText());
        writeFile(m_dir / "servers.lst", listText());
        engine = std::make_unique<audio::AudioEngine>();
        radio = std::make_unique<Application>(*engine,
                                              ProgramPaths{folder, folder + "Wavelark.ini", folder + "buffer.mp3"});
        radio->setDisplay(&display);
        context = windowContext(*radio);
        ASSERT_TRUE(radio->start({}));
        mainWindow = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        mainWindow->setGeometry(348, 530, 411, 96);
        mainWindow->show();
    }

    void TearDown() override
    {
        // Windows left open by a test go before the program closes.
        mainWindow.reset();
        QList<QPointer<QWidget>> left;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->parentWidget())
                left << w;
        }
        for (const QPointer<QWidget>& w : left)
            delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (radio)
            radio->close();
        context.reset();
        radio.reset();
        engine.reset();
    }

    virtual std::string iniText() const { return "[Main Options]\r\n"; }
    virtual std::string listText() const
    {
        return "[Fixed List]\r\nRadio B=b.pls\r\n[Server List]\r\nRadio A=a.pls\r\nRadio B=b.pls\r\nRadio C=c.pls\r\n";
    }

    std::string settingsPath() const { return folder + "Wavelark.ini"; }
    std::string listPath() const { return folder + "servers.lst"; }
    const TempDir& dir() const { return m_dir; }

    std::string folder;
    FakeDisplay display;
    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<Application> radio;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<QWidget> mainWindow;

private:
    TempDir m_dir;
};

} // namespace wavelark::test
