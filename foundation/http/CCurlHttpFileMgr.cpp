/*
 * Runs queued downloads in parallel, one thread each. takeFileForQueue() supplies a new or
 * finished file object, the add methods place it in m_waiting, and workLoop() moves it to
 * m_running and m_active and starts a thread for downloadStep(). That step performs the transfer,
 * retries it and reports the end. It drops the file from m_active only, so a finished file stays
 * in m_running for reuse until stop() clears the list. Listener calls are made under
 * m_listenerLock and so do not overlap.
 */
#include "foundation/http/CCurlHttpFileMgr.h"

#include <algorithm>
#include <stdexcept>

CCurlHttpFileMgr::~CCurlHttpFileMgr() { stop(); }

int CCurlHttpFileMgr::onProgress(CCurlHttpFile* file, int64_t downloaded, int64_t total) {
    // A stopping manager ends every transfer at its next report, even one
    // whose own stop flag was cleared by the start of a new attempt.
    if (m_stop) return 1;
    CCurlHttpFileMgrInterface* listener = m_listener;
    if (!listener) return 0;
    CCritSectionLock lock(m_listenerLock);
    return listener->onProgress(this, file, downloaded, total);
}

bool CCurlHttpFileMgr::start() {
    if (m_worker.isRunning(0)) return true;
    m_worker.setTask(std::packaged_task<bool()>([this] { return workLoop(); }));
    // Must follow setTask(), whose reset() clears the stop flag pointer. The worker's start() then
    // sets m_stop to false, which lets a stopped manager run again.
    m_worker.setStopFlag(&m_stop);
    m_worker.start();
    return true;
}

