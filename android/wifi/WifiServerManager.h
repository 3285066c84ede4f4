#pragma once
// The Wi-Fi link with the companion app: a TCP listener on every IPv4
// interface at a port the system picks, announced by multicast DNS. Per phone
// a first connection carries the handshake, the device information and the
// stream parameters; then the phone opens its video and its audio connection
// from the same address, and both are handed to the session that the
// listener (the Android page) created for it.
//
// One loop task owns the listener, the connection records, their sockets and
// the announcer. Other threads reach it only through the requests below,
// which are queued under one mutex and wake the loop.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "android/mdns/MDnsServer.h"
#include "android/session/IConnectNotify.h"
#include "android/session/IWifiSessionLink.h"
#include "foundation/net/CTcpSocket.h"
#include "platform/WakePipe.h"

namespace Android {

class AndroidPlayManager;

class WifiServerManager : public IWifiSessionLink {
public:
    static constexpr const char* ServiceType = "_vavaroro._rar.avozo.";
    static constexpr size_t HelloSize = 32;
    static constexpr size_t TokenSize = 30;  // the first bytes of the hello
    static constexpr size_t DeviceInfoSize = 1024;
    static constexpr int BitRate = 8000000;
    static constexpr int MaxFps = -1;
    // The token the companion app proves itself with (shared with the app).
    static const char DefaultHandshakeToken[TokenSize + 1];

    // How long a phone may stay in each step of its handshake before its
    // first connection is ended; without them one silent phone could hold
    // the link (and its descriptors) for ever.
    struct Deadlines {
        int helloMs = 5000;             // state 0: the 32-byte hello
        int deviceInfoMs = 5000;        // state 1: the 1024-byte device information
        int streamRequestMs = 120000;   // state 2: the user side asks for the stream
        int replyMs = 5000;             // state 3: the one-byte reply (no accepts meanwhile)
        int mediaMs = 10000;            // states 4, 5: each media connection
        // A connection that has sent nothing at all: a phone sends its hello
        // at once, while a neighbour holding places open stays silent.
        int silentMs = 2000;
    };
    // A source address whose handshakes keep failing (wrong, cut or missing
    // hello or device information, a place given up to a newcomer) waits
    // before it gets a place again: its connections are closed as they are
    // accepted. The wait doubles with every further failure, up to the
    // longest; a completed handshake clears the address's failures, and
    // failures further apart than forgetMs start the count afresh.
    struct SourceBackoff {
        int failuresBeforeWait = 3;
        int firstWaitMs = 2000;
        int longestWaitMs = 60000;
        int forgetMs = 600000;
    };
    // Phones at once that have no session yet (or are still between
    // connections). One address holds at most one of these places (a second
    // connection from it ends the first). With every place taken, a newcomer
    // takes the place of the longest-held handshake that has not completed,
    // whatever it sent, once the loop has read what that one sent; a phone
    // that completed its handshake keeps its place. With none to give up, the
    // newcomer is closed as soon as it is accepted.
    static constexpr size_t DefaultMaxConnections = 16;
    // Addresses whose failures are remembered; beyond it the oldest go.
    static constexpr size_t MaxRememberedSources = 1024;

    WifiServerManager();
    // Stops the loop and waits for it.
    ~WifiServerManager();
    WifiServerManager(const WifiServerManager&) = delete;
    WifiServerManager& operator=(const WifiServerManager&) = delete;

    // UI thread, before Start.
    void SetListener(IConnectNotify* listener) { m_listener = listener; }
    void SetMaxSize(int maxSize) { m_maxSize = maxSize; }
    void SetHandshakeToken(const std::string& token);  // TokenSize bytes; others are ignored
    void SetDeadlines(const Deadlines& deadlines) { m_deadlines = deadlines; }
    void SetMaxConnections(size_t n) { m_maxConnections = n == 0 ? 1 : n; }
    void SetSourceBackoff(const SourceBackoff& backoff) { m_backoff = backoff; }

