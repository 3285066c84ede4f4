// The UI-thread task dispatcher over the real message layer: a dispatch
// window that hands UM_MAIN_THREAD_TASK to the dispatcher and flushes the
// queue on WM_INITDIALOG, as the window bases do.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/task/CMgrMainThreadTask.h"
#include "foundation/ui/UserMessages.h"
#include "tests/platform/QtWindowTestSupport.h"

using namespace qtwin;

namespace {

// Two messages matter to it. WM_INITDIALOG releases what was queued before the window existed, and
// UM_MAIN_THREAD_TASK carries a task to the dispatcher on the thread that owns the window.
// CreateMessageOnly does not trigger the flush here, so a test that wants it sends WM_INITDIALOG
// itself.
class DispatchWindow : public CMessageWindow {
public:
    BEGIN_MSG_MAP(DispatchWindow)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(UM_MAIN_THREAD_TASK, OnTask)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
        CMainThreadDispatcher::Instance()->FlushQueued();
        // FALSE lets the message go on as if no handler had taken it, so the flush does not cut
        // off other WM_INITDIALOG processing.
        handled = FALSE;
        return 0;
    }
    LRESULT OnTask(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
        CMainThreadDispatcher::Instance()->OnTaskMessage(m_hWnd, msg, wp, lp);
        return 0;
    }
};

// What ran, where, in which order.
struct RunLog {
    // Guards both vectors, because tasks run on the UI thread or on the thread that destroys their
    // owner. The tests read entries directly only once the writers have finished.
    std::mutex lock;
    std::vector<std::string> entries;
    std::vector<DWORD> threads;
    // The closure keeps a pointer to this log, so the log must outlive every owner that may still
    // run the task from its destructor. The tests therefore declare the log before the owners. The
    // three arguments are logged as a sum: 1, 2, 3 under "now" gives "now:6".
    MainThreadTaskFunc Task(const std::string& name) {
        return [this, name](int a, int b, int c) {
            std::lock_guard<std::mutex> guard(lock);
            entries.push_back(name + ":" + std::to_string(a + b + c));
            threads.push_back(GetCurrentThreadId());
            return 0;
        };
    }
    size_t Size() {
        std::lock_guard<std::mutex> guard(lock);
        return entries.size();
    }
};

class MainThreadDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetupQt();
        // The first use records this (the UI) thread. Each test starts with no
        // dispatch window, as the program does before its main window exists.
        CMainThreadDispatcher::Instance()->SetWindow(nullptr);
    }
    // The dispatcher is shared by all tests, and the window of a test body is already destroyed
    // here, so its handle must not stay behind.
    void TearDown() override { CMainThreadDispatcher::Instance()->SetWindow(nullptr); }
};

// Posting order is second-a, first-a, first-b, but the expected order is first-a, first-b,
// second-a: the lower owner id goes first, then the lower task id within an owner.
TEST_F(MainThreadDispatcherTest, TasksPostedBeforeTheWindowRunAfterInitDialogByOwnerThenTaskId) {
    RunLog log;
    auto first = std::make_unique<CMgrMainThreadTask>();
    auto second = std::make_unique<CMgrMainThreadTask>();
    auto gone = std::make_unique<CMgrMainThreadTask>();
    EXPECT_EQ(second->GetId(), first->GetId() + 1);

    // There is no window yet, so these tasks can only queue. The last argument false means Post
    // does not wait, which is why the worker can be joined without pumping messages.
    std::thread worker([&] {
        second->Post(log.Task("second-a"), 1, 0, 0, false);
        first->Post(log.Task("first-a"), 2, 0, 0, false);
        int id = first->Post(log.Task("first-b"), 3, 0, 0, false);
        EXPECT_TRUE(first->IsPending(id));
        gone->Post(log.Task("gone"), 4, 0, 0, false);
    });
    worker.join();
    // An owner destroyed meanwhile runs its own task; its queued entry is skipped later.
    gone.reset();
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.entries[0], "gone:4");

    DispatchWindow wnd;
    ASSERT_TRUE(wnd.CreateMessageOnly(L"MainClsTovanel"));
    CMainThreadDispatcher::Instance()->SetWindow(wnd.m_hWnd);
    PumpFor(30);
    EXPECT_EQ(log.Size(), 1u);  // nothing moves before WM_INITDIALOG
    SendMessageW(wnd.m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return log.Size() == 4; }));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"gone:4", "first-a:2", "first-b:3", "second-a:1"}));
    // Starts at 1 because entry 0 ran from the destructor of its owner; only the other three went
    // through the window.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(log.threads[i], GetCurrentThreadId());
    EXPECT_EQ(first->GetPendingCount(), 0);
    EXPECT_EQ(second->GetPendingCount(), 0);
    PumpFor(20);
    EXPECT_EQ(log.Size(), 4u);  // each ran once
}

// With no window there is nothing to carry a message, and a UI thread that waited for itself would
// hang, so the task has to run inside Post.
TEST_F(MainThreadDispatcherTest, SynchronousPostOnTheUiThreadWithoutWindowRunsAtOnce) {
    RunLog log;
    CMgrMainThreadTask owner;
    int before = owner.GetPendingCount();
    int id = owner.Post(log.Task("now"), 1, 2, 3, true);
    EXPECT_EQ(id, owner.GetId() + 1);  // the first task takes the next number
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.entries[0], "now:6");
    EXPECT_FALSE(owner.IsPending(id));
    EXPECT_EQ(owner.GetPendingCount(), before);
}

