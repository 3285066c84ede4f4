#pragma once
// Shared pieces of the Android engine tests: loopback connections, a listener
// that records the session's calls in order, and a clipboard double.
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/session/IServerNotifyEvent.h"
#include "foundation/hooks/ClipboardPort.h"
#include "foundation/net/CTcpSocket.h"
#include "platform/SocketTypes.h"
#include "support/Waits.h"

namespace androidtest {

// A listener on 127.0.0.1 at a port the system picks; accepts the PC's side
// of each connection a peer makes.
class LoopbackListener {
public:
    LoopbackListener() : m_listener(CTcpSocket::Listen(0x7F000001, 0, 8)) {}
    ~LoopbackListener() {
        m_listener.Shutdown(SD_BOTH);
        m_listener.Close();
    }
    uint16_t Port() const { return ntohs(m_listener.GetLocalAddr().sin_port); }
    CTcpSocket Accept() { return m_listener.AcceptTimeout(testsupport::CeilingMs()); }

private:
    CTcpSocket m_listener;
};

// Both ends of one loopback connection; the test closes what it keeps.
struct SocketPair {
    CTcpSocket pc;
    CTcpSocket phone;
};

inline SocketPair Connected() {
    LoopbackListener listener;
    SocketPair pair;
    pair.phone = CTcpSocket::Connect(0x7F000001, listener.Port());
    pair.pc = listener.Accept();
    return pair;
}

// Records every listener call as text ("error:msg:app", "stopped",
// "finished", "volume:100") in the order they arrive, from any thread.
class RecordingListener : public IServerNotifyEvent {
public:
    void OnVolume(int percent) override { Add("volume:" + std::to_string(percent)); }
    void OnStopped() override { Add("stopped"); }
    void OnConnectFinished() override {
        // A listener slow to take the start in (a window that handles it on its own thread).
        if (startDelay.count() > 0) std::this_thread::sleep_for(startDelay);
        Add("finished");
    }
    void OnError(std::wstring tag) override { Add("error:" + std::string(tag.begin(), tag.end())); }

    std::chrono::milliseconds startDelay{0};  // set before the session starts

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t Count(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& e : m_events) n += e == event;
        return n;
    }
    // Waits until event has arrived at least times times.
    bool WaitFor(const std::string& event, size_t times = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, testsupport::Ceiling(), [&] {
            size_t n = 0;
            for (const auto& e : m_events) n += e == event;
            return n >= times;
        });
    }

private:
    void Add(std::string e) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(std::move(e));
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// A clipboard that counts its writes; installed for the life of the object.
class ClipboardDouble : public IClipboardPort {
public:
    ClipboardDouble() { SetClipboardPort(this); }
    ~ClipboardDouble() override { SetClipboardPort(nullptr); }

    bool GetText(std::string& utf8) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_has) return false;
        utf8 = m_text;
        return true;
    }
    bool SetText(const std::string& utf8) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text = utf8;
            m_has = true;
            m_writes.push_back(utf8);
        }
        m_changed.notify_all();
        return true;
    }
    std::vector<std::string> Writes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }
    bool WaitWrites(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, testsupport::Ceiling(), [&] { return m_writes.size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_has = false;
    std::vector<std::string> m_writes;
};

}  // namespace androidtest
