// DNS questions over UDP, built and read with libresolv's message helpers.
// The resolver's own query functions cannot be woken while they wait for an
// answer, so the waiting is done here, on a socket and a cancel's eventfd.
#include "platform/net/dnslookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace wavelark {

namespace {

constexpr std::size_t HeaderBytes = 12;
// Rounds over all the servers before a question is given up.
constexpr int Rounds = 2;
// EDNS is not offered, so an answer over UDP is at most this long.
constexpr std::size_t MaxAnswerBytes = 512;
constexpr std::uint16_t RecursionDesired = 0x0100;

// A name as DNS compares it: without the trailing ".", any letter case.
std::string plainName(std::string name)
{
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::vector<DnsServer> machineServers()
{
    std::vector<DnsServer> servers;
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return {DnsServer{"127.0.0.1", 53}};
    for (int i = 0; i < state.nscount && i < MAXNS; ++i) {
        std::array<char, INET6_ADDRSTRLEN> text{};
        const sockaddr_in& v4 = state.nsaddr_list[i];
        if (v4.sin_family == AF_INET) {
            if (inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size()))
                servers.push_back({text.data(), ntohs(v4.sin_port)});
        } else if (const sockaddr_in6* v6 = state._u._ext.nsaddrs[i]; v6 && v6->sin6_family == AF_INET6) {
            if (inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size()))
                servers.push_back({text.data(), ntohs(v6->sin6_port)});
        }
    }
    res_nclose(&state);
    // No resolv.conf means the resolver on this machine, as libc assumes.
    if (servers.empty())
        servers.push_back({"127.0.0.1", 53});
    return servers;
}

// The server's socket address; false when its address is not numeric.
bool socketAddress(const DnsServer& server, sockaddr_storage& out, socklen_t& length)
{
    out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET, server.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(server.port));
        length = sizeof(sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, server.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(server.port));
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

void putShort(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xff);
}

// The question for `name`/`type` with id `id`; empty when the name cannot be
// written as a DNS name.
std::vector<std::uint8_t> question(const std::string& name, int type, std::uint16_t id)
{
    std::vector<std::uint8_t> out(HeaderBytes + NS_MAXCDNAME + 4, 0);
    putShort(out, 0, id);
    putShort(out, 2, RecursionDesired);
    putShort(out, 4, 1); // one question
    const int nameBytes = dn_comp(name.c_str(), out.data() + HeaderBytes, NS_MAXCDNAME, nullptr, nullptr);
    if (name.empty() || nameBytes <= 0)
        return {};
    const std::size_t at = HeaderBytes + static_cast<std::size_t>(nameBytes);
    putShort(out, at, static_cast<std::uint16_t>(type));
    putShort(out, at + 2, ns_c_in);
    out.resize(at + 4);
    return out;
}

// The answer is to this question: its id, and the one question it repeats.
bool answers(const std::vector<std::uint8_t>& answer, std::uint16_t id, const std::string& name, int type)
{
    if (answer.size() < HeaderBytes || answer[0] != (id >> 8) || answer[1] != (id & 0xff) || !(answer[2] & 0x80))
        return false;
    ns_msg msg{};
    if (ns_initparse(answer.data(), static_cast<int>(answer.size()), &msg) != 0 || ns_msg_count(msg, ns_s_qd) != 1)
        return false;
    ns_rr rr{};
    if (ns_parserr(&msg, ns_s_qd, 0, &rr) != 0)
        return false;
    return ns_rr_type(rr) == type && plainName(ns_rr_name(rr)) == plainName(name);
}

// Each answer record of `type` in `answer`, as the message and the record.
template <typename Each>
void eachRecord(const std::vector<std::uint8_t>& answer, int type, Each each)
{
    ns_msg msg{};
    if (answer.empty() || ns_initparse(answer.data(), static_cast<int>(answer.size()), &msg) != 0)
        return;
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
        ns_rr rr{};
        if (ns_parserr(&msg, ns_s_an, i, &rr) == 0 && ns_rr_type(rr) == type && ns_rr_class(rr) == ns_c_in)
            each(msg, rr);
    }
}

// The name at `at` inside the message; empty when it cannot be read.
std::string nameAt(const ns_msg& msg, const std::uint8_t* at)
{
    std::array<char, NS_MAXDNAME> text{};
    if (at >= ns_msg_end(msg) || dn_expand(ns_msg_base(msg), ns_msg_end(msg), at, text.data(), text.size()) < 0)
        return {};
    return plainName(text.data());
}

} // namespace

DnsCancel::DnsCancel() : m_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

void DnsCancel::cancel()
{
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then it is readable already.
    if (m_event.valid() && ::write(m_event.get(), &one, sizeof one) != sizeof one && errno != EAGAIN)
        std::perror("wavelark: DNS cancel");
}

bool DnsCancel::cancelled() const
{
    pollfd p{m_event.get(), POLLIN, 0};
    return m_event.valid() && ::poll(&p, 1, 0) == 1;
}

