// Connection state from the interface list (getifaddrs).
#include "platform/netstate.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <memory>

namespace wavelark {

bool hasConnectedInterface(const std::vector<InterfaceEntry>& entries)
{
    for (const InterfaceEntry& entry : entries) {
        if (entry.flags & IFF_LOOPBACK)
            continue;
        if (!(entry.flags & IFF_UP) || !(entry.flags & IFF_RUNNING))
            continue;
        if (entry.family == AF_INET || entry.family == AF_INET6)
            return true;
    }
    return false;
}

std::vector<InterfaceEntry> listInterfaces()
{
    std::vector<InterfaceEntry> entries;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return entries;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        InterfaceEntry entry;
        entry.name = item->ifa_name ? item->ifa_name : "";
        entry.flags = item->ifa_flags;
        entry.family = item->ifa_addr ? item->ifa_addr->sa_family : 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool isInternetConnected()
{
    return hasConnectedInterface(listInterfaces());
}

} // namespace wavelark
