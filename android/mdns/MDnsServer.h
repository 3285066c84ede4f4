#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "android/mdns/MDnsMessage.h"
#include "foundation/net/NetAdapterInfo.h"
#include "platform/MulticastUdpSocket.h"
#include "platform/WakePipe.h"

// The data of one running announcement. Records point into the texts held
// here, so the object stays where it was built (not copyable, not movable).
struct MDnsService {
    MDnsService(const std::string& hostIn, const std::string& serviceTypeIn,
                const std::map<std::string, std::string>& txtIn, int portIn);
    MDnsService(const MDnsService&) = delete;
    MDnsService& operator=(const MDnsService&) = delete;

    std::string serviceType;  // ends in "."
    std::string host;
    std::string instance;  // host + "." + service type
    std::string hostName;  // host + ".local."
    uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txtData;  // in key order
    MDnsRecord ptr;
    MDnsRecord srv;
    std::vector<MDnsRecord> txt;
    // Per socket (same index as the socket list): its A and AAAA records; a
    // record whose address family is 0 is absent.
    std::vector<MDnsRecord> a;
    std::vector<MDnsRecord> aaaa;

    bool HasA(size_t socket) const { return a[socket].ipv4.sin_family == AF_INET; }
    bool HasAAAA(size_t socket) const { return aaaa[socket].ipv6.sin6_family == AF_INET6; }
    // The additional records that go with an answer on one socket: SRV when
    // asked, then A and AAAA when present, then the TXT records.
    std::vector<MDnsRecord> Additional(size_t socket, bool withSrv, bool withA, bool withAAAA) const;
};

// Announces one service instance by multicast DNS on every address of every
// adapter that is up, answers queries for it and withdraws it with goodbye
// records when it stops. All protocol work runs on the responder's own thread.
class MDnsServer {
public:
    static constexpr size_t MaxSockets = 32;

    MDnsServer();
    ~MDnsServer();
    MDnsServer(const MDnsServer&) = delete;
    MDnsServer& operator=(const MDnsServer&) = delete;

    // Owner's thread. Joins a previous run (call RequestStop first), then serves
    // the given data on a new thread.
    void Start(const std::string& host, const std::string& serviceType,
               const std::map<std::string, std::string>& txt, int port);
    // Owner's thread (any thread is safe): the responder sends its goodbyes and ends.
    void RequestStop();

    // Opens at most MaxSockets sockets for the addresses of the adapters that are
    // up and not Teredo tunnels, and fills the per-socket A and AAAA records.
    static size_t OpenSockets(std::vector<MulticastUdpSocket>& sockets, MDnsService& service,
                              const std::vector<NetAdapterInfo>& adapters);

private:
    void Serve(std::string host, std::string serviceType, std::map<std::string, std::string> txt, int port);

    std::thread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    WakePipe m_wake;  // wakes the responder's poll when the stop flag rises
};

// Opens one responder socket for an address of an interface; false when the
// group cannot be joined or the port cannot be bound.
bool MDnsOpenSocketV4(MulticastUdpSocket& sock, const sockaddr_in& local, unsigned ifIndex);
bool MDnsOpenSocketV6(MulticastUdpSocket& sock, const sockaddr_in6& local, unsigned ifIndex);
