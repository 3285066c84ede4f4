#include "android/wifi/WifiServerManager.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "android/session/AndroidPlayManager.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "foundation/text/TextUtil.h"
#include "platform/HostName.h"
#include "platform/SocketTypes.h"

namespace Android {

namespace {

constexpr wchar_t kReasonHandshake[] = L"验证过程错误";
constexpr wchar_t kReasonConnection[] = L"连接建立错误";
// Shown through the toolkit's translation by the page; no translation is
// loaded on this platform, so the text goes out as written.
constexpr wchar_t kReasonClosed[] = L"主动断开";
constexpr wchar_t kReasonStopped[] = L"服务停止";

// Longest sleep of an idle loop; requests and the stop wake it earlier.
constexpr int kIdlePollMs = 1000;
// Connections taken from the listener's queue in one pass: all that wait,
// within reason, so that a crowd reconnecting at once cannot keep the queue
// full ahead of a phone.
constexpr int kAcceptsPerPass = 64;

bool Contains(const std::vector<CTcpSocket>& list, CTcpSocket s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

void Remove(std::vector<CTcpSocket>& list, CTcpSocket s) { list.erase(std::remove(list.begin(), list.end(), s), list.end()); }

void CloseIfValid(CTcpSocket& s) {
    if (s.IsValid()) s.Close();
    s = CTcpSocket();
}

// Compares without stopping at the first difference, so the time taken does
// not tell a prober how much of the token it guessed.
bool SameToken(const uint8_t* a, const std::string& token) {
    unsigned diff = 0;
    for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ static_cast<uint8_t>(token[i]));
    return diff == 0;
}

}  // namespace

const char WifiServerManager::DefaultHandshakeToken[WifiServerManager::TokenSize + 1] =
    "Tovanel-Companion-Handshake-01";

WifiServerManager::WifiServerManager() : m_token(DefaultHandshakeToken, TokenSize) {
    m_listenAddress.sin_family = AF_INET;
    GetDnsHostName(m_hostName);
}

WifiServerManager::~WifiServerManager() {
    Stop();
    if (m_loop) m_loop->wait();
    m_loop.reset();
}

void WifiServerManager::SetHandshakeToken(const std::string& token) {
    if (token.size() == TokenSize) m_token = token;
}

bool WifiServerManager::Start() {
    if (m_loop) {
        // A loop still running would never end by itself: stop it first.
        Stop();
        m_loop->wait();
        m_loop.reset();
    }
    m_listenAddress = sockaddr_in{};
    m_listenAddress.sin_family = AF_INET;
    m_listen = CTcpSocket::Listen(INADDR_ANY, 0, 10);
    if (!m_listen.IsValid()) return false;
    m_listenAddress = m_listen.GetLocalAddr();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every run announces itself; the previous run withdrew its records.
        m_announceRequest = true;
        m_closeRequests.clear();
        m_streamRequests.clear();
    }
    m_sources.clear();
    m_wake.Drain();
    m_stop = false;
    m_loop = std::make_unique<std::future<void>>(std::async(std::launch::async, [this] { Run(); }));
    return true;
}

void WifiServerManager::Stop() {
    m_stop = true;
    m_wake.Signal();
}

bool WifiServerManager::IsStopped(std::chrono::milliseconds wait) {
    if (!m_loop) return true;
    return m_loop->wait_for(wait) == std::future_status::ready;
}

void WifiServerManager::RequestAnnounce() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_announceRequest = true;
    }
    m_wake.Signal();
}

void WifiServerManager::RequestStream(CTcpSocket linkSocket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamRequests.push_back(linkSocket);
    }
    m_wake.Signal();
}

void WifiServerManager::RequestClose(CTcpSocket linkSocket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeRequests.push_back(linkSocket);
    }
    m_wake.Signal();
}

std::string WifiServerManager::StreamParams(int maxSize) {
    return FormatA("bitRate=%d,maxFps=%d,maxSize=%d", BitRate, MaxFps, maxSize);
}

