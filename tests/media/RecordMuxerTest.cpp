// The recorder's muxer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "RecorderTestSupport.h"
#include "media/recorder/MCMuxerBase.h"
#include "support/TempDir.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace rectest;

namespace {

// Describes a 16-bit stream with the default layout for the channel count. No encoder is opened
// for it; the tests hand these parameters straight to AddStream, which may change them.
media::AVCodecParametersPtr Audio(AVCodecID id, int rate, int channels) {
    auto par = media::MakeCodecParameters();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->sample_rate = rate;
    par->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&par->ch_layout, channels);
    return par;
}

// Follows the order the muxer needs: choose the format, add the streams, write the head, then
// packets, then the trailer.
TEST(RecordMuxerTest, PictureFileIsWrittenUnderItsOwnName) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "shot.png").string();
    MCMuxerBase muxer;
    ASSERT_EQ(muxer.InitOutputFmt(path.c_str(), nullptr), 0);
    EXPECT_STREQ(muxer.Context()->oformat->name, "image2");
    auto par = media::MakeCodecParameters();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_PNG;
    par->width = 4;
    par->height = 4;
    AVRational tb{1, 30};
    // The result is the index of the new stream, not just a success code; the two-thread test
    // below gets 1 for its second stream.
    EXPECT_EQ(muxer.AddStream(par.get(), &tb), 0);
    ASSERT_EQ(muxer.WriteHead(nullptr), 0);
    // Not a real PNG: the image muxer writes whatever bytes it gets.
    auto pkt = media::MakePacket();
    av_new_packet(pkt.get(), 16);
    std::memset(pkt->data, 0x5a, 16);
    pkt->pts = pkt->dts = 0;
    pkt->flags |= AV_PKT_FLAG_KEY;
    ASSERT_EQ(muxer.WritePacket(pkt.get()), 0);
    ASSERT_EQ(muxer.WriteTrailer(), 0);
    // Exactly the 16 packet bytes: nothing is put before or after them.
    EXPECT_EQ(std::filesystem::file_size(path), 16u);
    // A single directory entry means that no numbered or temporary file was left beside the
    // picture.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A second trailer has no file left to finish.
    EXPECT_EQ(muxer.WriteTrailer(), AVERROR(EINVAL));
    // A refused call is recorded too, under the name of the method that refused and with the
    // table's text for EINVAL.
    EXPECT_EQ(muxer.GetError().Func, "MCMuxerBase::WriteTrailer");
    EXPECT_EQ(muxer.GetError().Text, "无效参数");
}

TEST(RecordMuxerTest, AudioStreamAdjustedPerContainer) {
    testsupport::TempDir dir;
    // Each row gives what is asked for and what the container gets. FLV cannot carry MP3 at 48000
    // Hz, so a.flv drops to 44100; b.flv keeps its valid 22050 Hz, but its six channels become
    // two; MP4 changes nothing.
    const struct {
        const char* file;
        int rate, channels;
        int wantRate, wantChannels;
    } cases[] = {
        {"a.flv", 48000, 2, 44100, 2},
        {"b.flv", 22050, 6, 22050, 2},
        {"c.mp4", 48000, 2, 48000, 2},
        {"d.mpg", 44100, 2, 48000, 2},  // the MPEG-1 system stream wants 48 kHz
    };
    for (const auto& c : cases) {
        MCMuxerBase muxer;
        ASSERT_EQ(muxer.InitOutputFmt((dir.path() / c.file).string().c_str(), nullptr), 0) << c.file;
        auto par = Audio(AV_CODEC_ID_MP3, c.rate, c.channels);
        AVRational tb{1, c.rate};
        // AddStream writes the adjusted values back into the caller's parameters as well as into
        // the stream. Code that sets up an encoder must therefore read them after this call: for
        // a.flv, 44100 and not 48000.
        ASSERT_EQ(muxer.AddStream(par.get(), &tb), 0);
        EXPECT_EQ(par->sample_rate, c.wantRate) << c.file;
        EXPECT_EQ(par->ch_layout.nb_channels, c.wantChannels) << c.file;
        EXPECT_EQ(muxer.Stream(0)->codecpar->sample_rate, c.wantRate) << c.file;
        // With tag 0 the container picks its own tag for the codec; a tag taken over from
        // elsewhere could make writing the header fail.
        EXPECT_EQ(muxer.Stream(0)->codecpar->codec_tag, 0u);
    }
}

