/*
 * Lets any thread hand work to the UI thread, either waiting for it or not. A posted item goes
 * into its manager's pending map, then its address travels in a window message; OnTaskMessage
 * takes it out of the map, runs it and deletes it. The pending map decides who owns an item: code
 * that takes one out must delete it or park it in the taken map. Until a window is set, tasks
 * posted without waiting sit in the dispatcher's queue for FlushQueued. Where both locks are held,
 * the dispatcher's is taken before the manager's.
 */
#include "foundation/task/CMgrMainThreadTask.h"

#include <atomic>
#include <vector>

#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"

namespace {
// Owner ids and task ids come from one counter, so they never collide.
std::atomic<int> g_nextId{0};
// Ids start at 1, and the atomic increment gives concurrent callers different ones.
int NextId() { return ++g_nextId; }
}  // namespace

int MainThreadTaskItem::Run() {
    // Kind 1 is a function; any other kind uses the task object. An empty function or null object
    // gives 0.
    if (kind == 1) return func ? func(first, second, third) : 0;
    return task ? task->Execute(first, second, third) : 0;
}

CMgrMainThreadTask::CMgrMainThreadTask() : m_id(NextId()) {
    CMainThreadDispatcher::Instance()->RegisterOwner(this, true);
}

CMgrMainThreadTask::~CMgrMainThreadTask() {
    // Unregistering comes first: it waits for the dispatcher's lock, so a message being looked up
    // finishes with this manager, and later messages no longer find it.
    CMainThreadDispatcher::Instance()->RegisterOwner(this, false);
    std::map<int, MainThreadTaskItem*> pending, taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_pending);
        taken.swap(m_taken);
    }
    // Pending tasks are not lost: they run here in id order, on whichever thread destroys the
    // manager. The manager's lock is already released, so a task may call back into it. Withdrawn
    // tasks are deleted without running.
    for (auto& [id, item] : pending) {
        item->Run();
        delete item;
    }
    for (auto& [id, item] : taken) delete item;
}

int CMgrMainThreadTask::Post(MainThreadTaskFunc func, int first, int second, int third, bool sync) {
    auto* item = new MainThreadTaskItem;
    item->kind = 1;
    item->func = std::move(func);
    item->first = first;
    item->second = second;
    item->third = third;
    item->sync = sync;
    return PostItem(item);
}

int CMgrMainThreadTask::Post(std::shared_ptr<IMainThreadTask> task, int first, int second, int third, bool sync) {
    auto* item = new MainThreadTaskItem;
    item->kind = 0;
    item->task = std::move(task);
    item->first = first;
    item->second = second;
    item->third = third;
    item->sync = sync;
    return PostItem(item);
}

int CMgrMainThreadTask::PostItem(MainThreadTaskItem* item) {
    item->owner = this;
    item->taskId = NextId();
    // The id and the flag are copied while the item surely exists; the return value must not be
    // read from it after dispatch.
    int id = item->taskId;
    bool sync = item->sync;
    {
        // The item must be in the map before it is dispatched, because OnTaskMessage ignores an
        // item it does not find pending.
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending[id] = item;
    }
    // From here on the item may already be run and deleted by the UI thread.
    CMainThreadDispatcher::Instance()->Dispatch(m_id, item, sync);
    return id;
}

bool CMgrMainThreadTask::IsPending(int taskId) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.count(taskId) != 0;
}

int CMgrMainThreadTask::GetPendingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_pending.size());
}

// Withdraws a task without destroying it: its message will find nothing pending, and the item
// lives on in the taken map until Remove, Clear or the destructor deletes it. The result is 0 even
// for an unknown id.
int CMgrMainThreadTask::Take(int taskId) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_pending.find(taskId);
    if (it != m_pending.end()) {
        m_taken[taskId] = it->second;
        m_pending.erase(it);
    }
    return 0;
}

// Drops the task, pending or withdrawn, without running it, and returns true even when the id is
// unknown.
bool CMgrMainThreadTask::Remove(int taskId) {
    MainThreadTaskItem* gone = nullptr;
    MainThreadTaskItem* goneTaken = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto it = m_pending.find(taskId); it != m_pending.end()) {
            gone = it->second;
            m_pending.erase(it);
        }
        if (auto it = m_taken.find(taskId); it != m_taken.end()) {
            goneTaken = it->second;
            m_taken.erase(it);
        }
    }
    // Deleted outside the lock, since destroying the function or task object can run foreign
    // destructors that might call back into this manager.
    delete gone;
    delete goneTaken;
    return true;
}

// Unlike the destructor, this discards pending tasks without running them.
bool CMgrMainThreadTask::Clear() {
    std::map<int, MainThreadTaskItem*> pending, taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_pending);
        taken.swap(m_taken);
    }
    for (auto& [id, item] : pending) delete item;
    for (auto& [id, item] : taken) delete item;
    return true;
}

