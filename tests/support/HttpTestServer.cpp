/*
 * Serves HTTP or HTTPS on a loopback port from inside the test process, with answers supplied by
 * the test's handler. One thread accepts connections and starts a further thread for each, which
 * reads requests, records them, calls the handler and writes the answer, possibly slowed, held or
 * withheld. The mutex guards the request list, the open descriptors and the connection threads;
 * one condition variable wakes waiting answers on release or stop. Stopping ends the accept thread
 * first, then the connections. MakeTestCertificate supplies files for the TLS mode.
 */
#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>

extern char** environ;

namespace testsupport {
namespace {

std::string Lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, and a plain char may be negative.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// One accepted connection, plain or TLS.
class Conn {
public:
    Conn(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    // Ends the TLS session but leaves the descriptor open; serve closes it afterwards.
    ~Conn() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    // End of stream and errors both come back as -1, so callers need only one test.
    long read(char* buf, size_t size) {
        if (m_ssl) {
            const int n = SSL_read(m_ssl, buf, static_cast<int>(size));
            return n > 0 ? n : -1;
        }
        const ssize_t n = ::recv(m_fd, buf, size, 0);
        return n > 0 ? n : -1;
    }
    // A single send may take only part of the data, so it loops until all is gone or the peer
    // fails.
    bool writeAll(const char* data, size_t size) {
        while (size > 0) {
            long n;
            if (m_ssl) n = SSL_write(m_ssl, data, static_cast<int>(size));
            else n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool writeAll(const std::string& text) { return writeAll(text.data(), text.size()); }

private:
    int m_fd;
    SSL* m_ssl;
};

// Reads one request; false when the connection ended first.
bool ReadRequest(Conn& conn, std::string& pending, HttpRequest& request) {
    char buf[16384];
    size_t headEnd;
    // Looks in pending before reading, because an earlier read may already have brought in the
    // start of the next request.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        const long n = conn.read(buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    const std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t sp1 = first.find(' ');
    const size_t sp2 = first.find(' ', sp1 + 1);
    request = HttpRequest();
    request.method = first.substr(0, sp1);
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from 4:
    // "/a".
    request.target = first.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    // lineEnd always marks the end of the line just handled; npos means the head has no further
    // line.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // A value of blanks only becomes empty, since erasing up to npos clears it.
        value.erase(0, value.find_first_not_of(' '));
        request.headers[Lower(line.substr(0, colon))] = value;
    }
    // A missing header reads as empty text and so as 0, which means no body.
    const size_t length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
    while (pending.size() < length) {
        const long n = conn.read(buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    request.body = pending.substr(0, length);
    // Bytes past the body stay in pending for the next call on this connection.
    pending.erase(0, length);
    return true;
}

}  // namespace

std::string HttpRequest::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpResponse HttpResponse::Status(int status, const std::string& reason, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    return r;
}

HttpResponse HttpResponse::File(const HttpRequest& request, const std::string& content) {
    HttpResponse r;
    const std::string range = request.header("range");
    if (range.rfind("bytes=", 0) != 0) {
        r.body = content;
        return r;
    }
    // Only the start of the range is used and the answer runs to the end of the content. With 10
    // bytes, "bytes=4-" gives 6 bytes and "bytes 4-9/10".
    const size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
    // Also keeps size() - 1 below from wrapping: with empty content every byte range ends here.
    if (from >= content.size()) {
        r = Status(416, "Range Not Satisfiable");
        r.headers.push_back({"Content-Range", "bytes */" + std::to_string(content.size())});
        return r;
    }
    r.status = 206;
    r.reason = "Partial Content";
    r.body = content.substr(from);
    r.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) +
                                              "/" + std::to_string(content.size())});
    return r;
}

// Each failed step returns before the accept thread starts, and the destructor copes with whatever
// was set up by then.
HttpTestServer::HttpTestServer(Handler handler, const std::filesystem::path& certFile,
                               const std::filesystem::path& keyFile)
    : m_handler(std::move(handler)) {
    // A client that hangs up mid-answer must not kill the test process (TLS writes use write()).
    signal(SIGPIPE, SIG_IGN);
    if (!certFile.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (ctx) SSL_CTX_free(ctx);
            return;
        }
        m_sslCtx = ctx;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, so the kernel picks a free one and getsockname reads it back. Servers
    // can thus run side by side.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    // Set before the thread starts, because acceptLoop reads it without the lock.
    m_listenFd = fd;
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    // Joins the threads that use the socket and the TLS context before either is freed.
    stop();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_sslCtx) SSL_CTX_free(static_cast<SSL_CTX*>(m_sslCtx));
}

std::string HttpTestServer::base() const {
    return std::string(m_sslCtx ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

// May be called before the destructor calls it again: the second time there is no thread left to
// join.
void HttpTestServer::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that a thread between checking its wait condition and going to
        // sleep cannot miss the wake-up.
        m_stopping = true;
    }
    m_stopCv.notify_all();
    // Wakes an accept that is blocked; once that thread is joined, no new connection can be added
    // to the lists below.
    if (m_listenFd >= 0) ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::list<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_connFds) ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out and joined without the lock, because serve takes it once more
        // before it ends.
        threads.swap(m_connThreads);
    }
    for (auto& t : threads) t.join();
}

