// Searching the directory over the servers DNS names: a search goes on from
// a server that refuses, or takes the question and says nothing, to one that
// answers, keeps that one for the next search, says so once when none answers, and asks a server named
// in the setting without DNS. The DNS questions themselves against a
// stand-in name server, and a cancel that ends one at once.
#include "platform/net/dnslookup.h"
#include "sources/stationdirectory.h"

#include "support/eventloop.h"
#include "support/fakedirectory.h"
#include "support/fakedns.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"

namespace wavelark {
namespace {

using namespace std::chrono_literals;
using test::FakeDirectory;
using test::FakeDns;
using test::runUntil;

// A search for "jazz" or for "rock" is expected to return exactly one of these two entries, which
// is what every "1 station found" check below relies on; the stream addresses are only carried as
// data by these tests.
const char* const Stations = R"([
  {"stationuuid": "00000000-0000-0000-0000-000000000001", "name": "Jazz One",
   "url_resolved": "http://127.0.0.1:1/jazz", "tags": "jazz"},
  {"stationuuid": "00000000-0000-0000-0000-000000000002", "name": "Rock Two",
   "url_resolved": "http://127.0.0.1:1/rock", "tags": "rock"}])";

// Names the fake servers as DNS would: all on localhost, each on its port.
class ServiceResolver : public DirectoryResolver {
public:
    // The counter is shared, not owned, because makeResolver builds a new resolver on each call,
    // and the fixture must see the total across every resolver and every directory made from the
    // same options.
    explicit ServiceResolver(std::vector<Target> targets, std::shared_ptr<std::atomic<int>> lookups)
        : m_targets(std::move(targets)), m_lookups(std::move(lookups))
    {}
    // Counts each service lookup and returns the same targets whatever name is asked, so a count
    // of one after two directories shows the second one reused the remembered server instead of
    // looking up again.
    std::vector<Target> serviceTargets(const std::string&) override
    {
        ++*m_lookups;
        return m_targets;
    }
    // Address and reverse-name questions find nothing, so servers can only come from the service
    // targets above and the fallback through round-robin addresses yields no hosts.
    std::vector<std::string> addresses(const std::string&) override { return {}; }
    std::vector<std::string> reverseNames(const std::string&) override { return {}; }

private:
    std::vector<Target> m_targets;
    std::shared_ptr<std::atomic<int>> m_lookups;
};

// Holds the lookup counter and the directory memory that options() hands to every directory a test
// builds, so directories made from the same options share what they remember.
class DirectoryFailover : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv, so they have static storage to outlive
    // it; the instance check avoids a second application when another suite in the process already
    // made one.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_sources";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            s_app = new QCoreApplication(argc, argv);
    }

    // Options that find `servers` by the stand-in resolver, asked in the order
    // given (see orderDirectoryHosts: 5 keeps three or fewer as they are).
    StationDirectory::Options options(const std::vector<const FakeDirectory*>& servers)
    {
        // Builds options that go through DNS discovery, with the resolver, random source and
        // memory all under the test's control.
        StationDirectory::Options o;
        // Using the default server name is what sends the directory to its resolver; setting a
        // server's own base address instead skips DNS, as the named-server test shows.
        o.server = std::string(DefaultDirectoryServer);
        o.connectTimeout = 3s;
        o.transferTimeout = 3s;
        // The test servers speak plain HTTP on localhost, so hosts found through the resolver are
        // asked over http.
        o.foundScheme = "http";
        std::vector<DirectoryResolver::Target> targets;
        for (const FakeDirectory* s : servers)
            targets.push_back({"localhost", s->port()});
        // Captures copies of the targets and of the shared counter, so each resolver made later
        // still counts into this fixture's counter after options() has returned.
        o.makeResolver = [targets, lookups = m_lookups] { return std::make_unique<ServiceResolver>(targets, lookups); };
        o.random = [] { return 5u; };
        // Shared memory stands for what survives a window being closed and opened again: a second
        // directory built from these options sees the server the first one found.
        o.memory = m_memory;
        return o;
    }

    // Runs the event loop until searchFinished delivers an outcome or 60 seconds pass, returning
    // no value on time-out.
    static std::optional<SearchOutcome> search(StationDirectory& directory, const QString& text)
    {
        std::optional<SearchOutcome> outcome;
        // Connected before search() is called so an outcome emitted during the call itself is not
        // missed.
        const auto connection = QObject::connect(&directory, &StationDirectory::searchFinished,
                                                 [&outcome](const SearchOutcome& o) { outcome = o; });
        directory.search(SearchField::Name, text);
        runUntil([&] { return outcome.has_value(); }, 60s);
        // Disconnected before returning because the lambda refers to the local outcome, which
        // would dangle if the signal fired after this helper returned.
        QObject::disconnect(connection);
        return outcome;
    }

    static inline QCoreApplication* s_app = nullptr;
    // Each test gets a new fixture object, so the counter starts at zero for each test.
    std::shared_ptr<std::atomic<int>> m_lookups = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<DirectoryMemory> m_memory = std::make_shared<DirectoryMemory>();
};

