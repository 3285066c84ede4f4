#pragma once
// The settings window's test of a wireless-adb address: the address is
// checked first (host[:port] only) and then handed to "adb connect" as one
// argument on a worker thread, so the window keeps responding while adb
// runs; the result comes back on the UI thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QObject;

// host[:port]: an IPv4 address or a host name (letters, digits, "-" and "."
// in labels of 1..63 characters, no label starting or ending with "-"), and
// an optional decimal port 1..65535. Anything else is refused.
bool IsValidAdbAddress(const std::wstring& address);

class AdbAddressTest {
public:
    enum class Result { Connected, Failed, Refused };
    // UI thread: called with the result of one test.
    using Callback = std::function<void(Result)>;

    // context: the QObject on whose thread (the UI thread) results arrive; it
    // must outlive this object. Results still queued when it goes are dropped.
    explicit AdbAddressTest(QObject* context, int timeoutMs);
    // Stops a running adb and joins the worker.
    ~AdbAddressTest();
    AdbAddressTest(const AdbAddressTest&) = delete;
    AdbAddressTest& operator=(const AdbAddressTest&) = delete;

    // UI thread. A refused address answers Refused at once (queued, like any
    // result) without running adb. False while an earlier test still runs.
    bool Start(const std::wstring& address, Callback done);
    bool Running() const { return m_running.load(); }

    // The text the window shows for a result.
    static const wchar_t* ResultText(Result result);

private:
    void Deliver(Result result, Callback done);

    QObject* m_context;
    int m_timeoutMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_worker;
};
