// AirPlay sessions end to end: simulated iPhones send through the stand-in
// library, the receiver routes to each session, the demultiplexers feed real
// FFmpeg decoders, and the frame stand-in tears sessions down as the program
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "IosTestSupport.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "platform/DebugOutput.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace iostest;
using namespace std::chrono_literals;

namespace {

const int kWait = testsupport::CeilingMs();

class AirPlaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = Sim();
        ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
        receiver = std::make_unique<IOS::AirPlayServerManager>();
        receiver->SetListener(&page);
        ASSERT_EQ(receiver->StartServer("Tovanel", 1920, 1080, 5), 0);
    }
    void TearDown() override {
        receiver->StopServer();
        EXPECT_TRUE(receiver->IsServerStopped(kWait));
        page.CloseFrames();
        receiver.reset();
        DebugOutput::SetSink(nullptr);
    }
    // A connected phone and its frame.
    int Connect(const std::string& key = "phone") {
        int id = sim->Connect(key, "iPhone " + key, kWait);
        EXPECT_GT(id, 0);
        return id;
    }
    void SendVideo(int id, const testmedia::EncodedVideo& video) {
        for (size_t i = 0; i < video.accessUnits.size(); ++i)
            ASSERT_TRUE(sim->VideoData(id, video.accessUnits[i], static_cast<int64_t>(i) * 1000));
    }

    IZvSimController* sim = nullptr;
    TestPage page;
    std::unique_ptr<IOS::AirPlayServerManager> receiver;
};

testmedia::EncodedVideo MakeVideo(int width, int height, int frames, int firstCounter = 0) {
    testmedia::H264Options o;
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.firstCounter = firstCounter;
    return testmedia::MakeH264(o);
}

}  // namespace

TEST_F(AirPlaySessionTest, VideoIsDecodedInOrderAtTheAnnouncedSize) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(sim->VideoSize(id, 160.7f, 96.2f));  // sizes are truncated
    SendVideo(id, MakeVideo(160, 96, 12));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(12, kWait));
    auto frames = frame->videoFrames.Frames();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(frames[i].counter, i);
        EXPECT_EQ(frames[i].width, 160);
        EXPECT_EQ(frames[i].height, 96);
    }
    auto params = frame->session.load()->VideoStream().CopyParameters();
    EXPECT_EQ(params->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(params->width, 160);
    EXPECT_EQ(params->height, 96);
    EXPECT_EQ(params->format, AV_PIX_FMT_YUVJ420P);
}

TEST_F(AirPlaySessionTest, NewVideoSizeRestartsTheStreamWithTheNewSize) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    ASSERT_TRUE(sim->VideoSize(id, 160, 96));
    SendVideo(id, MakeVideo(160, 96, 5));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(5, kWait));
    ASSERT_TRUE(sim->Flush(id, kWait));
    // The phone turns: a new size, a new stream with its own parameter sets.
    ASSERT_TRUE(sim->VideoSize(id, 96, 160));
    SendVideo(id, MakeVideo(96, 160, 5, 100));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(10, kWait));
    auto frames = frame->videoFrames.Frames();
    EXPECT_EQ(frames[9].width, 96);
    EXPECT_EQ(frames[9].height, 160);
    EXPECT_EQ(frames[9].counter, 104);
    EXPECT_EQ(frame->videoFrames.Opens(), 2);
}

