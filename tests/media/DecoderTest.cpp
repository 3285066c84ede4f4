// The decoder sink with real libavcodec: H.264 from libx264, AAC and Opus.
#include <gtest/gtest.h>

#include "MediaTestSinks.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "support/TestPacketStream.h"

using testmedia::TestPacketStream;

namespace {

// Encoder chatter ("frames left in the queue") is not what these tests read.
const int g_quietFFmpeg = (av_log_set_level(AV_LOG_ERROR), 0);

testmedia::EncodedVideo SmallVideo(int frames, int gop = 10) {
    testmedia::H264Options o;
    o.frames = frames;
    o.gop = gop;
    return testmedia::MakeH264(o);
}

// Splits an Annex-B access unit before its first picture slice (NAL types 1
// and 5): the parameter sets alone complete no picture.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> SplitBeforeSlice(const std::vector<uint8_t>& au) {
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            const int type = au[i + 3] & 0x1f;
            if (type == 1 || type == 5) {
                const size_t at = (i > 0 && au[i - 1] == 0) ? i - 1 : i;
                return {std::vector<uint8_t>(au.begin(), au.begin() + at), std::vector<uint8_t>(au.begin() + at, au.end())};
            }
        }
    }
    return {au, {}};
}

bool Push(PacketSinkDeCoder& dec, const std::vector<uint8_t>& bytes, AudioParamChange* change = nullptr) {
    media::AVPacketPtr pkt = testmedia::MakePacket(bytes);
    return dec.PushPacket(pkt.get(), change);
}

std::shared_ptr<AudioParamChange> ChangeTo(const testmedia::EncodedAudio& a, int mediaType = 1) {
    auto c = std::make_shared<AudioParamChange>();
    c->MediaType = mediaType;
    c->SampleRate = a.sampleRate;
    c->Channels = a.channels;
    c->CodecId = a.codecId;
    c->ExtraData = a.extraData;
    c->Changed = true;
    return c;
}

}  // namespace

// The whole path on a receive thread: every picture reaches both frame sinks,
// in order, each sink opened and closed once.
TEST(Decoder, EveryPictureReachesEveryFrameSinkInOrder) {
    const auto video = SmallVideo(30);
    RecordingFrameSink first, second;
    PacketSinkDeCoder dec;
    dec.AddSink(&first);
    dec.AddSink(&second);
    TestPacketStream stream(video.MakeParameters(), testmedia::ItemsOf(video.accessUnits));
    stream.AddSink(&dec);
    stream.Start();
    stream.Join();

    ASSERT_TRUE(stream.OpenResult());
    EXPECT_EQ(stream.PushResults(), std::vector<bool>(30, true));
    for (RecordingFrameSink* sink : {&first, &second}) {
        EXPECT_EQ(sink->opens, 1);
        EXPECT_EQ(sink->closes, 1);
        ASSERT_EQ(sink->seen.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(sink->seen[i].counter, i);
            EXPECT_EQ(sink->seen[i].width, 160);
            EXPECT_EQ(sink->seen[i].format, AV_PIX_FMT_YUV420P);
        }
    }
    EXPECT_EQ(dec.Context(), nullptr);
}

TEST(Decoder, PacketCompletingNoPictureIsAcceptedWithoutFrames) {
    const auto video = SmallVideo(2);
    RecordingFrameSink sink;
    PacketSinkDeCoder dec;
    dec.AddSink(&sink);
    auto par = video.MakeParameters();
    ASSERT_TRUE(dec.Open(par.get()));
    ASSERT_NE(dec.Context()->flags & AV_CODEC_FLAG_LOW_DELAY, 0);

    auto [paramSets, slice] = SplitBeforeSlice(video.accessUnits[0]);
    ASSERT_FALSE(slice.empty());
    EXPECT_TRUE(Push(dec, paramSets));
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_TRUE(Push(dec, slice));
    EXPECT_TRUE(Push(dec, video.accessUnits[1]));
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].counter, 0);
    EXPECT_EQ(sink.seen[1].counter, 1);
    dec.Close();
}

TEST(Decoder, RefusingFrameSinkFailsThePushButLaterSinksGetTheFrame) {
    const auto video = SmallVideo(1);
    RecordingFrameSink refusing(false), later;
    PacketSinkDeCoder dec;
    dec.AddSink(&refusing);
    dec.AddSink(&later);
    auto par = video.MakeParameters();
    ASSERT_TRUE(dec.Open(par.get()));
    EXPECT_FALSE(Push(dec, video.accessUnits[0]));
    EXPECT_EQ(refusing.seen.size(), 1u);
    ASSERT_EQ(later.seen.size(), 1u);
    EXPECT_EQ(later.seen[0].counter, 0);
    dec.Close();
}

