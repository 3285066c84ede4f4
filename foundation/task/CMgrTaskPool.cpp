/*
 * Keeps named tasks in a list that a limited number of worker threads run. AddTask lists a task
 * and may start a worker; a worker loops over the list, serving resume requests before waiting
 * tasks, and leaves when it finds neither or the pool is over its maximum. Stopping, suspending
 * and resuming take two steps: a Request method changes the state bits under the task's lock, then
 * the matching Now method turns the request into the reached state and acts with the lock
 * released.
 */
#include "foundation/task/CMgrTaskPool.h"

#include <pthread.h>

#include <algorithm>

#include "foundation/text/StringFormat.h"
#include "foundation/ui/UserMessages.h"
#include "platform/DebugOutput.h"
#include "platform/WinMessage.h"

namespace {
enum : int {
    kWaiting = 1,
    kRunning = 2,
    kStopRequested = 4,
    kStopped = 8,
    kSuspendRequested = 16,
    kSuspended = 32,
    kResumeRequested = 64,
    kResumed = 128,
};
}  // namespace

// --- CTaskCounter ------------------------------------------------------------

bool CTaskCounter::IsFull() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active >= m_max;
}

// Strictly above the maximum, unlike IsFull: a worker in a pool that is exactly full must stay, or
// a full pool would empty itself.
bool CTaskCounter::IsOver() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active > m_max;
}

int CTaskCounter::GetActive() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active;
}

int CTaskCounter::GetLive() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_live;
}

int CTaskCounter::GetSuspended() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_live - m_active;
}

bool CTaskCounter::HasActive() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active > 0;
}

// Called with m_lock held, so it must not lock again. With live 2 and active 1, a leaving worker
// gives live 1 and active 0: state 1 alone, since a suspended worker is still there.
CStateUtil CTaskCounter::Result() {
    CStateUtil state;
    if (m_active <= 0) state.AddState(1);
    if (m_live <= 0) state.AddState(2);
    return state;
}

CStateUtil CTaskCounter::OnWorkerStart() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_live;
    ++m_active;
    return CStateUtil();
}

CStateUtil CTaskCounter::OnWorkerExit() {
    std::lock_guard<std::mutex> guard(m_lock);
    --m_live;
    --m_active;
    return Result();
}

// Gives the place back without ending the thread. With a maximum of 1, live 1 and active 1 become
// 1 and 0, so TryReserve can admit a second worker.
CStateUtil CTaskCounter::OnSuspend() {
    std::lock_guard<std::mutex> guard(m_lock);
    --m_active;
    return Result();
}

CStateUtil CTaskCounter::OnResume() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_active;
    return Result();
}

void CTaskCounter::IncActive() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_active;
}

void CTaskCounter::DecActive() {
    std::lock_guard<std::mutex> guard(m_lock);
    --m_active;
}

void CTaskCounter::SetMax(int value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_max = value;
}

bool CTaskCounter::TryReserve() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_active >= m_max) return false;
    ++m_live;
    ++m_active;
    return true;
}

// --- CMgrTaskPool ------------------------------------------------------------

CMgrTaskPool::CMgrTaskPool() = default;

CMgrTaskPool::CMgrTaskPool(int maxThreads) { m_counter.SetMax(maxThreads > 0 ? maxThreads : 1); }

// Joining matters: workers use this object's members until their last step, and destroying a
// joinable std::thread ends the process. Must not run on a worker, which would join itself.
CMgrTaskPool::~CMgrTaskPool() { StopAll(true); }

void CMgrTaskPool::SetMaxThreads(int maxThreads) { m_counter.SetMax(maxThreads < 1 ? 1 : maxThreads); }

bool CMgrTaskPool::StartWorker() {
    // The worker's place is taken before its thread exists, so the pool is
    // "full" at once and two quick AddTask calls cannot both overshoot.
    if (!m_counter.TryReserve()) return false;
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    // Held until the thread object is assigned, because the new worker may already be running and
    // other threads read that object under this lock.
    std::lock_guard<std::mutex> guard(m_poolLock);
    m_workers.push_back(std::move(worker));
    raw->thread = std::thread(&CMgrTaskPool::WorkerLoop, this, raw);
    return true;
}