TEST_F(AirPlaySessionTest, EverySoundTypeIsDecoded) {
    auto tone = testmedia::Sine(440.0, 44100);
    testmedia::EncodedAudio aac = testmedia::MakeAac(44100, 2, 12, tone);
    std::vector<std::vector<uint8_t>> pcm;
    for (int i = 0; i < 8; ++i)
        pcm.push_back(testmedia::MakePcmS16(44100, 2, 352, tone));
    // Silent AAC-ELD frames: an all-zero payload is a valid frame of silence.
    std::vector<std::vector<uint8_t>> eld(8, std::vector<uint8_t>(24, 0));

    struct Case {
        const char* name;
        int type;
        std::vector<std::vector<uint8_t>> packets;
        int samplesPerFrame;
        bool audible;
    };
    std::vector<Case> cases = {
        {"AAC-ELD", 0, eld, 480, false},
        {"AAC-LC", 1, aac.packets, 1024, true},
        {"ALAC", 2, MakeAlac(8), 352, true},
        {"PCM", 3, pcm, 352, true},
        {"PCM (any other type)", 77, pcm, 352, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.packets.empty());
        int id = Connect(c.name);
        TestFrame* frame = page.Frame(id);
        ASSERT_TRUE(sim->AudioFormat(id, 2, 44100, c.type));
        for (size_t i = 0; i < c.packets.size(); ++i)
            ASSERT_TRUE(sim->AudioData(id, c.packets[i], static_cast<int64_t>(i)));
        // The AAC decoder may hold the first frames back; most must come out.
        size_t expected = c.packets.size() - 2;
        ASSERT_TRUE(frame->audioFrames.WaitFrames(expected, kWait));
        auto frames = frame->audioFrames.Frames();
        double peak = 0;
        for (const SeenFrame& f : frames) {
            EXPECT_EQ(f.sampleRate, 44100);
            EXPECT_EQ(f.channels, 2);
            EXPECT_EQ(f.samples, c.samplesPerFrame);
            peak = std::max(peak, f.peak);
        }
        if (c.audible)
            EXPECT_GT(peak, 0.2);
        else
            EXPECT_EQ(peak, 0.0);
        ASSERT_TRUE(sim->PhoneStop(id));
        ASSERT_TRUE(sim->WaitEnded(id, kWait));
    }
}

TEST_F(AirPlaySessionTest, AudioEndThenNewFormatRestartsWithTheNewCodec) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    GatePacketSink probe;
    testsupport::AtScopeEnd tearDownFirst{[&] { if (frame) frame->Teardown(); }};  // also when an assertion fails
    frame->AddAudioSink(&probe);
    auto tone = testmedia::Sine(440.0, 44100);
    testmedia::EncodedAudio aac = testmedia::MakeAac(44100, 2, 6, tone);
    ASSERT_TRUE(sim->AudioFormat(id, 2, 44100, 1));
    for (auto& p : aac.packets)
        ASSERT_TRUE(sim->AudioData(id, p, 0));
    ASSERT_TRUE(probe.WaitPushes(6, kWait));
    ASSERT_TRUE(sim->AudioEnd(id));
    ASSERT_TRUE(sim->Flush(id, kWait));
    auto alac = MakeAlac(4);
    ASSERT_TRUE(sim->AudioFormat(id, 2, 44100, 2));
    for (auto& p : alac)
        ASSERT_TRUE(sim->AudioData(id, p, 0));
    ASSERT_TRUE(probe.WaitPushes(10, kWait));

    EXPECT_EQ(probe.ChangedCodecs(), (std::vector<int>{AV_CODEC_ID_AAC, AV_CODEC_ID_ALAC}));
    auto extra = probe.ChangedExtraData();
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0], (std::vector<uint8_t>{0x12, 0x10}));
    ASSERT_EQ(extra[1].size(), 36u);
    ASSERT_TRUE(frame->audioFrames.WaitFrames(4 + 4, kWait));
    EXPECT_EQ(frame->audioFrames.Frames().back().samples, 352);
    frame->Teardown();  // before the probe goes
}

TEST_F(AirPlaySessionTest, VolumeReachesTheListener) {
    int id = Connect();
    ASSERT_TRUE(sim->Volume(id, 35));
    EXPECT_TRUE(page.Frame(id)->log.WaitFor("volume:35", kWait));
}

