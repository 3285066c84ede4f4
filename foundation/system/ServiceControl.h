#pragma once
// The two system services the program cares about, queried, stopped and
// started by their Windows names. Here systemd runs them: every name the
// program uses maps to one unit (ServiceUnitForName), and systemctl does the
// work. Names outside that table do not exist as far as these functions go.
//
// Failures come back as plain codes, never exceptions: 0, a Windows error
// code (ERROR_SERVICE_DOES_NOT_EXIST, ERROR_ACCESS_DENIED, ...) or -1 (as a
// DWORD) when a wait gave up. No shared state: any thread; the stop and the
// start block their thread while they wait.
#include <functional>
#include <string>

#include "platform/WinError.h"
#include "platform/WinTypes.h"

inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;

// A wait that gave up.
inline constexpr DWORD SERVICE_WAIT_TIMED_OUT = static_cast<DWORD>(-1);

struct ServiceInfo {
    std::wstring StateText;  // from ServiceStateText; "Service noexist" when no state could be read
    DWORD TagId = 0;
    DWORD CurrentState = 0;  // 1..7, 0 when no state could be read
    DWORD ServiceType = 0;
    DWORD StartType = 0;
    DWORD ErrorControl = 0;
    std::wstring BinaryPath;      // the service program's command line
    std::wstring StartName;       // the account it runs under
    std::wstring Description;
    std::wstring LoadOrderGroup;  // systemd has no load-order groups: stays empty
    std::wstring Dependencies;    // the first unit the service requires
};

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;  // grows as a pending start or stop moves through its steps
    DWORD dwWaitHint = 0;    // ms systemd grants the pending step (its start or stop time-out)
    DWORD dwProcessId = 0;
    DWORD dwServiceFlags = 0;
};

// How long the waits sleep and how time is read. The defaults are the real
// clock and the service manager's usual limits; tests give a virtual clock.
struct ServiceWaitPolicy {
    DWORD minSleepMs = 1000;              // a pending wait never sleeps less...
    DWORD maxSleepMs = 10000;             // ...or more than this per step
    DWORD dependentsTimeoutMs = 30000;    // all dependents together
    std::function<void(DWORD)> sleep;     // null: really sleep
    std::function<DWORD()> tickCount;     // null: the monotonic clock in ms
};

// State texts by state number (callers compare them exactly, typos and the
// trailing blank of state 3 included). Out of range gives state 0's text.
const wchar_t* ServiceStateText(DWORD state);

// The systemd unit behind a service name of the program ("Apple Mobile
// Device Service" -> "usbmuxd.service", "Bonjour Service" ->
// "avahi-daemon.service"); empty for any other name.
std::string ServiceUnitForName(const std::wstring& name);

DWORD QueryServiceInfo(const std::wstring& name, ServiceInfo& info);
// Stops the running services that require it first, then the service.
DWORD StopServiceWithDependents(const std::wstring& name, const ServiceWaitPolicy& policy = {});
// Starts a stopped service and waits while it starts; 0 only when it runs.
DWORD StartServiceWait(const std::wstring& name, const ServiceWaitPolicy& policy = {});

// Lets the service start with the system from now on (it is not started here).
DWORD EnableService(const std::wstring& name);

// Unit-level steps of the two above.
BOOL StopDependentServices(const std::string& unit, const ServiceWaitPolicy& policy = {});
DWORD QueryServiceProcessStatus(const std::string& unit, SERVICE_STATUS_PROCESS& status);
