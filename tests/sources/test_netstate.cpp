// The connection decision on made-up interface lists.
#include "platform/netstate.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

namespace wavelark {
namespace {

TEST(NetState, DecisionTable)
{
    constexpr unsigned Up = IFF_UP | IFF_RUNNING;
    const InterfaceEntry loopback4{"lo", Up | IFF_LOOPBACK, AF_INET};
    const InterfaceEntry loopback6{"lo", Up | IFF_LOOPBACK, AF_INET6};
    const InterfaceEntry ethPacket{"eth0", Up, AF_PACKET};

    struct Case {
        const char* name;
        std::vector<InterfaceEntry> entries;
        bool connected;
    };
    const Case cases[] = {
        {"nothing listed", {}, false},
        {"loopback only", {loopback4, loopback6}, false},
        {"ethernet with IPv4", {loopback4, ethPacket, {"eth0", Up, AF_INET}}, true},
        {"wireless with IPv6 only", {loopback6, {"wlan0", Up, AF_INET6}}, true},
        {"link without an address", {loopback4, ethPacket}, false},
        {"address on a downed interface", {{"eth0", IFF_RUNNING, AF_INET}}, false},
        {"up but no carrier", {{"eth0", IFF_UP, AF_INET}}, false},
        {"entry without an address", {{"ppp0", Up, 0}}, false},
        {"second interface connected", {{"eth0", IFF_UP, AF_INET}, {"wlan0", Up, AF_INET}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasConnectedInterface(c.entries), c.connected);
    }
}

TEST(NetState, MachineListHasLoopback)
{
    // Every Linux machine lists its loopback interface; the real list must
    // come through with its flags and families.
    bool sawLoopback = false;
    for (const InterfaceEntry& entry : listInterfaces())
        sawLoopback = sawLoopback || ((entry.flags & IFF_LOOPBACK) && entry.family == AF_INET);
    EXPECT_TRUE(sawLoopback);
}

} // namespace
} // namespace wavelark