TEST_F(AirPlaySessionTest, PhotosSwitchDecoderOnlyWhenTheKindChanges) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    GatePacketSink probe;
    testsupport::AtScopeEnd tearDownFirst{[&] { if (frame) frame->Teardown(); }};  // also when an assertion fails
    frame->AddVideoSink(&probe);
    auto jpeg = MakePicture(AV_CODEC_ID_MJPEG, 64, 48);
    auto png = MakePicture(AV_CODEC_ID_PNG, 32, 24);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(sim->Photo(id, jpeg));
    ASSERT_TRUE(sim->Photo(id, jpeg));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(2, kWait));
    EXPECT_EQ(probe.OpenedCodecs(), std::vector<int>{AV_CODEC_ID_MJPEG});
    ASSERT_TRUE(sim->Photo(id, png));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(3, kWait));
    EXPECT_EQ(probe.OpenedCodecs(), (std::vector<int>{AV_CODEC_ID_MJPEG, AV_CODEC_ID_PNG}));
    auto frames = frame->videoFrames.Frames();
    EXPECT_EQ(frames[0].width, 64);
    EXPECT_EQ(frames[1].height, 48);
    EXPECT_EQ(frames[2].width, 32);
    EXPECT_EQ(frames[2].height, 24);

    // Back to video and then a JPEG again: the picture decoder comes back.
    ASSERT_TRUE(sim->VideoSize(id, 160, 96));
    SendVideo(id, MakeVideo(160, 96, 3));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(6, kWait));
    ASSERT_TRUE(sim->Photo(id, jpeg));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(7, kWait));
    EXPECT_EQ(frame->videoFrames.Frames()[6].width, 64);
    EXPECT_EQ(probe.OpenedCodecs().back(), AV_CODEC_ID_MJPEG);
    frame->Teardown();  // before the probe goes
}

TEST_F(AirPlaySessionTest, PhoneEndReportsMirrorEndAndTeardownClosesNothing) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    ASSERT_TRUE(sim->PhoneStop(id));
    ASSERT_TRUE(frame->log.WaitFor("stopped", kWait));
    EXPECT_EQ(frame->log.Events(), (std::vector<std::string>{"connected", "error:msg:mirror", "stopped"}));
    EXPECT_TRUE(receiver->SessionIds().empty());
    // The id is forgotten at the end: the frame's teardown must not close an
    // id the library may already have given to another phone.
    int other = Connect("other");
    frame->Teardown();
    EXPECT_TRUE(sim->ReceiverLog().closeConnects.empty());
    EXPECT_EQ(sim->PhoneState(other), ZvSimPhoneState::Active);
}

TEST_F(AirPlaySessionTest, UserStopClosesTheSessionAndReportsOnlyStopped) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    ASSERT_TRUE(sim->VideoSize(id, 160, 96));
    SendVideo(id, MakeVideo(160, 96, 3));
    ASSERT_TRUE(frame->videoFrames.WaitFrames(3, kWait));
    frame->Teardown();  // Stop, Join, delete
    EXPECT_EQ(sim->ReceiverLog().closeConnects, std::vector<int>{id});
    // Join returned only once the library had reported the end.
    EXPECT_EQ(frame->log.Events(), (std::vector<std::string>{"connected", "stopped", "torn down"}));
    EXPECT_TRUE(sim->WaitEnded(id, kWait));
    EXPECT_TRUE(receiver->SessionIds().empty());
}

TEST_F(AirPlaySessionTest, StopOfAnUnboundSessionDoesNothing) {
    IOS::AirPlayPlayManager session;
    RecordingNotify notify;
    session.SetListener(&notify);
    auto start = std::chrono::steady_clock::now();
    session.Stop();
    session.Join();
    // A bound session would wait for the library's end report.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(IOS::AirPlayPlayManager::kDefaultEndWaitMs));
    EXPECT_TRUE(sim->ReceiverLog().closeConnects.empty());
    EXPECT_TRUE(notify.log.Events().empty());
}

