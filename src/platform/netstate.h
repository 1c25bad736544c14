// Whether the machine has a network connection at all: checked before a
// network source is resolved, so an unplugged machine gets a clear message
// instead of a long wait.
#pragma once

#include <string>
#include <vector>

namespace wavelark {

// One address entry of one network interface, as the system lists them.
struct InterfaceEntry {
    std::string name;
    unsigned int flags = 0; // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
    int family = 0;         // AF_INET, AF_INET6, AF_PACKET, ...; 0 without an address
};

// True when some interface other than loopback is up and running and has an
// IPv4 or IPv6 address.
bool hasConnectedInterface(const std::vector<InterfaceEntry>& entries);

// The machine's interfaces, one entry per address (empty when they cannot be
// listed).
std::vector<InterfaceEntry> listInterfaces();

// hasConnectedInterface over the machine's interfaces. Any thread.
bool isInternetConnected();

} // namespace wavelark
