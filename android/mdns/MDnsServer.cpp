#include "android/mdns/MDnsServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr size_t ServeBufferSize = 2048;
constexpr size_t AnswerBufferSize = 1024;
constexpr size_t NameTextSize = 256;
// The stop flag also wakes the poll through the wake pipe; this only bounds
// how long a missed wake-up could go unnoticed.
constexpr int PollTimeoutMs = 200;

const char ServicesName[] = "_services._dns-sd._udp.local.";

// A real peer asks a handful of questions per datagram; a datagram asking
// more gets this many answered (each distinct question once), so that a small
// query cannot draw many times its size in replies.
constexpr size_t MaxAnswersPerDatagram = 8;

enum class AnswerRecord { ServiceList, ServicePtr, InstanceSrv, HostA, HostAAAA };

// What one answer sent for the current datagram was: which record, for which
// question type (unicast only), and whether to the asker or to the group.
struct AnsweredQuestion {
    AnswerRecord record;
    uint16_t rtype;
    bool unicast;
    bool operator==(const AnsweredQuestion&) const = default;
};

// A record multicast on one link: the interface and family of the sockets
// that send it, the record, and for a host address the socket it belongs to
// (each address is a record of its own).
struct MulticastKey {
    unsigned ifIndex;
    int family;
    AnswerRecord record;
    size_t addressSocket;
    auto operator<=>(const MulticastKey&) const = default;
};

using Clock = std::chrono::steady_clock;

// A record goes to the group at most once a second on a link, however many
// ask; an answer to a probe (a question with proposed records) may follow
// sooner, so that a host probing for our name hears it is taken in time.
constexpr auto MulticastInterval = std::chrono::milliseconds(1000);
constexpr auto ProbeAnswerInterval = std::chrono::milliseconds(250);

struct QueryContext {
    const MDnsService* service;
    const std::vector<MulticastUdpSocket>* sockets;
    std::vector<AnsweredQuestion> answered;  // of the datagram being read; cleared for each
    std::map<MulticastKey, Clock::time_point> lastMulticast;
};

MulticastKey KeyOf(const MulticastUdpSocket& sock, AnswerRecord record, size_t socketIndex) {
    const bool address = record == AnswerRecord::HostA || record == AnswerRecord::HostAAAA;
    return {sock.IfIndex(), sock.Family(), record, address ? socketIndex : 0};
}

// Only a sender on the link of the socket that received the datagram is
// answered: one beyond a router (or forging such an address) would otherwise
// get us to send replies where it likes.
bool SenderOnLink(const std::vector<MulticastUdpSocket>& sockets, size_t received, const sockaddr* from) {
    const MulticastUdpSocket& r = sockets[received];
    for (const MulticastUdpSocket& s : sockets) {
        if (s.IfIndex() == r.IfIndex() && s.Family() == r.Family() && s.IsOnLink(from)) return true;
    }
    return false;
}

bool SameAddress(const sockaddr_storage& local, const sockaddr* to) {
    if (!to || to->sa_family != local.ss_family) return false;
    if (to->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(to)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&local)->sin_addr.s_addr;
    }
    if (to->sa_family == AF_INET6) {
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(to)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, 16) == 0;
    }
    return false;
}

// Every socket of an interface receives the group's datagrams, but a unicast
// query reaches only one of the sockets bound to the port there. It is answered
// as the socket that stands for the address it was sent to.
size_t AnsweringSocket(const std::vector<MulticastUdpSocket>& sockets, size_t received, const sockaddr* to) {
    const MulticastUdpSocket& r = sockets[received];
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (sockets[i].IfIndex() == r.IfIndex() && SameAddress(sockets[i].Local(), to)) return i;
    }
    return received;
}