    // UI thread. Stops and waits for a previous loop, listens on 0.0.0.0 at a
    // port the system picks (backlog 10) and runs the loop; false (and no
    // loop) when the listener cannot be opened.
    bool Start();
    // Any thread: the loop ends every open record with "服务停止", withdraws
    // the announcement and closes the listener within one pass.
    void Stop();
    // UI thread: true when no loop exists or it ended within the wait.
    bool IsStopped(std::chrono::milliseconds wait);
    // Any thread: the loop renews the multicast DNS announcement (new time value).
    void RequestAnnounce();
    // UI thread: the listener's local address (port in network byte order);
    // zeroed (family AF_INET) when not listening.
    sockaddr_in GetListenAddress() const { return m_listenAddress; }

    // A session's threads, under the session's mutex (IWifiSessionLink).
    void RequestStream(CTcpSocket linkSocket) override;
    void RequestClose(CTcpSocket linkSocket) override;

    // The stream-parameter text sent to the app for a maximum size.
    static std::string StreamParams(int maxSize);

    // Connection record states.
    enum State {
        WaitHello = 0,
        WaitDeviceInfo = 1,
        WaitStreamRequest = 2,
        WaitReply = 3,
        WaitVideo = 4,
        WaitAudio = 5,
        HandedOver = 6,
        Failed = 7,
    };

private:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        CTcpSocket video;
        CTcpSocket audio;
        std::string deviceName;  // UTF-8
        AndroidPlayManager* session = nullptr;
        int state = WaitHello;
        uint32_t peerAddress = 0;  // network byte order
        Clock::time_point deadline;
        Clock::time_point accepted;  // for the choice of a place to give up
        uint64_t acceptedPass = 0;   // the loop's pass that accepted it
        bool handshakeDone = false;  // hello and device information complete
        std::vector<uint8_t> inbox;  // hello or device information received so far
        bool polled = true;          // false once the app closed its first connection
    };
    using ConnectionMap = std::map<CTcpSocket, Connection>;

    // The handshake failures of one source address.
    struct SourceRecord {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point waitUntil;  // no place before then
    };

    void Run();
    void RunPass();
    void Announce();
    void SendStreamParams();
    void StepConnection(CTcpSocket first, Connection& c);
    bool ReadBlock(CTcpSocket first, Connection& c, size_t size);
    // Accepts one waiting connection; false when none waited.
    bool AcceptConnection();
    // With every place taken: gives up the place of the longest-held
    // unfinished handshake the loop has read; false when there is none.
    bool GiveUpAPlace();
    static bool HandshakeOpen(const Connection& c) { return c.state == WaitHello || c.state == WaitDeviceInfo; }
    void NoteHandshakeFailure(uint32_t peer);
    bool SourceWaits(uint32_t peer);
    void SetState(Connection& c, int state);
    // Ends a record: the session forgets the link, the sockets are closed and
    // the listener hears the reason (empty on success: the media sockets then
    // belong to the session and stay open).
    void EndConnection(CTcpSocket first, Connection& c, const std::wstring& reason);
    void Forget(CTcpSocket first);
    int PollTimeoutMs() const;

    CTcpSocket m_listen;
    sockaddr_in m_listenAddress{};
    std::unique_ptr<std::future<void>> m_loop;
    IConnectNotify* m_listener = nullptr;
    MDnsServer m_announcer;
    std::string m_hostName;
    std::atomic<int> m_maxSize{-1};
    std::atomic<bool> m_stop{true};
    bool m_announceRequest = true;
    ConnectionMap m_connections;
    std::vector<CTcpSocket> m_closeRequests;
    std::vector<CTcpSocket> m_streamRequests;
    std::mutex m_mutex;  // guards the announce request and the two request lists
    WakePipe m_wake;     // wakes the loop's poll for a request or the stop
    std::string m_token;
    Deadlines m_deadlines;
    size_t m_maxConnections = DefaultMaxConnections;
    SourceBackoff m_backoff;
    std::map<uint32_t, SourceRecord> m_sources;  // by address, network byte order
    uint64_t m_pass = 0;
};

}  // namespace Android
