// Finding the directory's servers, without a network: which DNS answers give
// which servers, the order they are asked in, and the names and addresses
// the DNS questions are written with.
#include "platform/net/dnslookup.h"
#include "sources/stationdirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace wavelark {
namespace {

// Answers from tables; counts the questions.
class TableResolver : public DirectoryResolver {
public:
    // Service targets returned for any service name asked.
    std::vector<Target> srv;
    // Keyed by name; a name missing from the table gives an empty list.
    std::map<std::string, std::vector<std::string>> addressTable;
    std::map<std::string, std::vector<std::string>> ptrTable;
    // Every question in the order asked, as the record type, a space and the name.
    std::vector<std::string> asked;

    std::vector<Target> serviceTargets(const std::string& name) override
    {
        asked.push_back("SRV " + name);
        return srv;
    }
    std::vector<std::string> addresses(const std::string& name) override
    {
        asked.push_back("A " + name);
        // operator[] inserts an empty entry for an unknown name, so unknown names give no
        // addresses.
        return addressTable[name];
    }
    std::vector<std::string> reverseNames(const std::string& address) override
    {
        asked.push_back("PTR " + address);
        return ptrTable[address];
    }
};

// Each case fills the tables with DNS answers and checks the hosts found, including how names are
// normalised, removed as duplicates or rejected.
TEST(DirectoryHosts, WhatDnsAnswersGiveTheServers)
{
    // The round-robin name whose addresses are looked up when the service record gives nothing.
    const std::string all(DefaultDirectoryServer);
    const struct {
        const char* name;
        std::vector<DirectoryResolver::Target> srv;
        std::map<std::string, std::vector<std::string>> addresses;
        std::map<std::string, std::vector<std::string>> ptr;
        std::vector<DirectoryHost> hosts;
    } cases[] = {
        {"the service record's targets, with their ports",
         {{"de1.api.radio-browser.info", 443}, {"nl1.api.radio-browser.info", 8443}},
         {{all, {"10.0.0.1"}}},
         {{"10.0.0.1", {"other.example"}}},
         {{"de1.api.radio-browser.info", 443}, {"nl1.api.radio-browser.info", 8443}}},
        {"names as DNS writes them: a trailing dot, capitals; each once",
         {{"DE1.api.Radio-Browser.info.", 443}, {"de1.api.radio-browser.info", 443}, {"at1.example", 0}},
         {},
         {},
         {{"de1.api.radio-browser.info", 443}, {"at1.example", 0}}},
        {"targets that are no host name are left out",
         {{"", 443}, {"evil.example/path?x", 443}, {"a..b", 443}, {"sp ace.example", 443}, {"ok.example", 70000}},
         {},
         {},
         {{"ok.example", 0}}},
        {"without the service record: the names of the round-robin name's addresses",
         {},
         {{all, {"10.0.0.1", "10.0.0.2", "2001:db8::1"}}},
         {{"10.0.0.1", {"de1.api.radio-browser.info."}},
          {"10.0.0.2", {"fr1.api.radio-browser.info"}},
          {"2001:db8::1", {"de1.api.radio-browser.info"}}},
         {{"de1.api.radio-browser.info", 0}, {"fr1.api.radio-browser.info", 0}}},
        {"addresses without names give nothing (never an address)", {}, {{all, {"10.0.0.1"}}}, {}, {}},
        {"nothing at all", {}, {}, {}, {}},
    };
    // The first question is always the service record; when it gives hosts, no address or reverse
    // question follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableResolver resolver;
        resolver.srv = c.srv;
        resolver.addressTable = c.addresses;
        resolver.ptrTable = c.ptr;
        // Worked example from the second case: "DE1.api.Radio-Browser.info." lower-cased and
        // without its dot equals the next target, so one de1 entry remains, followed by
        // at1.example with port zero.
        EXPECT_EQ(findDirectoryHosts(resolver), c.hosts);
        ASSERT_FALSE(resolver.asked.empty());
        EXPECT_EQ(resolver.asked.front(), "SRV _api._tcp.radio-browser.info");
        // The single-question check applies only when the service record produced hosts; otherwise
        // the address and reverse questions are expected.
        if (!c.hosts.empty() && !c.srv.empty()) {
            EXPECT_EQ(resolver.asked.size(), 1u) << "the service record is enough";
        }
    }
}