std::optional<DnsServer> parseDnsServer(const std::string& text)
{
    DnsServer server;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        server.address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return std::nullopt;
            port = text.substr(close + 2);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        server.address = text.substr(0, text.find(':'));
        port = text.substr(text.find(':') + 1);
    } else {
        server.address = text;
    }
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        server.port = std::stoi(port);
        if (server.port < 1 || server.port > 65535)
            return std::nullopt;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!socketAddress(server, address, length))
        return std::nullopt;
    return server;
}

std::string reverseName(const std::string& address)
{
    std::array<std::uint8_t, 16> bytes{};
    std::string out;
    if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
        for (int i = 3; i >= 0; --i)
            out += std::to_string(bytes[static_cast<std::size_t>(i)]) + ".";
        return out + "in-addr.arpa";
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
        static constexpr char Hex[] = "0123456789abcdef";
        for (int i = 15; i >= 0; --i) {
            const std::uint8_t b = bytes[static_cast<std::size_t>(i)];
            out += {Hex[b & 0xf], '.', Hex[b >> 4], '.'};
        }
        return out + "ip6.arpa";
    }
    return {};
}

DnsLookup::DnsLookup(std::vector<DnsServer> servers, const DnsCancel* cancel, std::chrono::milliseconds answerWait)
    : m_servers(std::move(servers)), m_cancel(cancel), m_answerWait(answerWait)
{}

std::vector<std::uint8_t> DnsLookup::ask(const std::string& name, int type) const
{
    std::random_device random;
    const auto id = static_cast<std::uint16_t>(random());
    const std::vector<std::uint8_t> query = question(name, type, id);
    if (query.empty())
        return {};
    // Read at each question, on the asking thread: resolv.conf may change.
    const std::vector<DnsServer> servers = m_servers.empty() ? machineServers() : m_servers;
    for (int round = 0; round < Rounds; ++round) {
        for (const DnsServer& server : servers) {
            if (m_cancel && m_cancel->cancelled())
                return {};
            sockaddr_storage address{};
            socklen_t length = 0;
            if (!socketAddress(server, address, length))
                continue;
            // Connected: only the server's own datagrams arrive.
            const UniqueFd socket(::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!socket.valid() || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                ::send(socket.get(), query.data(), query.size(), 0) != static_cast<ssize_t>(query.size()))
                continue;
            const auto end = std::chrono::steady_clock::now() + m_answerWait;
            while (true) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                std::array<pollfd, 2> waits{pollfd{socket.get(), POLLIN, 0},
                                            pollfd{m_cancel ? m_cancel->fd() : -1, POLLIN, 0}};
                const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(left.count()));
                if (ready < 0 && errno != EINTR)
                    break;
                if (waits[1].revents & POLLIN)
                    return {};
                if (!(waits[0].revents & (POLLIN | POLLERR)))
                    continue;
                std::vector<std::uint8_t> answer(MaxAnswerBytes);
                const ssize_t got = ::recv(socket.get(), answer.data(), answer.size(), 0);
                // A refusal (ICMP unreachable) ends the wait for this server.
                if (got < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (got <= 0)
                    continue;
                answer.resize(static_cast<std::size_t>(got));
                if (!answers(answer, id, name, type))
                    continue;
                const int rcode = answer[3] & 0x0f;
                // No such name is an answer; a failing server is not.
                if (rcode == ns_r_noerror || rcode == ns_r_nxdomain)
                    return answer;
                break;
            }
        }
    }
    return {};
}

std::vector<SrvTarget> DnsLookup::srv(const std::string& name) const
{
    std::vector<SrvTarget> out;
    eachRecord(ask(name, ns_t_srv), ns_t_srv, [&](const ns_msg& msg, const ns_rr& rr) {
        // Priority, weight and port come before the target's name.
        if (ns_rr_rdlen(rr) < 7)
            return;
        const std::uint8_t* data = ns_rr_rdata(rr);
        SrvTarget target;
        target.port = (data[4] << 8) | data[5];
        target.target = nameAt(msg, data + 6);
        // "." says the service is not offered there.
        if (!target.target.empty())
            out.push_back(std::move(target));
    });
    return out;
}

std::vector<std::string> DnsLookup::addresses(const std::string& name) const
{
    std::vector<std::string> out;
    for (const auto& [type, family, bytes] : {std::tuple{ns_t_a, AF_INET, 4}, std::tuple{ns_t_aaaa, AF_INET6, 16}}) {
        eachRecord(ask(name, type), type, [&, family = family, bytes = bytes](const ns_msg&, const ns_rr& rr) {
            std::array<char, INET6_ADDRSTRLEN> text{};
            if (ns_rr_rdlen(rr) == bytes && inet_ntop(family, ns_rr_rdata(rr), text.data(), text.size()))
                out.emplace_back(text.data());
        });
    }
    return out;
}

std::vector<std::string> DnsLookup::reverseNames(const std::string& address) const
{
    std::vector<std::string> out;
    const std::string name = reverseName(address);
    if (name.empty())
        return out;
    eachRecord(ask(name, ns_t_ptr), ns_t_ptr, [&](const ns_msg& msg, const ns_rr& rr) {
        std::string target = nameAt(msg, ns_rr_rdata(rr));
        if (!target.empty())
            out.push_back(std::move(target));
    });
    return out;
}

} // namespace wavelark
