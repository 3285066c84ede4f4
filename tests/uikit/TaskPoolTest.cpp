// The named-task pool with real worker threads and a real notify window.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/task/CMgrTaskPool.h"
#include "foundation/ui/UserMessages.h"
#include "platform/DebugOutput.h"
#include "tests/platform/QtWindowTestSupport.h"

using namespace qtwin;

namespace {

// What the tasks did, in order.
struct Journal {
    // Tasks add lines from worker threads while the test thread reads them, so both sides take
    // this lock.
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(s);
    }
    std::vector<std::string> Get() {
        // The lines are copied out under the lock, so callers can compare them while workers go on
        // adding.
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    bool Has(const std::string& s) {
        // Get takes the lock itself, and std::mutex is not recursive, so the lock must not be held
        // here. Whole lines are compared: "a:stopped" does not satisfy a search for "a:stop".
        auto l = Get();
        return std::find(l.begin(), l.end(), s) != l.end();
    }
};

// Runs until released or stopped, passing a suspend point every few ms.
class GateTask : public ITask {
public:
    // The journal is kept by reference and must outlive the task and any worker still running it.
    GateTask(Journal& j, std::string name, bool gated) : m_journal(j), m_name(std::move(name)), m_gated(gated) {}
    bool Run() override {
        m_journal.Add(m_name + ":run");
        std::unique_lock<std::mutex> lk(m_lock);
        // An ungated task skips the loop and finishes at once. The flags are read only with m_lock
        // held.
        while (m_gated && !m_open && !m_stop) {
            // The timeout brings the task to its suspend point about every 5 ms even when nobody
            // notifies it.
            m_cv.wait_for(lk, std::chrono::milliseconds(5));
            // SuspendPoint may park this thread for as long as the task is suspended. Open and
            // Stop need m_lock, so holding it here would block their callers meanwhile.
            lk.unlock();
            SuspendPoint();
            lk.lock();
        }
        // A stop wins over an open gate: with both flags set the line reads ":stopped".
        m_journal.Add(m_name + (m_stop ? ":stopped" : ":done"));
        return true;
    }
    bool Stop() override {
        // Written before m_stop is set, so ":stop" comes before ":stopped" in the journal.
        m_journal.Add(m_name + ":stop");
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_cv.notify_all();
        return true;
    }
    bool StopWithCode(int code) override {
        // Leaves two lines, since Stop adds its own: code 7 on task "run" gives "run:stop7", then
        // "run:stop".
        m_journal.Add(m_name + ":stop" + std::to_string(code));
        return Stop();
    }
    void Open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_cv.notify_all();
    }

private:
    Journal& m_journal;
    std::string m_name;
    bool m_gated;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_stop = false;
};

// The journal is a fixture member and each pool is a local of its test body, so the pool is
// destroyed before the journal its tasks write to.
class TaskPoolTest : public ::testing::Test {
protected:
    void SetUp() override { SetupQt(); }
    Journal journal;
    std::shared_ptr<GateTask> Quick(const std::string& n) { return std::make_shared<GateTask>(journal, n, false); }
    std::shared_ptr<GateTask> Gated(const std::string& n) { return std::make_shared<GateTask>(journal, n, true); }
};

TEST_F(TaskPoolTest, OneWorkerRunsTasksInOrderThenNotifiesTheWindow) {
    RecordingWindow notify;
    ASSERT_TRUE(notify.CreateMessageOnly(L"Picture"));
    auto target = std::make_shared<int>(5);
    CMgrTaskPool pool;
    // With a single worker the order of the journal lines is fixed and can be compared exactly.
    pool.SetMaxThreads(1);
    pool.SetNotifyWindow(notify.m_hWnd);
    pool.SetNotifyTarget(target);
    auto gate = Gated("a");
    pool.AddTask(L"1", gate);
    pool.AddTask(L"2", Quick("b"));
    pool.AddTask(L"3", Quick("c"));
    EXPECT_FALSE(pool.AddTask(L"2", Quick("dropped")));  // the name is taken: the first stays
    // Once "a" is running it holds the only worker at its gate, so the count and states below
    // cannot change while they are checked.
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("a:run"); }));
    EXPECT_EQ(pool.GetTaskCount(), 3);
    EXPECT_EQ(pool.GetTaskState(L"1"), 2);
    EXPECT_EQ(pool.GetTaskState(L"2"), 1);
    gate->Open();
    ASSERT_TRUE(PumpUntil([&] { return notify.Count(UM_TASKPOOL_NO_WORKER) == 1; }));
    EXPECT_EQ(journal.Get(), (std::vector<std::string>{"a:run", "a:done", "b:run", "b:done", "c:run", "c:done"}));
    EXPECT_EQ(notify.Count(UM_TASKPOOL_NO_ACTIVE), 1u);
    // The window may have recorded other messages too; only the pool's two are checked for the
    // target in wParam and the pool in lParam.
    for (auto& m : notify.seen) {
        if (m.message == UM_TASKPOOL_NO_ACTIVE || m.message == UM_TASKPOOL_NO_WORKER) {
            EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(target.get()));
            EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&pool));
        }
    }
    EXPECT_EQ(pool.GetTaskCount(), 0);
    EXPECT_EQ(pool.GetTaskState(L"1"), -1);
    EXPECT_EQ(pool.FindTask(L"1"), nullptr);
    EXPECT_EQ(pool.GetTaskAt(0), nullptr);
}

