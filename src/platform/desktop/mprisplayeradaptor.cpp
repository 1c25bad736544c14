#include "platform/desktop/mprisplayeradaptor.h"

#include <algorithm>
#include <cmath>

#include "platform/desktop/mprisservice.h"

namespace wavelark::desktop {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service)
{}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return MprisService::statusText(m_service->state().status);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_service->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_service->state().volume;
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    // Below zero counts as zero; the master volume ends at its maximum.
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    const auto& set = m_service->commands().setVolume;
    if (set)
        m_service->run([set, clamped] { set(clamped); });
}

void MprisPlayerAdaptor::Next()
{
    m_service->run(m_service->commands().next);
}

void MprisPlayerAdaptor::Previous()
{
    m_service->run(m_service->commands().previous);
}

void MprisPlayerAdaptor::Pause()
{
    m_service->run(m_service->commands().pause);
}

void MprisPlayerAdaptor::PlayPause()
{
    m_service->run(m_service->commands().playPause);
}

void MprisPlayerAdaptor::Stop()
{
    m_service->run(m_service->commands().stop);
}

void MprisPlayerAdaptor::Play()
{
    m_service->run(m_service->commands().play);
}

// CanSeek is false: these do nothing, as MPRIS asks of such a player.
void MprisPlayerAdaptor::Seek(qlonglong)
{}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong)
{}

// No address is taken from outside (SupportedUriSchemes is empty).
void MprisPlayerAdaptor::OpenUri(const QString&)
{}

} // namespace wavelark::desktop
