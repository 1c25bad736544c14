// What the window tests share: an engine that plays nothing and records the
// pause and play calls (and, in order, the output levels set and the streams
// freed), a Radio in a temporary program folder, and the main
// window built on them.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/gui/windowcontext.h"
#include "stations/tuner.h"
#include "support/process.h"
#include "ui/mainwindow.h"
#include "ui/panel.h"
#include "ui/radiobutton.h"

namespace wavelark::test {

// Stream creation always returns 0, so nothing opens. Pause and play handles are kept in call
// order. Output levels and frees share one list, as "level N" and "free N", so a test can check
// how they interleave.
class FakeEngine : public audio::AudioEngine {
public:
    audio::Handle streamCreateUrl(const std::string&, std::uint32_t, std::uint32_t, audio::DownloadProc, void*) override
    {
        return 0;
    }
    audio::Handle streamCreateFile(bool, const std::string&, std::uint64_t, std::uint64_t, std::uint32_t) override
    {
        return 0;
    }
    bool streamFree(audio::Handle h) override
    {
        output.push_back("free " + std::to_string(h));
        return true;
    }
    void setOutputLevel(std::uint32_t percent) override
    {
        output.push_back("level " + std::to_string(percent));
        // After recording, the level still goes through the base engine's own setOutputLevel.
        audio::AudioEngine::setOutputLevel(percent);
    }
    bool channelPause(audio::Handle h) override
    {
        paused.push_back(h);
        return true;
    }
    bool channelPlay(audio::Handle h, bool) override
    {
        played.push_back(h);
        return true;
    }
    std::vector<audio::Handle> paused;
    std::vector<audio::Handle> played;
    std::vector<std::string> output;
};

// Catches the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Makes QDesktopServices::openUrl deliver these schemes to the open slot instead of the
    // desktop. The destructor unregisters them so no handler outlives this object.
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { build(true); }

    void build(bool headless)
    {
        // Tears down in reverse order of construction, because the window is built on the context
        // and the context on the Application.
        window.reset();
        context.reset();
        radio.reset();
        // The trailing slash lets the ini and buffer names be appended directly.
        const std::string folder = dir.path().string() + "/";
        radio =
            std::make_unique<Application>(engine, ProgramPaths{folder, folder + "Wavelark.ini", folder + "buffer.mp3"});
        radio->updateSettings([&](Settings& s) { s.inputDevice = 0; });
        context = windowContext(*radio);
        window = std::make_unique<MainWindow>(*context, headless);
        // The display is set only after the window exists.
        radio->setDisplay(window.get());
    }

    void TearDown() override
    {
        // Stops scan ticks before the objects below are freed.
        radio->tuner().scanTimer().stop();
        window.reset();
        context.reset();
        radio.reset();
    }

    void showWindow()
    {
        window->show();
        // An ASSERT failure here returns only from this helper, so the calling test keeps running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename W = QWidget>
    W* control(const char* name)
    {
        // Searches all descendants by object name. A miss is a non-fatal failure and returns
        // nullptr.
        auto* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    RadioButton* buttonNamed(const char* name) { return control<RadioButton>(name); }

    TempDir dir;
    FakeEngine engine;
    std::unique_ptr<Application> radio;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<MainWindow> window;
};

// A control's rectangle measured from its parent's interior, as the layout
// gives it.
inline QRect interiorGeometry(const QWidget* w)
{
    QPoint origin;
    // Without a Panel parent the origin stays (0,0) and the geometry is unchanged. With a Panel
    // interior at (4,20), a control at (10,30) becomes (6,10).
    if (auto* panel = qobject_cast<const Panel*>(w->parentWidget()))
        origin = panel->interior().topLeft();
    return w->geometry().translated(-origin);
}

} // namespace wavelark::test
