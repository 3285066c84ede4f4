#pragma once
// Posts statistics records to the maker's log service on a worker thread of
// its own, one at a time, so that the UI thread never waits for the network.
// The backlog is bounded: while it is full, new records are dropped. A failed
// post is not retried (statistics are best effort).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CStatisticsUploader {
public:
    static constexpr size_t kMaxBacklog = 256;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kTimeoutMs = 10000;

    CStatisticsUploader();
    // Stops and joins the worker.
    ~CStatisticsUploader();
    CStatisticsUploader(const CStatisticsUploader&) = delete;
    CStatisticsUploader& operator=(const CStatisticsUploader&) = delete;

    // Any thread. False when the record was dropped (stopped or full).
    bool Post(std::string url, std::string formBody);
    // Any thread: waits until the backlog is empty and no post runs.
    bool Flush(unsigned timeoutMs);
    // Any thread but the worker: drops the backlog, aborts a post in flight
    // and joins the worker.
    void Stop();

private:
    struct Item {
        std::string url;
        std::string body;
    };
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_backlog;  // guarded by m_mutex
    bool m_busy = false;         // guarded by m_mutex: a post is in flight
    bool m_stopping = false;     // guarded by m_mutex
    std::thread m_thread;
};
