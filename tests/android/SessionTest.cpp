// Whole Android sessions against the simulated phone over loopback: start,
// failure and stop orders as the mirror frame sees them, and decoded pictures
// and sound reaching the frame's sinks.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AndroidTestSupport.h"
#include "DevicePeer.h"
#include "android/session/AndroidPlayManager.h"
#include "android/stream/MediaPacketHeader.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace Android;
using androidtest::ClipboardDouble;
using androidtest::LoopbackListener;
using androidtest::RecordingListener;
using phonepeer::DevicePeer;
using phonepeer::PeerOptions;
using phonepeer::Road;
using phonepeer::Scenario;

namespace {

using Events = std::vector<std::string>;

// The session's wait for the stream headers: long enough for a phone that is
// held back by a busy machine. A phone whose headers are "late" never sends
// them (until it is stopped), so no test depends on which of the two is longer.
const int kHeaderTimeoutMs = testsupport::CeilingMs(2000);
constexpr int kHeadersNever = 24 * 3600 * 1000;

// Waits until the phone's stream headers are in the PC's sockets. The phone
// sends them as soon as its threads run; handed over only then, the session
// finds them at once, and its header limit (which the late-header tests wait
// for) never races a phone held back by a busy machine.
bool HeadersArrived(const CTcpSocket& video, const CTcpSocket& audio, bool usb) {
    const auto waiting = [](const CTcpSocket& s) {
        int n = 0;
        return ioctl(SocketFd(s.GetHandle()), FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
    };
    const size_t videoSize = usb ? ScrcpyVideoHeader::kSize : CompanionVideoHeader::kSize;
    const size_t audioSize = usb ? 4 : CompanionAudioHeader::kSize;  // USB: the codec id
    return testsupport::WaitUntil([&] { return waiting(video) >= videoSize && waiting(audio) >= audioSize; });
}

// Counts decoded sound frames and keeps their format.
class AudioFrameCounter : public FrameSinkBase {
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool PushFrame(AVFrame* frame) override {
        rate = frame->sample_rate;
        channels = frame->ch_layout.nb_channels;
        ++frames;
        return true;
    }
    std::atomic<int> frames{0};
    std::atomic<int> rate{0};
    std::atomic<int> channels{0};
};

// The mirror frame's side: decoders, the newest-picture cache, a listener,
// and the session wired the way the frame wires it.
class SessionFixture : public testing::Test {
protected:
    SessionFixture() {
        m_videoDecoder.AddSink(&m_cache);
        m_audioDecoder.AddSink(&m_audioFrames);
        m_session.SetListener(&m_listener);
        // A companion phone that has sent its sound falls silent; the session
        // would end itself that long after its last packet, so no test step
        // held back by a busy machine may come near it.
        m_session.SetAudioTimeout(testsupport::CeilingMs());
        m_session.SetHeaderTimeout(kHeaderTimeoutMs);
        m_session.VideoStream().AddSink(&m_videoDecoder);
        m_session.AudioStream().AddSink(&m_audioDecoder);
    }
    ~SessionFixture() override {
        m_session.Stop();
        m_session.Join();
        if (m_peer) m_peer->Stop();
    }

    // Starts the session and a phone playing options; the PC accepts the
    // phone's connections and hands them over like the USB server / Wi-Fi link.
    void Run(PeerOptions options) {
        const bool usb = options.road == Road::Usb;
        m_session.Start(usb);
        m_peer = std::make_unique<DevicePeer>(options);
        ASSERT_TRUE(m_peer->Connect(m_listener_socket.Port()));
        CTcpSocket video = m_listener_socket.Accept();
        CTcpSocket audio = m_listener_socket.Accept();
        CTcpSocket control = usb ? m_listener_socket.Accept() : CTcpSocket();
        ASSERT_TRUE(video.IsValid() && audio.IsValid());
        m_peer->Start();
        const bool arrived = options.scenario == Scenario::LateHeaders || HeadersArrived(video, audio, usb);
        m_session.SetSockets(video, audio, control);  // also when they did not: the runner waits for them
        ASSERT_TRUE(arrived) << "the phone's stream headers";
    }

    // Waits for a picture in the cache; returns its counter and size.
    bool WaitPicture(int* counter, int* width = nullptr, int* height = nullptr, int wantCounterAtLeast = 0) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
        while (std::chrono::steady_clock::now() < deadline) {
            AVFrame* f = m_cache.TakeFrame();
            if (f) {
                const int c = testmedia::ReadFrameCounter(f);
                if (c >= wantCounterAtLeast) {
                    *counter = c;
                    if (width) *width = f->width;
                    if (height) *height = f->height;
                    av_frame_free(&f);
                    return true;
                }
                av_frame_free(&f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Outlives the session, whose control receiver writes to it until the fixture stops it.
    ClipboardDouble m_clipboard;
    RecordingListener m_listener;
    FrameSinkVideoCache m_cache;
    AudioFrameCounter m_audioFrames;
    PacketSinkDeCoder m_videoDecoder;
    PacketSinkDeCoder m_audioDecoder;
    LoopbackListener m_listener_socket;
    std::unique_ptr<DevicePeer> m_peer;
    AndroidPlayManager m_session;
};

}  // namespace

TEST_F(SessionFixture, UsbSessionDecodesPicturesAndSoundAndCarriesControl) {
    ClipboardDouble& clipboard = m_clipboard;
    PeerOptions o;
    o.videoFrames = 8;
    o.audioPackets = 6;
    o.deviceMessages = {phonepeer::AckClipboardMsg(1), phonepeer::ClipboardMsg("from phone")};
    Run(o);
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    EXPECT_EQ(m_listener.Events(), (Events{"finished", "volume:100"}));

    int counter = -1;
    ASSERT_TRUE(WaitPicture(&counter, nullptr, nullptr, 7));
    EXPECT_EQ(counter, 7) << "the newest picture is the last one sent";
    ASSERT_TRUE(m_peer->WaitMediaSent());
    testsupport::WaitUntil([&] { return m_audioFrames.frames >= 6; });
    EXPECT_EQ(m_audioFrames.frames, 6);
    EXPECT_EQ(m_audioFrames.rate, 48000);
    EXPECT_EQ(m_audioFrames.channels, 2);

    ASSERT_TRUE(clipboard.WaitWrites(1));
    EXPECT_EQ(clipboard.Writes(), (std::vector<std::string>{"from phone"}));
    auto* touch = new InjectTouchEvent;
    touch->action = 2;
    touch->position = {160, 96, 10, 20};
    ASSERT_TRUE(m_session.ControlStream().PushMsg(touch));
    ASSERT_TRUE(m_peer->WaitControlMessages(1));
    EXPECT_EQ(m_peer->ControlMessages()[0].type, 2);
    EXPECT_EQ(m_peer->ControlMessages()[0].bytes.size(), 32u);

    m_session.Stop();
    m_session.Join();
    EXPECT_EQ(m_listener.Events(), (Events{"finished", "volume:100", "stopped"}));
    EXPECT_TRUE(m_peer->WaitVideoClosedByPc()) << "stopping closes the phone's connections";
    EXPECT_TRUE(m_peer->WaitControlClosed());
}

TEST_F(SessionFixture, CompanionSessionRunsVideoAndAudioWithoutControl) {
    PeerOptions o;
    o.road = Road::Companion;
    o.videoFrames = 6;
    o.audioRate = 44100;
    o.audioChannels = 1;
    o.samplesPerPacket = 441;
    Run(o);
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    int counter = -1;
    ASSERT_TRUE(WaitPicture(&counter, nullptr, nullptr, 5));
    EXPECT_EQ(counter, 5);
    testsupport::WaitUntil([&] { return m_audioFrames.frames >= 10; });
    EXPECT_EQ(m_audioFrames.frames, 10);
    EXPECT_EQ(m_audioFrames.rate, 44100);
    EXPECT_EQ(m_audioFrames.channels, 1);
    m_session.Stop();
    m_session.Join();
    EXPECT_EQ(m_listener.Events(), (Events{"finished", "volume:100", "stopped"}));
}

TEST_F(SessionFixture, RotationDeliversPicturesOfTheNewSize) {
    PeerOptions o;
    o.scenario = Scenario::Rotation;
    o.width = 160;
    o.height = 96;
    o.videoFrames = 6;
    Run(o);
    int counter = -1, w = 0, h = 0;
    ASSERT_TRUE(WaitPicture(&counter, &w, &h, 1002));
    EXPECT_EQ(counter, 1002);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 160);
    EXPECT_EQ(m_listener.Count("error:msg:video"), 0u);
}

TEST_F(SessionFixture, InvalidSocketsReportAppThenStopThenFinish) {
    m_session.Start(true);
    m_session.SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    EXPECT_EQ(m_listener.Events(), (Events{"error:msg:app", "stopped", "finished", "volume:100"}));
    // The frame's teardown runs the stop sequence once more.
    m_session.Stop();
    m_session.Join();
    EXPECT_EQ(m_listener.Count("stopped"), 2u);
}

// Start failures: each reports its tag once, then the stop sequence, then the end of the start.
struct StartFailure {
    const char* name;
    Road road;
    Scenario scenario;
    const char* tag;
};

class SessionStartFailure : public SessionFixture, public testing::WithParamInterface<StartFailure> {};

TEST_P(SessionStartFailure, ReportsItsTagStopsAndFinishes) {
    PeerOptions o;
    o.road = GetParam().road;
    o.scenario = GetParam().scenario;
    o.headerDelayMs = kHeadersNever;
    Run(o);
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    EXPECT_EQ(m_listener.Events(), (Events{std::string("error:") + GetParam().tag, "stopped", "finished", "volume:100"}));
    EXPECT_TRUE(m_peer->WaitVideoClosedByPc());
}

const StartFailure kStartFailures[] = {
    {"UsbHeadersLate", Road::Usb, Scenario::LateHeaders, "msg:video"},
    {"CompanionHeadersLate", Road::Companion, Scenario::LateHeaders, "msg:video"},
    {"CompanionAudioHeaderNotS", Road::Companion, Scenario::AudioBadHeader, "msg:app"},
    {"CompanionAudioZeroChannels", Road::Companion, Scenario::AudioBadFormat, "msg:app"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, SessionStartFailure, testing::ValuesIn(kStartFailures),
                         [](const testing::TestParamInfo<StartFailure>& i) { return std::string(i.param.name); });

TEST_F(SessionFixture, UsbAudioHeaderShortReportsAudio) {
    m_session.Start(true);
    LoopbackListener& l = m_listener_socket;
    CTcpSocket phoneVideo = CTcpSocket::Connect(0x7F000001, l.Port());
    CTcpSocket phoneAudio = CTcpSocket::Connect(0x7F000001, l.Port());
    CTcpSocket phoneControl = CTcpSocket::Connect(0x7F000001, l.Port());
    CTcpSocket video = l.Accept(), audio = l.Accept(), control = l.Accept();
    const phonepeer::Bytes header = phonepeer::ScrcpyVideoHeader("p", phonepeer::kCodecH264, 160, 96);
    phoneVideo.SendAll(header.data(), static_cast<unsigned>(header.size()));
    phoneAudio.SendAll("\0ra", 3);  // one byte short of the codec
    m_session.SetSockets(video, audio, control);
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    EXPECT_EQ(m_listener.Events(), (Events{"error:msg:audio", "stopped", "finished", "volume:100"}));
    for (CTcpSocket* s : {&phoneVideo, &phoneAudio, &phoneControl}) s->Close();
}

TEST_F(SessionFixture, UsbAudioCodecUnknownOrDisabledRunsWithoutSound) {
    for (Scenario s : {Scenario::AudioUnknownCodec, Scenario::AudioDisabled}) {
        SCOPED_TRACE(phonepeer::ScenarioName(s));
        PeerOptions o;
        o.scenario = s;
        o.videoFrames = 4;
        Run(o);
        ASSERT_TRUE(m_listener.WaitFor("volume:100"));
        int counter = -1;
        ASSERT_TRUE(WaitPicture(&counter, nullptr, nullptr, 3));
        ASSERT_TRUE(m_session.ControlStream().PushMsg(new InjectBackOrScreenOn));
        EXPECT_TRUE(m_peer->WaitControlMessages(1)) << "control runs";
        m_session.Stop();
        m_session.Join();
        EXPECT_EQ(m_audioFrames.frames, 0);
        EXPECT_EQ(m_listener.Events(), (Events{"finished", "volume:100", "stopped"}));
        m_peer->Stop();
        m_peer.reset();
        m_listener.Clear();
    }
}

// A running stream that ends by itself reports its tag and stops the session once.
struct StreamEnd {
    const char* name;
    Road road;
    Scenario scenario;
    const char* tag;
};

class SessionStreamEnd : public SessionFixture, public testing::WithParamInterface<StreamEnd> {};

TEST_P(SessionStreamEnd, ReportsItsTagThenStopsOnce) {
    PeerOptions o;
    o.road = GetParam().road;
    o.scenario = GetParam().scenario;
    Run(o);
    ASSERT_TRUE(m_listener.WaitFor("stopped"));
    const Events events = m_listener.Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(m_listener.Count(std::string("error:") + GetParam().tag), 1u);
    EXPECT_EQ(events.back(), "stopped");
    EXPECT_EQ(m_listener.Count("finished"), 1u);
    // The frame's teardown afterwards changes nothing.
    m_session.Stop();
    m_session.Join();
    EXPECT_EQ(m_listener.Count("stopped"), 1u);
    EXPECT_TRUE(m_peer->WaitAudioClosedByPc());
}

const StreamEnd kStreamEnds[] = {
    {"VideoClosesMidStream", Road::Usb, Scenario::VideoCloseMidStream, "msg:video"},
    {"AudioClosesMidStream", Road::Usb, Scenario::AudioCloseMidStream, "msg:audio"},
    {"VideoGarbageLength", Road::Usb, Scenario::VideoGarbageLength, "msg:video"},
    {"VideoOversized", Road::Usb, Scenario::VideoOversized, "msg:video"},
    {"AudioOversized", Road::Usb, Scenario::AudioOversized, "msg:audio"},
    {"CompanionConfigChain", Road::Companion, Scenario::ConfigChain, "msg:video"},
    {"CompanionVideoCloses", Road::Companion, Scenario::VideoCloseMidStream, "msg:video"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, SessionStreamEnd, testing::ValuesIn(kStreamEnds),
                         [](const testing::TestParamInfo<StreamEnd>& i) { return std::string(i.param.name); });

TEST_F(SessionFixture, BothMediaClosingTogetherGiveBothTagsAndOneStop) {
    PeerOptions o;
    o.closeWhenDone = true;
    o.videoFrames = 2;
    o.audioPackets = 2;
    Run(o);
    ASSERT_TRUE(m_listener.WaitFor("stopped"));
    // The second stream's end may come after the first one's stop has begun;
    // then the stop sequence silences it. Either way one stop, one tag per stream at most.
    EXPECT_EQ(m_listener.Count("stopped"), 1u);
    EXPECT_LE(m_listener.Count("error:msg:audio"), 1u);
    EXPECT_LE(m_listener.Count("error:msg:video"), 1u);
    EXPECT_GE(m_listener.Count("error:msg:audio") + m_listener.Count("error:msg:video"), 1u);
}

TEST_F(SessionFixture, StopTwiceRunsTheStopSequenceOnce) {
    Run(PeerOptions{});
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    m_session.Stop();
    m_session.Stop();
    m_session.Join();
    m_session.Join();
    EXPECT_EQ(m_listener.Count("stopped"), 1u);
}

TEST_F(SessionFixture, StopWhileTheRunnerReadsAHeaderWaitsForThatRead) {
    PeerOptions o;
    o.scenario = Scenario::LateHeaders;
    o.headerDelayMs = kHeadersNever;
    Run(o);
    // Run handed the sockets over: the runner reads the headers now or soon,
    // and the stop waits for that read whichever comes first.
    m_session.Stop();
    m_session.Join();
    // The read timed out (msg:video), the runner stopped the streams, and the
    // teardown's own stop ran once more.
    EXPECT_EQ(m_listener.Events(), (Events{"error:msg:video", "stopped", "finished", "volume:100", "stopped"}));
}

TEST_F(SessionFixture, StopRacingAStreamEndNeverLosesTheWorker) {
    // The frame's teardown and a stream end start the stop at about the same
    // time; Join must always wait for the stop sequence, never return early.
    for (int round = 0; round < 10; ++round) {
        PeerOptions o;
        o.scenario = Scenario::VideoCloseMidStream;
        o.videoFrames = 2;
        Run(o);
        ASSERT_TRUE(m_listener.WaitFor("volume:100", static_cast<size_t>(round + 1)));
        m_session.Stop();
        m_session.Join();
        // Once Join returned the stop sequence has finished: the listener got its OnStopped.
        EXPECT_EQ(m_listener.Count("stopped"), static_cast<size_t>(round + 1));
        m_peer->Stop();
        m_peer.reset();
    }
}

TEST_F(SessionFixture, APhoneThatClosesRightAfterItsHeadersIsReportedStartedBeforeItsEnd) {
    // The video stream meets the end of its connection the moment it starts,
    // while the runner is still reporting the start to a listener that takes
    // its time: the end must not be reported before the start, or the
    // session looks as if it never ran.
    m_listener.startDelay = std::chrono::milliseconds(20);
    for (int round = 0; round < 10; ++round) {
        m_listener.Clear();
        PeerOptions o;
        o.road = round % 2 ? Road::Companion : Road::Usb;
        o.scenario = Scenario::VideoCloseMidStream;
        o.videoFrames = 0;
        Run(o);
        ASSERT_TRUE(m_listener.WaitFor("stopped"));
        const Events events = m_listener.Events();
        const auto finished = std::find(events.begin(), events.end(), "finished");
        const auto ended = std::find(events.begin(), events.end(), "error:msg:video");
        ASSERT_NE(ended, events.end()) << "round " << round;
        EXPECT_LT(finished - events.begin(), ended - events.begin()) << "round " << round;
        m_session.Stop();
        m_session.Join();
        m_peer->Stop();
        m_peer.reset();
    }
}

TEST_F(SessionFixture, SessionStartsAgainAfterAStop) {
    ClipboardDouble& clipboard = m_clipboard;
    Run(PeerOptions{});
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    m_session.Stop();
    m_session.Join();
    m_peer->Stop();

    PeerOptions o;
    o.videoFrames = 3;
    o.deviceMessages = {phonepeer::ClipboardMsg("second session")};
    Run(o);
    ASSERT_TRUE(m_listener.WaitFor("volume:100", 2));
    int counter = -1;
    ASSERT_TRUE(WaitPicture(&counter, nullptr, nullptr, 2));
    ASSERT_TRUE(m_session.ControlStream().PushMsg(new InjectBackOrScreenOn));
    EXPECT_TRUE(m_peer->WaitControlMessages(1));
    EXPECT_TRUE(clipboard.WaitWrites(1));
}

namespace {
class RecordingWifiLink : public IWifiSessionLink {
public:
    void RequestStream(CTcpSocket s) override { calls.push_back("stream:" + std::to_string(s.GetHandle())); }
    void RequestClose(CTcpSocket s) override {
        calls.push_back("close:" + std::to_string(s.GetHandle()));
        closeRequested = true;
    }
    std::vector<std::string> calls;  // read once the calls are over
    std::atomic<bool> closeRequested{false};
};
}  // namespace

TEST_F(SessionFixture, WifiLinkGetsStreamAndCloseRequestsWhileSet) {
    RecordingWifiLink link;
    m_session.Start(false);
    m_session.SetWifiLink(&link, CTcpSocket(SocketFromFd(42)));
    m_session.RequestWifiStream();
    // The teardown asks the link to end the first connection; the link hands
    // over invalid sockets, which releases the runner.
    std::thread linkLoop([&] {
        testsupport::WaitUntil([&] { return link.closeRequested.load(); });
        m_session.SetWifiLink(nullptr, CTcpSocket());
        m_session.SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    });
    m_session.Stop();
    m_session.Join();
    linkLoop.join();
    EXPECT_EQ(link.calls, (std::vector<std::string>{"stream:42", "close:42"}));
    EXPECT_EQ(m_listener.Events(), (Events{"error:msg:app", "stopped", "finished", "volume:100", "stopped"}));
}

TEST_F(SessionFixture, StreamRequestBeforeTheLinkIsKeptAndSentOnce) {
    struct Case {
        const char* name;
        int requestsBefore;  // before the link attaches
        bool detachFirst;    // the link leaves again before any request is sent
        int requestsAfter;   // while the link is attached
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"asked once early", 1, false, 0, {"stream:42"}},
        {"asked twice early", 2, false, 0, {"stream:42"}},
        {"early then once more", 1, false, 1, {"stream:42", "stream:42"}},
        {"never asked", 0, false, 0, {}},
        {"detached link drops the request", 1, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWifiLink link;
        AndroidPlayManager session;
        session.Start(false);
        for (int i = 0; i < c.requestsBefore; ++i) session.RequestWifiStream();
        EXPECT_TRUE(link.calls.empty());
        if (c.detachFirst) session.SetWifiLink(nullptr, CTcpSocket());
        session.SetWifiLink(&link, CTcpSocket(SocketFromFd(42)));
        for (int i = 0; i < c.requestsAfter; ++i) session.RequestWifiStream();
        // A second attach (the same link again) sends nothing more.
        session.SetWifiLink(&link, CTcpSocket(SocketFromFd(42)));
        EXPECT_EQ(link.calls, c.expected);
        session.SetWifiLink(nullptr, CTcpSocket());
        session.SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
        session.Stop();
        session.Join();
    }
}

// A session stopped before the link attaches (its frame closed while the
// page's OnConnect was still returning) never asks for the stream, and asks
// the link to close the phone's first connection as soon as it attaches.
TEST_F(SessionFixture, AStopBeforeTheLinkAttachesClosesTheConnectionAndNeverAsksForTheStream) {
    RecordingWifiLink link;
    m_session.Start(false);
    m_session.SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    m_session.Stop();
    m_session.RequestWifiStream();
    m_session.SetWifiLink(&link, CTcpSocket(SocketFromFd(42)));
    m_session.Join();
    m_session.SetWifiLink(nullptr, CTcpSocket());
    EXPECT_EQ(link.calls, std::vector<std::string>{"close:42"});
}

TEST_F(SessionFixture, PhonePeerProgramPlaysAUsbSession) {
    // The simulated phone as a child process, as the adb stand-ins start it.
    testsupport::SpawnedProcess phone;
    ASSERT_TRUE(phone.Start({(testsupport::BinDir() / "phonepeer").string(), "--port",
                             std::to_string(m_listener_socket.Port()), "--frames", "3", "--clipboard", "hello"}));
    m_session.Start(true);
    CTcpSocket video = m_listener_socket.Accept();
    CTcpSocket audio = m_listener_socket.Accept();
    CTcpSocket control = m_listener_socket.Accept();
    const bool arrived = HeadersArrived(video, audio, true);
    m_session.SetSockets(video, audio, control);
    ASSERT_TRUE(arrived) << "the phone's stream headers";
    ASSERT_TRUE(m_listener.WaitFor("volume:100"));
    int counter = -1;
    ASSERT_TRUE(WaitPicture(&counter, nullptr, nullptr, 2));
    ASSERT_TRUE(m_clipboard.WaitWrites(1));
    EXPECT_EQ(m_clipboard.Writes()[0], "hello");
    auto* key = new InjectKeyCode;
    key->keycode = 67;
    ASSERT_TRUE(m_session.ControlStream().PushMsg(key));
    std::string line;
    ASSERT_TRUE(phone.ReadLine(line, testsupport::Ceiling()));
    EXPECT_EQ(line, "00 00 00 00 00 43 00 00 00 00 00 00 00 00");
    // Ending the session closes the control connection; the phone then exits.
    m_session.Stop();
    m_session.Join();
    EXPECT_EQ(phone.Wait(testsupport::Ceiling()), 0);
}

TEST(PhonePeer, ChecksControlMessagesAndClosesOnAnUnknownType) {
    LoopbackListener pc;
    DevicePeer phone(PeerOptions{});
    ASSERT_TRUE(phone.Connect(pc.Port()));
    CTcpSocket video = pc.Accept(), audio = pc.Accept(), control = pc.Accept();
    phone.Start();
    // A key message split over two writes, a touch, then a type the protocol does not have.
    const phonepeer::Bytes key{0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    control.SendAll(key.data(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control.SendAll(key.data() + 5, 9);
    phonepeer::Bytes tail(32, 0);
    tail[0] = 2;
    tail.push_back(0x2A);
    control.SendAll(tail.data(), static_cast<unsigned>(tail.size()));
    ASSERT_TRUE(phone.WaitControlClosed());
    EXPECT_TRUE(phone.SawUnknownControlType());
    const auto messages = phone.ControlMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].bytes, key);
    EXPECT_EQ(messages[1].type, 2);
    phone.Stop();
    for (CTcpSocket* s : {&video, &audio, &control}) s->Close();
}
