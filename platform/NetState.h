#pragma once
// The Internet connection state: connected when the system has a default
// route (IPv4 in /proc/net/route or IPv6 in /proc/net/ipv6_route). Any thread.
#include <string>

#include "platform/WinTypes.h"

inline constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
inline constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
inline constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
inline constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
inline constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

// TRUE with INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED in
// *flags when a default route is up; FALSE with 0 otherwise.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);

namespace NetState {
// The tables as the kernel prints them. A default route is an up route to
// 0.0.0.0/0 or ::/0 that is not a reject route.
bool HasDefaultRoute(const std::string& ipv4Table, const std::string& ipv6Table);
}  // namespace NetState
