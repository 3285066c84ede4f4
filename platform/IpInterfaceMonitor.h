#pragma once
// Watches the IPv4 interfaces of the calling thread's network namespace
// through a netlink route socket (the stand-in for the IP helper's interface
// change notification) and calls back once per burst of changes that matter:
// an interface removed, a change of an interface that is not connected, a
// change of a connected interface that holds an IPv4 address, or an IPv4
// address that went away. The kernel reports one change as several messages
// (link, address, route); a burst ends when the socket has been quiet for the
// quiet time, so one user action gives one call.
//
// Start: the owner's thread. Stop: any thread (serialised; the main window
// stops it from its closing thread or its destruction). The callback runs on
// the monitor's own thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WakePipe.h"

class IpInterfaceMonitor {
public:
    // What one netlink message says about an interface.
    enum class ChangeKind { Deleted, Parameter, AddressAdded, AddressRemoved };
    struct Change {
        unsigned ifIndex = 0;
        ChangeKind kind = ChangeKind::Parameter;
        bool ipv4 = true;  // an address change of the IPv4 family (links count as both)
    };
    // The interface's state when the burst ends.
    struct InterfaceState {
        bool connected = false;  // up and running
        bool hasIPv4 = false;    // one of the PC's IPv4 addresses belongs to it
    };

    IpInterfaceMonitor() = default;
    ~IpInterfaceMonitor();
    IpInterfaceMonitor(const IpInterfaceMonitor&) = delete;
    IpInterfaceMonitor& operator=(const IpInterfaceMonitor&) = delete;

    // Opens the socket in the calling thread's network namespace and starts
    // the thread. False when the socket cannot be opened (nothing runs then).
    bool Start(std::function<void()> onChange, int quietMs = 300);
    // Ends the thread; no callback runs after it returns. Idempotent.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // The rule: true when this change alone deserves a notice.
    static bool Matters(const Change& change, const InterfaceState& state);
    // Parses a buffer of netlink messages into changes (unknown ones skipped).
    static std::vector<Change> ParseMessages(const void* data, size_t size);
    // The state of an interface now (links and addresses of this namespace).
    static InterfaceState ReadState(unsigned ifIndex);

private:
    void Run(int quietMs);

    int m_fd = -1;
    WakePipe m_wake;
    std::function<void()> m_onChange;
    std::atomic<bool> m_stop{false};
    std::mutex m_stopLock;
    std::thread m_thread;
};
