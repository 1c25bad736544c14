// Off-thread downloads with the window thread waiting in a local event loop.
#include "sources/downloader.h"

#include <QEventLoop>

#include <atomic>
#include <thread>

namespace wavelark {

struct Downloader::Job {
    FetchAbort abort;
    FetchResult result;
    std::atomic<bool> done{false};
};

Downloader::Downloader() = default;

Downloader::~Downloader()
{
    // fetch() is on the stack while a download runs, so nothing can be
    // running here unless the window thread itself is being torn down.
    if (m_current)
        m_current->abort.abort();
}

void Downloader::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(&m_context, std::move(fn), Qt::QueuedConnection);
}

FetchResult Downloader::fetch(std::string_view address, std::chrono::seconds connectTimeout)
{
    auto job = std::make_shared<Job>();
    m_current = job;

    QEventLoop loop;
    std::thread worker([job, url = std::string(address), connectTimeout, &loop] {
        job->result = fetchUrlText(url, connectTimeout, &job->abort);
        job->done = true;
        // Queued to the loop, which lives until this thread is joined.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // User input waits in the window system's queue until the download is
    // done; paints, timers and posted calls go on.
    if (!job->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the application quits: the download is of no
    // use then.
    if (!job->done)
        job->abort.abort();
    worker.join();
    m_current.reset();

    for (auto& fn : m_afterwards)
        post(std::move(fn));
    m_afterwards.clear();
    return std::move(job->result);
}

bool Downloader::abort(std::function<void()> afterwards)
{
    if (!m_current)
        return false;
    m_afterwards.clear();
    if (afterwards)
        m_afterwards.push_back(std::move(afterwards));
    m_current->abort.abort();
    return true;
}

void Downloader::runAfterDownload(std::function<void()> fn)
{
    if (m_current)
        m_afterwards.push_back(std::move(fn));
    else
        post(std::move(fn));
}

} // namespace wavelark
