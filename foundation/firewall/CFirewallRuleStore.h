#pragma once
// The file that holds the program's firewall rules: JSON in the system's
// state folder, readable by everyone, changed only by the elevated setup
// helper. Every change is a locked read-modify-write with an atomic replace,
// so concurrent writers lose nothing and readers never see half a file.
// Failures are HRESULTs: E_ACCESSDENIED when the file or folder may not be
// written, HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a damaged file (which
// is then never overwritten), E_FAIL for anything else. Any thread.
#include <functional>
#include <string>
#include <vector>

#include "foundation/firewall/CFirewallRule.h"

class CFirewallRuleStore {
public:
    explicit CFirewallRuleStore(std::string path);
    // <state folder>/firewall-rules.json
    static std::string DefaultPath();
    const std::string& Path() const { return m_path; }

    // The rules in the order they were added; a missing file holds none.
    HRESULT Load(std::vector<FirewallRuleData>& rules) const;
    // Appends the rule with a new Id (written back into `rule`).
    HRESULT Add(FirewallRuleData& rule);
    // Removes the first rule with exactly this name; `removed` tells whether
    // there was one.
    HRESULT RemoveFirst(const std::wstring& name, bool& removed);
    HRESULT Update(uint64_t id, const std::function<void(FirewallRuleData&)>& change);

private:
    HRESULT Edit(const std::function<HRESULT(std::vector<FirewallRuleData>&, uint64_t& nextId)>& edit);

    std::string m_path;
};
