#include "foundation/system/ServiceControl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "foundation/text/StringConvert.h"
#include "platform/Systemctl.h"

namespace {

using Properties = std::map<std::string, std::string>;

// The one table from the service names the program uses to systemd units.
struct ServiceUnit {
    const wchar_t* name;
    const char* unit;
};
const ServiceUnit kServiceUnits[] = {
    {L"Apple Mobile Device Service", "usbmuxd.service"},
    {L"Bonjour Service", "avahi-daemon.service"},
};

const wchar_t* const kStateTexts[] = {
    L"Service noexist",         L"Service stop",         L"Service start padding", L"Service stop pandding ",
    L"Service running",         L"Service continue padding", L"Service pause padding", L"Service pause",
};

// The service's steps while it starts or stops, in the order systemd walks
// them; the position is the status checkpoint, so a service that moves on
// to its next step counts as making progress.
const char* const kPendingSteps[] = {
    "condition",    "start-pre",  "start",         "start-post",    "stop",          "stop-watchdog",
    "stop-sigterm", "stop-sigkill", "stop-post",   "final-watchdog", "final-sigterm", "final-sigkill",
};

// The pending steps may take at most this long between checkpoints before a
// wait gives up, whatever the unit allows itself (systemd may allow "infinity").
constexpr uint64_t kMaxWaitHintMs = 300000;

std::string Get(const Properties& props, const char* key) {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A failed systemctl call as the service manager would have reported it.
DWORD FailureCode(const platform::ProgramOutput& r) {
    if (r.startError == ENOENT) return ERROR_FILE_NOT_FOUND;
    if (r.startError != 0) return RPC_S_SERVER_UNAVAILABLE;
    if (r.exitCode == 0) return 0;
    const std::string& e = r.err;
    if (Contains(e, "masked")) return ERROR_SERVICE_DISABLED;
    if (Contains(e, "not loaded") || Contains(e, "not found")) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (Contains(e, "Access denied") || Contains(e, "authentication required") || Contains(e, "Permission denied"))
        return ERROR_ACCESS_DENIED;
    if (Contains(e, "Operation refused")) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (Contains(e, "connect to bus") || Contains(e, "not been booted with systemd") || Contains(e, "D-Bus"))
        return RPC_S_SERVER_UNAVAILABLE;
    return ERROR_SERVICE_SPECIFIC_ERROR;
}

// "systemctl show" of one unit. 0 with the properties, or the failure; a unit
// systemd cannot load counts as a missing service.
DWORD ShowUnit(const std::string& unit, Properties& props) {
    const platform::ProgramOutput r = platform::RunSystemctl(
        {"show", "--no-pager",
         "--property=Id,LoadState,ActiveState,SubState,FreezerState,UnitFileState,Description,ExecStart,User,"
         "Requires,RequiredBy,BoundBy,TimeoutStartUSec,TimeoutStopUSec,MainPID,CanStop",
         "--", unit});
    if (const DWORD code = FailureCode(r)) return code;
    props = platform::ParseShowProperties(r.out);
    const std::string load = Get(props, "LoadState");
    if (load != "loaded" && load != "masked") return ERROR_SERVICE_DOES_NOT_EXIST;
    return 0;
}

DWORD StateOf(const Properties& props) {
    const std::string active = Get(props, "ActiveState");
    const std::string freezer = Get(props, "FreezerState");
    if (active == "active" || active == "reloading" || active == "refreshing") {
        if (freezer == "frozen") return SERVICE_PAUSED;
        if (freezer == "freezing") return SERVICE_PAUSE_PENDING;
        if (freezer == "thawing") return SERVICE_CONTINUE_PENDING;
        return SERVICE_RUNNING;
    }
    if (active == "activating") return SERVICE_START_PENDING;
    if (active == "deactivating") return SERVICE_STOP_PENDING;
    if (active == "inactive" || active == "failed" || active == "maintenance") return SERVICE_STOPPED;
    return 0;
}

DWORD CheckpointOf(const std::string& subState) {
    for (size_t i = 0; i < std::size(kPendingSteps); ++i)
        if (subState == kPendingSteps[i]) return static_cast<DWORD>(i + 1);
    return 0;
}

DWORD WaitHintOf(const Properties& props, DWORD state) {
    const char* key = state == SERVICE_START_PENDING ? "TimeoutStartUSec"
                      : state == SERVICE_STOP_PENDING ? "TimeoutStopUSec"
                                                      : nullptr;
    uint64_t ms = 0;
    if (!key || !platform::ParseTimespanMs(Get(props, key), ms)) return 0;
    return static_cast<DWORD>(std::min(ms, kMaxWaitHintMs));
}

DWORD StartTypeOf(const std::string& unitFileState) {
    if (unitFileState == "enabled" || unitFileState == "enabled-runtime") return SERVICE_AUTO_START;
    if (unitFileState == "masked" || unitFileState == "masked-runtime") return SERVICE_DISABLED;
    return SERVICE_DEMAND_START;
}

// The program's command line from "{ path=... ; argv[]=/usr/sbin/x -a ; ... }".
std::string CommandLineOf(const std::string& execStart) {
    const size_t start = execStart.find("argv[]=");
    if (start == std::string::npos) return std::string();
    const size_t from = start + 7;
    size_t end = execStart.find(" ;", from);
    if (end == std::string::npos) end = execStart.size();
    return execStart.substr(from, end - from);
}

struct WaitClock {
    const ServiceWaitPolicy& policy;
    DWORD Now() const {
        if (policy.tickCount) return policy.tickCount();
        using namespace std::chrono;
        return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void Sleep(DWORD ms) const {
        if (policy.sleep) policy.sleep(ms);
        else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // A tenth of the wait hint, kept between the policy's bounds.
    DWORD StepFor(DWORD waitHint) const {
        return std::clamp<DWORD>(waitHint / 10, policy.minSleepMs, std::max(policy.minSleepMs, policy.maxSleepMs));
    }
};

// Waits while the unit stays in `pending`. 0 once it has left that state
// (status then holds where it went), a query failure, or -1 when the
// checkpoint stood still for longer than the wait hint.
DWORD WaitWhilePending(const std::string& unit, SERVICE_STATUS_PROCESS& status, DWORD pending, const WaitClock& clock) {
    DWORD since = clock.Now();
    DWORD checkpoint = status.dwCheckPoint;
    while (status.dwCurrentState == pending) {
        const DWORD hint = status.dwWaitHint;
        clock.Sleep(clock.StepFor(hint));
        if (const DWORD err = QueryServiceProcessStatus(unit, status)) return err;
        if (status.dwCurrentState != pending) break;
        if (status.dwCheckPoint > checkpoint) {
            since = clock.Now();
            checkpoint = status.dwCheckPoint;
        } else if (clock.Now() - since > status.dwWaitHint) {
            return SERVICE_WAIT_TIMED_OUT;
        }
    }
    return 0;
}

DWORD RunUnitCommand(const char* verb, const std::string& unit) {
    return FailureCode(platform::RunSystemctl({verb, "--no-ask-password", "--", unit}));
}

}  // namespace

const wchar_t* ServiceStateText(DWORD state) {
    return state < std::size(kStateTexts) ? kStateTexts[state] : kStateTexts[0];
}

std::string ServiceUnitForName(const std::wstring& name) {
    for (const ServiceUnit& s : kServiceUnits)
        if (name == s.name) return s.unit;
    return std::string();
}

DWORD QueryServiceProcessStatus(const std::string& unit, SERVICE_STATUS_PROCESS& status) {
    Properties props;
    if (const DWORD err = ShowUnit(unit, props)) return err;
    status = SERVICE_STATUS_PROCESS();
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = StateOf(props);
    status.dwControlsAccepted = Get(props, "CanStop") == "yes" ? 1u : 0u;  // SERVICE_ACCEPT_STOP
    status.dwCheckPoint = CheckpointOf(Get(props, "SubState"));
    status.dwWaitHint = WaitHintOf(props, status.dwCurrentState);
    status.dwProcessId = static_cast<DWORD>(std::strtoul(Get(props, "MainPID").c_str(), nullptr, 10));
    return 0;
}

DWORD QueryServiceInfo(const std::wstring& name, ServiceInfo& info) {
    DWORD state = 0;
    DWORD result = ERROR_SERVICE_DOES_NOT_EXIST;
    const std::string unit = ServiceUnitForName(name);
    Properties props;
    if (!unit.empty()) result = ShowUnit(unit, props);
    if (!unit.empty() && result == 0) {
        info.ErrorControl = SERVICE_ERROR_NORMAL;
        info.ServiceType = SERVICE_WIN32_OWN_PROCESS;
        info.StartType = StartTypeOf(Get(props, "UnitFileState"));
        info.BinaryPath = Utf82UnicodeStr(CommandLineOf(Get(props, "ExecStart")));
        const std::string user = Get(props, "User");
        info.StartName = Utf82UnicodeStr(user.empty() ? std::string("root") : user);
        const std::string description = Get(props, "Description");
        if (!description.empty()) info.Description = Utf82UnicodeStr(description);
        const std::vector<std::string> requires_ = SplitBlanks(Get(props, "Requires"));
        if (!requires_.empty()) info.Dependencies = Utf82UnicodeStr(requires_.front());
        info.TagId = 0;
        state = StateOf(props);
    }
    info.CurrentState = state;
    info.StateText = ServiceStateText(state);
    return result;
}

BOOL StopDependentServices(const std::string& unit, const ServiceWaitPolicy& policy) {
    const WaitClock clock{policy};
    const DWORD start = clock.Now();
    Properties props;
    if (ShowUnit(unit, props) != 0) return FALSE;
    // The services that cannot run without this one, in the order systemd lists them.
    std::vector<std::string> dependents = SplitBlanks(Get(props, "RequiredBy"));
    for (const std::string& u : SplitBlanks(Get(props, "BoundBy")))
        if (std::find(dependents.begin(), dependents.end(), u) == dependents.end()) dependents.push_back(u);
    for (const std::string& dependent : dependents) {
        if (dependent.size() < 8 || dependent.compare(dependent.size() - 8, 8, ".service") != 0) continue;
        SERVICE_STATUS_PROCESS status;
        if (QueryServiceProcessStatus(dependent, status) != 0) return FALSE;
        if (status.dwCurrentState == SERVICE_STOPPED) continue;  // only the active ones
        if (RunUnitCommand("stop", dependent) != 0) return FALSE;
        for (;;) {
            if (QueryServiceProcessStatus(dependent, status) != 0) return FALSE;
            if (status.dwCurrentState == SERVICE_STOPPED) break;
            if (clock.Now() - start > policy.dependentsTimeoutMs) return FALSE;
            clock.Sleep(clock.StepFor(status.dwWaitHint));
        }
    }
    return TRUE;
}

DWORD StopServiceWithDependents(const std::wstring& name, const ServiceWaitPolicy& policy) {
    const std::string unit = ServiceUnitForName(name);
    if (unit.empty()) return ERROR_SERVICE_DOES_NOT_EXIST;
    const WaitClock clock{policy};
    SERVICE_STATUS_PROCESS status;
    if (const DWORD err = QueryServiceProcessStatus(unit, status)) return err;
    if (status.dwCurrentState == SERVICE_STOPPED) return 0;

    if (const DWORD err = WaitWhilePending(unit, status, SERVICE_STOP_PENDING, clock)) return err;
    // It may have finished stopping while we waited: that is success.
    if (status.dwCurrentState == SERVICE_STOPPED) return 0;

    // The result is not used: systemd stops whatever still requires the unit
    // along with it, and the final state below tells the truth.
    StopDependentServices(unit, policy);

    if (const DWORD err = RunUnitCommand("stop", unit)) return err;
    if (const DWORD err = QueryServiceProcessStatus(unit, status)) return err;
    if (const DWORD err = WaitWhilePending(unit, status, SERVICE_STOP_PENDING, clock)) return err;
    // Stopped, or running again (restarted by something else) after the stop.
    return status.dwCurrentState == SERVICE_STOPPED ? 0 : static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING);
}

DWORD StartServiceWait(const std::wstring& name, const ServiceWaitPolicy& policy) {
    const std::string unit = ServiceUnitForName(name);
    if (unit.empty()) return ERROR_SERVICE_DOES_NOT_EXIST;
    const WaitClock clock{policy};
    SERVICE_STATUS_PROCESS status;
    if (const DWORD err = QueryServiceProcessStatus(unit, status)) return err;
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) return 0;

    if (const DWORD err = WaitWhilePending(unit, status, SERVICE_STOP_PENDING, clock)) return err;

    if (const DWORD err = RunUnitCommand("start", unit)) return err;
    if (const DWORD err = QueryServiceProcessStatus(unit, status)) return err;
    const DWORD waited = WaitWhilePending(unit, status, SERVICE_START_PENDING, clock);
    if (waited != 0 && waited != SERVICE_WAIT_TIMED_OUT) return waited;
    // Report what is true at the end: still starting is a wait that gave up,
    // and a service that fell back to stopped did not start.
    switch (status.dwCurrentState) {
        case SERVICE_START_PENDING:
            return SERVICE_WAIT_TIMED_OUT;
        case SERVICE_STOPPED:
        case SERVICE_STOP_PENDING:
            return ERROR_PROCESS_ABORTED;
        default:
            return 0;
    }
}

DWORD EnableService(const std::wstring& name) {
    const std::string unit = ServiceUnitForName(name);
    if (unit.empty()) return ERROR_SERVICE_DOES_NOT_EXIST;
    return RunUnitCommand("enable", unit);
}