// With no remembered server every order of three hosts turns up; a remembered server in the list
// is put first, and one not in the list changes nothing.
TEST(DirectoryHosts, OrderIsRandomAndTheOneThatAnsweredComesFirst)
{
    const std::vector<DirectoryHost> hosts{{"a.example", 0}, {"b.example", 0}, {"c.example", 0}};
    // Seeded from the device so each test run shuffles differently.
    std::mt19937 engine(std::random_device{}());
    const DirectoryRandom random = [&engine] { return static_cast<unsigned>(engine()); };

    // Every order of three turns up; the bound only ends a broken shuffle
    // (a working one misses an order in 600 tries with odds below 1e-40).
    std::set<std::vector<std::string>> seen;
    // Stops once all six orders of three hosts have been seen.
    for (int i = 0; i < 600 && seen.size() < 6; ++i) {
        std::vector<std::string> order;
        for (const DirectoryHost& h : orderDirectoryHosts(hosts, nullptr, random))
            order.push_back(h.name);
        seen.insert(order);
    }
    EXPECT_EQ(seen.size(), 6u);

    const DirectoryHost answered{"c.example", 0};
    const DirectoryHost gone{"z.example", 0};
    // Twenty tries with the shuffling source, so putting the remembered host first has to hold
    // whatever order the shuffle makes.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const std::vector<DirectoryHost> first = orderDirectoryHosts(hosts, &answered, random);
        ASSERT_EQ(first.size(), 3u);
        EXPECT_EQ(first.front(), answered);
        // A remembered host missing from the list adds nothing: the result is still exactly the
        // three hosts in some order.
        const std::vector<DirectoryHost> without = orderDirectoryHosts(hosts, &gone, random);
        EXPECT_TRUE(std::is_permutation(without.begin(), without.end(), hosts.begin(), hosts.end()));
    }
}

// Reverse names turn addresses into their PTR names, and DNS server settings are parsed into an
// address and a port.
TEST(DnsNames, ReverseNamesAndNameServers)
{
    const struct {
        const char* address;
        const char* reverse;
    } reverse[] = {
        {"127.0.0.2", "2.0.0.127.in-addr.arpa"},
        {"89.58.16.19", "19.16.58.89.in-addr.arpa"},
        {"2001:db8::567:89ab", "b.a.9.8.7.6.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"},
        {"de1.api.radio-browser.info", ""},
        {"", ""},
        {"1.2.3", ""},
    };
    for (const auto& c : reverse) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(reverseName(c.address), c.reverse);
    }

    // Port 53 when none is given; IPv6 takes a port only in brackets; port zero, ports above
    // 65535, host names and unclosed brackets are rejected.
    const struct {
        const char* text;
        bool ok;
        const char* address;
        int port;
    } servers[] = {
        {"127.0.0.1:5353", true, "127.0.0.1", 5353},
        {"127.0.0.53", true, "127.0.0.53", 53},
        {"[::1]:5300", true, "::1", 5300},
        {"::1", true, "::1", 53},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"localhost:53", false, "", 0},
        {"127.0.0.1:5x", false, "", 0},
        {"", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const auto& c : servers) {
        SCOPED_TRACE(c.text);
        const auto server = parseDnsServer(c.text);
        ASSERT_EQ(server.has_value(), c.ok);
        if (server) {
            EXPECT_EQ(server->address, c.address);
            EXPECT_EQ(server->port, c.port);
        }
    }
}

} // namespace
} // namespace wavelark
