// The AirPlay receiver front against the stand-in library: start and stop of
// the library receiver, admission of phones, the session table and the
// routing of callbacks by session id.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "IosTestSupport.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "support/Waits.h"

using namespace iostest;
using namespace std::chrono_literals;

namespace {

int IndexOf(const std::vector<std::string>& events, const std::string& e, int from = 0) {
    auto it = std::find(events.begin() + from, events.end(), e);
    return it == events.end() ? -1 : static_cast<int>(it - events.begin());
}

class AirPlayReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = Sim();
        ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
    }
    void TearDown() override {
        if (receiver) {
            receiver->StopServer();
            while (!receiver->IsServerStopped(10)) {
            }
        }
        page.CloseFrames();
        receiver.reset();
    }
    // A running receiver with the page as listener.
    void StartReceiver() {
        receiver = std::make_unique<IOS::AirPlayServerManager>();
        receiver->SetListener(&page);
        ASSERT_EQ(receiver->StartServer("Tovanel", 1920, 1080, 5), 0);
    }

    IZvSimController* sim = nullptr;
    TestPage page;
    std::unique_ptr<IOS::AirPlayServerManager> receiver;
};

}  // namespace

TEST_F(AirPlayReceiverTest, StartPassesSettingsAndCompletesOnlyOnSuccess) {
    struct Case {
        int libraryResult;
        int completes;
    };
    for (Case c : {Case{0, 1}, Case{-1, 0}, Case{7, 0}}) {
        SCOPED_TRACE(c.libraryResult);
        sim->Reset();
        sim->SetStartResult(c.libraryResult);
        IOS::AirPlayServerManager r;
        EXPECT_EQ(r.StartServer("客厅的 PC", 1280, 720, 5), c.libraryResult);
        r.SetMirrorParam(1280, 720, 60, 60);
        r.StopServer();
        ASSERT_TRUE(r.IsServerStopped(testsupport::CeilingMs()));

        ZvSimReceiverLog log = sim->ReceiverLog();
        EXPECT_EQ(log.notifies, 1);  // the receiver was given its callbacks at creation
        EXPECT_EQ(log.starts, 1);
        EXPECT_EQ(log.completeStarts, c.completes);
        EXPECT_EQ(log.name, "客厅的 PC");
        EXPECT_EQ(log.width, 1280);
        EXPECT_EQ(log.height, 720);
        EXPECT_EQ(std::vector<int>(log.startArgs, log.startArgs + 4), (std::vector<int>{3, 60, 60, 10}));
        EXPECT_EQ(log.deviceId, WinUtil::GetDeviceIdBytes());
        EXPECT_EQ(log.mirrorCalls, 1);
        EXPECT_EQ(log.mirrorWidth, 1280);
        EXPECT_EQ(log.mirrorHeight, 720);
        EXPECT_EQ(log.mirrorArgs[0], 60);
        EXPECT_EQ(log.mirrorArgs[1], 60);
    }
    EXPECT_EQ(sim->ReceiverLog().destroys, 1);
}

TEST_F(AirPlayReceiverTest, PhonesAreAdmittedByTheListenerOnly) {
    receiver = std::make_unique<IOS::AirPlayServerManager>();
    ASSERT_EQ(receiver->StartServer("Tovanel", 1920, 1080, 5), 0);
    // No listener yet: refused.
    EXPECT_EQ(sim->Connect("phone-A", "iPhone A", testsupport::CeilingMs()), 0);

    receiver->SetListener(&page);
    page.accept = false;
    EXPECT_EQ(sim->Connect("phone-B", "iPhone B", testsupport::CeilingMs()), 0);
    page.accept = true;
    int id = sim->Connect("phone-C", "小明的 iPhone", testsupport::CeilingMs());
    ASSERT_GT(id, 0);

    auto events = page.log.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("query:", 0), 0u);
    EXPECT_NE(events[0].find(":phone-B"), std::string::npos);
    EXPECT_NE(events[1].find(":phone-C"), std::string::npos);
    EXPECT_EQ(events[2], "start:" + std::to_string(id) + ":小明的 iPhone");
    EXPECT_EQ(receiver->SessionIds(), std::vector<int>{id});
    TestFrame* frame = page.Frame(id);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->log.WaitFor("connected", testsupport::CeilingMs()));
}

TEST_F(AirPlayReceiverTest, RefusedSessionIsClosedAndItsMediaIgnored) {
    StartReceiver();
    page.show = false;  // the page makes no frame (e.g. the frame limit)
    int id = sim->Connect("phone", "iPhone", testsupport::CeilingMs());
    ASSERT_GT(id, 0);
    // The phone is not left mirroring into nothing: the library is told to
    // end it and reports the end.
    ASSERT_TRUE(sim->WaitEnded(id, testsupport::CeilingMs()));
    EXPECT_EQ(sim->ReceiverLog().closeConnects, std::vector<int>{id});
    EXPECT_TRUE(page.log.WaitFor("end:" + std::to_string(id), testsupport::CeilingMs()));
    EXPECT_TRUE(receiver->SessionIds().empty());
    EXPECT_FALSE(sim->VideoSize(id, 100, 100));  // the library sends nothing more

    // Callbacks for ids that are not in the table change nothing.
    receiver->OnVideoSize(id, 0, 0, 100, 100);
    receiver->OnVolume(424242, 50);
    receiver->OnAudioEnd(424242);
    EXPECT_TRUE(receiver->SessionIds().empty());
}

