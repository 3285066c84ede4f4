#include "SimControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "SimWorld.h"

namespace zvsim {

namespace {

constexpr int kWaitMs = 20000;
constexpr size_t kMaxLine = 4096;

std::string RuntimeDir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
    std::string dir = "/tmp/tovanel-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st;
    // A folder someone else made in /tmp must not be trusted.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
    return dir;
}

bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads from one connection, line by line or a counted payload; gives up when
// the wake pipe fires.
class Reader {
public:
    Reader(int fd, int wake) : m_fd(fd), m_wake(wake) {}
    bool Line(std::string& line) {
        for (;;) {
            if (const size_t nl = m_buffer.find('\n'); nl != std::string::npos) {
                line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return true;
            }
            if (m_buffer.size() > kMaxLine || !Fill()) return false;
        }
    }
    bool Bytes(size_t count, std::vector<uint8_t>& out) {
        while (m_buffer.size() < count)
            if (!Fill()) return false;
        out.assign(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(count));
        m_buffer.erase(0, count);
        return true;
    }

private:
    bool Fill() {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            const int r = poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || fds[1].revents) return false;
            break;
        }
        char chunk[65536];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
    int m_fd, m_wake;
    std::string m_buffer;
};

const char* StateName(ZvSimPhoneState s) {
    switch (s) {
    case ZvSimPhoneState::Connecting: return "connecting";
    case ZvSimPhoneState::Refused: return "refused";
    case ZvSimPhoneState::Active: return "active";
    case ZvSimPhoneState::Ended: return "ended";
    default: return "unknown";
    }
}

std::string Ok(bool done) { return done ? "ok\n" : "err refused\n"; }

}  // namespace

namespace {
std::mutex g_serverLock;
SimControlServer& Server() {
    static SimControlServer server;
    return server;
}
}  // namespace

void SimControlServer::EnsureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* name = std::getenv(kEnvName);
        if (name && *name) StartProcessServer(name);
    });
}

bool SimControlServer::StartProcessServer(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_serverLock);
    return Server().Start(name);
}

bool SimControlServer::Start(const std::string& name) {
    Stop();
    if (!PlainName(name)) return false;
    const std::string dir = RuntimeDir();
    if (dir.empty()) return false;
    const std::string path = dir + "/" + name + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    unlink(path.c_str());
    // Only this user may connect: the file is private from its creation.
    const mode_t old = umask(0177);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || listen(fd, 4) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        close(fd);
        if (bound) unlink(path.c_str());
        return false;
    }
    m_listen = fd;
    m_path = path;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void SimControlServer::Stop() {
    if (m_thread.joinable()) {
        const char b = 1;
        (void)!write(m_wake[1], &b, 1);
        m_thread.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
        unlink(m_path.c_str());
    }
    for (int& fd : m_wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void SimControlServer::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || fds[1].revents) return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred peer{};
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid()) Serve(fd);
        close(fd);
    }
}

void SimControlServer::Serve(int fd) {
    SimWorld& world = SimWorld::Get();
    Reader reader(fd, m_wake[0]);
    std::string line;
    while (reader.Line(line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::string reply = "err bad request\n";
        int id = 0;
        if (verb == "running") {
            reply = std::string("ok ") + (world.IsRunning() ? "1" : "0") + "\n";
        } else if (verb == "connect") {
            std::string key, name;
            in >> key;
            std::getline(in >> std::ws, name);
            if (!key.empty()) reply = "ok " + std::to_string(world.Connect(key, name.empty() ? key : name, kWaitMs)) + "\n";
        } else if (verb == "video" || verb == "audio") {
            long long pts = 0;
            size_t length = 0;
            if (!(in >> id >> pts >> length) || length > kMaxPayload) {
                WriteAll(fd, "err bad request\n");
                return;  // the payload cannot be skipped safely
            }
            std::vector<uint8_t> bytes;
            if (!reader.Bytes(length, bytes)) return;
            reply = Ok(verb == "video" ? world.VideoData(id, std::move(bytes), pts)
                                       : world.AudioData(id, std::move(bytes), pts));
        } else if (verb == "videosize") {
            float w = 0, h = 0;
            if (in >> id >> w >> h) reply = Ok(world.VideoSize(id, w, h));
        } else if (verb == "audioformat") {
            int channels = 0, rate = 0, type = 0;
            if (in >> id >> channels >> rate >> type) reply = Ok(world.AudioFormat(id, channels, rate, type));
        } else if (verb == "volume") {
            int percent = 0;
            if (in >> id >> percent) reply = Ok(world.Volume(id, percent));
        } else if (verb == "flush") {
            if (in >> id) reply = Ok(world.Flush(id, kWaitMs));
        } else if (verb == "stop") {
            if (in >> id) reply = Ok(world.PhoneStop(id));
        } else if (verb == "state") {
            if (in >> id) reply = std::string("ok ") + StateName(world.PhoneState(id)) + "\n";
        }
        if (!WriteAll(fd, reply)) return;
    }
}

}  // namespace zvsim