TEST_F(MainThreadDispatcherTest, SynchronousPostFromAWorkerWaitsForTheWindowAndRunsOnTheUiThread) {
    RunLog log;
    CMgrMainThreadTask owner;
    std::atomic<bool> returned{false};
    // 99 is a value the log cannot produce here, so a store that did not happen is not mistaken
    // for 0 or 1 entries.
    std::atomic<size_t> seenOnReturn{99};
    std::thread worker([&] {
        owner.Post(log.Task("sync"), 5, 0, 0, true);
        seenOnReturn = log.Size();
        returned = true;
    });
    PumpFor(50);
    EXPECT_FALSE(returned);
    EXPECT_EQ(log.Size(), 0u);

    DispatchWindow wnd;
    ASSERT_TRUE(wnd.CreateMessageOnly(L"Dispatch"));
    CMainThreadDispatcher::Instance()->SetWindow(wnd.m_hWnd);
    // Pump first, join afterwards. The worker waits for its task and the task waits for this
    // thread, so joining here without pumping would block both.
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(seenOnReturn, 1u);  // it had run when Post returned
    EXPECT_EQ(log.threads[0], GetCurrentThreadId());
    EXPECT_EQ(owner.GetPendingCount(), 0);
}

// Gives each argument its own decimal place, so 1, 2, 3 becomes 123 and a swapped argument would
// show.
struct SumTask : IMainThreadTask {
    std::atomic<int> sum{0};
    int Execute(int a, int b, int c) override {
        sum = a * 100 + b * 10 + c;
        return sum;
    }
};

TEST_F(MainThreadDispatcherTest, WithdrawnTasksNeverRunEvenThoughTheirMessagesArrive) {
    RunLog log;
    DispatchWindow wnd;
    ASSERT_TRUE(wnd.CreateMessageOnly(L"Dispatch"));
    CMainThreadDispatcher::Instance()->SetWindow(wnd.m_hWnd);
    CMgrMainThreadTask owner;

    int taken = owner.Post(log.Task("taken"), 0, 0, 0, false);
    int removed = owner.Post(log.Task("removed"), 0, 0, 0, false);
    auto iface = std::make_shared<SumTask>();
    // Posted last on purpose: once its sum is 123, the messages of the two withdrawn tasks posted
    // before it have had their turn.
    owner.Post(iface, 1, 2, 3, false);
    // Take returns 0 for a known and for an unknown id alike, so the result does not tell whether
    // a task was withdrawn. The empty log and IsPending do.
    EXPECT_EQ(owner.Take(taken), 0);
    EXPECT_EQ(owner.Take(12345), 0);  // unknown ids change nothing
    EXPECT_TRUE(owner.Remove(removed));
    ASSERT_TRUE(PumpUntil([&] { return iface->sum == 123; }));
    PumpFor(20);
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_FALSE(owner.IsPending(taken));

}

TEST_F(MainThreadDispatcherTest, DestroyingAnOwnerRunsItsPendingTasksInIdOrderOnThatThread) {
    RunLog log;
    auto owner = std::make_unique<CMgrMainThreadTask>();
    DispatchWindow wnd;
    ASSERT_TRUE(wnd.CreateMessageOnly(L"Dispatch"));
    CMainThreadDispatcher::Instance()->SetWindow(wnd.m_hWnd);
    owner->Post(log.Task("a"), 1, 0, 0, false);
    owner->Post(log.Task("b"), 2, 0, 0, false);
    owner->Post(log.Task("c"), 3, 0, 0, false);
    DWORD destroyer = 0;
    // The UI thread blocks in join and pumps nothing meanwhile, so none of the three tasks can run
    // through its message first. All are left to the destructor on the worker.
    std::thread([&] {
        destroyer = GetCurrentThreadId();
        owner.reset();
    }).join();
    ASSERT_EQ(log.entries, (std::vector<std::string>{"a:1", "b:2", "c:3"}));
    for (DWORD t : log.threads) EXPECT_EQ(t, destroyer);
    PumpFor(30);  // the messages arrive for an owner that is gone
    EXPECT_EQ(log.Size(), 3u);
}

// Each task can run by its message or by the destructor of its owner, and the two race. Four
// threads with four rounds of 50 tasks make 800 runs; a lost task would give fewer, a doubled one
// more.
TEST_F(MainThreadDispatcherTest, OwnersDestroyedWhileTheirMessagesArriveRunEveryTaskExactlyOnce) {
    DispatchWindow wnd;
    ASSERT_TRUE(wnd.CreateMessageOnly(L"Dispatch"));
    CMainThreadDispatcher::Instance()->SetWindow(wnd.m_hWnd);
    constexpr int kThreads = 4, kTasks = 200;
    std::atomic<int> runs{0};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < 4; ++round) {
                CMgrMainThreadTask owner;
                for (int i = 0; i < kTasks / 4; ++i) {
                    owner.Post([&](int, int, int) { return ++runs; }, 0, 0, 0, false);
                }
            }  // destroyed while the UI thread works through its messages
            // Counted after the last owner of this thread is gone, so done == kThreads means that
            // no destructor is still running tasks.
            ++done;
        });
    }
    ASSERT_TRUE(PumpUntil([&] { return done == kThreads; }));
    for (auto& w : workers) w.join();
    PumpFor(30);
    EXPECT_EQ(runs, kThreads * kTasks);
}

}  // namespace