void WifiServerManager::Run() {
    while (!m_stop) RunPass();
    for (auto& [first, c] : m_connections) EndConnection(first, c, kReasonStopped);
    m_connections.clear();
    m_announcer.RequestStop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeRequests.clear();
        m_streamRequests.clear();
    }
    m_listen.Close();
    m_listen = CTcpSocket();
}

void WifiServerManager::RunPass() {
    ++m_pass;
    bool announce = false;
    std::vector<CTcpSocket> closes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        announce = m_announceRequest;
        m_announceRequest = false;
        closes.swap(m_closeRequests);
    }
    if (announce) Announce();
    SendStreamParams();

    const auto now = Clock::now();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const CTcpSocket first = it->first;
        if (Contains(closes, first)) {
            EndConnection(first, it->second, kReasonClosed);
        } else if (now >= it->second.deadline) {
            EndConnection(first, it->second, kReasonHandshake);
        } else {
            ++it;
            continue;
        }
        it = m_connections.erase(it);
    }

    // While a phone owes its reply to the stream parameters, its video
    // connection must not be taken for a stranger's: accept nothing.
    bool replyAwaited = false;
    std::vector<pollfd> fds;
    std::vector<CTcpSocket> polled;
    fds.push_back({m_wake.ReadFd(), POLLIN, 0});
    for (auto& [first, c] : m_connections) {
        replyAwaited |= c.state == WaitReply;
        if (!c.polled) continue;
        fds.push_back({SocketFd(first.GetHandle()), POLLIN, 0});
        polled.push_back(first);
    }
    const size_t listenIndex = fds.size();
    if (!replyAwaited) fds.push_back({SocketFd(m_listen.GetHandle()), POLLIN, 0});

    const int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
    if (m_stop) return;
    if (ready <= 0) return;
    if (fds[0].revents) m_wake.Drain();

    for (size_t i = 0; i < polled.size(); ++i) {
        if (!fds[i + 1].revents) continue;
        auto it = m_connections.find(polled[i]);
        if (it == m_connections.end()) continue;
        StepConnection(it->first, it->second);
        if (it->second.state == Failed) {
            EndConnection(it->first, it->second, kReasonHandshake);
            m_connections.erase(it);
        }
    }
    bool stillAwaited = false;
    for (const auto& entry : m_connections) stillAwaited |= entry.second.state == WaitReply;
    if (!replyAwaited && fds[listenIndex].revents && !stillAwaited)
        for (int n = 0; n < kAcceptsPerPass && AcceptConnection(); ++n) {
        }
}

int WifiServerManager::PollTimeoutMs() const {
    auto wait = std::chrono::milliseconds(kIdlePollMs);
    const auto now = Clock::now();
    for (const auto& entry : m_connections) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(entry.second.deadline - now) +
                          std::chrono::milliseconds(1);
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    return static_cast<int>(wait.count());
}

void WifiServerManager::Announce() {
    if (m_stop) return;
    m_announcer.RequestStop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::map<std::string, std::string> txt;
    txt["time"] = FormatA("%lld", static_cast<long long>(ms));
    m_announcer.Start(m_hostName, ServiceType, txt, ntohs(m_listenAddress.sin_port));
}

void WifiServerManager::SendStreamParams() {
    std::vector<CTcpSocket> requests;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        requests.swap(m_streamRequests);
    }
    if (requests.empty()) return;
    std::string message = StreamParams(m_maxSize);
    message.resize(std::min<size_t>(message.size(), 254));
    message.insert(message.begin(), static_cast<char>(message.size()));
    for (auto& [first, c] : m_connections) {
        // Only a phone that waits for them gets them; a repeated request would
        // make a phone that already answered look silent.
        if (c.state != WaitStreamRequest || !Contains(requests, first)) continue;
        SetState(c, WaitReply);
        // A failed send is not noticed here: the missing reply ends the record.
        CTcpSocket(first).SendAll(message.data(), static_cast<unsigned>(message.size()));
    }
}