TEST_F(TaskPoolTest, TasksAddedWithoutStartWaitForTheNextStartedWorker) {
    CMgrTaskPool pool(1);
    pool.AddTask(L"x", Quick("x"), true);
    pool.AddTask(L"y", Quick("y"), true);
    // That nothing runs can only be seen by waiting: a worker started by mistake gets 30 ms to
    // leave a line.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(journal.Get().empty());
    EXPECT_EQ(pool.GetTaskAt(pool.GetTaskCount()), nullptr);  // position == count: empty
    EXPECT_EQ(pool.GetTaskNames(), (std::vector<std::wstring>{L"x", L"y"}));
    pool.AddTask(L"z", Quick("z"));
    // Three tasks with two lines each, ":run" and ":done", make six.
    ASSERT_TRUE(PumpUntil([&] { return journal.Get().size() == 6; }));
    EXPECT_EQ(journal.Get(), (std::vector<std::string>{"x:run", "x:done", "y:run", "y:done", "z:run", "z:done"}));
}

TEST_F(TaskPoolTest, StoppingWaitingAndRunningTasks) {
    CMgrTaskPool pool(1);
    auto running = Gated("run");
    pool.AddTask(L"r", running);
    // The only slot must be taken before "w" is added, or "w" could run instead of waiting.
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("run:run"); }));
    pool.AddTask(L"w", Quick("wait"));

    // A waiting task leaves the list at once and still hears Stop.
    EXPECT_TRUE(pool.StopTask(L"w"));
    EXPECT_FALSE(pool.HasTask(L"w"));
    EXPECT_TRUE(journal.Has("wait:stop"));
    EXPECT_FALSE(journal.Has("wait:run"));
    EXPECT_FALSE(pool.StopTask(L"w"));  // not listed any more

    // A running one hears Stop and stays listed until its run returns.
    EXPECT_TRUE(pool.StopTaskWithCode(L"r", 7));
    EXPECT_TRUE(journal.Has("run:stop7"));
    // The worker takes the task off the list after Run returns, at a moment the test doesn't
    // control, so this polls.
    ASSERT_TRUE(PumpUntil([&] { return !pool.HasTask(L"r"); }));
    EXPECT_TRUE(journal.Has("run:stopped"));
    // The test's own shared_ptr keeps the task readable after it has left the pool. Only bit 8 is
    // compared, as others may be set.
    EXPECT_EQ(running->GetState() & 8, 8);
}

TEST_F(TaskPoolTest, SuspendFreesTheSlotResumeContinuesAndStopResumesFirst) {
    CMgrTaskPool pool(1);
    auto first = Gated("first");
    pool.AddTask(L"first", first);
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("first:run"); }));
    EXPECT_FALSE(pool.SuspendTask(L"nobody"));

    EXPECT_TRUE(pool.SuspendTask(L"first"));
    EXPECT_EQ(pool.GetTaskState(L"first"), 2 | 32);
    // The argument decides whether a suspended task counts as busy: with false it is left out,
    // with true it is included.
    EXPECT_FALSE(pool.IsBusy(false));
    EXPECT_TRUE(pool.IsBusy(true));

    // The suspended task's place goes to the next task.
    pool.AddTask(L"second", Quick("second"));
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("second:done"); }));
    first->Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(journal.Has("first:done"));  // parked at its suspend point

    EXPECT_TRUE(pool.ResumeTask(L"first"));
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("first:done"); }));
    // The mask keeps two bits: after the resume 32 must be clear and 128 set.
    EXPECT_EQ(first->GetState() & (32 | 128), 128);

    // Stopping a suspended task resumes it so that it can end.
    auto third = Gated("third");
    pool.AddTask(L"third", third);
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("third:run"); }));
    pool.SuspendTask(L"third");
    EXPECT_TRUE(pool.StopTask(L"third"));
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("third:stopped"); }));
    // Of the three masked bits 8 and 128 remain, 136 in all; 32 is gone because the stop resumed
    // the task.
    EXPECT_EQ(third->GetState() & (8 | 32 | 128), 8 | 128);
}

