/*
 * Speaks a line protocol over a Unix-domain stream socket, one request at a time: a text line goes
 * out, optionally with raw bytes behind it, and the caller blocks until one reply line is back.
 * Open has to succeed first, since Request returns an empty string without a descriptor. The
 * command methods build their line, hand it to Request and compare or parse the reply. Received
 * bytes beyond a reply stay in m_buffer for the next call.
 */
#include "AirPlaySimClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/RuntimeFolder.h"

std::string AirPlaySimClient::SocketPath(const std::string& name) {
    const std::string dir = platform::UserRuntimeFolder();
    return dir.empty() ? std::string() : dir + "/" + name + ".sock";
}

bool AirPlaySimClient::Open(const std::string& path, int waitMs) {
    Close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy below includes the terminating NUL, so a path exactly as long as sun_path is
    // already too long.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Each attempt gets a new socket, as POSIX leaves a socket's state unspecified after a
        // failed connect. The deadline is checked after the attempt, so a waitMs of 0 still tries
        // once.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            m_fd = fd;
            return true;
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void AirPlaySimClient::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    // Leftover bytes would otherwise be taken for the first reply on the next connection.
    m_buffer.clear();
}

std::string AirPlaySimClient::Request(const std::string& line, const std::vector<uint8_t>& payload) {
    if (m_fd < 0) return {};
    std::string out = line + "\n";
    out.append(payload.begin(), payload.end());
    for (size_t done = 0; done < out.size();) {
        // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE that ends the
        // process.
        const ssize_t n = send(m_fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    for (;;) {
        // The buffer is searched before receiving, because a reply may already be there: "ok
        // 1\nok" returns "ok 1" and keeps "ok".
        if (const size_t nl = m_buffer.find('\n'); nl != std::string::npos) {
            std::string reply = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return reply;
        }
        char chunk[512];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

bool AirPlaySimClient::RequestValue(const std::string& line, std::string& value) {
    const std::string reply = Request(line);
    // Matches the prefix only: "ok 7" yields "7", while a bare "ok" fails and leaves value
    // untouched.
    if (reply.rfind("ok ", 0) != 0) return false;
    value = reply.substr(3);
    return true;
}

int AirPlaySimClient::Connect(const std::string& key, const std::string& name) {
    std::string value;
    return RequestValue("connect " + key + " " + name, value) ? std::atoi(value.c_str()) : -1;
}

bool AirPlaySimClient::VideoSize(int id, int width, int height) {
    return Request("videosize " + std::to_string(id) + " " + std::to_string(width) + " " + std::to_string(height)) ==
           "ok";
}

bool AirPlaySimClient::Video(int id, int64_t pts, const std::vector<uint8_t>& accessUnit) {
    return Request("video " + std::to_string(id) + " " + std::to_string(pts) + " " + std::to_string(accessUnit.size()),
                   accessUnit) == "ok";
}

bool AirPlaySimClient::Flush(int id) { return Request("flush " + std::to_string(id)) == "ok"; }

bool AirPlaySimClient::Stop(int id) { return Request("stop " + std::to_string(id)) == "ok"; }

std::string AirPlaySimClient::State(int id) {
    std::string value;
    return RequestValue("state " + std::to_string(id), value) ? value : std::string();
}
