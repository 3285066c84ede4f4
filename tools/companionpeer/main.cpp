// companionpeer: plays the companion app against a PC's Wi-Fi link. Run it in
// the "phone" side of the project's namespaces, e.g.
//   netns-pair.sh exec demo phone build/bin/companionpeer --address 10.77.0.1 --port N
//
//   companionpeer (--address A.B.C.D --port N | --discover SERVICE-TYPE)
//                 [--name NAME] [--token TEXT]
//                 [--frames N] [--audio-packets N] [--interval-ms N]
//
// With --discover it finds the PC by multicast DNS as the app does (and
// prints "found A.B.C.D PORT"). Prints the stream parameters it receives,
// then sends pictures and sound until the PC closes the video connection.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CompanionApp.h"
#include "PcBrowser.h"

namespace {
int Usage() {
    std::fprintf(stderr,
                 "usage: companionpeer (--address IPv4 --port N | --discover SERVICE-TYPE)\n"
                 "                     [--name NAME] [--token TEXT]\n"
                 "                     [--frames N] [--audio-packets N] [--interval-ms N]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    companionpeer::Target target;
    std::string name = "Tovanel Companion";
    std::string token = companionpeer::kToken;
    std::string discover;
    phonepeer::PeerOptions options;
    options.frameIntervalMs = 33;
    options.videoFrames = 300;
    options.audioPackets = 500;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (key == "--address") {
            in_addr a{};
            if (inet_pton(AF_INET, value.c_str(), &a) != 1) return Usage();
            target.pcAddress = ntohl(a.s_addr);
        } else if (key == "--port") {
            const int port = std::atoi(value.c_str());
            if (port <= 0 || port > 65535) return Usage();
            target.port = static_cast<uint16_t>(port);
        } else if (key == "--discover") {
            discover = value;
        } else if (key == "--name") {
            name = value;
        } else if (key == "--token") {
            token = value;
        } else if (key == "--frames") {
            options.videoFrames = std::atoi(value.c_str());
        } else if (key == "--audio-packets") {
            options.audioPackets = std::atoi(value.c_str());
        } else if (key == "--interval-ms") {
            options.frameIntervalMs = std::atoi(value.c_str());
        } else {
            return Usage();
        }
    }
    if (!discover.empty()) {
        companionpeer::FoundPc pc;
        if (!companionpeer::BrowseForPc(discover, 120000, &pc)) {
            std::fprintf(stderr, "companionpeer: no PC answered for %s\n", discover.c_str());
            return 1;
        }
        target.pcAddress = pc.address;
        target.port = pc.port;
        in_addr a{};
        a.s_addr = htonl(pc.address);
        std::printf("found %s %u\n", inet_ntoa(a), static_cast<unsigned>(pc.port));
        std::fflush(stdout);
    }
    if (target.pcAddress == 0 || target.port == 0) return Usage();

    companionpeer::CompanionApp app(target);
    if (!app.Connect() || !app.SendHello(token) || !app.SendDeviceInfo(name)) {
        std::fprintf(stderr, "companionpeer: handshake could not be sent\n");
        return 1;
    }
    phonepeer::Bytes params;
    if (!app.ReadStreamParams(&params, 120000)) {
        std::fprintf(stderr, "companionpeer: no stream parameters\n");
        return 1;
    }
    std::printf("%s\n", std::string(params.begin() + 1, params.end()).c_str());
    std::fflush(stdout);
    if (!app.SendReply() || !app.OpenMedia(options)) {
        std::fprintf(stderr, "companionpeer: media connections failed\n");
        return 1;
    }
    app.Peer()->WaitMediaSent(600000);
    app.Peer()->WaitVideoClosedByPc(600000);
    return 0;
}
