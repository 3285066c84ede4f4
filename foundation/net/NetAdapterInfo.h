#pragma once
#include <netinet/in.h>

#include <string>
#include <vector>

#include "platform/NetAdapterSource.h"

// One network adapter with its usable addresses.
struct NetAdapterInfo {
    std::string AdapterName;    // the interface name (a GUID text on Windows)
    std::wstring Description;
    std::wstring FriendlyName;
    std::wstring MAC;           // each byte in lower-case hex without leading zeros, no separators
    int IfType = 0;             // 71 Wi-Fi, 6 Ethernet, ...
    int OperStatus = 0;         // 1 up
    int TunnelType = 0;         // 14 Teredo
    std::vector<sockaddr_in> IPv4;   // without 127.0.0.1
    std::vector<sockaddr_in6> IPv6;  // preferred only, without ::1 and ::ffff:127.0.0.1
};

// Every adapter the system lists, in its order; empty when the list cannot be read.
std::vector<NetAdapterInfo> GetNetAdapters();

// The adapter the phone is most likely reached through, or null; the caller deletes it.
NetAdapterInfo* GetBestNetAdapter();

// The record of one raw entry, and the selection over a list of entries
// (the pure logic behind the two functions above).
NetAdapterInfo MakeNetAdapterInfo(const NetAdapterEntry& entry);
NetAdapterInfo* SelectBestNetAdapter(const std::vector<NetAdapterEntry>& entries);