// With a maximum of 1, task A suspended and B running, resuming A finds the pool full and leaves
// its request bit set. When B ends, its worker wakes A, active becomes 2, and the worker leaves at
// the next IsOver check, handing its place to A.
void CMgrTaskPool::WorkerLoop(Worker* self) {
    for (;;) {
        if (m_counter.IsOver()) break;
        if (auto task = FindFirstTask(kResumeRequested)) {
            ResumeTaskNow(task);
            continue;
        }
        if (auto task = FindFirstTask(kWaiting)) {
            RunTask(task);
            continue;
        }
        break;
    }
    CStateUtil left = m_counter.OnWorkerExit();
    if (left.HasState(1)) PostNotify(UM_TASKPOOL_NO_ACTIVE);
    if (left.HasState(2)) PostNotify(UM_TASKPOOL_NO_WORKER);
    // A task added while this worker was leaving found the pool full and
    // started nobody: make sure it gets a worker.
    StartWorkersForWaiting();
    JoinFinishedWorkers();
    // Set last: if two leaving workers were marked finished before JoinFinishedWorkers, each could
    // wait for the other.
    self->finished = true;
}

void CMgrTaskPool::RunTask(const std::shared_ptr<ITask>& task) {
    bool taken = false;
    {
        // Since FindFirstTask, another worker may have taken the task or a caller parked or
        // stopped it; the recheck under the lock lets one worker win.
        std::lock_guard<std::mutex> guard(task->GetLock());
        if (task->HasState(kWaiting)) {
            task->RemoveState(kWaiting);
            task->AddState(kRunning);
            taken = true;
        }
    }
    if (!taken) return;
    task->Execute();
    if (!task->HasState(kSuspended)) RemoveTask(task);
}

// The caller of ResumeTask and a worker may both arrive here; the one that clears the request bit
// acts, so active rises once per resume. State 98 (2, 32, 64) becomes 130 (2, 128).
void CMgrTaskPool::ResumeTaskNow(const std::shared_ptr<ITask>& task) {
    bool resume = false;
    {
        std::lock_guard<std::mutex> guard(task->GetLock());
        if (task->HasState(kResumeRequested)) {
            task->RemoveState(kResumeRequested | kSuspended);
            task->AddState(kResumed);
            resume = true;
        }
    }
    if (resume) {
        m_counter.OnResume();
        task->ResumeTaskThread();
    }
}

void CMgrTaskPool::SuspendTaskNow(const std::shared_ptr<ITask>& task) {
    bool suspend = false;
    {
        std::lock_guard<std::mutex> guard(task->GetLock());
        if (task->HasState(kSuspendRequested)) {
            task->RemoveState(kSuspendRequested);
            task->AddState(kSuspended);
            suspend = true;
        }
    }
    if (suspend) {
        m_counter.OnSuspend();
        task->SuspendTaskThread();
    }
}

void CMgrTaskPool::StopTaskNow(const std::shared_ptr<ITask>& task, bool withCode, int code) {
    bool resume = false, stop = false;
    {
        std::lock_guard<std::mutex> guard(task->GetLock());
        if (task->HasState(kStopRequested)) {
            if (task->HasState(kSuspended)) {
                task->RemoveState(kSuspended);
                task->AddState(kResumed);
                resume = true;
            }
            task->RemoveState(kStopRequested);
            task->AddState(kStopped);
            stop = true;
        }
    }
    if (resume) {
        // Counting the woken task active again keeps the counts even: live 1 and active 0 become 1
        // and 1, and its worker's exit then brings both to 0 instead of active to -1.
        m_counter.OnResume();
        task->ResumeTaskThread();
    }
    // Called outside the lock, and also for a task that never ran, since RequestStop marks those
    // too.
    if (stop) {
        if (withCode) {
            task->StopWithCode(code);
        } else {
            task->InvokeStop();
        }
    }
}

// True when the running bit is set. Otherwise the task loses its waiting bit, so a worker that
// already found it drops it in RunTask, and it is unlisted here because no worker will do that.
bool CMgrTaskPool::RequestStop(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> guard(task->GetLock());
    if (task->HasState(kRunning)) {
        task->AddState(kStopRequested);
        return true;
    }
    task->RemoveState(kWaiting);
    task->AddState(kStopRequested);
    RemoveTask(task);
    return false;
}

// True only when a new request was set for SuspendTaskNow to carry out; a task already stopping or
// suspended is left as it is.
bool CMgrTaskPool::RequestSuspend(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> guard(task->GetLock());
    if (!task->HasState(kRunning)) {
        task->RemoveState(kWaiting);  // parked until resumed
        return false;
    }
    if (task->HasState(kResumeRequested)) {
        task->RemoveState(kResumeRequested);  // the pending resume is cancelled
        return false;
    }
    if (!(task->GetState() & (kStopRequested | kStopped | kSuspended))) {
        task->AddState(kSuspendRequested);
        return true;
    }
    return false;
}

