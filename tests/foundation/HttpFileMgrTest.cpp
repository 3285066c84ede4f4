// The download manager running real downloads from a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/http/CCurlHttpFileMgr.h"
#include "platform/CodePage.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::ReadBytes;
using testsupport::WidePath;

std::string Body(char c, size_t n) { return std::string(n, c); }

// Records every listener call; waits for a number of finished downloads.
class Recorder : public CCurlHttpFileMgrInterface2 {
public:
    int onProgress(CCurlHttpFileMgr*, CCurlHttpFile* file, int64_t downloaded, int64_t) override {
        std::lock_guard<std::mutex> lock(m);
        progress[file->getUserData()] = downloaded;
        int midway = 0;
        for (auto& [data, bytes] : progress) midway += bytes > 0 && bytes < 3000;
        maxMidway = std::max(maxMidway, midway);
        return abortProgress ? 1 : 0;
    }
    void onFinish(CCurlHttpFileMgr*, CCurlHttpFile* file, bool success) override {
        std::lock_guard<std::mutex> lock(m);
        finished.push_back({file->getUserData(), success});
        finishedFiles.push_back(file);
        cv.notify_all();
    }
    bool onRetry(CCurlHttpFileMgr*, CCurlHttpFile*, unsigned attempt) override {
        std::lock_guard<std::mutex> lock(m);
        retries.push_back(attempt);
        return stopRetryingAt >= 0 && static_cast<int>(attempt) >= stopRetryingAt;
    }
    bool waitFinished(size_t count) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, testsupport::Ceiling(), [&] { return finished.size() >= count; });
    }

    std::mutex m;
    std::condition_variable cv;
    std::map<int, int64_t> progress;
    int maxMidway = 0;  // most downloads seen part-way through at one moment
    std::vector<std::pair<int, bool>> finished;
    std::vector<CCurlHttpFile*> finishedFiles;
    std::vector<unsigned> retries;
    std::atomic<bool> abortProgress{false};
    int stopRetryingAt = -1;
};

class HttpFileMgr : public ::testing::Test {
protected:
    HttpResponse route(const HttpRequest& req) {
        if (req.target.rfind("/held/", 0) == 0) {
            // The first piece, then the rest once the test releases the server.
            HttpResponse r = HttpResponse::File(req, Body(req.target.back(), 3000));
            r.chunkBytes = 500;
            r.holdAfter = 500;
            return r;
        }
        if (req.target == "/fail") return HttpResponse::Status(500, "Server Error", "oops");
        if (req.target == "/flaky") {
            // The first two requests fail, then the file is there.
            if (++flakyCalls <= 2) return HttpResponse::Status(503, "Unavailable", "later");
            return HttpResponse::File(req, Body('f', 1000));
        }
        if (req.target == "/stall") {
            HttpResponse r;
            r.neverAnswer = true;
            return r;
        }
        if (req.target == "/named") {
            HttpResponse r = HttpResponse::File(req, Body('n', 100));
            r.headers.push_back({"Content-Disposition", "attachment; filename=../../../outside.txt"});
            return r;
        }
        return HttpResponse::File(req, Body('x', 100));
    }
    std::string url(const std::string& path) { return server.base() + path; }
    size_t countRequests(const std::string& target) {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.target == target;
        return n;
    }

    std::atomic<int> flakyCalls{0};
    HttpTestServer server{[this](const HttpRequest& req) { return route(req); }};
    testsupport::TempDir dir;
    Recorder listener;
    CCurlHttpFileMgr mgr;  // declared last: stopped before the server and listener go
};

