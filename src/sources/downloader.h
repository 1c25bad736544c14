// Document downloads for the play request, run off the window thread. While
// one runs, the window thread waits in an event loop of its own that handles
// paint, timer and posted events but no user input, so the window keeps
// repainting and nothing the user does starts a second request meanwhile. A
// close can end the download at once.
//
// Lifecycle: fetch() is called on the window thread and returns when the
// download is done or aborted; abort() is called on the window thread (from
// an event handled while fetch() waits); destroying the Downloader aborts and
// waits for a download still running.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "sources/fetch.h"

namespace wavelark {

class Downloader {
public:
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads `address` (see fetchUrlText) on a worker thread; the window
    // thread runs its event loop without user input until it is done.
    // FetchStatus::Aborted when abort() ended it.
    FetchResult fetch(std::string_view address, std::chrono::seconds connectTimeout);

    // A download is running (fetch() is waiting).
    bool busy() const { return m_current != nullptr; }

    // Ends the running download at once. `afterwards` is posted to the
    // window thread when fetch() has returned, so it runs once the caller of
    // fetch() has unwound; anything queued by runAfterDownload() is dropped.
    // False, and `afterwards` dropped, when no download runs.
    bool abort(std::function<void()> afterwards);

    // Posts `fn` to the window thread once the running download has returned
    // (at once when none runs).
    void runAfterDownload(std::function<void()> fn);

private:
    struct Job;
    void post(std::function<void()> fn);

    std::shared_ptr<Job> m_current;
    std::vector<std::function<void()>> m_afterwards;
    // What posted calls run in: they are dropped with the Downloader.
    QObject m_context;
};

} // namespace wavelark
