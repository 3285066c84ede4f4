// The video and audio streams over real loopback connections: header reads,
// codec parameters, and the receive loop's protocol with its sinks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AndroidTestSupport.h"
#include "PhoneWire.h"
#include "android/stream/AndroidPlayAudioStream.h"
#include "android/stream/AndroidPlayVideoStream.h"
#include "support/Waits.h"

using androidtest::Connected;
using androidtest::SocketPair;
using phonepeer::Bytes;

namespace {

// A packet sink that records calls; its Open and Push results are chosen.
class RecordingSink : public PacketSinkBase {
public:
    // With openOk false the sink refuses to open but still records the call, so a refusal shows up
    // in the list as "open" like a success.
    explicit RecordingSink(bool openOk = true) : m_openOk(openOk) {}
    bool Open(AVCodecParameters*) override {
        Add("open");
        return m_openOk;
    }
    void Close() override { Add("close"); }
    // Records the payload size alone, so a packet of 50 bytes becomes "push50". It returns true
    // for every packet, so no test here ends a stream by a failing push.
    bool PushPacket(AVPacket* packet, AudioParamChange*) override {
        Add("push" + std::to_string(packet->size));
        return true;
    }
    // Returns a copy made under the lock, since the stream's receive thread may still be adding
    // calls while the test compares them.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Public so that a test's end callback can write into the same list, which fixes its place
    // among the sink's own calls.
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(s);
    }

private:
    bool m_openOk;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A failed ASSERT leaves only this function, not the calling test, which goes on to its next step.
// The function returns void because ASSERT macros need that.
void SendBytes(CTcpSocket& s, const Bytes& b) { ASSERT_EQ(s.SendAll(b.data(), static_cast<unsigned>(b.size())), static_cast<int>(b.size())); }

// Tests that start a stream call this after Stop, so the sockets stay open for as long as the
// receive loop may use them.
void CloseBoth(SocketPair& p) {
    p.pc.Close();
    p.phone.Close();
}

}  // namespace

