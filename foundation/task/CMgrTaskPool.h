#pragma once
// Runs named ITask objects on a small pool of worker threads, at most a
// maximum of them active at once, and lets its owner suspend, resume and stop
// tasks by name. Posts 1956 (no active worker left) and 1957 (no worker left)
// to its notify window when a worker leaves; wParam is the notify target,
// lParam the pool.
//
// Threads: the owner calls the public operations (the UI thread for the
// picture control); workers run the tasks. Locks: pool (worker list), counter,
// task list, notify, and each task's own; a task's lock may be held while the
// task-list lock is taken, never the other way round. Every lookup by name is
// one locked find that returns the task or nothing.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/CStateUtil.h"
#include "foundation/base/JNVector.h"
#include "foundation/task/ITask.h"
#include "platform/WinTypes.h"

class CTaskCounter {
public:
    bool IsFull();
    bool IsOver();
    int GetActive();
    int GetLive();
    int GetSuspended();
    bool HasActive();
    CStateUtil OnWorkerStart();
    CStateUtil OnWorkerExit();
    CStateUtil OnSuspend();
    CStateUtil OnResume();
    void IncActive();
    void DecActive();
    void SetMax(int value);
    // Takes a worker's place when there is room: live and active go up
    // together under one lock, so two starters cannot both pass the maximum.
    bool TryReserve();

private:
    CStateUtil Result();
    std::mutex m_lock;
    std::atomic<int> m_live{0};
    std::atomic<int> m_active{0};
    std::atomic<int> m_max{1};
};

class CMgrTaskPool {
public:
    CMgrTaskPool();
    explicit CMgrTaskPool(int maxThreads);
    // Stops every task and waits for every worker.
    ~CMgrTaskPool();
    CMgrTaskPool(const CMgrTaskPool&) = delete;
    CMgrTaskPool& operator=(const CMgrTaskPool&) = delete;

    void SetMaxThreads(int maxThreads);
    bool AddTask(const std::wstring& name, std::shared_ptr<ITask> task, bool noStart = false);
    bool SuspendTask(const std::wstring& name);
    bool ResumeTask(const std::wstring& name);
    bool StopTask(const std::wstring& name);
    bool StopTaskWithCode(const std::wstring& name, int code);
    bool StopAll(bool join);
    bool StopAllWithCode(bool join, int code);
    bool SuspendAll();
    bool ResumeAll();

    bool HasTask(const std::wstring& name);
    // The task listed under name, or an empty pointer.
    std::shared_ptr<ITask> FindTask(const std::wstring& name);
    std::shared_ptr<ITask> GetTaskAt(int position);
    int GetTaskState(const std::wstring& name);
    int GetTaskCount();
    int GetUnsuspendedCount();
    std::vector<std::wstring> GetTaskNames();
    void RemoveTask(const std::shared_ptr<ITask>& task);
    void RemoveTaskByName(const std::wstring& name);
    bool IsBusy(bool countSuspended);
    bool FillWorkers();
    void StartWorkersForWaiting();

    void SetNotifyWindow(HWND hwnd);
    void SetNotifyTarget(std::shared_ptr<void> target);

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void WorkerLoop(Worker* self);
    bool StartWorker();
    void RunTask(const std::shared_ptr<ITask>& task);
    void ResumeTaskNow(const std::shared_ptr<ITask>& task);
    void SuspendTaskNow(const std::shared_ptr<ITask>& task);
    void StopTaskNow(const std::shared_ptr<ITask>& task, bool withCode, int code);
    bool RequestStop(const std::shared_ptr<ITask>& task);
    bool RequestSuspend(const std::shared_ptr<ITask>& task);
    bool RequestResume(const std::shared_ptr<ITask>& task);
    std::shared_ptr<ITask> FindFirstTask(int bits);
    bool HasWaitingTask();
    void JoinFinishedWorkers();
    void JoinAllWorkers();
    void PostNotify(UINT msg);
    bool StopAllImpl(bool join, bool withCode, int code);

    std::mutex m_poolLock;
    std::vector<std::unique_ptr<Worker>> m_workers;
    CTaskCounter m_counter;
    std::mutex m_taskLock;
    JNVector<std::wstring, std::shared_ptr<ITask>> m_tasks;
    std::mutex m_notifyLock;
    HWND m_notifyWindow = nullptr;
    std::shared_ptr<void> m_notifyTarget;
};