TEST_F(TaskPoolTest, SuspendingAWaitingTaskParksItUntilResumed) {
    CMgrTaskPool pool(1);
    auto blocker = Gated("blocker");
    pool.AddTask(L"b", blocker);
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("blocker:run"); }));
    pool.AddTask(L"p", Quick("parked"));
    EXPECT_TRUE(pool.SuspendTask(L"p"));
    // A task suspended while waiting reads 0, unlike one suspended while running, which reads 2 |
    // 32.
    EXPECT_EQ(pool.GetTaskState(L"p"), 0);
    // Ending the blocker frees the only slot, which the parked task must not take.
    blocker->Open();
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("blocker:done"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(journal.Has("parked:run"));
    EXPECT_TRUE(pool.ResumeTask(L"p"));
    ASSERT_TRUE(PumpUntil([&] { return journal.Has("parked:done"); }));
}

TEST_F(TaskPoolTest, DestroyingThePoolStopsRunningTasksAndJoinsEveryWorker) {
    std::mutex outLock;
    std::string debug;
    // The sink may be called from several threads, so appending to the string is locked.
    DebugOutput::SetSink([&](const std::string& s) {
        std::lock_guard<std::mutex> guard(outLock);
        debug += s;
    });
    {
        // The inner scope makes the destructor run before the checks. No gate is opened, so the
        // running tasks can end only by being stopped.
        CMgrTaskPool pool(2);
        pool.AddTask(L"a", Gated("a"));
        pool.AddTask(L"b", Gated("b"));
        pool.AddTask(L"c", Gated("c"));  // waiting: stopped without running
        ASSERT_TRUE(PumpUntil([&] { return journal.Has("a:run") && journal.Has("b:run"); }));
    }
    // The sink refers to outLock and debug, which end with this test, so it must not stay
    // installed.
    DebugOutput::SetSink(nullptr);
    for (const char* line : {"a:stop", "a:stopped", "b:stop", "b:stopped", "c:stop"}) EXPECT_TRUE(journal.Has(line)) << line;
    EXPECT_FALSE(journal.Has("c:run"));
    size_t lines = 0;
    for (size_t at = debug.find("线程取消： id "); at != std::string::npos; at = debug.find("线程取消： id ", at + 1)) ++lines;
    // One line per worker the destructor joined; a worker that ended first
    // may already have been joined by the other one.
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 2u);
}

TEST_F(TaskPoolTest, ManyTasksAddedFromSeveralThreadsAllRun) {
    std::atomic<int> ran{0};
    struct Count : ITask {
        std::atomic<int>& n;
        explicit Count(std::atomic<int>& c) : n(c) {}
        bool Run() override {
            ++n;
            return true;
        }
        bool Stop() override { return true; }
    };
    CMgrTaskPool pool(2);
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        adders.emplace_back([&, t] {
            // Names must differ, as a taken name is refused. With i below 50 the ranges stay
            // apart: thread 0 uses 0 to 49, thread 3 uses 300 to 349.
            for (int i = 0; i < 50; ++i) pool.AddTask(std::to_wstring(t * 100 + i), std::make_shared<Count>(ran));
        });
    }
    for (auto& a : adders) a.join();
    ASSERT_TRUE(PumpUntil([&] { return ran == 200; }));
    // The counter reaches 200 inside the last Run, before the pool has finished with that task, so
    // the list is checked only once the pool is idle.
    ASSERT_TRUE(PumpUntil([&] { return !pool.IsBusy(true); }));
    EXPECT_EQ(pool.GetTaskCount(), 0);
}

}  // namespace
