/*
 * Turns one command line into one action on the firewall, a system service or the USB driver and
 * hands its outcome back as an exit code. KelprepMain parses the arguments and passes them to
 * Dispatch, which picks a command by its type text; the command then reads its own further
 * options. Options are wide strings, converted to UTF-8 for messages. The program path and the
 * serial are checked before a helper acts on them.
 */
#include "setuphelper/Kelprep.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/firewall/CFirewallHelper.h"
#include "foundation/system/ServiceControl.h"
#include "foundation/text/StringConvert.h"
#include "foundation/utility/PathUtil.h"
#include "ios/usb/WdiHelper.h"
#include "setuphelper/KelprepOptions.h"
#include "setuphelper/UsbDriverCommands.h"

namespace {

// The main program's file name beside Kelprep.
const char* const kProgramName = "tovanel";

int Fail(const char* message, const std::string& detail = std::string()) {
    std::fprintf(stderr, "kelprep: %s%s\n", message, detail.c_str());
    return 1;
}

// An empty result means the path could not be resolved, for instance because nothing exists there.
// Given null, realpath allocates the buffer itself, so it is copied and freed here.
std::string Canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// The rules may only name the program installed beside Kelprep: the helper
// runs as root and must not open the firewall for whatever it is told.
bool IsOwnProgram(const std::wstring& path) {
    std::wstring dir;
    if (path.empty() || !GetModuleDir(dir)) return false;
    const std::string own = Canonical(PathToNative(dir) + kProgramName);
    // Both sides are resolved first, so that links and ".." do not decide the comparison. Without
    // the empty check, two paths that both failed to resolve would compare equal and be accepted.
    return !own.empty() && Canonical(PathToNative(path)) == own;
}

// A wait that ran out becomes -1, which sets it apart from a service error code; 0 stays 0.
int DwordResult(DWORD code) { return code == SERVICE_WAIT_TIMED_OUT ? -1 : static_cast<int>(code); }

int CreateRule(const KelprepOptions& options) {
    std::wstring name, path;
    if (!options.GetText(L"name", name)) name = L"Tovanel";
    options.GetText(L"path", path);
    if (!IsOwnProgram(path)) return Fail("--path is not the program beside kelprep: ", Unicode2Utf8Str(path));

    CFirewallHelper firewall;
    if (!firewall.IsValid()) return 1;
    std::vector<FirewallRulePtr> rules;
    if (FAILED(firewall.FindRulesByName(rules, name))) return 1;
    // Each protocol flag records that a usable rule exists. If only a TCP rule is found, tcp turns
    // true and udp stays false, so just the UDP rule is added at the end.
    bool tcp = false, udp = false, failed = false;
    for (const FirewallRulePtr& rule : rules) {
        firewall.PrintRule(*rule);
        // Only an inbound allow rule lets the phone reach the program; an
        // outbound or blocking rule of the same name does not count.
        if (rule->ApplicationName() != path || rule->Direction() != NET_FW_RULE_DIR_IN ||
            rule->Action() != NET_FW_ACTION_ALLOW)
            continue;
        bool* handled = rule->Protocol() == NET_FW_IP_PROTOCOL_TCP   ? &tcp
                        : rule->Protocol() == NET_FW_IP_PROTOCOL_UDP ? &udp
                                                                     : nullptr;
        if (!handled || *handled) continue;
        // A rule that cannot be updated leaves its flag unset, so a later match or a new rule can
        // still take its place; the command returns 1 all the same.
        if (FAILED(rule->SetProfiles(NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC)) ||
            FAILED(rule->SetEnabled(true))) {
            failed = true;
            continue;
        }
        *handled = true;
    }
    if (!tcp && FAILED(firewall.AddRule(name, path, NET_FW_IP_PROTOCOL_TCP))) failed = true;
    if (!udp && FAILED(firewall.AddRule(name, path, NET_FW_IP_PROTOCOL_UDP))) failed = true;
    return failed ? 1 : 0;
}

int RemoveRule(const KelprepOptions& options) {
    std::wstring name;
    if (!options.GetText(L"name", name)) name = L"Tovanel";
    CFirewallHelper firewall;
    if (!firewall.IsValid()) return 1;
    return FAILED(firewall.RemoveRulesByName(name)) ? 1 : 0;
}

int InstallDriver(const KelprepOptions& options) {
    std::wstring serial;
    options.GetText(L"serial", serial);
    if (!WdiHelper::IsPlainSerial(Unicode2Utf8Str(serial)))
        return Fail("--serial must be letters and digits: ", Unicode2Utf8Str(serial));
    return InstallLibusbDriver(serial);
}

// "Bonjour Service" is avahi-daemon here: installing it means enabling and
// starting it, which needs its Debian package.
int InstallBonjour() {
    const std::wstring name = L"Bonjour Service";
    ServiceInfo info;
    const DWORD query = QueryServiceInfo(name, info);
    if (query == static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST))
        return Fail("Bonjour Service needs the Debian package avahi-daemon: apt-get install avahi-daemon");
    if (query != 0) return DwordResult(query);
    // Enabling comes first and its error ends the command, so a service that could not be enabled
    // is not started.
    if (const DWORD err = EnableService(name)) return DwordResult(err);
    return DwordResult(StartServiceWait(name));
}

int Dispatch(const KelprepOptions& options) {
    std::wstring type;
    if (!options.GetText(L"type", type)) return 1;
    std::wstring name;
    // A missing name stays empty here; the rule commands read the option again to apply their
    // default.
    options.GetText(L"name", name);
    // Service names reach nothing but the table of known services, whose
    // functions answer "does not exist" for any other name.
    if (type == L"1") return DwordResult(StartServiceWait(name));
    if (type == L"createrule") return CreateRule(options);
    if (type == L"removerule") return RemoveRule(options);
    if (type == L"stopserver") return DwordResult(StopServiceWithDependents(name));
    if (type == L"install_libusbwin32") return InstallDriver(options);
    if (type == L"uninstall_libusbwin32") return UninstallLibusbDriver();
    if (type == L"0") return InstallBonjour();
    return Fail("unknown --type: ", Unicode2Utf8Str(type));
}

}  // namespace

int KelprepMain(const std::vector<std::wstring>& args) {
    // Parsing is inside the try too, so an exception from it also ends as -1.
    try {
        KelprepOptions options;
        options.Parse(args);
        return Dispatch(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelprep: %s\n", e.what());
        return -1;
    } catch (...) {
        return -1;
    }
}