// The result tells whether the pool has room, not whether anything was resumed. When it is full,
// the waiting or resume bit stays set for a worker to find in its loop.
bool CMgrTaskPool::RequestResume(const std::shared_ptr<ITask>& task) {
    {
        std::lock_guard<std::mutex> guard(task->GetLock());
        if (!task->HasState(kStopRequested)) {
            if (!task->HasState(kRunning)) {
                task->AddState(kWaiting);
            } else if (task->HasState(kSuspendRequested)) {
                task->RemoveState(kSuspendRequested);
            } else if (task->HasState(kSuspended)) {
                task->AddState(kResumeRequested);
            }
        }
    }
    return !m_counter.IsFull();
}

bool CMgrTaskPool::AddTask(const std::wstring& name, std::shared_ptr<ITask> task, bool noStart) {
    JoinFinishedWorkers();
    if (!task) return false;
    {
        std::lock_guard<std::mutex> guard(m_taskLock);
        if (m_tasks.IndexOf(name) >= 0) return false;
        m_tasks.Set(name, task);
    }
    // A refused start is not a failure: the task stays waiting for a worker. noStart only skips
    // the start here; a worker already looping may still take the task.
    if (!noStart) StartWorker();
    return true;
}

bool CMgrTaskPool::SuspendTask(const std::wstring& name) {
    auto task = FindTask(name);
    if (!task) return false;
    if (RequestSuspend(task)) {
        SuspendTaskNow(task);
        // The suspended task freed a place, but a worker is worth starting only if other tasks are
        // listed. Three listed and one suspended gives 2, so one starts; a lone suspended task
        // gives 0.
        if (!m_counter.IsFull() && GetUnsuspendedCount() != 0) StartWorker();
    }
    return true;
}

bool CMgrTaskPool::ResumeTask(const std::wstring& name) {
    auto task = FindTask(name);
    if (!task) return false;
    if (RequestResume(task)) {
        if (task->HasState(kResumeRequested)) {
            ResumeTaskNow(task);
        } else if (task->HasState(kWaiting)) {
            StartWorker();  // a parked task that waits again needs a worker
        }
    }
    return true;
}

bool CMgrTaskPool::StopTask(const std::wstring& name) {
    auto task = FindTask(name);
    if (!task) return false;
    RequestStop(task);
    StopTaskNow(task, false, 0);
    return true;
}

bool CMgrTaskPool::StopTaskWithCode(const std::wstring& name, int code) {
    auto task = FindTask(name);
    if (!task) return false;
    RequestStop(task);
    StopTaskNow(task, true, code);
    return true;
}

bool CMgrTaskPool::StopAllImpl(bool join, bool withCode, int code) {
    // Walk a snapshot: a running task that ends meanwhile leaves the list, and
    // a walk by position would then skip the task that moved into its place.
    std::vector<std::shared_ptr<ITask>> snapshot;
    {
        std::lock_guard<std::mutex> guard(m_taskLock);
        for (unsigned i = 0; i < m_tasks.Size(); ++i) {
            if (m_tasks.At(static_cast<int>(i))) snapshot.push_back(m_tasks.At(static_cast<int>(i)));
        }
    }
    // Tasks not yet running first, so that a worker freed by a stopped task
    // does not pick up one of them meanwhile.
    std::stable_partition(snapshot.begin(), snapshot.end(), [](const auto& t) { return !t->HasState(kRunning); });
    for (auto& task : snapshot) {
        RequestStop(task);
        StopTaskNow(task, withCode, code);
    }
    // The list is cleared after the join because workers still search it until they end. Without
    // join, running tasks are unlisted as their Run returns.
    if (join) {
        JoinAllWorkers();
        std::lock_guard<std::mutex> guard(m_taskLock);
        m_tasks.Clear();
    }
    return true;
}

bool CMgrTaskPool::StopAll(bool join) { return StopAllImpl(join, false, 0); }

bool CMgrTaskPool::StopAllWithCode(bool join, int code) { return StopAllImpl(join, true, code); }

bool CMgrTaskPool::ResumeAll() {
    for (int i = 0;; ++i) {
        auto task = GetTaskAt(i);
        if (!task) break;
        if (RequestResume(task)) StartWorker();
    }
    return true;
}

bool CMgrTaskPool::SuspendAll() {
    for (int i = 0;; ++i) {
        auto task = GetTaskAt(i);
        if (!task) break;
        RequestSuspend(task);
    }
    StartWorker();
    return true;
}

bool CMgrTaskPool::HasTask(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(m_taskLock);
    return m_tasks.IndexOf(name) >= 0;
}

std::shared_ptr<ITask> CMgrTaskPool::FindTask(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(m_taskLock);
    int position = m_tasks.IndexOf(name);
    return position < 0 ? nullptr : m_tasks.At(position);
}