void WifiServerManager::SetState(Connection& c, int state) {
    c.state = state;
    int ms = 0;
    switch (state) {
        case WaitHello: ms = std::min(m_deadlines.helloMs, m_deadlines.silentMs); break;
        case WaitDeviceInfo: ms = m_deadlines.deviceInfoMs; break;
        case WaitStreamRequest: ms = m_deadlines.streamRequestMs; break;
        case WaitReply: ms = m_deadlines.replyMs; break;
        case WaitVideo:
        case WaitAudio: ms = m_deadlines.mediaMs; break;
        default: break;
    }
    c.deadline = Clock::now() + std::chrono::milliseconds(ms);
}

// Collects up to size bytes of a block without waiting; true once complete.
// A connection that ends (or fails) before the block is complete fails the record.
bool WifiServerManager::ReadBlock(CTcpSocket first, Connection& c, size_t size) {
    while (c.inbox.size() < size) {
        uint8_t buffer[DeviceInfoSize];
        const ssize_t n = recv(SocketFd(first.GetHandle()), buffer, size - c.inbox.size(), MSG_DONTWAIT);
        if (n > 0) {
            c.inbox.insert(c.inbox.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && (errno == EINTR)) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        c.state = Failed;
        return false;
    }
    return true;
}

void WifiServerManager::StepConnection(CTcpSocket first, Connection& c) {
    const int fd = SocketFd(first.GetHandle());
    if (c.state == WaitHello) {
        const bool wasSilent = c.inbox.empty();
        const bool complete = ReadBlock(first, c, HelloSize);
        // Past its first bytes a phone has the whole hello deadline.
        if (wasSilent && !c.inbox.empty() && c.state == WaitHello)
            c.deadline = c.accepted + std::chrono::milliseconds(m_deadlines.helloMs);
        if (!complete) return;
        if (!SameToken(c.inbox.data(), m_token)) {
            c.state = Failed;
            return;
        }
        c.inbox.clear();
        SetState(c, WaitDeviceInfo);
        // The device information often arrives with the hello.
    }
    if (c.state == WaitDeviceInfo) {
        if (!ReadBlock(first, c, DeviceInfoSize)) return;
        const auto end = std::find(c.inbox.begin(), c.inbox.end(), 0);
        // The name is shown to the user as the phone gave it, but never with
        // direction controls that would make it read as something else.
        c.deviceName = Unicode2Utf8Str(NeutraliseBidiControls(Utf82UnicodeStr(std::string(c.inbox.begin(), end))));
        c.inbox.clear();
        c.inbox.shrink_to_fit();
        SetState(c, WaitStreamRequest);
        c.handshakeDone = true;
        // A phone: whatever its address failed before is forgotten.
        m_sources.erase(c.peerAddress);
        if (m_listener) {
            c.session = m_listener->OnConnect(Utf82UnicodeStr(c.deviceName));
            if (!c.session) {
                c.state = Failed;
                return;
            }
            c.session->SetWifiLink(this, first);
        }
        return;
    }
    uint8_t byte = 0;
    ssize_t n = -1;
    do {
        n = recv(fd, &byte, 1, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    const bool nothing = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    switch (c.state) {
        case WaitStreamRequest:
            // The app must stay silent until the stream parameters are sent.
            if (!nothing) c.state = Failed;
            break;
        case WaitReply:
            if (n == 1) {
                SetState(c, WaitVideo);
            } else if (!nothing) {
                c.state = Failed;
            }
            break;
        case WaitVideo:
        case WaitAudio:
            if (n == 1) {
                c.state = Failed;  // the app must send nothing more
            } else if (!nothing) {
                // The app closed its first connection while its media
                // connections are awaited: it would stay readable for ever,
                // so stop polling it; the media deadline still applies.
                c.polled = false;
            }
            break;
        default:
            c.state = Failed;
            break;
    }
}

bool WifiServerManager::AcceptConnection() {
    CTcpSocket incoming = m_listen.AcceptTimeout(0);
    if (!incoming.IsValid()) return false;
    const uint32_t peer = incoming.GetPeerAddr().sin_addr.s_addr;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        Connection& c = it->second;
        if (c.peerAddress != peer) continue;
        if (c.state == WaitVideo) {
            c.video = incoming;
            SetState(c, WaitAudio);
        } else if (c.state == WaitAudio) {
            c.audio = incoming;
            c.state = HandedOver;
            EndConnection(it->first, c, std::wstring());
            m_connections.erase(it);
        } else {
            incoming.Close();
            EndConnection(it->first, c, kReasonConnection);
            m_connections.erase(it);
        }
        return true;
    }
    // Closed without a report, as a connection beyond the cap is: neither
    // ever was a phone, and a flood of them must not flood the user with texts.
    if (SourceWaits(peer) || (m_connections.size() >= m_maxConnections && !GiveUpAPlace())) {
        incoming.Close();
        return true;
    }
    Connection c;
    c.peerAddress = peer;
    c.accepted = Clock::now();
    c.acceptedPass = m_pass;
    SetState(c, WaitHello);
    m_connections.emplace(incoming, std::move(c));
    return true;
}

bool WifiServerManager::GiveUpAPlace() {
    // The longest-held first: a phone sends its whole handshake at once, so
    // the newest unfinished one is the likeliest phone. One accepted in this
    // pass has not been read yet and keeps its place.
    auto oldest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        const Connection& c = it->second;
        if (!HandshakeOpen(c) || c.acceptedPass >= m_pass) continue;
        if (oldest == m_connections.end() || c.accepted < oldest->second.accepted) oldest = it;
    }
    if (oldest == m_connections.end()) return false;
    NoteHandshakeFailure(oldest->second.peerAddress);
    Forget(oldest->first);
    CTcpSocket(oldest->first).Close();
    m_connections.erase(oldest);
    return true;
}

void WifiServerManager::NoteHandshakeFailure(uint32_t peer) {
    const auto now = Clock::now();
    auto it = m_sources.find(peer);
    if (it == m_sources.end()) {
        if (m_sources.size() >= MaxRememberedSources) {
            auto stalest = m_sources.begin();
            for (auto s = m_sources.begin(); s != m_sources.end(); ++s)
                if (s->second.lastFailure < stalest->second.lastFailure) stalest = s;
            m_sources.erase(stalest);
        }
        it = m_sources.emplace(peer, SourceRecord{}).first;
    }
    SourceRecord& source = it->second;
    if (source.failures > 0 && now - source.lastFailure > std::chrono::milliseconds(m_backoff.forgetMs))
        source.failures = 0;
    ++source.failures;
    source.lastFailure = now;
    const int beyond = source.failures - m_backoff.failuresBeforeWait;
    if (beyond < 0) return;
    const int64_t waitMs = std::min<int64_t>(static_cast<int64_t>(m_backoff.firstWaitMs) << std::min(beyond, 20),
                                             m_backoff.longestWaitMs);
    source.waitUntil = now + std::chrono::milliseconds(waitMs);
}

bool WifiServerManager::SourceWaits(uint32_t peer) {
    const auto it = m_sources.find(peer);
    return it != m_sources.end() && Clock::now() < it->second.waitUntil;
}

void WifiServerManager::EndConnection(CTcpSocket first, Connection& c, const std::wstring& reason) {
    // The session forgets the link before the first connection's descriptor is
    // closed, and its requests for it are dropped: the number may soon name
    // another phone's connection.
    if (c.session) c.session->SetWifiLink(nullptr, CTcpSocket());
    Forget(first);
    // A handshake that failed counts against its address; the manager's own
    // stop is no failure of the phone's.
    if (!c.handshakeDone && reason != kReasonStopped) NoteHandshakeFailure(c.peerAddress);
    if (reason.empty() && c.session) {
        c.session->SetSockets(c.video, c.audio, CTcpSocket());
    } else {
        CloseIfValid(c.video);
        CloseIfValid(c.audio);
    }
    first.Close();
    if (m_listener) {
        std::wstring text = reason;
        m_listener->OnDisconnect(c.session, &text, Utf82UnicodeStr(c.deviceName));
    }
}

void WifiServerManager::Forget(CTcpSocket first) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Remove(m_closeRequests, first);
    Remove(m_streamRequests, first);
}

}  // namespace Android