// Each case puts refusing and stalling servers before the one that answers, checks the search
// reaches it, then opens a second directory to check it is asked first and no lookup is repeated.
TEST_F(DirectoryFailover, GoesOnToTheServerThatAnswersAndAsksItFirstNextTime)
{
    enum Kind { Refusing, Stalling, Answering };
    struct Case {
        const char* name;
        std::vector<Kind> order; // as the servers are asked
    };
    // Every case ends with the answering server, with stalls placed first, in the middle, and
    // twice, so both the first server and later ones are seen giving way.
    const Case cases[] = {
        {"refused, stalled, answered", {Refusing, Stalling, Answering}},
        {"stalled first", {Stalling, Answering}},
        {"stalled, refused, stalled, answered", {Stalling, Refusing, Stalling, Answering}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh memory and a zeroed counter per case, so a server remembered from the previous
        // case cannot lead the order and the lookup count covers only this case.
        m_memory = std::make_shared<DirectoryMemory>();
        m_lookups->store(0);
        std::vector<std::unique_ptr<FakeDirectory>> servers;
        std::vector<const FakeDirectory*> asked;
        const FakeDirectory* answering = nullptr;
        for (const Kind kind : c.order) {
            // An empty flag makes the server answer normally; the other two make it refuse or take
            // the request and never reply.
            servers.push_back(std::make_unique<FakeDirectory>(Stations, kind == Refusing   ? "--refuse"
                                                                        : kind == Stalling ? "--stall"
                                                                                           : ""));
            ASSERT_TRUE(servers.back()->ok());
            asked.push_back(servers.back().get());
            if (kind == Answering)
                answering = servers.back().get();
        }
        // The case's servers, asked in the order listed, as long as the fixed random value keeps
        // that order.
        StationDirectory::Options o = options(asked);
        // 11 keeps four or fewer as they are (see orderDirectoryHosts).
        o.random = [] { return 11u; };
        // Only giving way moves a search past a stalled server: a transfer
        // time-out would outlast the wait for the outcome.
        o.transferTimeout = 600s;

        {
            // Scoped so this directory is destroyed before the second one is built, like a window
            // closed and opened again.
            StationDirectory directory(o);
            const auto outcome = search(directory, QStringLiteral("jazz"));
            ASSERT_TRUE(outcome.has_value()) << "no outcome while stalled servers held the search";
            EXPECT_TRUE(outcome->ok);
            EXPECT_EQ(outcome->status, QStringLiteral("1 station found"));
            ASSERT_EQ(outcome->stations.size(), 1u);
            EXPECT_EQ(outcome->stations[0].name, QStringLiteral("Jazz One"));
            // Every stalled server must have received the search once and then had its connection
            // closed once the search moved past it.
            for (std::size_t i = 0; i < c.order.size(); ++i) {
                SCOPED_TRACE(i);
                if (c.order[i] == Stalling) {
                    EXPECT_EQ(servers[i]->searches().size(), 1u) << "the stalled server was asked before";
                    EXPECT_TRUE(test::waitUntil([&] { return servers[i]->closedCount() == 1; }, 30s))
                        << "and left when it gave way";
                }
            }
            // Only the answering server's address is remembered, identified by its port since
            // every server is on localhost.
            ASSERT_EQ(answering->searches().size(), 1u);
            EXPECT_EQ(answering->searches()[0].value("name"), QStringLiteral("jazz"));
            ASSERT_TRUE(m_memory->answered.has_value());
            EXPECT_EQ(m_memory->answered->port, answering->port());

            // A click is counted where the search was answered.
            directory.countClick(outcome->stations[0]);
            // The click request must arrive at the server that answered the search, not at any
            // other.
            EXPECT_TRUE(runUntil([&] { return !answering->requests("/json/url/").empty(); }, 30s));
        }

        // A window opened again: no second lookup, and the server that
        // answered is asked first although the order puts it last.
        StationDirectory again(o);
        // The second search uses the same options, so it shares memory and the resolver counter
        // with the first directory.
        const auto second = search(again, QStringLiteral("rock"));
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->status, QStringLiteral("1 station found"));
        // One search from each directory reached the answering server, so the second went to it
        // first.
        EXPECT_EQ(answering->searches().size(), 2u);
        for (const auto& server : servers) {
            if (server.get() != answering) {
                // Servers that refused or stalled were asked during the first search only; the
                // second search never reached them.
                EXPECT_LE(server->searches().size(), 1u) << "asked once only";
            }
        }
        // One lookup in total: the first directory's; the second worked from memory.
        EXPECT_EQ(m_lookups->load(), 1);
    }
}