TEST(VideoStream, UsbHeaderSetsCodecSizeAndFlagsAndTheFirstHeaderStays) {
    SocketPair a = Connected();
    AndroidPlayVideoStream stream;
    SendBytes(a.phone, phonepeer::ScrcpyVideoHeader("phone", phonepeer::kCodecH265, 1080, 2400));
    // The second argument picks the header form: true goes with the scrcpy header and false with
    // the companion one. The bytes are sent beforehand, so one thread can play both ends.
    ASSERT_TRUE(stream.ReadHeader(a.pc, true, testsupport::CeilingMs()));
    ASSERT_NE(stream.CodecParameters(), nullptr);
    EXPECT_EQ(stream.CodecParameters()->codec_id, AV_CODEC_ID_HEVC);
    EXPECT_EQ(stream.CodecParameters()->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(stream.CodecParameters()->width, 1080);
    EXPECT_EQ(stream.CodecParameters()->height, 2400);
    EXPECT_TRUE(stream.HasScrcpyFlags());

    // A later session on the same stream reads its header but keeps the first parameters.
    SocketPair b = Connected();
    // Codec and size both differ from the first header, so overwritten parameters would show, for
    // instance as a width of 720 instead of 1080.
    SendBytes(b.phone, phonepeer::ScrcpyVideoHeader("phone", phonepeer::kCodecH264, 720, 1280));
    ASSERT_TRUE(stream.ReadHeader(b.pc, true, testsupport::CeilingMs()));
    EXPECT_EQ(stream.CodecParameters()->width, 1080);
    EXPECT_EQ(stream.CodecParameters()->codec_id, AV_CODEC_ID_HEVC);
    CloseBoth(a);
    CloseBoth(b);
}

TEST(VideoStream, CompanionHeaderIsH264WithoutFlags) {
    SocketPair a = Connected();
    AndroidPlayVideoStream stream;
    SendBytes(a.phone, phonepeer::CompanionVideoHeader("phone", 1920, 1080));
    ASSERT_TRUE(stream.ReadHeader(a.pc, false, testsupport::CeilingMs()));
    EXPECT_EQ(stream.CodecParameters()->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(stream.CodecParameters()->width, 1920);
    EXPECT_FALSE(stream.HasScrcpyFlags());
    CloseBoth(a);
}

TEST(VideoStream, HeaderShortOrLateFails) {
    {
        SocketPair a = Connected();
        AndroidPlayVideoStream stream;
        SendBytes(a.phone, Bytes(75, 0));  // one byte short, then silence
        // This read is meant to run out its time limit, so it gets a short 200 ms instead of the
        // generous ceiling used where data is expected.
        EXPECT_FALSE(stream.ReadHeader(a.pc, true, 200));
        CloseBoth(a);
    }
    {
        SocketPair a = Connected();
        AndroidPlayVideoStream stream;
        SendBytes(a.phone, Bytes(10, 0));
        a.phone.Shutdown(SD_BOTH);  // the phone gives up mid-header
        EXPECT_FALSE(stream.ReadHeader(a.pc, false, 2000));
        CloseBoth(a);
    }
}

TEST(VideoStream, SinkRefusingOpenMeansNoPacketReadSinksClosedAndEndCalled) {
    SocketPair a = Connected();
    AndroidPlayVideoStream stream;
    // The accepting sink is added first, so it is already open when the other one refuses. Both
    // must then be closed, the refusing one included.
    RecordingSink good, refusing(false);
    stream.AddSink(&good);
    stream.AddSink(&refusing);
    std::promise<void> ended;
    // "end" is recorded before the promise is set, so it is in the list once the wait returns. A
    // promise can be set only once: a second call of this callback would throw.
    stream.SetEndCallback([&] {
        good.Add("end");
        ended.set_value();
    });
    SendBytes(a.phone, phonepeer::ScrcpyVideoHeader("phone", phonepeer::kCodecH264, 160, 96));
    SendBytes(a.phone, phonepeer::Packet(1, Bytes(20, 1)));
    ASSERT_TRUE(stream.ReadHeader(a.pc, true, testsupport::CeilingMs()));
    stream.Start();
    // Waiting before Stop shows that the stream ended by itself and not because it was told to.
    ASSERT_EQ(ended.get_future().wait_for(testsupport::Ceiling()), std::future_status::ready);
    stream.Stop();
    EXPECT_EQ(good.Calls(), (std::vector<std::string>{"open", "close", "end"}));
    EXPECT_EQ(refusing.Calls(), (std::vector<std::string>{"open", "close"}));
    // The packet is still unread on the connection.
    uint8_t buf[12];
    // The packet has 20 payload bytes besides its header, so 12 bytes are ready at once if the
    // loop took none. Had it read the whole packet, nothing would be left and this call would time
    // out.
    EXPECT_EQ(a.pc.RecvTimeout(buf, 12, testsupport::CeilingMs()), 12);
    CloseBoth(a);
}

TEST(VideoStream, PacketsFlowUntilThePhoneCloses) {
    SocketPair a = Connected();
    AndroidPlayVideoStream stream;
    RecordingSink sink;
    stream.AddSink(&sink);
    std::promise<void> ended;
    stream.SetEndCallback([&] { ended.set_value(); });
    SendBytes(a.phone, phonepeer::ScrcpyVideoHeader("phone", phonepeer::kCodecH264, 160, 96));
    ASSERT_TRUE(stream.ReadHeader(a.pc, true, testsupport::CeilingMs()));
    stream.Start();
    SendBytes(a.phone, phonepeer::Packet(phonepeer::kPacketConfig, Bytes(3, 1)));
    // An empty payload is still a packet: it must reach the sink as "push0" and must not be taken
    // for the end of the stream.
    SendBytes(a.phone, phonepeer::Packet(0, Bytes{}));
    SendBytes(a.phone, phonepeer::Packet(phonepeer::kPacketKeyFrame | 10, Bytes(50, 1)));
    // TCP delivers the bytes already queued before it reports the end, so all three packets are
    // pushed before the sink is closed.
    a.phone.Shutdown(SD_BOTH);
    ASSERT_EQ(ended.get_future().wait_for(testsupport::Ceiling()), std::future_status::ready);
    stream.Stop();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"open", "push3", "push0", "push50", "close"}));
    CloseBoth(a);
}

