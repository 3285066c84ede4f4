/*
 * The first process locks a per-name file and then listens on a socket beside it; a later one
 * connects there and retries until a raise succeeds or its time is up. Both sides build their
 * paths through PathFor, so one name leads to one lock and one socket. Acquire has to return First
 * before the listener starts.
 */
#include "platform/CInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/LocalSocket.h"
#include "platform/PeerStream.h"
#include "platform/RuntimeFolder.h"
#include "platform/UniqueFd.h"

namespace {

// Shared by both ends: RequestRaise cuts each text to this many bytes, and ServeRaise drops a
// request that claims more.
constexpr uint32_t kMaxText = 1024;
constexpr int kIoTimeoutMs = 1000;

// Works byte by byte, so "/" cannot lead out of the folder; "a/b" and "a b" both give "a_b" and
// thus share one lock.
std::string SafeName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        out += ok ? static_cast<char>(c) : '_';
    }
    return out.empty() ? "instance" : out;
}

// Lowest byte first whatever the host's order: 258 goes out as 2, 1, 0, 0.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One raise request of a peer, answered; a peer that stays silent for a
// second is dropped so that the next one is served.
void ServeRaise(int peer, int wake, const CRaiseListener::RaiseHandler& handler) {
    platform::PeerReader reader(peer, wake, kIoTimeoutMs);
    std::vector<uint8_t> head, cls, title;
    if (!reader.Bytes(12, head) || std::memcmp(head.data(), "TVRS", 4) != 0) return;
    const uint32_t classLen = GetU32(head.data() + 4), titleLen = GetU32(head.data() + 8);
    if (classLen > kMaxText || titleLen > kMaxText || !reader.Bytes(classLen, cls) || !reader.Bytes(titleLen, title))
        return;
    const bool raised = handler && handler(std::string(cls.begin(), cls.end()), std::string(title.begin(), title.end()));
    // The explicit length keeps the zero reply one byte long; as a plain C string it would be
    // empty.
    platform::PeerSendAll(peer, raised ? std::string_view("\1", 1) : std::string_view("\0", 1));
}

}  // namespace

std::string CInstanceLock::PathFor(const std::string& name, const char* suffix) {
    const std::string dir = platform::UserRuntimeFolder();
    return dir.empty() ? std::string() : dir + "/" + SafeName(name) + suffix;
}

CInstanceLock::Result CInstanceLock::Acquire(const std::string& name) {
    // A lock still held here would make flock refuse the new descriptor when the name is the same,
    // even within this object.
    Release();
    std::string path = PathFor(name, ".lock");
    if (path.empty()) return Result::Failed;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close, which may change it.
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::Second : Result::Failed;
    }
    m_fd = fd;
    return Result::First;
}

// The file itself stays: deleting it would let a newcomer lock a fresh file while another process
// still holds the old one.
void CInstanceLock::Release() {
    if (m_fd >= 0) {
        close(m_fd);  // releases the flock
        m_fd = -1;
    }
}

bool CRaiseListener::Start(const std::string& name, RaiseHandler handler) {
    // Only the holder of the instance lock gets here, so a socket file that
    // nobody answers on was left by an instance that died, and is replaced.
    return m_listener.Start(CInstanceLock::PathFor(name, ".sock"), [handler = std::move(handler)](int peer, int wake) {
        ServeRaise(peer, wake, handler);
    });
}

void CRaiseListener::Stop() { m_listener.Stop(); }

bool RequestRaise(const std::string& name, const std::string& className, const std::string& title,
                  unsigned waitMs) {
    const std::string path = CInstanceLock::PathFor(name, ".sock");
    if (path.empty()) return false;
    std::string request = "TVRS";
    PutU32(request, static_cast<uint32_t>(std::min<size_t>(className.size(), kMaxText)));
    PutU32(request, static_cast<uint32_t>(std::min<size_t>(title.size(), kMaxText)));
    request += className.substr(0, kMaxText);
    request += title.substr(0, kMaxText);

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        UniqueFd fd(platform::LocalSocketConnect(path, SOCK_STREAM));
        if (fd.ok()) {
            platform::PeerReader reader(fd.get(), -1, kIoTimeoutMs);
            std::vector<uint8_t> reply;
            if (platform::PeerSendAll(fd.get(), request) && reader.Bytes(1, reply) && reply[0] == 1) return true;
        }
        // Checked after each failed try, a reply of 0 included: with waitMs 250 and instant
        // failures, tries start near 0, 100, 200 and 300 ms, and the last one ends the loop.
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() >= static_cast<long long>(waitMs)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