std::shared_ptr<ITask> CMgrTaskPool::GetTaskAt(int position) {
    std::lock_guard<std::mutex> guard(m_taskLock);
    if (position < 0 || position >= static_cast<int>(m_tasks.Size())) return nullptr;
    return m_tasks.At(position);
}

// -1 stands for an unknown name because 0 is a real state: a waiting task that was parked has no
// bit left.
int CMgrTaskPool::GetTaskState(const std::wstring& name) {
    auto task = FindTask(name);
    return task ? task->GetState() : -1;
}

int CMgrTaskPool::GetTaskCount() {
    std::lock_guard<std::mutex> guard(m_taskLock);
    return static_cast<int>(m_tasks.Size());
}

int CMgrTaskPool::GetUnsuspendedCount() { return GetTaskCount() - m_counter.GetSuspended(); }

std::vector<std::wstring> CMgrTaskPool::GetTaskNames() {
    std::lock_guard<std::mutex> guard(m_taskLock);
    return m_tasks.Keys();
}

// Matches the object, not the name, so a different task listed later under the same name is
// untouched.
void CMgrTaskPool::RemoveTask(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> guard(m_taskLock);
    for (unsigned i = 0; i < m_tasks.Size(); ++i) {
        if (m_tasks.At(static_cast<int>(i)) == task) {
            m_tasks.RemoveAt(i);
            return;
        }
    }
}

void CMgrTaskPool::RemoveTaskByName(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(m_taskLock);
    m_tasks.Remove(name);
}

bool CMgrTaskPool::IsBusy(bool countSuspended) {
    return m_counter.HasActive() || (countSuspended && m_counter.GetSuspended() > 0);
}

bool CMgrTaskPool::FillWorkers() {
    while (StartWorker()) {
    }
    return false;
}

void CMgrTaskPool::StartWorkersForWaiting() {
    while (HasWaitingTask() && StartWorker()) {
    }
}

// Reads the atomic bits without the task's lock: taking it under m_taskLock would reverse the
// order RequestStop uses and could deadlock. The answer may be stale at once, so RunTask and
// ResumeTaskNow recheck it.
std::shared_ptr<ITask> CMgrTaskPool::FindFirstTask(int bits) {
    std::lock_guard<std::mutex> guard(m_taskLock);
    for (unsigned i = 0; i < m_tasks.Size(); ++i) {
        const auto& task = m_tasks.At(static_cast<int>(i));
        if (task && task->HasState(bits)) return task;
    }
    return nullptr;
}

bool CMgrTaskPool::HasWaitingTask() { return FindFirstTask(kWaiting) != nullptr; }

void CMgrTaskPool::JoinFinishedWorkers() {
    std::vector<std::unique_ptr<Worker>> done;
    {
        std::lock_guard<std::mutex> guard(m_poolLock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if ((*it)->finished && (*it)->thread.get_id() != std::this_thread::get_id()) {
                done.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : done) {
        if (w->thread.joinable()) w->thread.join();
    }
}

// Takes one worker at a time and joins it unlocked, because a leaving worker may need m_poolLock
// to start or join others. The front is read anew each round, since a leaving worker may have
// added one.
void CMgrTaskPool::JoinAllWorkers() {
    for (;;) {
        std::unique_ptr<Worker> worker;
        {
            std::lock_guard<std::mutex> guard(m_poolLock);
            if (m_workers.empty()) return;
            worker = std::move(m_workers.front());
            m_workers.erase(m_workers.begin());
        }
        unsigned long long id = static_cast<unsigned long long>(worker->thread.native_handle());
        OutputDebugStringW(FormatW(L"线程取消： id %llu\n", id).c_str());
        if (worker->thread.joinable()) worker->thread.join();
    }
}

void CMgrTaskPool::PostNotify(UINT msg) {
    HWND window;
    std::shared_ptr<void> target;
    {
        // Copied under the lock and used after it. The message carries the target's bare address
        // and does not keep it alive.
        std::lock_guard<std::mutex> guard(m_notifyLock);
        window = m_notifyWindow;
        target = m_notifyTarget;
    }
    if (window && IsWindow(window)) {
        PostMessageW(window, msg, reinterpret_cast<WPARAM>(target.get()), reinterpret_cast<LPARAM>(this));
    }
}

void CMgrTaskPool::SetNotifyWindow(HWND hwnd) {
    std::lock_guard<std::mutex> guard(m_notifyLock);
    m_notifyWindow = hwnd;
}

void CMgrTaskPool::SetNotifyTarget(std::shared_ptr<void> target) {
    std::lock_guard<std::mutex> guard(m_notifyLock);
    m_notifyTarget = std::move(target);
}
