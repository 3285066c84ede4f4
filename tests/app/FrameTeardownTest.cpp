// The frame's teardown thread: capture jobs first, then the sessions in
// their fixed order, then the report; a job that never ends is not waited
// for forever.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame/FrameTeardown.h"

namespace {

using namespace std::chrono_literals;

// Steps arrive from the teardown thread as well as from the test's own thread, so the mutex guards
// both adding and reading.
class StepLog {
public:
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(s);
    }
    std::vector<std::string> Steps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }
    // The steps hold pointers to this log and to the promise. Both must outlive the teardown
    // thread, so the tests declare them before the FrameTeardown, whose destructor joins.
    FrameTeardown::Steps All(std::promise<void>* done) {
        FrameTeardown::Steps s;
        s.stopAirPlay = [this] { Add("airplay"); };
        s.stopUsbServer = [this] { Add("usbserver"); };
        s.stopAndroid = [this] { Add("android"); };
        s.stopQuickTime = [this] { Add("quicktime"); };
        // The entry is added before the promise is set; the other way round, a woken test could
        // read the log without it.
        s.finished = [this, done] {
            Add("finished");
            done->set_value();
        };
        return s;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

TEST(FrameTeardown, WaitsForTheRecordingThenStopsTheSessionsInOrder) {
    StepLog log;
    std::promise<void> done;
    FrameTeardown t;
    t.JobStarted();
    t.JobStarted();  // a screenshot and a recording
    ASSERT_TRUE(t.Start(log.All(&done)));
    EXPECT_FALSE(t.Start(FrameTeardown::Steps{})) << "one teardown thread only";
    t.JobEnded();
    // Logged while one job is still running. A teardown that went on after the first JobEnded
    // could put "airplay" ahead of this entry.
    log.Add("recording done");  // the recording's done message, handled on the UI thread
    t.JobEnded();
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    // The promise is set inside the last step, before the thread has ended, so Finished is checked
    // after the join.
    t.Join();
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(log.Steps(),
              (std::vector<std::string>{"recording done", "airplay", "usbserver", "android", "quicktime", "finished"}));
}

TEST(FrameTeardown, ARecorderThatNeverEndsDoesNotHoldTheFrame) {
    StepLog log;
    std::promise<void> done;
    FrameTeardown t(20ms);
    t.JobStarted();
    ASSERT_TRUE(t.Start(log.All(&done)));
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    t.Join();
    // Giving up after 20 ms does not change the job count, and all five steps still run.
    EXPECT_EQ(t.RunningJobs(), 1);
    EXPECT_EQ(log.Steps().size(), 5u);
}

TEST(FrameTeardown, MissingSessionsAreSkippedAndTheDestructorJoins) {
    std::promise<void> done;
    {
        FrameTeardown t;
        FrameTeardown::Steps s;
        // The four stop functions stay empty. Calling an empty std::function throws, so the
        // teardown has to skip them.
        s.finished = [&] { done.set_value(); };
        t.JobEnded();  // never below zero
        EXPECT_EQ(t.RunningJobs(), 0);
        ASSERT_TRUE(t.Start(std::move(s)));
        EXPECT_TRUE(t.Started());
    }
    // A wait of zero suffices because the destructor has already joined the thread.
    EXPECT_EQ(done.get_future().wait_for(0s), std::future_status::ready);
}

}  // namespace
