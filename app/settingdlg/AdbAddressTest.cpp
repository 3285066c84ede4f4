/*
 * Checks a typed wireless-adb address and runs the connection test off the UI thread.
 * IsValidAdbAddress splits off the port and hands the rest to the IPv4 or the host-name check.
 * Start answers a bad address with Refused and otherwise launches the worker that calls
 * AdbConnect; both ways end in Deliver, which queues the callback to the context object's thread.
 * m_running admits one test at a time, and m_stop tells a running one to give up and deliver
 * nothing.
 */
#include "app/settingdlg/AdbAddressTest.h"

#include <QMetaObject>
#include <QObject>

#include "android/adb/AdbCommand.h"

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsAlnum(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Takes exactly four decimal parts, each 0 to 255. The three-digit limit comes before std::stoi,
// so the conversion cannot overflow; an empty part, as in "1..2.3", fails.
bool IsIpv4(const std::wstring& host) {
    int parts = 0;
    size_t pos = 0;
    while (true) {
        size_t end = host.find(L'.', pos);
        if (end == std::wstring::npos) end = host.size();
        const std::wstring part = host.substr(pos, end - pos);
        if (part.empty() || part.size() > 3) return false;
        for (wchar_t c : part) {
            if (!IsDigit(c)) return false;
        }
        if (std::stoi(part) > 255) return false;
        ++parts;
        if (end == host.size()) break;
        pos = end + 1;
    }
    return parts == 4;
}

bool IsHostName(const std::wstring& host) {
    if (host.empty() || host.size() > 253) return false;
    size_t pos = 0;
    while (true) {
        size_t end = host.find(L'.', pos);
        if (end == std::wstring::npos) end = host.size();
        const size_t length = end - pos;
        if (length == 0 || length > 63) return false;
        // length is at least 1 here, so host[end - 1] lies inside the label.
        if (host[pos] == L'-' || host[end - 1] == L'-') return false;
        for (size_t i = pos; i < end; ++i) {
            if (!IsAlnum(host[i]) && host[i] != L'-') return false;
        }
        if (end == host.size()) break;
        pos = end + 1;
    }
    return true;
}

}  // namespace

bool IsValidAdbAddress(const std::wstring& address) {
    std::wstring host = address;
    const size_t colon = address.find(L':');
    if (colon != std::wstring::npos) {
        host = address.substr(0, colon);
        const std::wstring port = address.substr(colon + 1);
        // Five digits reach 99999 at most, which fits an int; the range check then turns down 0
        // and 65536. A second colon lands in port and fails the digit test.
        if (port.empty() || port.size() > 5) return false;
        for (wchar_t c : port) {
            if (!IsDigit(c)) return false;
        }
        const int value = std::stoi(port);
        if (value < 1 || value > 65535) return false;
    }
    bool numeric = !host.empty();
    for (wchar_t c : host) {
        if (!IsDigit(c) && c != L'.') numeric = false;
    }
    // Digits and dots only must make an address, not a host name.
    return numeric ? IsIpv4(host) : IsHostName(host);
}

AdbAddressTest::AdbAddressTest(QObject* context, int timeoutMs) : m_context(context), m_timeoutMs(timeoutMs) {}

AdbAddressTest::~AdbAddressTest() {
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
}

bool AdbAddressTest::Start(const std::wstring& address, Callback done) {
    if (m_running.load()) return false;
    // A finished worker stays joinable until it is joined, and assigning to a joinable std::thread
    // would terminate the program.
    if (m_worker.joinable()) m_worker.join();
    if (!IsValidAdbAddress(address)) {
        Deliver(Result::Refused, std::move(done));
        return true;
    }
    m_running = true;
    m_worker = std::thread([this, address, done = std::move(done)]() mutable {
        const bool ok = AdbConnect(address, m_timeoutMs, &m_stop);
        // Cleared before the answer is queued, so the callback may start the next test.
        m_running = false;
        if (!m_stop.load()) Deliver(ok ? Result::Connected : Result::Failed, std::move(done));
    });
    return true;
}

void AdbAddressTest::Deliver(Result result, Callback done) {
    if (!m_context || !done) return;
    QMetaObject::invokeMethod(
        m_context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

const wchar_t* AdbAddressTest::ResultText(Result result) {
    return result == Result::Connected ? L"连接成功" : L"连接失败";
}
