#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: plain or
// TLS, keep-alive, handlers per test, slow and silent answers, byte ranges.
// Every connection runs on a thread of its own; stop() (and the destructor)
// shuts every socket and joins every thread.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target;                         // as sent: path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string header(const std::string& lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool sendContentLength = true;  // false: no length, the body ends with the connection
    size_t chunkBytes = 0;          // > 0: the body goes out in pieces of this size ...
    int chunkDelayMs = 0;           // ... with this pause before each piece
    bool neverAnswer = false;       // read the request, then stay silent until the server stops
    // The body stops after this many bytes until the server's release() (or
    // stop()): a transfer the test holds half-way for as long as it needs.
    size_t holdAfter = std::string::npos;

    // A 200 (or 206 for "Range: bytes=n-") answer with `content`; a range past the end gives 416.
    static HttpResponse File(const HttpRequest& request, const std::string& content);
    static HttpResponse Status(int status, const std::string& reason, const std::string& body = std::string());
};

class HttpTestServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Plain HTTP; with certificate and key files (PEM), HTTPS.
    explicit HttpTestServer(Handler handler, const std::filesystem::path& certFile = {},
                            const std::filesystem::path& keyFile = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool ok() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:port" (or https), without a trailing slash.
    std::string base() const;
    void stop();
    // Lets every body held at holdAfter (now or later) go on. Any thread.
    void release();

    std::vector<HttpRequest> requests();  // every request received so far
    size_t requestCount();

private:
    void acceptLoop();
    void serve(int fd);

    Handler m_handler;
    void* m_sslCtx = nullptr;  // SSL_CTX*
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    bool m_released = false;  // guarded by m_mutex
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::list<std::thread> m_connThreads;  // guarded by m_mutex
    std::vector<int> m_connFds;            // guarded by m_mutex
    std::vector<HttpRequest> m_requests;   // guarded by m_mutex
};

// Writes a self-signed certificate and its key (EC P-256, one day) made with
// the openssl program. `subjectAltName` such as "IP:127.0.0.1" or
// "DNS:other.test". False when openssl is missing or fails.
bool MakeTestCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                         const std::string& subjectAltName);

}  // namespace testsupport
