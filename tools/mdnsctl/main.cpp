// Runs the multicast DNS responder and the adapter list by hand or for tests,
// inside a private network namespace (scripts/netns-pair.sh exec NAME pc ...).
//
//   tovanel-mdnsctl adapters                 the adapters, one a line, then the best one
//   tovanel-mdnsctl serve HOST TYPE PORT T   announce until standard input closes,
//                                            then send the goodbyes and exit
//   tovanel-mdnsctl open-sockets             how many responder sockets open here
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "android/mdns/MDnsServer.h"
#include "foundation/net/NetAdapterInfo.h"

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

int ListAdapters() {
    for (const NetAdapterInfo& a : GetNetAdapters()) {
        std::printf("%s|%d|%d|%d|%s|", a.AdapterName.c_str(), a.IfType, a.OperStatus, a.TunnelType,
                    Narrow(a.MAC).c_str());
        char text[INET6_ADDRSTRLEN];
        for (size_t i = 0; i < a.IPv4.size(); ++i)
            std::printf("%s%s", i ? "," : "", inet_ntop(AF_INET, &a.IPv4[i].sin_addr, text, sizeof text));
        std::printf("|");
        for (size_t i = 0; i < a.IPv6.size(); ++i)
            std::printf("%s%s%%%u", i ? "," : "", inet_ntop(AF_INET6, &a.IPv6[i].sin6_addr, text, sizeof text),
                        a.IPv6[i].sin6_scope_id);
        std::printf("\n");
    }
    std::unique_ptr<NetAdapterInfo> best(GetBestNetAdapter());
    std::printf("best %s\n", best ? best->AdapterName.c_str() : "none");
    return 0;
}

int Serve(const std::string& host, const std::string& type, int port, const std::string& time) {
    MDnsServer server;
    server.Start(host, type, {{"time", time}}, port);
    std::printf("serving\n");
    std::fflush(stdout);
    char buf[256];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    server.RequestStop();
    return 0;  // the destructor joins after the goodbyes
}

int OpenSocketsHere() {
    MDnsService service("PC1", "_vavaroro._rar.avozo.", {}, 1);
    std::vector<MulticastUdpSocket> sockets;
    std::printf("%zu\n", MDnsServer::OpenSockets(sockets, service, GetNetAdapters()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "adapters") return ListAdapters();
    if (cmd == "serve" && argc == 6) return Serve(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    if (cmd == "open-sockets") return OpenSocketsHere();
    std::fprintf(stderr, "usage: %s adapters | serve HOST TYPE PORT TIME | open-sockets\n", argv[0]);
    return 2;
}
