/*
 * Sends a prepared PTR question by UDP multicast and polls the same socket until a reply yields an
 * address and port or the time runs out. BrowseForPc picks the outgoing interface, writes the
 * question once, then alternates between resending it and reading replies. ReadAnswer follows the
 * PTR, SRV and A records inside one reply. Nothing is carried over from one reply to the next, so
 * all three records must arrive in the same message. The caller's FoundPc is written only on
 * success.
 */
#include "PcBrowser.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "android/mdns/MDnsMessage.h"
#include "android/mdns/MDnsRecordReader.h"
#include "platform/UniqueFd.h"

namespace companionpeer {

namespace {

using Clock = std::chrono::steady_clock;

// The address of the interface the question goes out on.
std::optional<in_addr> MulticastInterfaceAddress() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return std::nullopt;
    std::optional<in_addr> found;
    for (ifaddrs* i = all; i && !found; i = i->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so that test must come
        // before the family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_MULTICAST)) continue;
        found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    }
    freeifaddrs(all);
    return found;
}

// ReadAnswer compares names with plain ==, so the type must be in one fixed form: "_x._tcp.local"
// becomes "_x._tcp.local.", and a name that already ends in a dot stays as it is.
std::string WithDot(std::string name) {
    if (name.empty() || name.back() != '.') name += '.';
    return name;
}

// The PC named by one answer: the instance of the service type (PTR), its
// port and host (SRV) and the host's IPv4 address (A), from any section.
bool ReadAnswer(const MDnsParsedMessage& m, const std::string& serviceType, FoundPc* found) {
    std::string instance;
    for (const MDnsParsedRecord& r : m.records)
        if (r.type == MDnsTypePTR && r.name == serviceType) instance = r.target;
    if (instance.empty()) return false;
    const MDnsParsedRecord* srv = nullptr;
    // If several SRV records match, the last one wins. The pointer refers into m.records and is
    // valid only while m lives.
    for (const MDnsParsedRecord& r : m.records)
        if (r.type == MDnsTypeSRV && r.name == instance) srv = &r;
    if (!srv || srv->port == 0) return false;
    for (const MDnsParsedRecord& r : m.records) {
        in_addr a{};
        if (r.type != MDnsTypeA || r.name != srv->target || inet_pton(AF_INET, r.address.c_str(), &a) != 1) continue;
        found->address = ntohl(a.s_addr);
        found->port = srv->port;
        found->instance = instance;
        return true;
    }
    return false;
}

}  // namespace

bool BrowseForPc(const std::string& serviceTypeIn, int waitMs, FoundPc* found) {
    const std::string serviceType = WithDot(serviceTypeIn);
    const std::optional<in_addr> local = MulticastInterfaceAddress();
    if (!local) return false;
    // The socket is not bound, so the first sendto gives it a port of its own and answers must
    // come back to that port by unicast.
    const UniqueFd socketOwner(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketOwner.ok()) return false;
    const int fd = socketOwner.get();
    const unsigned char ttl = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &*local, sizeof *local);

    // Header fields are big-endian, so byte 5 is the low half of the question count. The zero
    // flags mark the message as a query.
    uint8_t question[512] = {};
    question[5] = 1;  // one question, id 0
    MDnsNameTable table;
    const std::optional<size_t> size =
        MDnsWriteQuestion(question, sizeof question, MDnsHeaderSize, MDnsTypePTR, serviceType, table);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(MDnsPort);
    inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);

    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    auto nextAsk = Clock::now();
    bool ok = false;
    // A question that did not fit leaves size empty, so the loop is skipped and the result is
    // false.
    while (size && !ok && Clock::now() < deadline) {
        if (Clock::now() >= nextAsk) {
            sendto(fd, question, *size, 0, reinterpret_cast<const sockaddr*>(&group), sizeof group);
            nextAsk = Clock::now() + std::chrono::seconds(1);
        }
        // Wakes for whichever comes first. With waitMs 2500 the question goes out at about 0, 1000
        // and 2000 ms, and the last wait is at most 500 ms.
        const auto until = std::min(nextAsk, deadline);
        const int waitNow =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever, hence the clamp to 0.
        if (poll(&p, 1, waitNow > 0 ? waitNow : 0) <= 0) continue;
        uint8_t buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) continue;
        const std::optional<MDnsParsedMessage> m = MDnsParseMessage(buf, static_cast<size_t>(n));
        // 0x8000 is the response bit. Queries, malformed messages and incomplete answers are
        // dropped and the loop goes on.
        ok = m && (m->flags & 0x8000) && ReadAnswer(*m, serviceType, found);
    }
    return ok;
}

}  // namespace companionpeer