bool CCurlHttpFileMgr::stop() {
    {
        // Changing m_stop under the mutex keeps the worker from testing it, missing the notify and
        // then sleeping out its 200 ms.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The worker is joined before the downloads, so it can add no new task or running file during
    // the steps below.
    m_worker.stop();

    // Setting the files' stop flags once could be undone by a download that
    // is just starting a new attempt (which clears the flag): repeat until
    // every download thread has ended.
    for (;;) {
        {
            CCritSectionLock lock(m_runningLock);
            for (auto& file : m_running) file->setStop(true);
        }
        bool anyRunning = false;
        {
            CCritSectionLock lock(m_tasksLock);
            for (auto& task : m_tasks) {
                // A download thread that calls stop() skips its own task; it would otherwise wait
                // for itself forever.
                if (!task->isOwnThread() && task->isRunning(0)) anyRunning = true;
            }
        }
        if (!anyRunning) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        CCritSectionLock lock(m_tasksLock);
        // A download thread that stops its own manager keeps its task, to be
        // joined by a later stop from another thread.
        m_tasks.remove_if([](const std::unique_ptr<threadtask<bool>>& task) {
            if (task->isOwnThread()) return false;
            task->join();
            return true;
        });
    }
    {
        CCritSectionLock lock(m_runningLock);
        m_running.clear();
    }
    {
        CCritSectionLock lock(m_waitingLock);
        m_waiting.clear();
    }
    return true;
}

std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::takeFileForQueue(const std::string& url) {
    std::shared_ptr<CCurlHttpFile> file;
    {
        CCritSectionLock lock(m_runningLock);
        auto it = std::find_if(m_running.begin(), m_running.end(), [this](const std::shared_ptr<CCurlHttpFile>& f) {
            return !f->isBusy() && m_active.count(f.get()) == 0;
        });
        if (it != m_running.end()) {
            file = *it;
            // Taken out here because workLoop() adds the file again; otherwise m_running would
            // hold it twice.
            m_running.erase(it);
        }
    }
    if (!file) {
        file = std::make_shared<CCurlHttpFile>();
        if (!file) throw std::runtime_error("can't new CCurlHttpFile");
    }
    file->setUrl(url);
    file->setListener(this);
    return file;
}

std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::addDownload(const std::string& url, const std::wstring& localPath,
                                                              int userData) {
    std::shared_ptr<CCurlHttpFile> file = takeFileForQueue(url);
    file->setUserData(userData);
    file->setLocalPath(localPath);
    // Queued last: once the file is in m_waiting the worker may take it at any moment, so its
    // settings must be complete.
    CCritSectionLock lock(m_waitingLock);
    m_waiting.push_back(file);
    return file;
}

std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::addDownloadToDir(const std::string& url, const std::wstring& folder,
                                                                   int userData) {
    std::shared_ptr<CCurlHttpFile> file = takeFileForQueue(url);
    if (!folder.empty()) {
        if (!file->setLocalPathFromServer(url, folder)) return nullptr;
    } else {
        // A reused file must not write over its previous destination.
        file->setLocalPath(std::wstring());
    }
    file->setUserData(userData);
    CCritSectionLock lock(m_waitingLock);
    m_waiting.push_back(file);
    return file;
}

size_t CCurlHttpFileMgr::getWaitingCount() {
    CCritSectionLock lock(m_waitingLock);
    return m_waiting.size();
}

size_t CCurlHttpFileMgr::getRunningCount() {
    // Includes finished files kept for reuse, so the count does not fall when a download ends.
    CCritSectionLock lock(m_runningLock);
    return m_running.size();
}

void CCurlHttpFileMgr::clearInUse() {
    CCritSectionLock lock(m_runningLock);
    for (auto& file : m_running) file->setInUse(false);
}

bool CCurlHttpFileMgr::workLoop() {
    while (!m_stop) {
        while (!m_stop) {
            std::shared_ptr<CCurlHttpFile> file;
            {
                CCritSectionLock lock(m_waitingLock);
                if (m_waiting.empty()) break;
                file = m_waiting.front();
                m_waiting.pop_front();
                file->setInUse(true);
            }
            if (m_connectTimeoutMs != 0) file->setConnectTimeout(m_connectTimeoutMs);
            if (m_timeoutMs != 0) file->setTimeout(m_timeoutMs);
            {
                // Registered before the thread starts, so stop() can flag the file and
                // downloadStep() finds the m_active entry it erases.
                CCritSectionLock lock(m_runningLock);
                m_running.push_back(file);
                m_active.insert(file.get());
            }
            auto task = std::make_unique<threadtask<bool>>(
                std::packaged_task<bool()>([this, file] { return downloadStep(file); }));
            if (!task->start()) {
                file->setInUse(false);
                // downloadStep() will not run, so its clean-up of m_active is done here; a
                // leftover entry would bar the file from reuse.
                CCritSectionLock lock(m_runningLock);
                m_active.erase(file.get());
            }
            CCritSectionLock lock(m_tasksLock);
            // Drops tasks that are no longer running; their destructor joins the thread. A task
            // that failed to start goes on the next pass.
            m_tasks.remove_if([](const std::unique_ptr<threadtask<bool>>& t) { return !t->isRunning(0); });
            m_tasks.push_back(std::move(task));
        }
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop.load(); });
    }
    return true;
}

bool CCurlHttpFileMgr::downloadStep(const std::shared_ptr<CCurlHttpFile>& file) {
    bool success = !m_stop && file->perform();
    const uint32_t retries = m_retryCount;
    // The first try above is not counted: with a retry count of 2, perform() runs up to three
    // times and onRetry() gets 0, then 1. A listener without onRetry() lets the retries go ahead.
    for (uint32_t attempt = 0; !success && attempt < retries && !m_stop; ++attempt) {
        CCurlHttpFileMgrInterface* listener = m_listener;
        if (auto* listener2 = dynamic_cast<CCurlHttpFileMgrInterface2*>(listener)) {
            CCritSectionLock lock(m_listenerLock);
            if (listener2->onRetry(this, file.get(), attempt)) break;
        }
        success = file->perform();
    }
    if (CCurlHttpFileMgrInterface* listener = m_listener) {
        CCritSectionLock lock(m_listenerLock);
        listener->onFinish(this, file.get(), success);
    }
    CCritSectionLock lock(m_runningLock);
    // Erased only after onFinish() returns, so the file cannot be given a new URL while the
    // listener still reads its result.
    m_active.erase(file.get());
    return success;
}
