#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/base/CCritSection.h"
#include "foundation/http/CCurlHttpFile.h"
#include "foundation/http/threadtask.h"

class CCurlHttpFileMgr;

// Hears the downloads of a manager. Called on the download threads, one call
// at a time (under the manager's listener lock). Do not stop or destroy the
// manager from inside these calls.
class CCurlHttpFileMgrInterface {
public:
    virtual ~CCurlHttpFileMgrInterface() = default;
    // Non-zero aborts that transfer (a failed attempt).
    virtual int onProgress(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, int64_t downloaded, int64_t total) = 0;
    // One download has ended, after its last attempt; on failure the reason is file->getLastErr().
    virtual void onFinish(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, bool success) = 0;
};

class CCurlHttpFileMgrInterface2 : public CCurlHttpFileMgrInterface {
public:
    // Asked before each extra attempt (attempt counts from 0); true ends the retries.
    virtual bool onRetry(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, unsigned attempt) = 0;
};

// Runs many file downloads at once: a worker picks queued downloads up every
// 200 ms and runs each on a thread of its own, retrying failed ones.
// Queueing, start and stop come from the owner's threads.
class CCurlHttpFileMgr : public CCurlHttpFileInterface {
public:
    CCurlHttpFileMgr() = default;
    ~CCurlHttpFileMgr() override;
    CCurlHttpFileMgr(const CCurlHttpFileMgr&) = delete;
    CCurlHttpFileMgr& operator=(const CCurlHttpFileMgr&) = delete;

    int onProgress(CCurlHttpFile* file, int64_t downloaded, int64_t total) override;

    bool start();
    // Returns when every download thread has ended; the lists are empty then.
    bool stop();

    std::shared_ptr<CCurlHttpFile> addDownload(const std::string& url, const std::wstring& localPath, int userData);
    // The destination is named after the server's file name inside `folder`
    // (an empty folder keeps the download in memory); null when it cannot be named.
    std::shared_ptr<CCurlHttpFile> addDownloadToDir(const std::string& url, const std::wstring& folder, int userData);

    void setListener(CCurlHttpFileMgrInterface* listener) { m_listener = listener; }
    void setRetryCount(uint32_t count) { m_retryCount = count; }
    uint32_t getRetryCount() const { return m_retryCount; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int getConnectTimeout() const { return m_connectTimeoutMs; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int getTimeout() const { return m_timeoutMs; }
    size_t getWaitingCount();
    size_t getRunningCount();
    void clearInUse();

private:
    std::shared_ptr<CCurlHttpFile> takeFileForQueue(const std::string& url);
    bool workLoop();
    bool downloadStep(const std::shared_ptr<CCurlHttpFile>& file);

    std::list<std::shared_ptr<CCurlHttpFile>> m_waiting;
    CCritSection m_waitingLock;
    std::list<std::shared_ptr<CCurlHttpFile>> m_running;
    // Files whose download step has not ended yet (also between two
    // attempts, when they are not busy): never taken for a new URL.
    std::set<const CCurlHttpFile*> m_active;
    CCritSection m_runningLock;  // guards m_running and m_active
    std::atomic<CCurlHttpFileMgrInterface*> m_listener{nullptr};
    threadtask<bool> m_worker;
    std::atomic<bool> m_stop{false};
    std::list<std::unique_ptr<threadtask<bool>>> m_tasks;
    CCritSection m_tasksLock;
    CCritSection m_listenerLock;
    std::atomic<uint32_t> m_retryCount{0};
    std::atomic<int> m_connectTimeoutMs{0};
    std::atomic<int> m_timeoutMs{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;  // ends the worker's 200 ms sleep early on stop
};
