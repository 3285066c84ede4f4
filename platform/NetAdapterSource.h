#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The Linux stand-in for the adapter list of the IP Helper: one raw entry per
// network interface, read from getifaddrs, /sys/class/net and /proc/net/if_inet6.
// The values keep the meaning of the Windows adapter entry (interface types,
// operational states, tunnel types, IPv6 address states) so that the selection
// logic above it stays platform-free.

// Duplicate-address-detection states of an IPv6 address (the Windows numbering).
enum NetDadState : int {
    NetDadInvalid = 0,
    NetDadTentative = 1,
    NetDadDuplicate = 2,
    NetDadDeprecated = 3,
    NetDadPreferred = 4,
};

// Interface types, operational states and tunnel types (the Windows numbering).
enum : int {
    NetIfTypeOther = 1,
    NetIfTypeEthernet = 6,
    NetIfTypePpp = 23,
    NetIfTypeLoopback = 24,
    NetIfTypeWifi = 71,
    NetIfTypeTunnel = 131,

    NetOperUp = 1,
    NetOperDown = 2,
    NetOperTesting = 3,
    NetOperUnknown = 4,
    NetOperDormant = 5,
    NetOperNotPresent = 6,
    NetOperLowerLayerDown = 7,

    NetTunnelNone = 0,
    NetTunnelOther = 1,
    NetTunnelDirect = 2,
    NetTunnel6to4 = 11,
    NetTunnelTeredo = 14,
};

struct NetAdapterIPv6 {
    sockaddr_in6 addr{};  // link-local addresses carry the interface index as scope
    int dadState = NetDadPreferred;
};

struct NetAdapterEntry {
    std::string name;  // interface name, e.g. "wlan0"
    std::wstring description;
    std::wstring friendlyName;
    std::vector<uint8_t> physicalAddress;
    int ifType = NetIfTypeOther;
    int operStatus = NetOperUnknown;
    int tunnelType = NetTunnelNone;
    unsigned ifIndex = 0;
    // Backed by a real device (its sysfs node is not under /sys/devices/virtual).
    bool physicalDevice = false;
    std::vector<sockaddr_in> ipv4;
    std::vector<NetAdapterIPv6> ipv6;
};

// Reads every interface of the calling process's network namespace, ordered by
// interface index. False (and an empty list) when the interface list cannot be read.
bool ReadNetAdapterEntries(std::vector<NetAdapterEntry>& out);

// Parsing helpers, exposed for tests.
// Maps the IFA_F_* flags of an address to its DAD state.
int NetDadStateFromFlags(unsigned flags);
// Parses the text of /proc/net/if_inet6 into (interface index, 16 address bytes) -> flags.
std::map<std::pair<unsigned, std::string>, unsigned> ParseIfInet6(const std::string& text);
// Maps an ARPHRD_* hardware type, the wireless mark and the name to (IfType, TunnelType).
std::pair<int, int> NetIfTypeFromHardware(int arphrd, bool wireless, const std::string& name);
// Maps a sysfs operstate text and the IFF_UP/IFF_RUNNING flags to an operational status.
int NetOperStatusFromText(const std::string& operstate, bool upAndRunning);