int OnQuery(const MDnsDatagramInfo& info, MDnsEntryType, uint16_t queryId, uint16_t rtype, uint16_t rclass,
            uint32_t, const uint8_t* data, size_t size, size_t nameOffset, size_t, void* user) {
    if (rtype != MDnsTypePTR && rtype != MDnsTypeSRV && rtype != MDnsTypeA && rtype != MDnsTypeAAAA &&
        rtype != MDnsTypeANY)
        return 0;
    auto& ctx = *static_cast<QueryContext*>(user);
    if (ctx.answered.size() >= MaxAnswersPerDatagram) return 1;  // the rest of the datagram is not read
    const MDnsService& svc = *ctx.service;
    const auto& sockets = *ctx.sockets;
    size_t received = 0;
    while (received < sockets.size() && &sockets[received] != info.socket) ++received;
    if (received == sockets.size()) return 0;
    if (!SenderOnLink(sockets, received, info.from)) return 1;  // nothing of the datagram is answered
    const size_t s = AnsweringSocket(sockets, received, info.to);

    char text[NameTextSize];
    size_t offset = nameOffset;
    const size_t length = MDnsReadName(data, size, offset, text, sizeof text);
    const std::string_view name(text, length);
    const bool any = rtype == MDnsTypeANY;

    MDnsRecord answer;
    AnswerRecord which = AnswerRecord::ServiceList;
    std::vector<MDnsRecord> additional;
    if (name == ServicesName) {
        if (rtype != MDnsTypePTR && !any) return 0;
        answer.name = name;
        answer.type = MDnsTypePTR;
        answer.ptrName = svc.serviceType;
        which = AnswerRecord::ServiceList;
    } else if (name == svc.serviceType) {
        if (rtype != MDnsTypePTR && !any) return 0;
        answer = svc.ptr;
        which = AnswerRecord::ServicePtr;
        additional = svc.Additional(s, true, true, true);
    } else if (name == svc.instance) {
        if (rtype != MDnsTypeSRV && !any) return 0;
        answer = svc.srv;
        which = AnswerRecord::InstanceSrv;
        additional = svc.Additional(s, false, true, true);
    } else if (name == svc.hostName) {
        if ((rtype == MDnsTypeA || any) && svc.HasA(s)) {
            answer = svc.a[s];
            which = AnswerRecord::HostA;
            additional = svc.Additional(s, false, false, true);
        } else if ((rtype == MDnsTypeAAAA || any) && svc.HasAAAA(s)) {
            answer = svc.aaaa[s];
            which = AnswerRecord::HostAAAA;
            additional = svc.Additional(s, false, true, false);
        } else {
            return 0;
        }
    } else {
        return 0;
    }

    // The same question asked again in one datagram gets no second answer. A
    // unicast answer repeats its question; one to the group is the record alone.
    const bool unicast = (rclass & MDnsUnicastResponse) != 0;
    const AnsweredQuestion question{which, unicast ? rtype : uint16_t{0}, unicast};
    if (std::find(ctx.answered.begin(), ctx.answered.end(), question) != ctx.answered.end()) return 0;
    if (!question.unicast) {
        const auto now = Clock::now();
        const bool probe = size >= MDnsHeaderSize && MDnsRead16(data + 8) != 0;  // authority records
        const auto [last, fresh] = ctx.lastMulticast.try_emplace(KeyOf(sockets[s], which, s), now);
        if (!fresh && now - last->second < (probe ? ProbeAnswerInterval : MulticastInterval)) return 0;
        last->second = now;
    }
    ctx.answered.push_back(question);

    uint8_t buf[AnswerBufferSize];
    const std::vector<MDnsRecord> noAuthority;
    if (question.unicast) {
        MDnsAnswerUnicast(sockets[s], info.from, info.fromLen, buf, sizeof buf, queryId, rtype, name, answer,
                          noAuthority, additional);
    } else {
        MDnsAnswerMulticast(sockets[s], buf, sizeof buf, answer, noAuthority, additional);
    }
    return 0;
}

}  // namespace

MDnsService::MDnsService(const std::string& hostIn, const std::string& serviceTypeIn,
                         const std::map<std::string, std::string>& txtIn, int portIn)
    : serviceType(serviceTypeIn), host(hostIn), port(static_cast<uint16_t>(portIn)) {
    if (serviceType.empty() || serviceType.back() != '.') serviceType += '.';
    instance = host + "." + serviceType;
    hostName = host + ".local.";
    txtData.assign(txtIn.begin(), txtIn.end());

    ptr.name = serviceType;
    ptr.type = MDnsTypePTR;
    ptr.ptrName = instance;

    srv.name = instance;
    srv.type = MDnsTypeSRV;
    srv.srvPort = port;
    srv.srvName = hostName;

    for (const auto& [key, value] : txtData) {
        MDnsRecord r;
        r.name = instance;
        r.type = MDnsTypeTXT;
        r.txtKey = key;
        r.txtValue = value;
        txt.push_back(r);
    }
}

std::vector<MDnsRecord> MDnsService::Additional(size_t socket, bool withSrv, bool withA, bool withAAAA) const {
    std::vector<MDnsRecord> out;
    out.reserve(3 + txt.size());
    if (withSrv) out.push_back(srv);
    if (withA && HasA(socket)) out.push_back(a[socket]);
    if (withAAAA && HasAAAA(socket)) out.push_back(aaaa[socket]);
    out.insert(out.end(), txt.begin(), txt.end());
    return out;
}

bool MDnsOpenSocketV4(MulticastUdpSocket& sock, const sockaddr_in& local, unsigned ifIndex) {
    in_addr group{};
    inet_pton(AF_INET, "224.0.0.251", &group);
    return sock.OpenV4(local, ifIndex, group, MDnsPort);
}

