#include "playback/settledfollower.h"

#include <QMetaObject>

namespace wavelark {

SettledFollower::SettledFollower(NowPlayingModel& model, std::function<void()> follow)
    : m_model(model), m_follow(std::move(follow))
{
    m_subscription = m_model.subscribe([this](const NowPlaying&, const NowPlaying&) { changed(); });
}

SettledFollower::~SettledFollower()
{
    m_model.unsubscribe(m_subscription);
}

void SettledFollower::changed()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            m_follow();
        },
        Qt::QueuedConnection);
}

} // namespace wavelark
