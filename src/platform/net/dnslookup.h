// Asks DNS for the few kinds of record the program needs to find servers by
// name (SRV, A/AAAA, PTR): one UDP question at a time to the machine's name
// servers, on the caller's thread. A cancel from another thread ends a
// question at once, whatever the name server does.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileio.h"

namespace wavelark {

struct SrvTarget {
    std::string target; // without the trailing "."
    int port = 0;
};

// Wakes a DnsLookup waiting for an answer. cancel() from any thread; once
// cancelled, every further question of the lookups it was given to ends at
// once with no answer.
class DnsCancel {
public:
    DnsCancel();
    void cancel();
    bool cancelled() const;
    int fd() const { return m_event.get(); } // readable once cancelled

private:
    UniqueFd m_event;
};

// A name server by its numeric address and port ("127.0.0.1:5353",
// "[::1]:53"); nothing when the text is no such address.
struct DnsServer {
    std::string address;
    int port = 53;
};
std::optional<DnsServer> parseDnsServer(const std::string& text);

// The name that asks for `address`'s PTR records ("4.3.2.1.in-addr.arpa",
// the nibble form under ip6.arpa); empty when `address` is no IP address.
std::string reverseName(const std::string& address);

class DnsLookup {
public:
    // How long one name server is given to answer one question.
    static constexpr std::chrono::milliseconds DefaultAnswerWait{2500};

    // With no servers given, the machine's (resolv.conf, read when asking). `cancel` may be
    // null and must outlive the lookup.
    explicit DnsLookup(std::vector<DnsServer> servers = {}, const DnsCancel* cancel = nullptr,
                       std::chrono::milliseconds answerWait = DefaultAnswerWait);

    // Each is empty when the name has no such records, no server answered
    // in time or the lookup was cancelled.
    std::vector<SrvTarget> srv(const std::string& name) const;
    std::vector<std::string> addresses(const std::string& name) const; // IPv4 first, as text
    std::vector<std::string> reverseNames(const std::string& address) const;

private:
    std::vector<std::uint8_t> ask(const std::string& name, int type) const;

    std::vector<DnsServer> m_servers;
    const DnsCancel* m_cancel;
    std::chrono::milliseconds m_answerWait;
};

} // namespace wavelark
