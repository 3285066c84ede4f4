// File download against a real loopback server: resumption, progress, pause,
// stop, probes and file names from the server.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/http/CCurlHttpFile.h"
#include "platform/CodePage.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;
namespace fs = std::filesystem;

namespace {

using testsupport::ReadBytes;
using testsupport::WidePath;
using testsupport::WriteBytes;

std::string Content(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

std::string Narrow(const std::wstring& w) { return CodePage::WideToUtf8(w); }

// The client's connect and total time-outs for transfers that must end by
// themselves: they only bound a hang, so they are the tests' scaled ceiling.
int Bound() { return testsupport::CeilingMs(); }

const std::string kFile = Content(200000);

HttpResponse Routes(const HttpRequest& req) {
    const std::string& t = req.target;
    if (t == "/file.bin") return HttpResponse::File(req, kFile);
    if (t == "/held.bin") {
        // Two pieces, then the rest once the test releases the server.
        HttpResponse r = HttpResponse::File(req, kFile.substr(0, 4000));
        r.chunkBytes = 200;
        r.holdAfter = 400;
        return r;
    }
    if (t == "/nolength.bin") {
        HttpResponse r = HttpResponse::Status(200, "OK", kFile.substr(0, 5000));
        r.sendContentLength = false;
        return r;
    }
    if (t == "/norange.bin") return HttpResponse::Status(200, "OK", kFile);  // ignores Range
    if (t == "/missing.bin") return HttpResponse::Status(404, "Not Found", "no such file");
    if (t == "/broken.bin") return HttpResponse::Status(500, "Server Error", "oops");
    if (t == "/huge.bin") {
        // Announces a petabyte; the probe reads headers only.
        HttpResponse r = HttpResponse::Status(200, "OK");
        r.sendContentLength = false;
        r.headers.push_back({"Content-Length", "1000000000000000"});
        return r;
    }
    if (t == "/stall.bin") {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    }
    return HttpResponse::Status(404, "Not Found");
}

struct ProgressLog : CCurlHttpFileInterface {
    std::mutex m;
    std::vector<std::pair<int64_t, int64_t>> reports;
    int abortAt = -1;  // abort once downloaded reaches this
    int onProgress(CCurlHttpFile*, int64_t downloaded, int64_t total) override {
        std::lock_guard<std::mutex> lock(m);
        reports.push_back({downloaded, total});
        return (abortAt >= 0 && downloaded >= abortAt) ? 1 : 0;
    }
    int64_t last() {
        std::lock_guard<std::mutex> lock(m);
        return reports.empty() ? -1 : reports.back().first;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return reports.size();
    }
};

class HttpFile : public ::testing::Test {
protected:
    std::string url(const char* path) const { return server.base() + path; }
    HttpTestServer server{Routes};
    testsupport::TempDir dir;
};

TEST_F(HttpFile, DownloadsToTheFileWithProgressAndWithoutKeepingItInMemory) {
    const fs::path dest = dir.path() / "out.bin";
    CCurlHttpFile file(WidePath(dest), url("/file.bin").c_str(), "", Bound(), Bound(), false);
    ProgressLog log;
    file.setListener(&log);
    ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
    EXPECT_TRUE(file.isFinished());
    EXPECT_EQ(ReadBytes(dest), kFile);
    EXPECT_EQ(file.getDownloaded(), static_cast<int64_t>(kFile.size()));
    EXPECT_EQ(file.getResponseSize(), 0u);
    ASSERT_FALSE(log.reports.empty());
    for (size_t i = 1; i < log.reports.size(); ++i) EXPECT_GE(log.reports[i].first, log.reports[i - 1].first);
    EXPECT_EQ(log.reports.back().first, static_cast<int64_t>(kFile.size()));
    EXPECT_EQ(log.reports.back().second, static_cast<int64_t>(kFile.size()));
}

TEST_F(HttpFile, EmptyLocalPathDownloadsIntoMemory) {
    CCurlHttpFile file(L"", url("/file.bin").c_str(), "", Bound(), Bound(), false);
    ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
    EXPECT_EQ(std::string(file.getResponseData(), file.getResponseSize()), kFile);
}

TEST_F(HttpFile, ResumesAPartialFileFromItsSize) {
    const fs::path dest = dir.path() / "part.bin";
    WriteBytes(dest, kFile.substr(0, 70000));
    CCurlHttpFile file(WidePath(dest), url("/file.bin").c_str(), "", Bound(), Bound(), false);
    file.setResume(true);
    ProgressLog log;
    file.setListener(&log);
    ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
    EXPECT_EQ(ReadBytes(dest), kFile);
    EXPECT_EQ(server.requests().back().header("range"), "bytes=70000-");
    ASSERT_FALSE(log.reports.empty());
    EXPECT_GE(log.reports.front().first, 70000);

    // Already whole: success with the probe alone, no transfer.
    const size_t before = server.requestCount();
    ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
    EXPECT_EQ(server.requestCount(), before + 1);
    EXPECT_EQ(ReadBytes(dest), kFile);

    // Longer than the remote file (a stale leftover): started over.
    WriteBytes(dest, kFile + "garbage");
    ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
    EXPECT_EQ(ReadBytes(dest), kFile);
}

TEST_F(HttpFile, ResumeAgainstAServerWithoutRangesLeavesThePartIntact) {
    const fs::path dest = dir.path() / "part.bin";
    WriteBytes(dest, kFile.substr(0, 1000));
    CCurlHttpFile file(WidePath(dest), url("/norange.bin").c_str(), "", Bound(), Bound(), false);
    file.setResume(true);
    EXPECT_FALSE(file.perform());
    EXPECT_EQ(ReadBytes(dest), kFile.substr(0, 1000));
}

TEST_F(HttpFile, UnknownLengthIsDownloadedWithoutSpaceCheck) {
    EXPECT_EQ(CCurlHttpFile::getRemoteFileSize(url("/nolength.bin")), -1);
    const fs::path dest = dir.path() / "nolength.bin";
    CCurlHttpFile file(WidePath(dest), url("/nolength.bin").c_str(), "", Bound(), Bound(), false);
    ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
    EXPECT_EQ(ReadBytes(dest), kFile.substr(0, 5000));
}

TEST_F(HttpFile, ErrorsLeaveTheirTexts) {
    struct Case {
        const char* path;
        const char* errorStart;
    } cases[] = {
        {"/missing.bin", "remote file size can't get,"},  // an error page is not a file
        {"/broken.bin", "remote file size can't get,"},
    };
    for (const Case& c : cases) {
        CCurlHttpFile file(WidePath(dir.path() / "x.bin"), url(c.path).c_str(), "", Bound(), Bound(), false);
        EXPECT_FALSE(file.perform()) << c.path;
        EXPECT_EQ(Narrow(file.getLastErr()), std::string(c.errorStart) + url(c.path) + ",CCurlHttpFile::curSetOptPre");
    }

    CCurlHttpFile huge(WidePath(dir.path() / "huge.bin"), url("/huge.bin").c_str(), "", Bound(), Bound(), false);
    EXPECT_FALSE(huge.perform());
    EXPECT_EQ(Narrow(huge.getLastErr()),
              "disk not enough space," + (dir.path() / "huge.bin").string() + ",CCurlHttpFile::curSetOptPre");

    CCurlHttpFile noFolder(WidePath(dir.path() / "no" / "such" / "x.bin"), url("/file.bin").c_str(), "", Bound(), Bound(),
                           false);
    EXPECT_FALSE(noFolder.perform());
    EXPECT_EQ(Narrow(noFolder.getLastErr()),
              "file can't open," + (dir.path() / "no" / "such" / "x.bin").string() + ",CCurlHttpFile::localFileInit");
}

TEST_F(HttpFile, ATransferShorterThanAnnouncedIsNotFinished) {
    // The probe sees the whole length; the transfer ends early (a listener abort
    // would be a libcurl failure, so the server cuts the body instead).
    std::atomic<int> calls{0};
    HttpTestServer shortServer([&](const HttpRequest& req) {
        HttpResponse r = HttpResponse::Status(200, "OK", kFile.substr(0, calls++ == 0 ? 3000 : 1000));
        (void)req;
        return r;
    });
    CCurlHttpFile file(WidePath(dir.path() / "short.bin"), (shortServer.base() + "/f").c_str(), "", Bound(), Bound(), false);
    EXPECT_FALSE(file.perform());
    EXPECT_EQ(Narrow(file.getLastErr()), "file download not finish,CCurlHttpFile::downloadChkFinish");
}

// Lowers this process's file size limit; a write past it fails with EFBIG
// instead of raising SIGXFSZ. Both are put back at the end of the scope.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (m_ok) setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

// Bytes that arrive but never reach the disk make the download fail: the last
// buffered bytes are lost in the final flush, so every write, the flush and
// the close count, and the file's size is checked against what arrived.
TEST_F(HttpFile, BytesTheDiskRefusedMakeTheDownloadFail) {
    const std::string big = Content(3000000);
    // A small body stays in the file's buffer until the close.
    HttpTestServer bigServer([&](const HttpRequest& req) {
        return HttpResponse::File(req, req.target == "/small.bin" ? big.substr(0, 3000) : big);
    });
    const std::string address = bigServer.base() + "/big.bin";
    {
        SCOPED_TRACE("file size limit just below the body");
        const fs::path dest = dir.path() / "limited.bin";
        CCurlHttpFile file(WidePath(dest), address.c_str(), "", Bound(), Bound(), false);
        bool performed = true;
        {
            ScopedFileSizeLimit limit(2999000);
            ASSERT_TRUE(limit.ok());
            performed = file.perform();
        }
        EXPECT_FALSE(performed);
        EXPECT_FALSE(file.isFinished());
        EXPECT_NE(Narrow(file.getLastErr()), "");
        EXPECT_LE(fs::file_size(dest), 2999000u);
    }
    if (fs::exists("/dev/full")) {
        SCOPED_TRACE("the target is a link to /dev/full");
        const fs::path dest = dir.path() / "full.bin";
        fs::create_symlink("/dev/full", dest);
        for (const std::string& to : {address, bigServer.base() + "/small.bin"}) {
            CCurlHttpFile file(WidePath(dest), to.c_str(), "", Bound(), Bound(), false);
            EXPECT_FALSE(file.perform()) << to;
            EXPECT_FALSE(file.isFinished()) << to;
            EXPECT_NE(Narrow(file.getLastErr()), "") << to;
        }
    }
    {
        SCOPED_TRACE("the same download with room for it");
        const fs::path dest = dir.path() / "whole.bin";
        CCurlHttpFile file(WidePath(dest), address.c_str(), "", Bound(), Bound(), false);
        ASSERT_TRUE(file.perform()) << Narrow(file.getLastErr());
        EXPECT_TRUE(ReadBytes(dest) == big);
    }
}

TEST_F(HttpFile, StopFromAnotherThreadEndsTheTransferPromptly) {
    for (const char* path : {"/held.bin", "/stall.bin"}) {
        // /held.bin stops half-way until the server lets it go, which it never
        // does here: the transfer itself is what gets stopped. /stall.bin never
        // answers: the size probe itself is what gets stopped.
        CCurlHttpFile file(WidePath(dir.path() / "stop.bin"), url(path).c_str(), "", Bound(), 0, false);
        std::atomic<bool> result{true};
        // A new perform clears an earlier stop: the stop must come once it runs.
        const size_t before = server.requestCount();
        std::thread t([&] { result = file.perform(); });
        testsupport::AtScopeEnd endTransfer{[&] {
            file.setStop(true);
            if (t.joinable()) t.join();
        }};
        if (std::string(path) == "/held.bin")
            ASSERT_TRUE(testsupport::WaitUntil([&] { return file.getDownloaded() > 0; })) << path;
        else
            ASSERT_TRUE(testsupport::WaitUntil([&] { return server.requestCount() > before; })) << path;
        const auto t0 = std::chrono::steady_clock::now();
        file.setStop(true);
        t.join();
        EXPECT_FALSE(result) << path;
        // Unstopped, neither would ever end.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, testsupport::Ceiling(std::chrono::seconds(10))) << path;
    }
}

TEST_F(HttpFile, ProbesHonourTheirTimeOuts) {
    CCurlHttpFile::ProbeOptions options;
    options.timeoutMs = 200;
    std::wstring name;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CCurlHttpFile::getRemoteFileSize(url("/stall.bin"), options), 0);
    // No answer: the name falls back to the URL's.
    EXPECT_TRUE(CCurlHttpFile::getRemoteFileName(url("/stall.bin"), name, options));
    EXPECT_EQ(name, L"stall.bin");
    // Without their time-outs the probes of a server that never answers would never end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, testsupport::Ceiling(std::chrono::seconds(10)));
}

TEST_F(HttpFile, PauseHoldsTheTransferAndResumeFinishesIt) {
    const fs::path dest = dir.path() / "paused.bin";
    CCurlHttpFile file(WidePath(dest), url("/held.bin").c_str(), "", Bound(), Bound(), false);
    ProgressLog log;
    file.setListener(&log);
    EXPECT_FALSE(file.pause());  // nothing runs yet
    std::atomic<bool> result{false};
    std::thread t([&] { result = file.perform(); });
    testsupport::AtScopeEnd endTransfer{[&] {
        server.release();
        file.setStop(true);
        file.resume();
        if (t.joinable()) t.join();
    }};
    // The server holds the rest of the body: the transfer is half-way.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return file.getDownloaded() >= 400; }));
    ASSERT_TRUE(file.pause());
    EXPECT_TRUE(file.isPaused());
    // Two more progress calls: the second began after the pause was asked for,
    // so the transfer thread has taken it up and no write is still under way.
    const size_t reports = log.count();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.count() >= reports + 2; }));
    const int64_t held = file.getDownloaded();
    EXPECT_LT(held, 4000);
    // The rest of the body arrives, and the paused transfer leaves it waiting.
    server.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(file.getDownloaded(), held);
    ASSERT_TRUE(file.resume());
    t.join();
    EXPECT_TRUE(result) << Narrow(file.getLastErr());
    EXPECT_EQ(ReadBytes(dest), kFile.substr(0, 4000));
    EXPECT_FALSE(file.resume());  // nothing runs any more
}

