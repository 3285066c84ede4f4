// The newest-frame cache between a decoder thread and a render thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/TestPacketStream.h"

namespace {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Taken = std::unique_ptr<AVFrame, FrameDeleter>;

// Small decoded pictures with their counters, made once for the file.
const std::vector<media::AVFramePtr>& Pictures() {
    static const std::vector<media::AVFramePtr> pictures = [] {
        testmedia::H264Options o;
        o.frames = 4;
        const auto video = testmedia::MakeH264(o);
        auto par = video.MakeParameters();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(ctx.get(), par.get());
        avcodec_open2(ctx.get(), codec, nullptr);
        std::vector<media::AVFramePtr> out;
        for (const auto& au : video.accessUnits) {
            auto pkt = testmedia::MakePacket(au);
            avcodec_send_packet(ctx.get(), pkt.get());
            auto f = media::MakeFrame();
            if (avcodec_receive_frame(ctx.get(), f.get()) == 0)
                out.push_back(std::move(f));
        }
        return out;
    }();
    return pictures;
}

}  // namespace

TEST(VideoCache, HandsOutOnlyTheNewestPictureOnce) {
    ASSERT_EQ(Pictures().size(), 4u);
    FrameSinkVideoCache cache;
    EXPECT_EQ(cache.TakeFrame(), nullptr) << "closed";
    ASSERT_TRUE(cache.Open(nullptr));
    EXPECT_EQ(cache.TakeFrame(), nullptr) << "nothing pushed yet";

    EXPECT_TRUE(cache.PushFrame(Pictures()[0].get()));
    EXPECT_TRUE(cache.PushFrame(Pictures()[1].get()));
    Taken newest(cache.TakeFrame());
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(testmedia::ReadFrameCounter(newest.get()), 1);
    EXPECT_EQ(newest->data[0], Pictures()[1]->data[0]) << "shared, not copied";
    EXPECT_EQ(cache.TakeFrame(), nullptr) << "already taken";

    // A taken picture outlives further pushes and the cache's Close.
    EXPECT_TRUE(cache.PushFrame(Pictures()[2].get()));
    EXPECT_TRUE(cache.PushFrame(Pictures()[3].get()));
    cache.Close();
    EXPECT_EQ(cache.TakeFrame(), nullptr);
    EXPECT_EQ(testmedia::ReadFrameCounter(newest.get()), 1);

    // Re-opened for the next session, it starts empty.
    ASSERT_TRUE(cache.Open(nullptr));
    EXPECT_EQ(cache.TakeFrame(), nullptr);
    cache.Close();
}

// A real decode on the stream's receive thread while a render thread polls:
// the pictures it sees only move forward, and the last one is the newest.
TEST(VideoCache, RenderThreadSeesPicturesOnlyMoveForward) {
    testmedia::H264Options o;
    o.frames = 120;
    const auto video = testmedia::MakeH264(o);
    FrameSinkVideoCache cache;
    PacketSinkDeCoder dec;
    dec.AddSink(&cache);

    // Closing at the end would empty the cache, so the stream here stays open
    // until the render side has seen the last picture.
    std::atomic<bool> decoded{false};
    auto par = video.MakeParameters();
    ASSERT_TRUE(dec.Open(par.get()));
    std::thread receive([&] {
        for (const auto& au : video.accessUnits) {
            auto pkt = testmedia::MakePacket(au);
            EXPECT_TRUE(dec.PushPacket(pkt.get(), nullptr));
        }
        decoded = true;
    });

    int last = -1, seen = 0;
    for (;;) {
        const bool done = decoded.load();
        Taken f(cache.TakeFrame());
        if (f) {
            const int counter = testmedia::ReadFrameCounter(f.get());
            EXPECT_GT(counter, last);
            last = counter;
            ++seen;
        } else if (done) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    receive.join();
    dec.Close();
    EXPECT_EQ(last, 119);
    EXPECT_GE(seen, 1);
}

namespace {

TEST(VideoCache, ArrivalListenerHearsEachStoredPictureUntilRemoved) {
    FrameSinkVideoCache cache;
    std::atomic<int> heard{0};
    cache.SetArrivalListener([&] {
        // Called outside the picture lock: the render thread's answer may take it.
        Taken t(cache.TakeFrame());
        if (t) ++heard;
    });
    cache.PushFrame(Pictures()[0].get());  // not open: nothing stored, nothing heard
    EXPECT_EQ(heard.load(), 0);
    ASSERT_TRUE(cache.Open(nullptr));
    cache.PushFrame(Pictures()[0].get());
    cache.PushFrame(Pictures()[1].get());
    EXPECT_EQ(heard.load(), 2);
    cache.SetArrivalListener(nullptr);
    cache.PushFrame(Pictures()[2].get());
    EXPECT_EQ(heard.load(), 2);
    Taken last(cache.TakeFrame());
    EXPECT_NE(last, nullptr);
}

}  // namespace
