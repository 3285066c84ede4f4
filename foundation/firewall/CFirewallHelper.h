#pragma once
// Finds, adds, removes and prints the program's firewall rules, kept in the
// rule store of the system's state folder (CFirewallRuleStore). The program
// reads the rules; only the elevated setup helper may change them, so without
// administrator rights Add and Remove fail with E_ACCESSDENIED.
// Diagnostics go to the given stream (standard output by default), which a
// console program shows. Results are HRESULTs; nothing is thrown.
// Not locked: one thread at a time.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/firewall/CFirewallRule.h"
#include "foundation/firewall/CFirewallRuleStore.h"

class CFirewallHelper {
public:
    CFirewallHelper();
    // out: where diagnostics and printed rules go; storePath: empty for the
    // system's rule store.
    explicit CFirewallHelper(FILE* out, const std::string& storePath = std::string());
    ~CFirewallHelper();
    CFirewallHelper(const CFirewallHelper&) = delete;
    CFirewallHelper& operator=(const CFirewallHelper&) = delete;

    // Opens the rule store; a store that exists but cannot be read leaves
    // the helper invalid.
    HRESULT CreatePolicy();
    bool IsValid() const { return m_policy != nullptr; }

    // Every rule, in the order they were added.
    HRESULT GetRules(std::vector<FirewallRulePtr>& rules);
    // Appends every rule whose name equals `name` exactly (letter case
    // included). S_FALSE after a complete search, found or not.
    HRESULT FindRulesByName(std::vector<FirewallRulePtr>& rules, const std::wstring& name);
    // Adds one enabled inbound allow rule for the program on the private and
    // public profiles, every port and address; each call adds one more.
    HRESULT AddAppRule(const std::wstring& name, const std::wstring& programPath, long protocol);
    HRESULT AddRule(const std::wstring& name, const std::wstring& programPath, long protocol) {
        return AddAppRule(name, programPath, protocol);
    }
    // Removes every rule with that name; stops at the first removal that
    // fails and returns its result.
    HRESULT RemoveRulesByName(const std::wstring& name);
    HRESULT ListRules();
    void PrintRule(const CFirewallRule& rule);

private:
    FILE* m_out;
    std::string m_storePath;
    std::shared_ptr<CFirewallRuleStore> m_policy;
};
