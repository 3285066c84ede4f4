/*
 * Changes a rule in the store first and in the object's own copy second, with each setter passing
 * one assignment to Change.
 */
#include "foundation/firewall/CFirewallRule.h"

#include "foundation/firewall/CFirewallRuleStore.h"

CFirewallRule::CFirewallRule(std::shared_ptr<CFirewallRuleStore> store, FirewallRuleData data)
    : m_store(std::move(store)), m_data(std::move(data)) {}

HRESULT CFirewallRule::Change(const std::function<void(FirewallRuleData&)>& change) {
    if (!m_store) return E_FAIL;
    const HRESULT hr = m_store->Update(m_data.Id, change);
    // The function runs a second time here, on the local copy, so it must give the same result on
    // each run. After a failure the copy keeps its old values.
    if (SUCCEEDED(hr)) change(m_data);
    return hr;
}

HRESULT CFirewallRule::SetProfiles(long profiles) {
    return Change([profiles](FirewallRuleData& r) { r.Profiles = profiles; });
}

HRESULT CFirewallRule::SetEnabled(bool enabled) {
    return Change([enabled](FirewallRuleData& r) { r.Enabled = enabled; });
}

HRESULT CFirewallRule::SetDirection(long direction) {
    return Change([direction](FirewallRuleData& r) { r.Direction = direction; });
}

HRESULT CFirewallRule::SetAction(long action) {
    return Change([action](FirewallRuleData& r) { r.Action = action; });
}
