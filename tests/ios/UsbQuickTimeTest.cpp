// USB capture through the stand-in library: the capture thread, its reports
// on every way out, and the media it turns into decoded pictures and sound.
#include <gtest/gtest.h>

#include <chrono>

#include "IosTestSupport.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/usb/UsbQuickTime.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace iostest;
using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for each wait on another thread.
const int kWait = testsupport::CeilingMs();

// The frame's side of a capture: both listeners and the decoders.
class UsbFrame : public RecordingNotify, public IOS::IQuickTimeUsb {
public:
    // Packets run from the capture's two streams into the decoders, and decoded frames from there
    // into the counting sinks. All of it is connected before a test can call Start.
    UsbFrame() {
        videoDecoder.AddSink(&videoFrames);
        audioDecoder.AddSink(&audioFrames);
        capture.SetListener(this, this);
        capture.VideoStream().AddSink(&videoDecoder);
        capture.AudioStream().AddSink(&audioDecoder);
    }
    // The capture thread calls back into this object, so it has to end before any member or base
    // goes. RequestStop comes first because Join alone would wait for a session that nobody ends.
    ~UsbFrame() {
        capture.RequestStop();
        capture.Join();
    }
    void OnProgress(int percent) override { log.Add("progress:" + std::to_string(percent)); }
    void OnError(std::wstring text) override { log.Add("usb-error:" + WinUtil::UnicodeToUtf8(text)); }
    void OnUsbMuxd(bool start) override { log.Add(start ? "usbmuxd:start" : "usbmuxd:stop"); }

    // Declared first so that they outlive the capture's streams.
    CountingFrameSink videoFrames, audioFrames;
    // Destroyed after the capture that pushes packets into them and before the sinks they write
    // to.
    PacketSinkDeCoder videoDecoder, audioDecoder;
    IOS::UsbQuickTime capture;
};

class UsbQuickTimeTest : public ::testing::Test {
protected:
    // The fatal assertion keeps the test body from running with a null sim when the library did
    // not load.
    void SetUp() override {
        sim = Sim();
        ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
    }
    IZvSimController* sim = nullptr;
};

}  // namespace

TEST_F(UsbQuickTimeTest, CaptureDeliversPicturesAndSoundThenEndsNormally) {
    const std::string udid = "00008030-001A2B3C4D5E6F70";
    UsbFrame frame;
    frame.capture.Start(WinUtil::Utf8ToUnicode(udid));
    ASSERT_TRUE(sim->UsbWaitStarted(udid, kWait));
    // The capture count of 1 at the end shows that this call started nothing.
    frame.capture.Start(L"second-start-starts-no-capture");

    testmedia::H264Options o;
    o.frames = 8;
    auto video = testmedia::MakeH264(o);
    auto pcm = testmedia::MakePcmS16(48000, 2, 480, testmedia::Sine(1000.0, 48000));
    sim->UsbProgress(udid, 50);
    sim->UsbMuxd(udid, true);
    // The first valid size is what brings "connected", so that event follows the progress and
    // usbmuxd ones.
    sim->UsbVideoSize(udid, o.width, o.height);
    sim->UsbVideoSize(udid, 999, 999);  // later sizes are ignored
    sim->UsbAudioFormat(udid, 2, 48000);
    sim->UsbAudioFormat(udid, 1, 8000);  // so are later formats
    for (auto& au : video.accessUnits)
        sim->UsbVideoData(udid, au);
    // Each push holds 480 samples per channel, 10 ms at 48000 Hz, and comes out as a frame of its
    // own, hence the wait for 6.
    for (int i = 0; i < 6; ++i)
        sim->UsbAudioData(udid, pcm);
    // Everything is awaited before the finish, so the counts do not depend on what a stop does
    // with queued packets.
    ASSERT_TRUE(frame.videoFrames.WaitFrames(8, kWait));
    ASSERT_TRUE(frame.audioFrames.WaitFrames(6, kWait));
    sim->UsbFinish(udid, 0);
    ASSERT_TRUE(frame.log.WaitFor("stopped", kWait));

    // A normal end also goes through OnError, with an empty text.
    EXPECT_EQ(frame.log.Events(), (std::vector<std::string>{"progress:50", "usbmuxd:start", "connected",
                                                            "usb-error:", "stopped"}));
    auto pictures = frame.videoFrames.Frames();
    for (int i = 0; i < 8; ++i) {
        // The counter is the picture's own number, so this proves that none was lost or reordered.
        EXPECT_EQ(pictures[i].counter, i);
        EXPECT_EQ(pictures[i].width, o.width);
    }
    for (const SeenFrame& f : frame.audioFrames.Frames()) {
        EXPECT_EQ(f.sampleRate, 48000);
        EXPECT_EQ(f.channels, 2);
        EXPECT_GT(f.peak, 0.2);
    }
    EXPECT_EQ(frame.videoFrames.Opens(), 1);
    EXPECT_EQ(sim->UsbCaptureCount(), 1);
    // "stopped" can be logged while a stream's thread is still running, so the stream is checked
    // after the Join.
    frame.capture.Join();
    EXPECT_FALSE(frame.capture.AudioStream().IsRunning());
}