bool MDnsOpenSocketV6(MulticastUdpSocket& sock, const sockaddr_in6& local, unsigned ifIndex) {
    in6_addr group{};
    inet_pton(AF_INET6, "ff02::fb", &group);
    return sock.OpenV6(local, ifIndex, group, MDnsPort);
}

size_t MDnsServer::OpenSockets(std::vector<MulticastUdpSocket>& sockets, MDnsService& service,
                               const std::vector<NetAdapterInfo>& adapters) {
    sockets.clear();
    service.a.clear();
    service.aaaa.clear();
    auto addRecords = [&](const sockaddr_in* v4, const sockaddr_in6* v6) {
        MDnsRecord a, aaaa;
        a.name = aaaa.name = service.hostName;
        a.type = MDnsTypeA;
        aaaa.type = MDnsTypeAAAA;
        if (v4) a.ipv4 = *v4;
        if (v6) aaaa.ipv6 = *v6;
        service.a.push_back(a);
        service.aaaa.push_back(aaaa);
    };
    for (const NetAdapterInfo& adapter : adapters) {
        if (adapter.TunnelType == NetTunnelTeredo || adapter.OperStatus != NetOperUp) continue;
        const unsigned ifIndex = MulticastUdpSocket::InterfaceIndex(adapter.AdapterName);
        if (ifIndex == 0) continue;
        for (size_t i = 0; i < adapter.IPv4.size() && sockets.size() < MaxSockets; ++i) {
            MulticastUdpSocket sock;
            if (!MDnsOpenSocketV4(sock, adapter.IPv4[i], ifIndex)) continue;
            sockets.push_back(std::move(sock));
            addRecords(&adapter.IPv4[i], i < adapter.IPv6.size() ? &adapter.IPv6[i] : nullptr);
        }
        for (size_t j = 0; j < adapter.IPv6.size() && sockets.size() < MaxSockets; ++j) {
            MulticastUdpSocket sock;
            if (!MDnsOpenSocketV6(sock, adapter.IPv6[j], ifIndex)) continue;
            sockets.push_back(std::move(sock));
            addRecords(j < adapter.IPv4.size() ? &adapter.IPv4[j] : nullptr, &adapter.IPv6[j]);
        }
    }
    return sockets.size();
}

MDnsServer::MDnsServer() = default;

MDnsServer::~MDnsServer() {
    m_stop = true;
    m_wake.Signal();
    if (m_thread) {
        if (m_thread->joinable()) m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
}

void MDnsServer::Start(const std::string& host, const std::string& serviceType,
                       const std::map<std::string, std::string>& txt, int port) {
    if (m_thread) {
        if (m_thread->joinable()) m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
    m_wake.Drain();
    m_stop = false;
    m_thread = new std::thread(&MDnsServer::Serve, this, host, serviceType, txt, port);
}

void MDnsServer::RequestStop() {
    m_stop = true;
    m_wake.Signal();
}

void MDnsServer::Serve(std::string host, std::string serviceType, std::map<std::string, std::string> txt,
                       int port) {
    MDnsService service(host, serviceType, txt, port);
    std::vector<MulticastUdpSocket> sockets;
    if (OpenSockets(sockets, service, GetNetAdapters()) == 0) return;

    std::vector<uint8_t> buffer(ServeBufferSize);
    const std::vector<MDnsRecord> noAuthority;
    std::vector<std::vector<MDnsRecord>> additional(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        additional[i] = service.Additional(i, true, true, true);
        MDnsAnnounce(sockets[i], buffer.data(), buffer.size(), service.ptr, noAuthority, additional[i]);
    }

    std::vector<const MulticastUdpSocket*> polled;
    for (const MulticastUdpSocket& s : sockets) polled.push_back(&s);
    std::vector<bool> readable;
    QueryContext ctx{&service, &sockets, {}, {}};
    // The announcement multicast the service's PTR record on every link.
    const auto announced = Clock::now();
    for (size_t i = 0; i < sockets.size(); ++i)
        ctx.lastMulticast[KeyOf(sockets[i], AnswerRecord::ServicePtr, i)] = announced;
    while (!m_stop) {
        int n = MulticastUdpSocket::WaitReadable(polled, m_wake.ReadFd(), PollTimeoutMs, readable);
        if (n < 0) break;
        for (size_t i = 0; i < sockets.size() && !m_stop; ++i) {
            if (!readable[i]) continue;
            ctx.answered.clear();
            MDnsReceiveQueries(sockets[i], buffer.data(), buffer.size(), OnQuery, &ctx);
        }
    }

    for (size_t i = 0; i < sockets.size(); ++i) {
        MDnsGoodbye(sockets[i], buffer.data(), buffer.size(), service.ptr, noAuthority, additional[i]);
        sockets[i].Close();
    }
}
