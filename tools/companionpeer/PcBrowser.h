#pragma once
// Finds the PC the way the companion app does without a code or a QR code:
// a multicast DNS question for the PC's service type, asked on the local
// network and repeated until an answer names the listener's port (SRV) and an
// IPv4 address of the PC (A).
#include <cstdint>
#include <string>

namespace companionpeer {

struct FoundPc {
    uint32_t address = 0;  // host byte order
    uint16_t port = 0;
    std::string instance;  // the service instance that answered
};

// Asks on the first IPv4 interface that is up, not loopback and can send
// multicast (in the caller's network namespace), once a second, with the
// question asking for a unicast answer. False when no usable answer came
// within waitMs.
bool BrowseForPc(const std::string& serviceType, int waitMs, FoundPc* found);

}  // namespace companionpeer