TEST_F(UsbQuickTimeTest, EveryWayOutReportsAndStopsTheStreams) {
    struct Case {
        const char* name;
        std::function<void(IZvSimController*, const std::string&)> end;
        std::vector<std::string> events;
    };
    // Finish code 3 gives the text "msg:usb" and a throw gives "msg:recv"; "stopped" comes last
    // either way.
    std::vector<Case> cases = {
        {"failure", [](IZvSimController* s, const std::string& u) { s->UsbFinish(u, 3); },
         {"connected", "usb-error:msg:usb", "stopped"}},
        // The library throwing still tells the frame the session stopped.
        {"exception", [](IZvSimController* s, const std::string& u) { s->UsbThrow(u); },
         {"connected", "usb-error:msg:recv", "stopped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string udid = std::string("udid-") + c.name;
        UsbFrame frame;
        frame.capture.Start(WinUtil::Utf8ToUnicode(udid));
        sim->UsbVideoSize(udid, 160, 96);
        sim->UsbAudioFormat(udid, 2, 44100);
        c.end(sim, udid);
        ASSERT_TRUE(frame.log.WaitFor("stopped", kWait));
        frame.capture.Join();
        EXPECT_EQ(frame.log.Events(), c.events);
        EXPECT_FALSE(frame.capture.AudioStream().IsRunning());
    }
}

TEST_F(UsbQuickTimeTest, RequestStopFreesAWaitingVideoPushAndEndsTheCapture) {
    const std::string udid = "stuck-decoder";
    UsbFrame frame;
    GatePacketSink gate(false);
    // Also when an assertion fails: the gate opens, then the capture ends.
    testsupport::AtScopeEnd stopFirst{[&] {
        // Locals go in reverse order: this guard, then gate, then frame. Left to the frame's
        // destructor, the Join would come after the gate was gone. The gate opens before the Join
        // because a push held at it would keep the stream's thread from ending.
        gate.SetOpen(true);
        frame.capture.RequestStop();
        frame.capture.Join();
    }};
    frame.capture.VideoStream().AddSink(&gate);
    frame.capture.Start(WinUtil::Utf8ToUnicode(udid));
    sim->UsbVideoSize(udid, 160, 96);
    for (int i = 0; i < 10; ++i)
        sim->UsbVideoData(udid, {0, 0, 0, 1, 0x09, 0x10});
    ASSERT_TRUE(gate.WaitPushes(1, kWait));
    // Proves that the library really is stuck; otherwise the stop below might have nothing to
    // free.
    EXPECT_FALSE(sim->UsbFlush(udid, 200));  // the library waits in a video push
    auto start = std::chrono::steady_clock::now();
    frame.capture.RequestStop();
    // The gate is still shut here, so it is RequestStop alone that lets the library return.
    ASSERT_TRUE(sim->UsbWaitReturned(udid, kWait));
    ASSERT_TRUE(frame.log.WaitFor("stopped", kWait));
    gate.SetOpen(true);  // lets the stream's thread finish its push and end
    frame.capture.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::Ceiling(10s));
    EXPECT_EQ(frame.log.Events(), (std::vector<std::string>{"connected", "usb-error:", "stopped"}));
}

TEST_F(UsbQuickTimeTest, LongUdidIsCutAndInvalidValuesAreIgnored) {
    std::string udid(300, 'u');
    std::string cut(255, 'u');
    UsbFrame frame;
    frame.capture.Start(WinUtil::Utf8ToUnicode(udid));
    // The library gets the udid cut from 300 to 255 characters, so the simulator knows this
    // capture by the cut name.
    ASSERT_TRUE(sim->UsbWaitStarted(cut, kWait));
    const uint8_t bytes[4] = {0, 0, 0, 1};
    // Calls the instance directly with zero, negative, oversized and null arguments. bytes holds 4
    // bytes, so a length of 4 with a null pointer is wrong only in the pointer.
    sim->UsbInvoke(cut, [&](IAirPlayUsbInstance* u) {
        u->OnVideoSize(0, 96);
        u->OnVideoSize(160, -96);
        u->OnVideoSize(100000, 96);
        u->OnAudioFormat(0, 0, 44100);
        u->OnAudioFormat(2, 0, 0);
        u->OnVideoData(bytes, -1);
        u->OnVideoData(nullptr, 4);
        u->OnAudioData(bytes, -8);
        u->OnAudioData(nullptr, 4);
        u->OnNoOp(1);
    });
    // Lets the calls above be worked off first, or the empty log would prove nothing.
    ASSERT_TRUE(sim->UsbFlush(cut, kWait));
    EXPECT_TRUE(frame.log.Events().empty());  // no "connected" from an invalid size
    EXPECT_EQ(frame.videoFrames.Opens(), 0);
    EXPECT_EQ(frame.audioFrames.Opens(), 0);
    // Valid values after them are taken.
    sim->UsbVideoSize(cut, 160, 96);
    // Only the first size of a session counts, so this also shows that the invalid ones did not
    // use up that place.
    EXPECT_TRUE(frame.log.WaitFor("connected", kWait));
    sim->UsbFinish(cut, 0);
    EXPECT_TRUE(frame.log.WaitFor("stopped", kWait));
}