TEST_F(HttpFileMgr, RunsSeveralDownloadsInParallel) {
    mgr.setListener(&listener);
    mgr.setConnectTimeout(testsupport::CeilingMs());
    mgr.setTimeout(testsupport::CeilingMs());
    const char names[] = {'a', 'b', 'c', 'd'};
    for (int i = 0; i < 4; ++i) {
        auto file = mgr.addDownload(url(std::string("/held/") + names[i]), WidePath(dir.path() / std::to_string(i)), i);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getUserData(), i);
    }
    EXPECT_EQ(mgr.getWaitingCount(), 4u);
    ASSERT_TRUE(mgr.start());
    ASSERT_TRUE(mgr.start());  // a second start changes nothing
    // The server holds every body after its first piece: one after the other,
    // the first download would never end and the others never begin.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.m);
        return listener.maxMidway == 4;
    }));
    server.release();
    ASSERT_TRUE(listener.waitFinished(4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ReadBytes(dir.path() / std::to_string(i)), Body(names[i], 3000));
        EXPECT_EQ(listener.progress[i], 3000);
    }
    for (auto& [data, ok] : listener.finished) EXPECT_TRUE(ok) << data;
    EXPECT_EQ(mgr.getWaitingCount(), 0u);
    EXPECT_EQ(mgr.getRunningCount(), 4u);  // ended downloads stay for reuse
}

TEST_F(HttpFileMgr, RetriesFailedDownloadsAndReportsTheEnd) {
    struct Case {
        unsigned retryCount;
        int stopRetryingAt;
        const char* path;
        bool success;
        std::vector<unsigned> retries;
        size_t attempts;
    } cases[] = {
        {0, -1, "/fail", false, {}, 1},
        {3, -1, "/fail", false, {0, 1, 2}, 4},
        {3, 1, "/fail", false, {0, 1}, 2},   // the listener ends the retries
        {3, -1, "/flaky", true, {0, 1}, 3},  // succeeds at the third attempt
    };
    mgr.setListener(&listener);
    mgr.start();
    int userData = 0;
    for (const Case& c : cases) {
        listener.retries.clear();
        listener.finished.clear();
        listener.stopRetryingAt = c.stopRetryingAt;
        flakyCalls = 0;
        const size_t before = countRequests(c.path);
        mgr.setRetryCount(c.retryCount);
        mgr.addDownload(url(c.path), WidePath(dir.path() / "r.bin"), ++userData);
        ASSERT_TRUE(listener.waitFinished(1));
        std::this_thread::sleep_for(50ms);  // nothing more may come
        std::lock_guard<std::mutex> lock(listener.m);
        ASSERT_EQ(listener.finished.size(), 1u) << c.path << c.retryCount;
        EXPECT_EQ(listener.finished[0].second, c.success);
        EXPECT_EQ(listener.retries, c.retries);
        // Every failed attempt fails at its size probe; the good one adds the transfer.
        EXPECT_EQ(countRequests(c.path) - before, c.attempts + (c.success ? 1 : 0));
    }
    const CCurlHttpFile* last = listener.finishedFiles.back();
    EXPECT_TRUE(last->isFinished());
}

TEST_F(HttpFileMgr, ListenerAbortCountsAsAFailedAttempt) {
    listener.abortProgress = true;
    mgr.setListener(&listener);
    mgr.setRetryCount(1);
    mgr.addDownload(url("/held/a"), WidePath(dir.path() / "a.bin"), 7);
    mgr.start();
    ASSERT_TRUE(listener.waitFinished(1));
    EXPECT_FALSE(listener.finished[0].second);
    EXPECT_EQ(listener.retries, std::vector<unsigned>{0});
    EXPECT_NE(std::wstring(listener.finishedFiles[0]->getLastErr()), L"");
}

