/*
 * Answers firewall queries and changes by way of one shared rule store, which CreatePolicy opens
 * during construction and which stays null when the store file cannot be used. The query and
 * change methods return E_FAIL on a null store, so a failed construction shows up there as well as
 * in IsValid. Listing and searching both go through GetRules, which wraps the loaded data in rule
 * objects that can write themselves back. Adding and removing work on the store directly, so rule
 * objects fetched earlier do not follow those changes.
 */
#include "foundation/firewall/CFirewallHelper.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text/StringConvert.h"

namespace {

// Casting through 32 bits first stops sign extension: E_FAIL prints as 0x80004005, not
// 0xffffffff80004005 where long has 64 bits.
unsigned long Hex(HRESULT hr) { return static_cast<uint32_t>(hr); }

}  // namespace

CFirewallHelper::CFirewallHelper() : CFirewallHelper(stdout) {}

CFirewallHelper::CFirewallHelper(FILE* out, const std::string& storePath)
    : m_out(out ? out : stdout), m_storePath(storePath.empty() ? CFirewallRuleStore::DefaultPath() : storePath) {
    CreatePolicy();
}

CFirewallHelper::~CFirewallHelper() = default;

HRESULT CFirewallHelper::CreatePolicy() {
    // A missing store is an empty one; a store that is there must be readable.
    HRESULT hr = S_OK;
    // Existence is asked first, because a file not yet written is no error: the store loads it as
    // an empty list.
    if (::access(m_storePath.c_str(), F_OK) == 0 && ::access(m_storePath.c_str(), R_OK) != 0)
        hr = E_ACCESSDENIED;
    if (SUCCEEDED(hr)) {
        // A folder or device at the path passes the access test above, so the file type is checked
        // separately.
        struct stat st {};
        if (::stat(m_storePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) hr = E_FAIL;
    }
    if (FAILED(hr)) {
        std::fprintf(m_out, "CoCreateInstance for INetFwPolicy2 failed: 0x%08lx\n", Hex(hr));
        m_policy.reset();
        return hr;
    }
    m_policy = std::make_shared<CFirewallRuleStore>(m_storePath);
    return S_OK;
}

HRESULT CFirewallHelper::GetRules(std::vector<FirewallRulePtr>& rules) {
    if (!m_policy) return E_FAIL;
    std::vector<FirewallRuleData> data;
    const HRESULT hr = m_policy->Load(data);
    if (FAILED(hr)) {
        std::fprintf(m_out, "get_Rules failed: 0x%08lx\n", Hex(hr));
        return hr;
    }
    // Appends without clearing what the caller passed in. Each rule shares ownership of the store,
    // so it can still be changed after this helper is destroyed or its policy is reset.
    for (FirewallRuleData& d : data) rules.push_back(std::make_shared<CFirewallRule>(m_policy, std::move(d)));
    return S_OK;
}

HRESULT CFirewallHelper::FindRulesByName(std::vector<FirewallRulePtr>& rules, const std::wstring& name) {
    std::vector<FirewallRulePtr> all;
    const HRESULT hr = GetRules(all);
    if (FAILED(hr)) return hr;
    std::fprintf(m_out, "The number of rules in the Windows Firewall are %d\n", static_cast<int>(all.size()));
    for (FirewallRulePtr& rule : all)
        if (rule->Name() == name) rules.push_back(std::move(rule));
    // S_FALSE is a success code, so callers must test with FAILED or SUCCEEDED; comparing with
    // S_OK would take every completed search for a failure. The match count is the growth of the
    // vector.
    return S_FALSE;
}

HRESULT CFirewallHelper::AddAppRule(const std::wstring& name, const std::wstring& programPath, long protocol) {
    if (!m_policy) return E_FAIL;
    // Fields not set below keep the defaults of FirewallRuleData, such as interface types "All"
    // and no edge traversal.
    FirewallRuleData rule;
    rule.Name = name;
    rule.Description = name;
    rule.ApplicationName = programPath;
    rule.Protocol = protocol;
    rule.LocalPorts = L"*";
    rule.LocalAddresses = L"*";
    rule.RemotePorts = L"*";
    rule.RemoteAddresses = L"*";
    rule.Profiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    rule.Action = NET_FW_ACTION_ALLOW;
    rule.Enabled = true;
    rule.Direction = NET_FW_RULE_DIR_IN;
    // The store writes the new Id into this local copy, which is then dropped; a caller that wants
    // the rule object has to look it up by name.
    const HRESULT hr = m_policy->Add(rule);
    if (FAILED(hr)) std::fprintf(m_out, "Firewall Rule Add failed: 0x%08lx\n", Hex(hr));
    return hr;
}

HRESULT CFirewallHelper::RemoveRulesByName(const std::wstring& name) {
    if (!m_policy) return E_FAIL;
    std::vector<FirewallRuleData> rules;
    HRESULT hr = m_policy->Load(rules);
    if (FAILED(hr)) {
        std::fprintf(m_out, "get_Rules failed: 0x%08lx\n", Hex(hr));
        return hr;
    }
    // One matching rule goes per pass, and the list is read again after each removal. With rules
    // A, B, A and the name A, two passes remove both and the third finds none, returning the S_OK
    // of the last removal. A name that never occurs returns the S_OK of the first load. When
    // another process removes the rule between load and removal, removed is false and the loop
    // ends with success.
    for (;;) {
        bool present = false;
        for (const FirewallRuleData& r : rules) present = present || r.Name == name;
        if (!present) break;
        bool removed = false;
        hr = m_policy->RemoveFirst(name, removed);
        // A removal that fails would leave the rule to be found again for
        // ever: the first failure ends the loop with its result.
        if (FAILED(hr) || !removed) break;
        const HRESULT again = m_policy->Load(rules);
        if (FAILED(again)) return again;
    }
    return hr;
}

HRESULT CFirewallHelper::ListRules() {
    std::vector<FirewallRulePtr> all;
    const HRESULT hr = GetRules(all);
    if (FAILED(hr)) return hr;
    std::fprintf(m_out, "The number of rules in the Windows Firewall are %d\n", static_cast<int>(all.size()));
    for (const FirewallRulePtr& rule : all) PrintRule(*rule);
    return S_FALSE;
}

void CFirewallHelper::PrintRule(const CFirewallRule& rule) {
    // Narrow UTF-8 throughout: one stream cannot take both narrow and wide output here.
    const FirewallRuleData& r = rule.Data();
    // Each format must hold exactly one %s, since it receives one converted string.
    auto line = [this](const char* format, const std::wstring& value) {
        std::fprintf(m_out, format, Unicode2Utf8Str(value).c_str());
    };
    std::fprintf(m_out, "---------------------------------------------\n");
    line("Name:             %s\n", r.Name);
    line("Description:      %s\n", r.Description);
    line("Application Name: %s\n", r.ApplicationName);
    line("Service Name:     %s\n", r.ServiceName);
    if (r.Protocol == NET_FW_IP_PROTOCOL_TCP) line("IP Protocol:      %s\n", L"TCP");
    if (r.Protocol == NET_FW_IP_PROTOCOL_UDP) line("IP Protocol:      %s\n", L"UDP");
    // Protocol 1 is ICMP, which has type codes in place of ports; 0 is printed the same way. The
    // default 256 takes the port branch.
    if (r.Protocol != 0 && r.Protocol != 1) {
        line("Local Ports:      %s\n", r.LocalPorts);
        line("Remote Ports:      %s\n", r.RemotePorts);
    } else {
        line("ICMP TypeCode:      %s\n", r.IcmpTypesAndCodes);
    }
    line("LocalAddresses:   %s\n", r.LocalAddresses);
    line("RemoteAddresses:  %s\n", r.RemoteAddresses);
    // Profiles are bits, so one rule can print several lines: 6 gives Private and Public, and the
    // default 0x7FFFFFFF gives all three.
    if (r.Profiles & NET_FW_PROFILE2_DOMAIN) line("Profile:  %s\n", L"Domain");
    if (r.Profiles & NET_FW_PROFILE2_PRIVATE) line("Profile:  %s\n", L"Private");
    if (r.Profiles & NET_FW_PROFILE2_PUBLIC) line("Profile:  %s\n", L"Public");
    if (r.Direction == NET_FW_RULE_DIR_IN) line("Direction:        %s\n", L"In");
    if (r.Direction == NET_FW_RULE_DIR_OUT) line("Direction:        %s\n", L"Out");
    if (r.Action == NET_FW_ACTION_BLOCK) line("Action:           %s\n", L"Block");
    if (r.Action == NET_FW_ACTION_ALLOW) line("Action:           %s\n", L"Allow");
    for (const std::wstring& i : r.Interfaces) line("Interfaces:       %s\n", i);
    line("Interface Types:  %s\n", r.InterfaceTypes);
    line("Enabled:          %s\n", r.Enabled ? L"TRUE" : L"FALSE");
    line("Grouping:         %s\n", r.Grouping);
    line("Edge Traversal:   %s\n", r.EdgeTraversal ? L"TRUE" : L"FALSE");
}
