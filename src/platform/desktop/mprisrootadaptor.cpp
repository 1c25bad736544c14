/*
 * Answers the org.mpris.MediaPlayer2 calls by reading the service's identity and desktop entry,
 * and hands Raise and Quit to MprisService::run, which queues the matching command for later.
 */
#include "platform/desktop/mprisrootadaptor.h"

#include "platform/desktop/mprisservice.h"

namespace wavelark::desktop {

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service)
{}

QString MprisRootAdaptor::identity() const
{
    return m_service->identity();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return m_service->desktopEntry();
}

void MprisRootAdaptor::Raise()
{
    m_service->run(m_service->commands().raise);
}

void MprisRootAdaptor::Quit()
{
    m_service->run(m_service->commands().quit);
}

} // namespace wavelark::desktop