TEST_F(HttpFileMgr, StopEndsRunningDownloadsPromptlyAndEmptiesTheLists) {
    mgr.setListener(&listener);
    mgr.setRetryCount(5);
    mgr.addDownload(url("/stall"), WidePath(dir.path() / "s1"), 1);    // stuck in its size probe
    mgr.addDownload(url("/held/z"), WidePath(dir.path() / "s2"), 2);   // held in mid-transfer
    mgr.start();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.m);
        return listener.progress.count(2) > 0 && listener.progress[2] > 0;
    }));
    mgr.addDownload(url("/x"), WidePath(dir.path() / "s3"), 3);  // still waiting when stop comes
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(mgr.stop());
    // Unstopped, the stalled probe would never end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, testsupport::Ceiling(10s));
    EXPECT_EQ(mgr.getWaitingCount(), 0u);
    EXPECT_EQ(mgr.getRunningCount(), 0u);
    std::lock_guard<std::mutex> lock(listener.m);
    EXPECT_EQ(listener.finished.size(), 2u);  // the queued one never ran
    for (auto& [data, ok] : listener.finished) EXPECT_FALSE(ok) << data;
    EXPECT_TRUE(listener.retries.empty());  // no retries once stopping
}

TEST_F(HttpFileMgr, AFinishedDownloadIsReusedAndCanBeRestarted) {
    mgr.setListener(&listener);
    mgr.start();
    auto first = mgr.addDownload(url("/one"), WidePath(dir.path() / "one"), 1);
    ASSERT_TRUE(listener.waitFinished(1));
    // onFinish comes just before the download step lets go of the file; a
    // queueing before that gets a new object (a harmless download into memory).
    std::shared_ptr<CCurlHttpFile> again;
    testsupport::WaitUntil([&] {
        again = mgr.addDownload(url("/probe"), L"", 0);
        return again == first;
    });
    EXPECT_EQ(again, first);
    mgr.stop();
    EXPECT_EQ(ReadBytes(dir.path() / "one"), Body('x', 100));

    // Started again after a stop.
    listener.finished.clear();
    mgr.start();
    mgr.addDownload(url("/two"), WidePath(dir.path() / "two"), 2);
    ASSERT_TRUE(listener.waitFinished(1));
    EXPECT_TRUE(listener.finished[0].second);
    EXPECT_EQ(ReadBytes(dir.path() / "two"), Body('x', 100));
}

TEST_F(HttpFileMgr, DownloadToFolderUsesASafeServerName) {
    mgr.setListener(&listener);
    auto file = mgr.addDownloadToDir(url("/named"), WidePath(dir.path() / "inbox"), 5);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(CodePage::WideToUtf8(file->getLocalPath())), dir.path() / "inbox" / "outside.txt");
    EXPECT_EQ(mgr.addDownloadToDir(url("/"), WidePath(dir.path() / "inbox"), 6), nullptr);  // nothing to name it by
    mgr.start();
    ASSERT_TRUE(listener.waitFinished(1));
    EXPECT_EQ(ReadBytes(dir.path() / "inbox" / "outside.txt"), Body('n', 100));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside.txt"));
}

// A listener that stops the manager from its own download thread.
class SelfStopper : public CCurlHttpFileMgrInterface {
public:
    int onProgress(CCurlHttpFileMgr*, CCurlHttpFile*, int64_t, int64_t) override { return 0; }
    void onFinish(CCurlHttpFileMgr* mgr, CCurlHttpFile*, bool) override {
        mgr->stop();
        done = true;
    }
    std::atomic<bool> done{false};
};

TEST_F(HttpFileMgr, StopFromADownloadThreadDoesNotJoinItself) {
    SelfStopper stopper;
    {
        CCurlHttpFileMgr local;
        local.setListener(&stopper);
        local.addDownload(url("/x"), WidePath(dir.path() / "self"), 1);
        local.start();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return stopper.done.load(); }));
    }  // the destructor joins the thread that stopped it
    EXPECT_EQ(ReadBytes(dir.path() / "self"), Body('x', 100));

    // The thread wrapper on its own: a task that joins its own thread returns.
    threadtask<bool> task;
    std::atomic<bool> joined{false};
    task.setTask(std::packaged_task<bool()>([&] {
        task.join();
        joined = true;
        return true;
    }));
    ASSERT_TRUE(task.start());
    task.join();
    EXPECT_TRUE(joined);
    EXPECT_FALSE(task.isRunning(0));
}

}  // namespace
