#pragma once
// One firewall rule of the program's own rule store. Linux has no
// per-program firewall rules, so the rules the program and its setup helper
// keep live in a small store (CFirewallRuleStore) with the properties and
// values of the Windows rules: protocols 6 TCP, 17 UDP; profile bits
// 1 domain, 2 private, 4 public; direction 1 in, 2 out; action 0 block, 1 allow.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "platform/WinError.h"
#include "platform/WinTypes.h"

inline constexpr long NET_FW_IP_PROTOCOL_TCP = 6;
inline constexpr long NET_FW_IP_PROTOCOL_UDP = 17;
inline constexpr long NET_FW_PROFILE2_DOMAIN = 1;
inline constexpr long NET_FW_PROFILE2_PRIVATE = 2;
inline constexpr long NET_FW_PROFILE2_PUBLIC = 4;
inline constexpr long NET_FW_RULE_DIR_IN = 1;
inline constexpr long NET_FW_RULE_DIR_OUT = 2;
inline constexpr long NET_FW_ACTION_BLOCK = 0;
inline constexpr long NET_FW_ACTION_ALLOW = 1;

struct FirewallRuleData {
    uint64_t Id = 0;  // the store's key; 0 until stored
    std::wstring Name;
    std::wstring Description;
    std::wstring ApplicationName;
    std::wstring ServiceName;
    long Protocol = 256;  // any
    std::wstring LocalPorts;
    std::wstring RemotePorts;
    std::wstring LocalAddresses = L"*";
    std::wstring RemoteAddresses = L"*";
    std::wstring IcmpTypesAndCodes;
    long Profiles = 0x7FFFFFFF;  // all
    long Direction = NET_FW_RULE_DIR_IN;
    long Action = NET_FW_ACTION_ALLOW;
    std::vector<std::wstring> Interfaces;
    std::wstring InterfaceTypes = L"All";
    bool Enabled = false;
    std::wstring Grouping;
    bool EdgeTraversal = false;
};

class CFirewallRuleStore;

// A rule as read from the store. Reads answer from the values read; changes
// are written through to the store at once (a rule removed meanwhile gives
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND)). Not locked: one thread at a time; the
// store serialises writers across threads and processes.
class CFirewallRule {
public:
    CFirewallRule(std::shared_ptr<CFirewallRuleStore> store, FirewallRuleData data);

    const FirewallRuleData& Data() const { return m_data; }
    const std::wstring& Name() const { return m_data.Name; }
    const std::wstring& ApplicationName() const { return m_data.ApplicationName; }
    long Protocol() const { return m_data.Protocol; }
    long Profiles() const { return m_data.Profiles; }
    long Direction() const { return m_data.Direction; }
    long Action() const { return m_data.Action; }
    bool Enabled() const { return m_data.Enabled; }

    HRESULT SetProfiles(long profiles);
    HRESULT SetEnabled(bool enabled);
    HRESULT SetDirection(long direction);
    HRESULT SetAction(long action);
    // Any other change, written the same way.
    HRESULT Change(const std::function<void(FirewallRuleData&)>& change);

private:
    std::shared_ptr<CFirewallRuleStore> m_store;
    FirewallRuleData m_data;
};

using FirewallRulePtr = std::shared_ptr<CFirewallRule>;