void HttpTestServer::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing here sets it back, so answers that reach their hold later pass straight through.
        m_released = true;
    }
    m_stopCv.notify_all();
}

std::vector<HttpRequest> HttpTestServer::requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t HttpTestServer::requestCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void HttpTestServer::acceptLoop() {
    while (!m_stopping) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping || errno != EINTR) {
                if (m_stopping) return;
                // On Linux accept fails with EINVAL once the listening socket is shut down. Other
                // errors go round the loop again.
                if (errno == EINVAL || errno == EBADF) return;
            }
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        // Listed before its thread starts, so that stop can shut it down and serve finds it to
        // erase.
        m_connFds.push_back(fd);
        m_connThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpTestServer::serve(int fd) {
    SSL* ssl = nullptr;
    bool ready = true;
    if (m_sslCtx) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_sslCtx));
        SSL_set_fd(ssl, fd);
        // After a failed handshake the request loop is skipped, but the cleanup at the end still
        // runs.
        ready = SSL_accept(ssl) == 1;
        if (!ready) ERR_clear_error();
    }
    {
        // The inner scope destroys conn before the descriptor is closed, as SSL_shutdown may still
        // write to it.
        Conn conn(fd, ssl);
        std::string pending;
        HttpRequest request;
        while (ready && !m_stopping && ReadRequest(conn, pending, request)) {
            {
                // Recorded before the handler runs, so a test can see a request whose answer is
                // held or never comes.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            // Called without the lock, so a handler may ask for requests(). Connections run on
            // their own threads, so calls can overlap.
            const HttpResponse r = m_handler(request);
            if (r.neverAnswer) {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Only stop ends this wait; release wakes it, but the condition is still false.
                m_stopCv.wait(lock, [this] { return m_stopping.load(); });
                break;
            }
            std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
            for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
            if (r.sendContentLength) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            else head += "Connection: close\r\n";
            head += "\r\n";
            bool sent = conn.writeAll(head);
            if (sent && request.method != "HEAD") {
                // Never 0, because it is the step of the loop below. With a 10-byte body,
                // chunkBytes 4 and holdAfter 6, the pieces are 4 and 2, then 4 after the release.
                const size_t piece = r.chunkBytes ? r.chunkBytes : std::max<size_t>(r.body.size(), 1);
                // Sends body[from, to) in pieces, each after its pause.
                auto sendPart = [&](size_t from, size_t to) {
                    for (size_t at = from; sent && at < to; at += piece) {
                        if (r.chunkDelayMs > 0) {
                            std::unique_lock<std::mutex> lock(m_mutex);
                            // True means the server is stopping, which drops the rest of the body;
                            // a plain timeout means the pause is over.
                            if (m_stopCv.wait_for(lock, std::chrono::milliseconds(r.chunkDelayMs),
                                                  [this] { return m_stopping.load(); }))
                                sent = false;
                        }
                        if (sent) sent = conn.writeAll(r.body.data() + at, std::min(piece, to - at));
                    }
                };
                // A holdAfter at or beyond the body's size holds nothing.
                const size_t held = std::min(r.holdAfter, r.body.size());
                sendPart(0, held);
                if (sent && held < r.body.size()) {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_stopCv.wait(lock, [this] { return m_released || m_stopping.load(); });
                    sent = !m_stopping;
                }
                sendPart(held, r.body.size());
            }
            // Without a Content-Length the client knows the body's end only by the close, so the
            // connection cannot be reused.
            if (!sent || !r.sendContentLength || Lower(request.header("connection")) == "close") break;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken off the list before closing and under the lock, or stop could shut down an unrelated
    // descriptor that got the same number.
    m_connFds.erase(std::remove(m_connFds.begin(), m_connFds.end(), fd), m_connFds.end());
    ::close(fd);
}

bool MakeTestCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                         const std::string& subjectAltName) {
    const std::string key = keyFile.string(), cert = certFile.string(), san = "subjectAltName=" + subjectAltName;
    std::vector<std::string> args = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                                     "-days", "1", "-subj", "/CN=tovanel-test", "-addext", san};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waits for the program to finish, which also reaps it, so the files are complete on return
    // and no zombie is left.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(certFile);
}

}  // namespace testsupport
