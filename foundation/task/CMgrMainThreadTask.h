#pragma once
// Hands small tasks from any thread to the UI thread.
//
// A component owns a CMgrMainThreadTask and posts function objects or
// IMainThreadTask objects with three int values; CMainThreadDispatcher (one
// per process) carries them to the dispatch window as UM_MAIN_THREAD_TASK
// (wParam owner id, lParam task), and keeps them queued while no dispatch
// window exists. The dispatch window hands that message to OnTaskMessage and
// calls FlushQueued when it receives WM_INITDIALOG.
//
// Locks: each owner's lock guards its two maps; the dispatcher's lock guards
// the window, the queue and the owners. No task runs under either lock. When
// both are held the dispatcher's comes first (OnTaskMessage takes the task out
// of its owner under the dispatcher's lock, so the owner cannot be destroyed
// between being found and being asked; an owner never takes the dispatcher's
// lock while holding its own).
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/WinTypes.h"

class IMainThreadTask {
public:
    virtual ~IMainThreadTask() = default;
    virtual int Execute(int first, int second, int third) = 0;
};

using MainThreadTaskFunc = std::function<int(int, int, int)>;

class CMgrMainThreadTask;

// One posted task. Created and deleted by its owner, or by the dispatcher
// once it has taken the task out of its owner to run it.
struct MainThreadTaskItem {
    CMgrMainThreadTask* owner = nullptr;
    int kind = 1;  // 1 function object, 0 interface
    int taskId = 0;
    int first = 0;
    int second = 0;
    int third = 0;
    std::shared_ptr<IMainThreadTask> task;
    MainThreadTaskFunc func;
    bool sync = false;

    int Run();
};

class CMgrMainThreadTask {
public:
    CMgrMainThreadTask();
    // Runs every task still pending, in ascending id, on the destroying thread.
    virtual ~CMgrMainThreadTask();
    CMgrMainThreadTask(const CMgrMainThreadTask&) = delete;
    CMgrMainThreadTask& operator=(const CMgrMainThreadTask&) = delete;

    // Any thread. Returns the task id; with sync the task has run on the UI
    // thread when Post returns (unless it was withdrawn or the window is gone).
    int Post(MainThreadTaskFunc func, int first, int second, int third, bool sync);
    int Post(std::shared_ptr<IMainThreadTask> task, int first, int second, int third, bool sync);

    int GetId() const { return m_id; }
    bool IsPending(int taskId);
    int GetPendingCount();
    // Withdraws a pending task: it never runs and is deleted with the owner.
    int Take(int taskId);
    bool Remove(int taskId);
    bool Clear();

    // Dispatcher only: takes the task out of the pending map when it is still
    // there, compared by identity (the pointer is not read before it is found).
    MainThreadTaskItem* TakePendingForRun(const MainThreadTaskItem* task);

private:
    int PostItem(MainThreadTaskItem* item);

    int m_id;
    std::mutex m_lock;
    std::map<int, MainThreadTaskItem*> m_pending;
    std::map<int, MainThreadTaskItem*> m_taken;
};

class CMainThreadDispatcher {
public:
    // The first call records the calling thread as the UI thread.
    static CMainThreadDispatcher* Instance();

    // UI thread, at start-up. Tasks then travel by message; synchronous posts
    // waiting for a window go on.
    void SetWindow(HWND hwnd);
    HWND GetWindow();
    DWORD GetMainThreadId() const { return m_mainThread; }

    void RegisterOwner(CMgrMainThreadTask* owner, bool add);
    CMgrMainThreadTask* FindOwner(int ownerId);
    void Queue(int ownerId, MainThreadTaskItem* task);
    void Dispatch(int ownerId, MainThreadTaskItem* task, bool sync);
    // UI thread, from the dispatch window's WM_INITDIALOG.
    void FlushQueued();
    // UI thread, from the window procedure of a dispatch-capable window.
    void OnTaskMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    CMainThreadDispatcher();

    std::mutex m_lock;
    std::condition_variable m_windowSet;
    DWORD m_mainThread;
    HWND m_window = nullptr;
    std::map<int, std::map<int, MainThreadTaskItem*>> m_queued;  // not owned
    std::map<int, CMgrMainThreadTask*> m_owners;
};