TEST_F(AirPlaySessionTest, StopIsBoundedWhenTheLibraryNeverConfirms) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    IOS::AirPlayPlayManager* session = frame->session;
    session->SetEndWaitMs(200);
    sim->SetAnswerCloseConnect(false);
    session->Stop();
    session->Stop();  // a second stop only asks the library again
    auto start = std::chrono::steady_clock::now();
    session->Join();
    // The library never confirms: without its bound the wait would not end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::Ceiling(10s));
    EXPECT_EQ(sim->ReceiverLog().closeConnects, (std::vector<int>{id, id}));
    // The session left the receiver's table, so the frame may delete it and
    // late media for its id goes nowhere.
    EXPECT_TRUE(receiver->SessionIds().empty());
    frame->Teardown();
    ASSERT_TRUE(sim->VideoSize(id, 160, 96));
    ASSERT_TRUE(sim->VideoData(id, MakeVideo(160, 96, 1).accessUnits[0], 0));
    ASSERT_TRUE(sim->Flush(id, kWait));
    EXPECT_EQ(frame->videoFrames.Frames().size(), 0u);
}

TEST_F(AirPlaySessionTest, PhoneEndWaitsForCallbacksStillInsideTheSession) {
    // The frame deletes its session as soon as it hears "stopped". A callback
    // that another library thread is still running inside the session must
    // finish before that, or it runs in a deleted object.
    page.prepareFrame = [](TestFrame& f) {
        f.onStopped = [&f] { f.StartTeardownThread(); };
        f.onVolume = [&f](int) {
            f.log.Add("volume-begin");
            std::this_thread::sleep_for(150ms);
            f.log.Add("volume-end");
        };
    };
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    std::jthread other([&] { receiver->OnVolume(id, 10); });  // joined also when an assertion fails
    ASSERT_TRUE(frame->log.WaitFor("volume-begin", kWait));
    ASSERT_TRUE(sim->PhoneStop(id));
    ASSERT_TRUE(frame->WaitTornDown(kWait));
    other.join();
    auto events = frame->log.Events();
    auto end = std::find(events.begin(), events.end(), "volume-end");
    auto torn = std::find(events.begin(), events.end(), "torn down");
    ASSERT_NE(end, events.end());
    ASSERT_NE(torn, events.end());
    EXPECT_LT(end, torn);
    // New callbacks for the ended id go nowhere.
    receiver->OnVolume(id, 20);
    EXPECT_EQ(frame->log.Count("volume:20"), 0);
}

TEST_F(AirPlaySessionTest, InvalidValuesFromTheLibraryAreIgnored) {
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [w, h] : {std::pair{nan, 96.0f}, {160.0f, inf}, {1e9f, 96.0f}, {-160.0f, 96.0f}, {0.0f, 0.0f}})
        ASSERT_TRUE(sim->VideoSize(id, w, h));
    const uint8_t bytes[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    ASSERT_TRUE(sim->Invoke(id, [&](IAirPlayServerInterface* n, int i) {
        n->OnVideoData(i, bytes, -4, 0, 0);
        n->OnVideoData(i, nullptr, 100, 0, 0);
        n->OnAudioData(i, bytes, -1, 0);
        n->OnAudioData(i, nullptr, 8, 0);
        n->OnPhotoData(i, bytes, 0);
        n->OnPhotoData(i, nullptr, 50);
        n->OnPhotoData(i, bytes, 2);
        n->OnAudioFormat(i, 0, 0, 44100, 1);
        n->OnAudioFormat(i, 0, 2, -44100, 1);
        n->OnAudioFormat(i, 0, 100000, 44100, 1);
        n->OnNoOp1(i);
        n->OnNoOp2(i, 1, 2);
        n->OnNoOp3(i, 1, 2, 3);
        n->OnNoOp4(i);
    }));
    ASSERT_TRUE(sim->Flush(id, kWait));
    EXPECT_EQ(frame->videoFrames.Opens(), 0);  // no stream was started
    EXPECT_EQ(frame->audioFrames.Opens(), 0);
    // The session still works.
    ASSERT_TRUE(sim->VideoSize(id, 160, 96));
    SendVideo(id, MakeVideo(160, 96, 2));
    EXPECT_TRUE(frame->videoFrames.WaitFrames(2, kWait));
}