TEST_F(AirPlayReceiverTest, EndOfAnUnknownIdStillReachesTheListener) {
    StartReceiver();
    int id = sim->Connect("phone", "iPhone", testsupport::CeilingMs());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(sim->Invoke(id, [](IAirPlayServerInterface* n, int) { n->OnSessionEnd(9999); }));
    ASSERT_TRUE(sim->Flush(id, testsupport::CeilingMs()));
    EXPECT_EQ(page.log.Count("end:9999"), 1);
    // The real session is untouched.
    EXPECT_EQ(receiver->SessionIds(), std::vector<int>{id});
    EXPECT_EQ(page.Frame(id)->log.Count("stopped"), 0);
}

TEST_F(AirPlayReceiverTest, StopsRunOneAtATimeAndStartWaitsForTheStop) {
    // A phone held inside a callback by the test: the library's stop waits
    // for the phone's thread, so the first stop is still running when the
    // test looks, however slow the machine.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cond;
        bool open = false;
        void Open() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                open = true;
            }
            cond.notify_all();
        }
    } gate;
    testsupport::AtScopeEnd openOnFailure{[&] { gate.Open(); }};
    page.prepareFrame = [&gate](TestFrame& f) {
        f.onVolume = [&gate, &f](int) {
            f.log.Add("volume-held");
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.cond.wait(lock, [&] { return gate.open; });
        };
    };
    StartReceiver();
    const int held = sim->Connect("held", "iPhone", testsupport::CeilingMs());
    ASSERT_GT(held, 0);
    ASSERT_TRUE(sim->Volume(held, 10));
    ASSERT_TRUE(page.Frame(held)->log.WaitFor("volume-held", testsupport::CeilingMs()));
    sim->SetStopDelayMs(300);
    receiver->StopServer();
    EXPECT_FALSE(receiver->IsServerStopped(10));  // the library stop runs in the background
    gate.Open();
    // The second stop waits for the first before starting its own.
    receiver->StopServer();
    // And a start waits for the stop that is under way.
    EXPECT_EQ(receiver->StartServer("Tovanel", 1920, 1080, 5), 0);
    EXPECT_TRUE(receiver->IsServerStopped(0));

    auto events = sim->ReceiverLog().events;
    int firstBegin = IndexOf(events, "stop-begin");
    int firstEnd = IndexOf(events, "stop-end");
    int secondBegin = IndexOf(events, "stop-begin", firstBegin + 1);
    int secondEnd = IndexOf(events, "stop-end", firstEnd + 1);
    int lastStart = static_cast<int>(std::find(events.rbegin(), events.rend(), "start").base() - events.begin()) - 1;
    ASSERT_GE(firstBegin, 0);
    ASSERT_GE(secondBegin, 0);
    EXPECT_LT(firstEnd, secondBegin);
    EXPECT_LT(secondEnd, lastStart);
    EXPECT_TRUE(sim->IsRunning());
}

TEST_F(AirPlayReceiverTest, StopServerEndsEverySession) {
    StartReceiver();
    int a = sim->Connect("phone-A", "A", testsupport::CeilingMs());
    int b = sim->Connect("phone-B", "B", testsupport::CeilingMs());
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    receiver->StopServer();
    ASSERT_TRUE(receiver->IsServerStopped(testsupport::CeilingMs()));
    for (int id : {a, b}) {
        TestFrame* frame = page.Frame(id);
        ASSERT_NE(frame, nullptr);
        // Seen from the session, the phone went away: not a user stop.
        EXPECT_EQ(frame->log.Events(), (std::vector<std::string>{"connected", "error:msg:mirror", "stopped"}));
        EXPECT_EQ(page.log.Count("end:" + std::to_string(id)), 1);
    }
    EXPECT_TRUE(receiver->SessionIds().empty());
    EXPECT_FALSE(sim->IsRunning());
    EXPECT_EQ(sim->Connect("phone-C", "C", 500), -1);
}

TEST_F(AirPlayReceiverTest, SessionsOutliveADestroyedReceiverSafely) {
    StartReceiver();
    int id = sim->Connect("phone", "iPhone", testsupport::CeilingMs());
    ASSERT_GT(id, 0);
    TestFrame* frame = page.Frame(id);
    frame->session.load()->SetEndWaitMs(100);
    // The page goes without stopping the receiver first.
    receiver.reset();
    auto start = std::chrono::steady_clock::now();
    frame->Teardown();  // must not reach the destroyed receiver
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::Ceiling(10s));
    EXPECT_TRUE(sim->ReceiverLog().closeConnects.empty());
}