TEST_F(HttpFile, DestroyingAPausedStoppedDownloadWaitsForItsThread) {
    auto file = std::make_unique<CCurlHttpFile>(WidePath(dir.path() / "d.bin"), url("/held.bin").c_str(), "", Bound(),
                                                0, false);
    ProgressLog log;
    file->setListener(&log);
    std::atomic<bool> result{true};
    std::thread t([&, f = file.get()] { result = f->perform(); });
    testsupport::AtScopeEnd endTransfer{[&] {
        if (file) file->setStop(true);
        if (t.joinable()) t.join();
    }};
    // Held half-way by the server, which never lets it go on.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return file->getDownloaded() >= 200; }));
    file->pause();
    const size_t reports = log.count();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.count() >= reports + 2; }));  // the pause has taken hold
    file->setStop(true);
    file.reset();  // returns only once perform has ended
    t.join();
    EXPECT_FALSE(result);
}

TEST_F(HttpFile, AListenerCanAbortTheTransfer) {
    CCurlHttpFile file(WidePath(dir.path() / "a.bin"), url("/file.bin").c_str(), "", Bound(), Bound(), false);
    ProgressLog log;
    log.abortAt = 1;
    file.setListener(&log);
    EXPECT_FALSE(file.perform());
    EXPECT_EQ(file.getCode(), CURLE_ABORTED_BY_CALLBACK);
}

