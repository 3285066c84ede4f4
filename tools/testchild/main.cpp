// A child for the process and pipe tests. Modes:
//   testchild args A B ...        writes every argument followed by a NUL byte to stdout
//   testchild exit N              ends with exit code N
//   testchild spew N              writes N pattern bytes to stdout, then "spew-done\n" to stderr
//   testchild sleep MS            sleeps, then ends with 0
//   testchild fds                 writes its open descriptor numbers, blank-separated
//   testchild cat                 copies stdin to stdout until end of input
//   testchild connect-as UID PATH TEXT
//                                 takes user UID, connects to the local socket PATH, sends TEXT,
//                                 exits 0 once connected, 3 when it cannot connect
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int Spew(long count) {
    std::vector<char> chunk(65536);
    long done = 0;
    while (done < count) {
        const size_t n = static_cast<size_t>(std::min<long>(count - done, static_cast<long>(chunk.size())));
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>((done + static_cast<long>(i)) % 251);
        if (!WriteAll(1, chunk.data(), n)) return 2;
        done += static_cast<long>(n);
    }
    const char done_text[] = "spew-done\n";
    return WriteAll(2, done_text, sizeof(done_text) - 1) ? 0 : 2;
}

int ListFds() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 2;
    const int own = dirfd(dir);
    std::vector<int> fds;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(dir);
    std::string text;
    for (size_t i = 0; i < fds.size(); ++i) text += (i ? " " : "") + std::to_string(fds[i]);
    return WriteAll(1, text.data(), text.size()) ? 0 : 2;
}

int ConnectAs(const char* uid, const char* path, const char* text) {
    const long id = std::atol(uid);
    if (id >= 0 && (setgid(static_cast<gid_t>(id)) != 0 || setuid(static_cast<uid_t>(id)) != 0)) return 4;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof(addr.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 3;
    // The server may already have turned us away; that is not this program's failure.
    send(fd, text, std::strlen(text), MSG_NOSIGNAL);
    // Stay connected a moment so the server sees a live peer.
    timespec t{0, 300 * 1000 * 1000};
    nanosleep(&t, nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    const std::string mode = argv[1];
    if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            if (!WriteAll(1, argv[i], std::strlen(argv[i]) + 1)) return 2;
        return 0;
    }
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "spew" && argc == 3) return Spew(std::atol(argv[2]));
    if (mode == "sleep" && argc == 3) {
        const long ms = std::atol(argv[2]);
        timespec t{ms / 1000, (ms % 1000) * 1000 * 1000};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
        return 0;
    }
    if (mode == "fds") return ListFds();
    if (mode == "cat") {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(0, buf, sizeof(buf));
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                return 2;
            }
            if (!WriteAll(1, buf, static_cast<size_t>(n))) return 2;
        }
    }
    if (mode == "connect-as" && argc == 5) return ConnectAs(argv[2], argv[3], argv[4]);
    return 100;
}