TEST(RecordMuxerTest, UnknownExtensionAndMissingContext) {
    MCMuxerBase muxer;
    EXPECT_LT(muxer.InitOutputFmt("/tmp/x.notaformat", nullptr), 0);
    EXPECT_EQ(muxer.GetError().Func, "MCMuxerBase::InitOutputFmt");
    // A null path gives exactly EINVAL, while the unknown extension above only has to give some
    // negative code.
    EXPECT_EQ(muxer.InitOutputFmt(nullptr, nullptr), AVERROR(EINVAL));
    AVRational tb{1, 30};
    auto par = Audio(AV_CODEC_ID_PCM_S16LE, 8000, 1);
    // Neither InitOutputFmt call succeeded, so there is no context to work on. AddStream and
    // WriteHead both have to notice that and return EINVAL, and each replaces the recorded Func
    // with its own name.
    EXPECT_EQ(muxer.AddStream(par.get(), &tb), AVERROR(EINVAL));
    EXPECT_EQ(muxer.GetError().Func, "MCMuxerBase::AddStream");
    EXPECT_EQ(muxer.WriteHead(nullptr), AVERROR(EINVAL));
    EXPECT_EQ(muxer.GetError().Func, "MCMuxerBase::WriteHead");
}

// Both encode threads write at once; every packet reaches the file intact.
TEST(RecordMuxerTest, PacketsFromTwoThreadsAllArrive) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "two.nut").string();
    MCMuxerBase muxer;
    ASSERT_EQ(muxer.InitOutputFmt(path.c_str(), nullptr), 0);
    auto a = Audio(AV_CODEC_ID_PCM_S16LE, 8000, 1);
    auto b = Audio(AV_CODEC_ID_PCM_S16LE, 8000, 1);
    AVRational tbA{1, 8000}, tbB{1, 8000};
    ASSERT_EQ(muxer.AddStream(a.get(), &tbA), 0);
    ASSERT_EQ(muxer.AddStream(b.get(), &tbB), 1);
    ASSERT_EQ(muxer.WriteHead(nullptr), 0);
    constexpr int kPackets = 400;
    auto writer = [&](int stream) {
        // Read after WriteHead, because writing the header may replace a stream's time base.
        // Stamps computed from the 1/8000 given to AddStream could then be wrong.
        const AVRational tb = muxer.Stream(stream)->time_base;
        for (int i = 0; i < kPackets; ++i) {
            auto pkt = media::MakePacket();
            // 160 bytes are 80 mono samples of two bytes, or 10 ms at 8000 Hz, so 400 packets make
            // 4 s for each stream.
            av_new_packet(pkt.get(), 160);
            std::memset(pkt->data, stream + 1, 160);
            // Packet 3 starts at sample 240, which is 30 ms; the rescaling expresses that in the
            // stream's own ticks.
            pkt->pts = pkt->dts = av_rescale_q(i * 80, AVRational{1, 8000}, tb);
            pkt->duration = av_rescale_q(80, AVRational{1, 8000}, tb);
            pkt->stream_index = stream;
            EXPECT_EQ(muxer.WritePacket(pkt.get()), 0);
        }
    };
    std::thread t1(writer, 0), t2(writer, 1);
    // Both writers have to be done before the trailer, which finishes the file and leaves no place
    // for later packets.
    t1.join();
    t2.join();
    ASSERT_EQ(muxer.WriteTrailer(), 0);
    const FileInfo info = ReadBack(path);
    ASSERT_EQ(info.streams.size(), 2u);
    // A packet lost or damaged by the two threads getting in each other's way would show as a
    // count below 400 in one of the streams.
    EXPECT_EQ(info.streams[0].packets, kPackets);
    EXPECT_EQ(info.streams[1].packets, kPackets);
}

}  // namespace
