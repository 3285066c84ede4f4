#pragma once
// Reading and writing one connected stream socket of a local server: lines
// and counted payloads, buffered per connection. A read gives up when the
// peer closes or fails, when the wake descriptor turns readable (the server
// stops) or when the peer stays silent longer than the idle limit.
// One thread uses one reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PeerReader {
public:
    // wake: -1 for none; idleTimeoutMs: -1 waits as long as the peer is open.
    PeerReader(int fd, int wake, int idleTimeoutMs = -1) : m_fd(fd), m_wake(wake), m_idleMs(idleTimeoutMs) {}

    // The next line without its "\n"; false on a line longer than maxLength.
    bool Line(std::string& line, size_t maxLength);
    // Exactly count bytes.
    bool Bytes(size_t count, std::vector<uint8_t>& out);

private:
    bool Fill();

    int m_fd;
    int m_wake;
    int m_idleMs;
    std::string m_buffer;
};

// Sends all of data (no SIGPIPE on a closed peer); false when the peer is gone.
bool PeerSendAll(int fd, std::string_view data);

}  // namespace platform
