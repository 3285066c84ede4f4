/*
 * Shuts the frame's sessions down on one background thread. Capture jobs are counted under
 * m_mutex, and Start stores the steps and launches Run. Run waits on m_jobsChanged until the count
 * is zero or m_jobWait has passed, calls the stop steps in array order, sets m_finished, and calls
 * the finished callback last.
 */
#include "app/frame/FrameTeardown.h"

#include "foundation/debug/CDebugStr.h"

FrameTeardown::~FrameTeardown() { Join(); }

void FrameTeardown::JobStarted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_jobs;
}

void FrameTeardown::JobEnded() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_jobs > 0) --m_jobs;
    }
    m_jobsChanged.notify_all();
}

int FrameTeardown::RunningJobs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs;
}

bool FrameTeardown::Start(Steps steps) {
    // The thread stays joinable after Run has returned, until Join, so a second Start in that time
    // is refused as well.
    if (m_thread.joinable()) return false;
    m_steps = std::move(steps);
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool FrameTeardown::Started() const { return m_thread.joinable(); }

bool FrameTeardown::Finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

void FrameTeardown::Join() {
    // Called on the teardown thread itself, Join returns at once, because a thread cannot wait for
    // its own end.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void FrameTeardown::Run() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_jobsChanged.wait_for(lock, m_jobWait, [this] { return m_jobs == 0; }))
            CDebugStr::Output(L"frame teardown: %d capture job(s) did not end within %d ms; stopping anyway", m_jobs,
                              static_cast<int>(m_jobWait.count()));
    }
    // Each step's time goes to the debug output: where an ending waits shows there.
    const std::pair<const wchar_t*, const std::function<void()>*> steps[] = {
        {L"AirPlay", &m_steps.stopAirPlay},
        {L"USB server", &m_steps.stopUsbServer},
        {L"Android", &m_steps.stopAndroid},
        {L"USB capture", &m_steps.stopQuickTime}};
    for (const auto& [name, step] : steps) {
        if (!*step) continue;
        const auto start = std::chrono::steady_clock::now();
        (*step)();
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        CDebugStr::Output(L"frame teardown: %ls %lld us", name, static_cast<long long>(us));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    // Called outside the lock and after m_finished is set, so the callback may call Finished and
    // gets true.
    if (m_steps.finished) m_steps.finished();
}
