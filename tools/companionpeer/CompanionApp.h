#pragma once
// The companion app's side of the Wi-Fi link, written from the protocol alone:
// a first connection that carries the 32-byte hello (30-byte token, two bytes
// not examined), the 1024-byte device information, then receives the stream
// parameters (one length byte and the text) and answers with one byte; after
// that a video and an audio connection from the same address, played by the
// phone peer. Each step is its own call so that tests can break the protocol
// anywhere.
//
// Connections can be made from inside a named network namespace and from a
// chosen local address; the descriptors stay in that namespace.
#include <cstdint>
#include <memory>
#include <string>

#include "DevicePeer.h"

namespace companionpeer {

using phonepeer::Bytes;

// The app's copy of the handshake token.
inline constexpr char kToken[] = "Tovanel-Companion-Handshake-01";

// token (padded or cut to 30 bytes) followed by two bytes.
Bytes HelloBytes(const std::string& token = kToken);
// name, NUL-padded (or cut) to 1024 bytes.
Bytes DeviceInfoBytes(const std::string& name);

struct Target {
    std::string netns;          // network namespace to connect from ("" = the caller's)
    uint32_t pcAddress = 0;     // host byte order
    uint16_t port = 0;
    uint32_t localAddress = 0;  // source address (host byte order), 0 = the system's choice
};

// A TCP connection to target; -1 on failure.
int ConnectFrom(const Target& target);

class CompanionApp {
public:
    explicit CompanionApp(Target target) : m_target(std::move(target)) {}
    ~CompanionApp();
    CompanionApp(const CompanionApp&) = delete;
    CompanionApp& operator=(const CompanionApp&) = delete;

    bool Connect();
    bool Send(const Bytes& bytes);
    bool SendHello(const std::string& token = kToken) { return Send(HelloBytes(token)); }
    bool SendDeviceInfo(const std::string& name) { return Send(DeviceInfoBytes(name)); }
    // The raw stream-parameter message (length byte and text) as received;
    // false when it does not arrive complete within the wait.
    bool ReadStreamParams(Bytes* message, int timeoutMs);
    bool SendReply() { return Send(Bytes{1}); }
    // Opens the video and then the audio connection and starts the phone
    // peer on them.
    bool OpenMedia(phonepeer::PeerOptions options);
    // Opens one more connection to the listener (as a media connection would
    // be); the app closes it.
    bool OpenExtraConnection();
    // True once the PC closed the first connection (end of stream or reset).
    bool WaitClosedByPc(int timeoutMs = testsupport::CeilingMs());
    // Closes the first connection from the app's side.
    void CloseFirst();

    phonepeer::DevicePeer* Peer() { return m_peer.get(); }
    int FirstFd() const { return m_first; }

private:
    Target m_target;
    int m_first = -1;
    int m_extra = -1;
    std::unique_ptr<phonepeer::DevicePeer> m_peer;
};

}  // namespace companionpeer
