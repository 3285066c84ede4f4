#pragma once
// The mirror frame's one-shot teardown: on its own thread it waits until the
// running screenshot and recording jobs have ended (bounded: a recorder that
// never reports its end does not hold the frame forever), then stops the
// sessions in a fixed order (AirPlay, USB server, Android, USB capture) and
// reports the end. The job count is shared with the UI thread under a lock.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class FrameTeardown {
public:
    static constexpr std::chrono::milliseconds kJobWait{30000};

    // Each step may be empty (that session was never created). Run in this order.
    struct Steps {
        std::function<void()> stopAirPlay;     // Stop, then Join
        std::function<void()> stopUsbServer;   // Stop
        std::function<void()> stopAndroid;     // Stop, then Join
        std::function<void()> stopQuickTime;   // RequestStop, then Join
        std::function<void()> finished;        // posts the end to the main window
    };

    explicit FrameTeardown(std::chrono::milliseconds jobWait = kJobWait) : m_jobWait(jobWait) {}
    // Joins the thread (the frame's destructor).
    ~FrameTeardown();
    FrameTeardown(const FrameTeardown&) = delete;
    FrameTeardown& operator=(const FrameTeardown&) = delete;

    // UI thread: a screenshot or recording job started / ended (its done message arrived).
    void JobStarted();
    void JobEnded();
    int RunningJobs() const;

    // UI thread: starts the thread once; a second call does nothing and returns false.
    bool Start(Steps steps);
    bool Started() const;
    // Any thread: true once every step has run.
    bool Finished() const;
    // Teardown owner: waits for the thread.
    void Join();

private:
    void Run();

    const std::chrono::milliseconds m_jobWait;
    mutable std::mutex m_mutex;
    std::condition_variable m_jobsChanged;
    int m_jobs = 0;
    bool m_finished = false;
    Steps m_steps;
    std::thread m_thread;
};