TEST(Decoder, FailedOpenRefusesPacketsAndCloseStillClosesEveryFrameSink) {
    RecordingFrameSink a, b;
    PacketSinkDeCoder dec;
    dec.AddSink(&a);
    dec.AddSink(&b);
    // No decoder exists for "no codec"; a frame sink that fails its own Open
    // fails the decoder's too.
    media::AVCodecParametersPtr none = media::MakeCodecParameters();
    none->codec_type = AVMEDIA_TYPE_VIDEO;
    none->codec_id = AV_CODEC_ID_NONE;
    EXPECT_FALSE(dec.Open(none.get()));
    EXPECT_FALSE(Push(dec, {0, 0, 0, 1, 0x65}));
    dec.Close();
    EXPECT_EQ(a.opens + b.opens, 0);
    EXPECT_EQ(a.closes, 1);
    EXPECT_EQ(b.closes, 1);

    b.openResult = false;
    const auto video = SmallVideo(1);
    auto par = video.MakeParameters();
    EXPECT_FALSE(dec.Open(par.get()));
    EXPECT_EQ(a.opens, 1);
    EXPECT_EQ(b.opens, 1);
    dec.Close();
}

// An iPhone audio stream announces a new format with its packet: the decoder
// re-opens itself for it (without re-opening its frame sinks), ignores records
// of other media types, and after a failed re-open refuses packets until a
// later record re-opens it.
TEST(Decoder, AudioFormatChangeReopensTheDecoder) {
    const auto aac = testmedia::MakeAac(48000, 2, 6, testmedia::Sine(440, 48000));
    const auto opus = testmedia::MakeOpus(1, 6, testmedia::Sine(440, 48000));
    const auto aacMono44 = testmedia::MakeAac(44100, 1, 6, testmedia::Sine(440, 44100));
    RecordingFrameSink sink;
    PacketSinkDeCoder dec;
    dec.AddSink(&sink);
    auto par = aac.MakeParameters();
    ASSERT_TRUE(dec.Open(par.get()));
    EXPECT_EQ(sink.openedRate, 48000);
    EXPECT_EQ(sink.openedChannels, 2);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Push(dec, aac.packets[i]));
    ASSERT_FALSE(sink.seen.empty());
    EXPECT_EQ(sink.seen.back().channels, 2);
    EXPECT_EQ(sink.seen.back().samples, 1024);

    // Not audio: no re-open, the AAC decoder keeps decoding AAC.
    auto video = ChangeTo(opus, 2);
    EXPECT_TRUE(Push(dec, aac.packets[3], video.get()));
    EXPECT_EQ(sink.seen.back().samples, 1024);

    // Changed to Opus mono.
    sink.seen.clear();
    auto toOpus = ChangeTo(opus);
    EXPECT_TRUE(Push(dec, opus.packets[0], toOpus.get()));
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(Push(dec, opus.packets[i]));
    ASSERT_FALSE(sink.seen.empty());
    for (const auto& s : sink.seen) {
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.sampleRate, 48000);
    }
    EXPECT_EQ(sink.seen.back().samples, 960);  // the first one loses the encoder's pre-skip
    EXPECT_EQ(sink.opens, 1);

    // A record naming no decoder: refused, and so is every packet after it.
    auto broken = ChangeTo(opus);
    broken->CodecId = AV_CODEC_ID_NONE;
    EXPECT_FALSE(Push(dec, opus.packets[0], broken.get()));
    EXPECT_EQ(dec.Context(), nullptr);
    EXPECT_FALSE(Push(dec, opus.packets[1]));

    // Recovered by the next record, here AAC at 44.1 kHz mono with its config.
    sink.seen.clear();
    auto toAac = ChangeTo(aacMono44);
    EXPECT_TRUE(Push(dec, aacMono44.packets[0], toAac.get()));
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(Push(dec, aacMono44.packets[i]));
    ASSERT_FALSE(sink.seen.empty());
    EXPECT_EQ(sink.seen.back().sampleRate, 44100);
    EXPECT_EQ(sink.seen.back().channels, 1);
    dec.Close();
    EXPECT_EQ(sink.closes, 1);
}