MainThreadTaskItem* CMgrMainThreadTask::TakePendingForRun(const MainThreadTaskItem* task) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // Only the addresses are compared. The argument comes from a message and may point to an
        // item already deleted, so it must not be dereferenced.
        if (it->second == task) {
            MainThreadTaskItem* found = it->second;
            m_pending.erase(it);
            return found;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

CMainThreadDispatcher::CMainThreadDispatcher() : m_mainThread(GetCurrentThreadId()) {}

// The first call also records the calling thread as the main thread, so it has to come from the UI
// thread; constructing a manager counts as such a call.
CMainThreadDispatcher* CMainThreadDispatcher::Instance() {
    static CMainThreadDispatcher instance;
    return &instance;
}

// Wakes workers waiting in Dispatch but does not send the queued tasks; that takes a later call to
// FlushQueued.
void CMainThreadDispatcher::SetWindow(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_window = hwnd;
    }
    m_windowSet.notify_all();
}

HWND CMainThreadDispatcher::GetWindow() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_window;
}

void CMainThreadDispatcher::RegisterOwner(CMgrMainThreadTask* owner, bool add) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (add) {
        m_owners[owner->GetId()] = owner;
    } else {
        m_owners.erase(owner->GetId());
    }
}

CMgrMainThreadTask* CMainThreadDispatcher::FindOwner(int ownerId) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_owners.find(ownerId);
    return it == m_owners.end() ? nullptr : it->second;
}

void CMainThreadDispatcher::Queue(int ownerId, MainThreadTaskItem* task) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queued[ownerId][task->taskId] = task;
}

void CMainThreadDispatcher::Dispatch(int ownerId, MainThreadTaskItem* task, bool sync) {
    HWND window;
    {
        // The lock covers only the copy. Holding it while sending would deadlock, because
        // OnTaskMessage takes the same lock while the sender waits.
        std::lock_guard<std::mutex> guard(m_lock);
        window = m_window;
    }
    const auto lp = reinterpret_cast<LPARAM>(task);
    if (window) {
        if (sync) {
            SendMessageW(window, UM_MAIN_THREAD_TASK, static_cast<WPARAM>(ownerId), lp);
        } else {
            PostMessageW(window, UM_MAIN_THREAD_TASK, static_cast<WPARAM>(ownerId), lp);
        }
        return;
    }
    if (!sync) {
        Queue(ownerId, task);
        return;
    }
    if (GetCurrentThreadId() == m_mainThread) {
        // Before any window exists the UI thread runs its own synchronous task.
        CMgrMainThreadTask* owner = FindOwner(ownerId);
        if (!owner) return;
        int taskId = task->taskId;
        task->Run();
        // On this path the item stays pending while it runs; Remove then takes it out and deletes
        // it.
        owner->Remove(taskId);
        return;
    }
    // A worker waits until the UI thread has a window to run the task on.
    {
        std::unique_lock<std::mutex> lk(m_lock);
        // The condition also covers a window set just before the wait and wake-ups without one.
        // There is no time limit.
        m_windowSet.wait(lk, [this] { return m_window != nullptr; });
        window = m_window;
    }
    SendMessageW(window, UM_MAIN_THREAD_TASK, static_cast<WPARAM>(ownerId), lp);
}

void CMainThreadDispatcher::FlushQueued() {
    std::map<int, std::map<int, MainThreadTaskItem*>> queued;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With no window the tasks stay queued, as Dispatch would only put them back.
        if (!m_window) return;
        queued.swap(m_queued);
    }
    // Order holds within an owner, not between owners: with tasks 3 and 5 of owner 1 and task 4 of
    // owner 2, they go out as 3, 5, 4.
    for (auto& [ownerId, tasks] : queued) {
        if (!FindOwner(ownerId)) continue;  // its tasks already ran when it was destroyed
        // Only tasks posted without waiting are ever queued; the item is not
        // read here because its owner may be running and deleting it meanwhile.
        for (auto& [taskId, task] : tasks) Dispatch(ownerId, task, false);
    }
}

void CMainThreadDispatcher::OnTaskMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != UM_MAIN_THREAD_TASK) return;
    MainThreadTaskItem* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_window || hwnd != m_window) return;
        auto it = m_owners.find(static_cast<int>(wp));
        if (it == m_owners.end()) return;
        // Still under the dispatcher's lock: the owner cannot be unregistered
        // and destroyed while it is asked.
        task = it->second->TakePendingForRun(reinterpret_cast<const MainThreadTaskItem*>(lp));
    }
    if (!task) return;  // withdrawn, removed or already run
    // Runs with no lock held, so the task can post further tasks or use its manager.
    task->Run();
    delete task;
}
