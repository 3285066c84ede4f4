// Several phones at once sending a random mix of valid and broken callbacks
// while some are stopped by the user and others end by themselves: nothing
// crashes or hangs, and every frame hears "stopped" exactly once. Run under
// the address and thread sanitizers this is the check of the session table's
// hand-over between library threads and teardown.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "IosTestSupport.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace iostest;
using namespace std::chrono_literals;

TEST(AirPlayStressTest, RandomTrafficWithStopsAndEnds) {
    IZvSimController* sim = Sim();
    ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
    TestPage page;
    page.prepareFrame = [](TestFrame& f) { f.onStopped = [&f] { f.StartTeardownThread(); }; };
    auto receiver = std::make_unique<IOS::AirPlayServerManager>();
    receiver->SetListener(&page);
    ASSERT_EQ(receiver->StartServer("Tovanel", 1920, 1080, 5), 0);

    testmedia::H264Options o;
    o.frames = 6;
    const auto video = testmedia::MakeH264(o);
    const auto jpeg = MakePicture(AV_CODEC_ID_MJPEG, 32, 32);
    const auto png = MakePicture(AV_CODEC_ID_PNG, 16, 16);
    const auto aac = testmedia::MakeAac(44100, 2, 4, testmedia::Sine(440, 44100));

    constexpr int kPhones = 4;
    std::vector<int> ids;
    for (int p = 0; p < kPhones; ++p) {
        int id = sim->Connect("stress" + std::to_string(p), "phone", testsupport::CeilingMs());
        ASSERT_GT(id, 0);
        ids.push_back(id);
    }
    for (int p = 0; p < kPhones; ++p) {
        std::mt19937 rng(1234u + static_cast<unsigned>(p));
        int id = ids[p];
        for (int n = 0; n < 120; ++n) {
            switch (rng() % 9) {
            case 0:
                sim->VideoSize(id, rng() % 4 == 0 ? -1.0f : 160.0f, 96.0f);
                break;
            case 1:
            case 2:
                sim->VideoData(id, video.accessUnits[rng() % video.accessUnits.size()], n);
                break;
            case 3:
                sim->AudioFormat(id, 2, 44100, static_cast<int>(rng() % 4));
                break;
            case 4:
                sim->AudioData(id, aac.packets[rng() % aac.packets.size()], n);
                break;
            case 5:
                sim->Photo(id, rng() % 2 ? jpeg : png);
                break;
            case 6:
                sim->AudioEnd(id);
                break;
            case 7:
                sim->Volume(id, static_cast<int>(rng() % 101));
                break;
            default: {
                std::vector<uint8_t> junk(rng() % 64);
                for (auto& b : junk)
                    b = static_cast<uint8_t>(rng());
                sim->VideoData(id, junk, n);
                break;
            }
            }
        }
    }
    // Half the phones are stopped by the user while their traffic still
    // flows; the others end mirroring after it.
    std::this_thread::sleep_for(20ms);
    for (int p = 0; p < kPhones; ++p) {
        if (p % 2 == 0)
            page.Frame(ids[p])->StartTeardownThread();
        else
            sim->PhoneStop(ids[p]);
    }
    for (int p = 0; p < kPhones; ++p) {
        SCOPED_TRACE(p);
        TestFrame* frame = page.Frame(ids[p]);
        ASSERT_TRUE(frame->WaitTornDown(testsupport::CeilingMs()));
        ASSERT_TRUE(sim->WaitEnded(ids[p], testsupport::CeilingMs()));
        EXPECT_EQ(frame->log.Count("stopped"), 1);
        EXPECT_EQ(frame->log.Count("error:msg:mirror"), p % 2 == 0 ? 0 : 1);
    }
    EXPECT_TRUE(receiver->SessionIds().empty());
    receiver->StopServer();
    EXPECT_TRUE(receiver->IsServerStopped(testsupport::CeilingMs()));
    page.CloseFrames();
}