// With the fixed random value the refusing server is asked first, then the stalling one, and after
// both have failed a single failed outcome is reported.
TEST_F(DirectoryFailover, EveryServerFailingSaysSoOnce)
{
    FakeDirectory refusing(Stations, "--refuse");
    FakeDirectory stalling(Stations, "--stall");
    ASSERT_TRUE(refusing.ok() && stalling.ok());

    StationDirectory directory(options({&refusing, &stalling}));
    const auto outcome = search(directory, QStringLiteral("jazz"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok);
    EXPECT_TRUE(outcome->stations.empty());
    // The message carries the number of servers tried, here two.
    EXPECT_EQ(outcome->status, QStringLiteral("none of the 2 directory servers answered"));
    // The stalling server was still reached after the refusal, and asked only once.
    EXPECT_EQ(stalling.searches().size(), 1u);
    EXPECT_FALSE(m_memory->answered.has_value());
}

// Both servers answer, so whichever is asked first answers; a server that has received any search
// was therefore first in some run.
TEST_F(DirectoryFailover, TheFirstServerAskedVariesFromRunToRun)
{
    FakeDirectory first(Stations);
    FakeDirectory second(Stations);
    ASSERT_TRUE(first.ok() && second.ok());

    // Each run as the program starts it: a memory of its own and the
    // program's own random source. A working shuffle leaves one server never
    // asked first in 64 runs with odds of 2^-63.
    for (int run = 0; run < 64 && (first.searches().empty() || second.searches().empty()); ++run) {
        StationDirectory::Options o = options({&first, &second});
        // No fixed random value, so the directory uses its own random source.
        o.random = nullptr;
        // Fresh memory for each run, because a remembered server would always be asked first and
        // hide the shuffle.
        o.memory = std::make_shared<DirectoryMemory>();
        StationDirectory directory(o);
        const auto outcome = search(directory, QStringLiteral("jazz"));
        ASSERT_TRUE(outcome.has_value() && outcome->ok);
    }
    EXPECT_FALSE(first.searches().empty());
    EXPECT_FALSE(second.searches().empty());
}

// A server address given in the setting is asked directly: the resolver is never built, so the
// counter stays at zero and the server found by DNS is never asked.
TEST_F(DirectoryFailover, ANamedServerIsAskedAsItIsWithoutDns)
{
    FakeDirectory named(Stations);
    FakeDirectory found(Stations);
    ASSERT_TRUE(named.ok() && found.ok());

    StationDirectory::Options o = options({&found});
    // base() gives the server's own address, which replaces the default name that would trigger
    // DNS.
    o.server = named.base();
    StationDirectory directory(o);
    const auto outcome = search(directory, QStringLiteral("jazz"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, QStringLiteral("1 station found"));
    EXPECT_EQ(named.searches().size(), 1u);
    EXPECT_TRUE(found.searches().empty());
    EXPECT_EQ(m_lookups->load(), 0);

    // A named server that fails keeps its own message.
    FakeDirectory refusing(Stations, "--refuse");
    ASSERT_TRUE(refusing.ok());
    // Same options, now naming a refusing server, to check a failure is reported with the server's
    // own error and not the "none of the N" message.
    o.server = refusing.base();
    StationDirectory down(o);
    const auto failed = search(down, QStringLiteral("jazz"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->status.startsWith(QStringLiteral("directory not reachable: "))) << failed->status.toStdString();
    EXPECT_EQ(m_lookups->load(), 0);
}

// A name server that reads questions and never answers: a bound UDP socket
// nobody reads from. The kernel keeps what arrives, so it can be counted.
class SilentNameServer {
public:
    // Non-blocking so that questions() returns once the queue is empty instead of waiting for more
    // datagrams.
    SilentNameServer() : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Binding to loopback with port zero lets the kernel pick a free port, which getsockname
        // then reads back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket.valid() && ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    int port() const { return m_port; }
    // Drains every datagram waiting on the socket, so each call counts only the questions that
    // arrived since the previous call; that is why later checks expect zero.
    int questions() const
    {
        int n = 0;
        char buffer[512];
        // recv fails with EAGAIN on an empty non-blocking socket, which ends the loop; datagrams
        // longer than the buffer are cut but still counted once.
        while (::recv(m_socket.get(), buffer, sizeof buffer, 0) > 0)
            ++n;
        return n;
    }

private:
    UniqueFd m_socket;
    int m_port = 0;
};

// Shows a cancel made from another thread ends a lookup the server never answers, sends no retry,
// and leaves later lookups on the same object sending nothing.
TEST(DnsLookupCancel, ACancelEndsAQuestionTheServerNeverAnswers)
{
    SilentNameServer silent;
    ASSERT_NE(silent.port(), 0);
    DnsCancel cancel;
    // Far longer than the bound below: only the cancel can end the wait.
    const DnsLookup dns({{"127.0.0.1", silent.port()}}, &cancel, std::chrono::hours(1));
    // The lookup runs on its own thread because srv() blocks until an answer, the time-out or a
    // cancel.
    auto asking = std::async(std::launch::async, [&dns] { return dns.srv("_api._tcp.radio-browser.info"); });
    // Waits until the question has been sent; this call also drains it from the socket.
    ASSERT_TRUE(test::waitUntil([&] { return silent.questions() > 0; }, 10s));
    cancel.cancel();
    // Thirty seconds only bounds the wait; the cancel is expected to end the lookup well before.
    ASSERT_EQ(asking.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(asking.get().empty());
    // Nothing arrived after the question already drained, so no retransmission followed the
    // cancel.
    EXPECT_EQ(silent.questions(), 0) << "not asked again";
    // A cancelled lookup asks nothing more.
    EXPECT_TRUE(dns.addresses("all.api.radio-browser.info").empty());
    EXPECT_EQ(silent.questions(), 0);
}

// Table of records the test name server answers with, covering service, IPv4, IPv6 and reverse
// records, plus a service answered only by the "." target.
TEST(DnsLookupAnswers, EachKindOfRecordFromAStandInNameServer)
{
    FakeDns dns(R"({
      "SRV": {"_api._tcp.radio-browser.info": [[1, 1, 443, "de1.api.radio-browser.info"],
                                               [1, 1, 8443, "NL1.API.radio-browser.info."]],
              "_none._tcp.example": [[0, 0, 0, "."]]},
      "A": {"all.api.radio-browser.info": ["127.0.0.2", "127.0.0.3"]},
      "AAAA": {"all.api.radio-browser.info": ["::1"]},
      "PTR": {"2.0.0.127.in-addr.arpa": ["de1.api.radio-browser.info"],
              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa": ["v6.example"]}})");
    ASSERT_TRUE(dns.ok());
    // Lookup with only a server list, relying on the defaults for cancel and time-out.
    const DnsLookup lookup({{"127.0.0.1", dns.port()}});

    const std::vector<SrvTarget> targets = lookup.srv("_api._tcp.radio-browser.info");
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].target, "de1.api.radio-browser.info");
    EXPECT_EQ(targets[0].port, 443);
    // Target names come back lower-cased and without their trailing dot.
    EXPECT_EQ(targets[1].target, "nl1.api.radio-browser.info");
    EXPECT_EQ(targets[1].port, 8443);
    // A service record whose target is "." gives no targets.
    EXPECT_TRUE(lookup.srv("_none._tcp.example").empty()) << "\".\": not offered";
    EXPECT_TRUE(lookup.srv("unknown.example").empty());

    // IPv4 addresses come first, then IPv6, from two separate questions.
    EXPECT_EQ(lookup.addresses("all.api.radio-browser.info"),
              (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "::1"}));
    // Reverse lookups take a plain address and ask the reverse name built from it, for IPv4 and
    // IPv6 alike.
    EXPECT_EQ(lookup.reverseNames("127.0.0.2"), std::vector<std::string>{"de1.api.radio-browser.info"});
    EXPECT_EQ(lookup.reverseNames("::1"), std::vector<std::string>{"v6.example"});
    EXPECT_TRUE(lookup.reverseNames("127.0.0.9").empty());
    // Text that is not an address gives nothing.
    EXPECT_TRUE(lookup.reverseNames("not an address").empty());

    // What the stand-in heard: each question once (an answer, even "no such
    // name", is not asked again).
    const auto questions = dns.questions();
    const auto count = [&](const std::string& name, const std::string& kind) {
        return std::count(questions.begin(), questions.end(), std::make_pair(name, kind));
    };
    EXPECT_EQ(count("_api._tcp.radio-browser.info", "SRV"), 1);
    EXPECT_EQ(count("unknown.example", "SRV"), 1);
    EXPECT_EQ(count("all.api.radio-browser.info", "AAAA"), 1);
    // The reverse question for an address with no PTR record was sent once, so an answer of no
    // such name is not asked again.
    EXPECT_EQ(count("9.0.0.127.in-addr.arpa", "PTR"), 1);
}

// With no makeResolver given, the directory uses its own DNS lookup, which the environment
// variable points at the test name server.
TEST_F(DirectoryFailover, TheMachinesLookupFindsTheServersFromTheStandInNameServer)
{
    FakeDirectory answering(Stations);
    ASSERT_TRUE(answering.ok());
    // A single service record whose target is localhost on the answering server's port.
    FakeDns dns(R"({"SRV": {"_api._tcp.radio-browser.info": [[1, 1, )" + std::to_string(answering.port()) +
                R"(, "localhost"]]}})");
    ASSERT_TRUE(dns.ok());
    // The directory's own lookup is expected to read this variable as the name server to use.
    ASSERT_EQ(::setenv("WAVELARK_TEST_DNS", dns.address().c_str(), 1), 0);

    StationDirectory::Options o;
    o.server = std::string(DefaultDirectoryServer);
    o.memory = m_memory;
    StationDirectory directory(o);
    const auto outcome = search(directory, QStringLiteral("rock"));
    ::unsetenv("WAVELARK_TEST_DNS");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, QStringLiteral("1 station found"));
    EXPECT_EQ(answering.searches().size(), 1u);
}

// Cancelling the directory while its DNS question is unanswered must stop the search at once, and
// no searchFinished may follow even after the directory is gone.
TEST_F(DirectoryFailover, CancellingEndsALookupUnderWay)
{
    SilentNameServer silent;
    ASSERT_NE(silent.port(), 0);
    // Points the directory's own lookup at the silent socket, as host and port.
    ASSERT_EQ(::setenv("WAVELARK_TEST_DNS", ("127.0.0.1:" + std::to_string(silent.port())).c_str(), 1), 0);
    StationDirectory::Options o;
    o.server = std::string(DefaultDirectoryServer);
    o.memory = m_memory;
    bool finished = false;
    {
        StationDirectory directory(o);
        QObject::connect(&directory, &StationDirectory::searchFinished, [&finished] { finished = true; });
        directory.search(SearchField::Name, QStringLiteral("jazz"));
        ::unsetenv("WAVELARK_TEST_DNS");
        // The question reached the silent server even though the variable was unset after the
        // search started; this call also drains it.
        ASSERT_TRUE(test::waitUntil([&] { return silent.questions() > 0; }, 10s));
        EXPECT_TRUE(directory.searching());
        // The cancel is synchronous: searching() is false right after it returns.
        directory.cancel();
        EXPECT_FALSE(directory.searching());
        // The one question asked, never again.
        EXPECT_EQ(silent.questions(), 0);
    }
    // Runs the event loop after the directory is destroyed so any queued searchFinished would be
    // delivered, and none must be.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
}

} // namespace
} // namespace wavelark