TEST(AudioStream, ScrcpyCodecGivesStereo48kAndCompanionHeaderItsOwnFormat) {
    Android::AndroidPlayAudioStream usb;
    // An unconnected socket is enough here, because setting the parameters reads nothing from it.
    ASSERT_TRUE(usb.SetScrcpyCodec(CTcpSocket(), AV_CODEC_ID_OPUS));
    const AVCodecParameters* p = usb.CodecParameters();
    EXPECT_EQ(p->codec_id, AV_CODEC_ID_OPUS);
    EXPECT_EQ(p->sample_rate, 48000);
    EXPECT_EQ(p->ch_layout.nb_channels, 2);
    EXPECT_EQ(p->ch_layout.u.mask, AV_CH_LAYOUT_STEREO);
    EXPECT_EQ(p->format, AV_SAMPLE_FMT_S16);
    EXPECT_TRUE(usb.SetScrcpyCodec(CTcpSocket(), 0)) << "no sound is no failure";

    Android::AndroidPlayAudioStream wifi;
    const Bytes h = phonepeer::CompanionAudioHeader(44100, 1);
    // The header comes from memory as a bare pointer without a length, so the caller must have the
    // whole of it in the buffer.
    ASSERT_TRUE(wifi.ReadCompanionHeader(CTcpSocket(), h.data()));
    EXPECT_EQ(wifi.CodecParameters()->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(wifi.CodecParameters()->sample_rate, 44100);
    EXPECT_EQ(wifi.CodecParameters()->ch_layout.nb_channels, 1);
    EXPECT_EQ(wifi.CodecParameters()->ch_layout.u.mask, AV_CH_LAYOUT_MONO);
    // A rate of 44100 was accepted above and two channels are accepted in the next test, so the
    // refusal is due to the changed third argument.
    const Bytes bad = phonepeer::CompanionAudioHeader(44100, 2, 'S');
    EXPECT_FALSE(wifi.ReadCompanionHeader(CTcpSocket(), bad.data()));
}

TEST(AudioStream, SilentCompanionConnectionEndsAfterTheReceiveTimeout) {
    SocketPair a = Connected();
    Android::AndroidPlayAudioStream stream;
    RecordingSink sink;
    stream.AddSink(&sink);
    std::promise<void> ended;
    stream.SetEndCallback([&] { ended.set_value(); });
    // The limit applies to silence between receives: the waiting packet is delivered first, then
    // 200 ms without data end the stream.
    stream.SetRecvTimeout(200);
    const Bytes h = phonepeer::CompanionAudioHeader(48000, 2);
    ASSERT_TRUE(stream.ReadCompanionHeader(a.pc, h.data()));
    // Sent before the start, so that it is there whenever the receive thread
    // runs: a test held back past the time-out would lose it.
    SendBytes(a.phone, phonepeer::Packet(0, Bytes(16, 0)));
    stream.Start();
    // Nothing more: the stream ends by itself although the phone keeps the connection.
    ASSERT_EQ(ended.get_future().wait_for(testsupport::Ceiling()), std::future_status::ready);
    stream.Stop();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"open", "push16", "close"}));
    CloseBoth(a);
}

TEST(AudioStream, UsbRoadWaitsWithoutTimeoutUntilStopped) {
    SocketPair a = Connected();
    Android::AndroidPlayAudioStream stream;
    // Atomic because the callback may set it on the stream's thread while the test reads it.
    std::atomic<bool> ended{false};
    stream.SetEndCallback([&] { ended = true; });
    // Set on purpose to show that it has no effect here: the sleep below lasts 400 ms, four times
    // this limit, and the stream must still be running.
    stream.SetRecvTimeout(100);
    ASSERT_TRUE(stream.SetScrcpyCodec(a.pc, AV_CODEC_ID_PCM_S16LE));
    stream.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(ended) << "the scrcpy road has no receive time-out";
    // The stop is requested first, so that the loop finds the request when it wakes. The shutdown
    // then ends a receive that would otherwise wait without limit, and Stop comes last.
    stream.RequestStop();
    a.pc.Shutdown(SD_BOTH);
    stream.Stop();
    // The end callback also runs on a requested stop, and has done so by the time Stop returns.
    EXPECT_TRUE(ended);
    CloseBoth(a);
}