// Server file names land in the destination folder whatever they say.
TEST_F(HttpFile, FileNamesFromTheServerStayInTheFolder) {
    struct Case {
        const char* disposition;  // "" = no header
        const char* urlPath;
        const char* expected;     // "" = no name at all
        const char* laterHeader = nullptr;  // another header line after it, "Name: value"
    } cases[] = {
        {"attachment; filename=\"report.pdf\";", "/get?id=1", "report.pdf"},
        {"attachment; filename=plain.txt", "/get", "plain.txt"},
        {"attachment; filename=\"my file.txt\"", "/get", "my"},  // cut at the blank
        {"attachment; filename=../../escape.txt", "/get", "escape.txt"},
        {"attachment; filename=/etc/passwd", "/get", "passwd"},
        {"attachment; filename=..\\..\\win.txt", "/get", "win.txt"},
        {"attachment; filename=..", "/files/fallback.bin", "fallback.bin"},
        {"attachment; filename=\".\"", "/files/dot.bin", "dot.bin"},
        {"attachment; filename=\"a\x01" "b.txt\"", "/files/ctl.bin", "ctl.bin"},
        {"", "/files/data%20set.zip?x=/y", "data set.zip"},
        {"", "/files/", ""},
        {"attachment; filename=..", "/files/..", ""},
        // A name in another header line is not the disposition's.
        {"inline", "/files/own.bin", "own.bin", "X-Note: filename=other.txt"},
    };
    for (const Case& c : cases) {
        HttpTestServer names([&](const HttpRequest&) {
            HttpResponse r = HttpResponse::Status(200, "OK", "x");
            if (*c.disposition) r.headers.push_back({"Content-Disposition", c.disposition});
            if (c.laterHeader) {
                const std::string line = c.laterHeader;
                const size_t colon = line.find(": ");
                r.headers.push_back({line.substr(0, colon), line.substr(colon + 2)});
            }
            return r;
        });
        const std::string address = names.base() + c.urlPath;
        std::wstring name;
        EXPECT_EQ(CCurlHttpFile::getRemoteFileName(address, name), *c.expected != '\0') << c.disposition;
        EXPECT_EQ(Narrow(name), c.expected) << c.disposition;

        CCurlHttpFile file;
        const fs::path folder = dir.path() / "dl" / "sub";
        const bool named = file.setLocalPathFromServer(address, WidePath(folder));
        EXPECT_EQ(named, *c.expected != '\0') << c.disposition;
        if (!named) {
            EXPECT_EQ(file.getLocalPath(), L"");
            continue;
        }
        EXPECT_EQ(fs::path(Narrow(file.getLocalPath())), folder / c.expected) << c.disposition;
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

}  // namespace
