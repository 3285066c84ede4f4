// phonepeer: plays an Android phone's side of a mirroring session against a PC
// listening on 127.0.0.1 (or the given IPv4 address). Prints every control
// message it receives as one hex line on standard output.
//
//   phonepeer --port N [--address A.B.C.D] [--road usb|companion]
//             [--scenario NAME] [--frames N] [--audio-packets N]
//             [--interval-ms N] [--hold-ms N] [--clipboard TEXT]...
//
// It ends when the PC closes the control connection (USB road), or hold-ms
// after its media are sent (default: wait for the PC to close the video).
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "DevicePeer.h"

namespace {
int Usage() {
    std::fprintf(stderr,
                 "usage: phonepeer --port N [--address IPv4] [--road usb|companion] [--scenario NAME]\n"
                 "                 [--frames N] [--audio-packets N] [--interval-ms N] [--hold-ms N]\n"
                 "                 [--clipboard TEXT]...\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    phonepeer::PeerOptions options;
    int port = -1;
    int holdMs = -1;
    uint32_t address = 0x7F000001;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (key == "--port") {
            port = std::atoi(value.c_str());
        } else if (key == "--address") {
            in_addr a{};
            if (inet_pton(AF_INET, value.c_str(), &a) != 1) return Usage();
            address = ntohl(a.s_addr);
        } else if (key == "--road") {
            if (value != "usb" && value != "companion") return Usage();
            options.road = value == "usb" ? phonepeer::Road::Usb : phonepeer::Road::Companion;
        } else if (key == "--scenario") {
            if (!phonepeer::ParseScenario(value, &options.scenario)) return Usage();
        } else if (key == "--frames") {
            options.videoFrames = std::atoi(value.c_str());
        } else if (key == "--audio-packets") {
            options.audioPackets = std::atoi(value.c_str());
        } else if (key == "--interval-ms") {
            options.frameIntervalMs = std::atoi(value.c_str());
        } else if (key == "--hold-ms") {
            holdMs = std::atoi(value.c_str());
        } else if (key == "--clipboard") {
            options.deviceMessages.push_back(phonepeer::ClipboardMsg(value));
        } else {
            return Usage();
        }
    }
    if (port <= 0 || port > 65535) return Usage();

    phonepeer::DevicePeer peer(options);
    if (!peer.Connect(static_cast<uint16_t>(port), address)) {
        std::fprintf(stderr, "phonepeer: cannot connect to port %d\n", port);
        return 1;
    }
    peer.Start();
    peer.WaitMediaSent(60000);
    size_t printed = 0;
    const auto printNew = [&] {
        const auto messages = peer.ControlMessages();
        for (; printed < messages.size(); ++printed) std::printf("%s\n", phonepeer::Hex(messages[printed].bytes).c_str());
        std::fflush(stdout);
    };
    if (holdMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    } else if (options.road == phonepeer::Road::Usb) {
        while (!peer.WaitControlClosed(100)) printNew();
    } else {
        peer.WaitVideoClosedByPc(24 * 3600 * 1000);
    }
    printNew();
    peer.Stop();
    return 0;
}