TEST_F(AirPlaySessionTest, SlowDecoderHoldsVideoBackButDropsSound) {
    std::vector<std::string> debug;
    std::mutex debugMutex;
    DebugOutput::SetSink([&](const std::string& s) {
        std::lock_guard<std::mutex> lock(debugMutex);
        debug.push_back(s);
    });
    // The sink names this test's locals: it goes before they do.
    testsupport::AtScopeEnd resetSink{[] { DebugOutput::SetSink(nullptr); }};
    int id = Connect();
    TestFrame* frame = page.Frame(id);
    GatePacketSink videoGate(false), audioGate(false);
    // Also when an assertion fails: the gates open, then the session ends.
    testsupport::AtScopeEnd tearDownFirst{[&] {
        videoGate.SetOpen(true);
        audioGate.SetOpen(true);
        if (frame) frame->Teardown();
    }};
    frame->AddVideoSink(&videoGate);
    frame->AddAudioSink(&audioGate);
    ASSERT_TRUE(sim->VideoSize(id, 160, 96));
    ASSERT_TRUE(sim->AudioFormat(id, 2, 44100, 3));
    auto pcm = testmedia::MakePcmS16(44100, 2, 352, testmedia::Sine(440.0, 44100));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(sim->VideoData(id, {0, 0, 0, 1, 0x09, 0x10}, i));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(sim->AudioData(id, pcm, i));
    // Video waits in the library's push (ring of 3, one in the stuck sink):
    // the phone's queue cannot drain while the decoder is stuck.
    EXPECT_FALSE(sim->Flush(id, 300));
    videoGate.SetOpen(true);
    ASSERT_TRUE(sim->Flush(id, kWait));
    // Sound beyond the ring of 30 and the packet in the stuck sink was dropped.
    audioGate.SetOpen(true);
    EXPECT_TRUE(videoGate.WaitPushes(8, kWait));
    EXPECT_TRUE(audioGate.WaitPushes(30, kWait));
    std::this_thread::sleep_for(100ms);  // nothing more may come
    EXPECT_EQ(videoGate.Pts(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_LE(audioGate.Pushes(), 31);
    EXPECT_GE(audioGate.Pushes(), 30);
    frame->Teardown();  // before the gates go
    std::lock_guard<std::mutex> lock(debugMutex);
    EXPECT_GE(std::count(debug.begin(), debug.end(), "推送失败"), 29);
}

TEST_F(AirPlaySessionTest, ConcurrentPhonesEachSeeTheirOwnPictures) {
    int a = Connect("A");
    int b = Connect("B");
    TestFrame* fa = page.Frame(a);
    TestFrame* fb = page.Frame(b);
    ASSERT_TRUE(sim->VideoSize(a, 160, 96));
    ASSERT_TRUE(sim->VideoSize(b, 128, 64));
    auto va = MakeVideo(160, 96, 20, 0);
    auto vb = MakeVideo(128, 64, 20, 500);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(sim->VideoData(a, va.accessUnits[i], i));
        ASSERT_TRUE(sim->VideoData(b, vb.accessUnits[i], i));
    }
    ASSERT_TRUE(fa->videoFrames.WaitFrames(20, kWait));
    ASSERT_TRUE(fb->videoFrames.WaitFrames(20, kWait));
    auto framesA = fa->videoFrames.Frames();
    auto framesB = fb->videoFrames.Frames();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(framesA[i].counter, i);
        EXPECT_EQ(framesA[i].width, 160);
        EXPECT_EQ(framesB[i].counter, 500 + i);
        EXPECT_EQ(framesB[i].width, 128);
    }
    // One phone leaves; the other goes on.
    ASSERT_TRUE(sim->PhoneStop(a));
    ASSERT_TRUE(fa->log.WaitFor("stopped", kWait));
    auto more = MakeVideo(128, 64, 3, 900);
    for (auto& au : more.accessUnits)
        ASSERT_TRUE(sim->VideoData(b, au, 0));
    ASSERT_TRUE(fb->videoFrames.WaitFrames(23, kWait));
    EXPECT_EQ(fb->log.Count("stopped"), 0);
}
