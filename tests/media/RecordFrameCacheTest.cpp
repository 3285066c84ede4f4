// The recording frame cache: newest picture, drawing overlay, audio queue.
#include <gtest/gtest.h>

#include <cstring>

#include "RecorderTestSupport.h"
#include "media/recorder/FrameCache.h"
#include "support/TestMedia.h"

using namespace rectest;

namespace {

using FramePtr = media::AVFramePtr;

// The two pictures differ in size and colour, so a width of 32 at the end can only come from the
// second. Each getter result goes straight into a FramePtr, which takes over the frame, so a
// caller that drops the bare pointer would leak it.
TEST(RecordFrameCacheTest, PictureIsNullUntilTheFirstArrivesThenTheNewest) {
    MediaCache::FrameCache cache;
    ASSERT_EQ(cache.Reset(), 0);
    EXPECT_EQ(FramePtr(cache.GetVideoFrame()), nullptr);
    auto first = MakePicture(64, 32, 0, 0, 0);
    auto second = MakePicture(32, 64, 255, 255, 255);
    EXPECT_TRUE(cache.GetVideoSink()->Open(nullptr));
    EXPECT_TRUE(cache.GetVideoSink()->PushFrame(first.get()));
    EXPECT_TRUE(cache.GetVideoSink()->PushFrame(second.get()));
    cache.GetVideoSink()->Close();
    // Stays after the session's sinks closed; shares the decoder's pixels.
    FramePtr got(cache.GetVideoFrame());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width, 32);
    // Comparing the pointers, not the pixels, shows that the returned frame refers to the pushed
    // buffer. Whoever writes into such a frame also changes the picture others hold.
    EXPECT_EQ(got->data[0], second->data[0]);
    // Reading does not use the picture up: a second call gets one as well, unlike PopAudioFrame,
    // which removes what it returns.
    FramePtr again(cache.GetVideoFrame());
    EXPECT_NE(again, nullptr);
}

TEST(RecordFrameCacheTest, ResetGivesATransparentHundredSquareOverlay) {
    MediaCache::FrameCache cache;
    // Before Reset there is no overlay at all, not even a blank one, so callers have to expect
    // null here.
    EXPECT_EQ(FramePtr(cache.GetPaintFrame()), nullptr);
    ASSERT_EQ(cache.Reset(), 0);
    FramePtr paint(cache.GetPaintFrame());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->format, AV_PIX_FMT_BGRA);
    EXPECT_EQ(paint->width, 100);
    EXPECT_EQ(paint->height, 100);
    // A row of 100 BGRA pixels is 400 bytes. Rows are found through linesize, which may be larger,
    // and the padding behind them is not looked at.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(paint->data[0][y * paint->linesize[0] + x], 0);
}

TEST(RecordFrameCacheTest, SetPaintCopiesTheBitmapRowsAndClearKeepsEarlierCopies) {
    MediaCache::FrameCache cache;
    ASSERT_EQ(cache.Reset(), 0);
    // The stride is 2560 + 64 = 2624 bytes. A copy that took the rows as tightly packed would be
    // off by 64 bytes from row 1 on.
    Bitmap bm = MakeBitmap(640, 360, 640 * 4 + 64);  // padded rows
    // With i * 7 alone, rows 0 and 4 would be equal, since 4 * 2624 is a multiple of 256. The slow
    // second term tells them apart: row 4 starts at i = 10496, where it adds 2, so a mixed-up row
    // is noticed.
    for (size_t i = 0; i < bm.bits.size(); ++i)
        bm.bits[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    ASSERT_EQ(cache.SetPaint(bm.bits.data(), bm.width, bm.height, bm.stride), 0);
    FramePtr paint(cache.GetPaintFrame());
    ASSERT_EQ(paint->width, 640);
    ASSERT_EQ(paint->height, 360);
    for (int y = 0; y < 360; ++y)
        ASSERT_EQ(std::memcmp(paint->data[0] + y * paint->linesize[0], bm.bits.data() + y * bm.stride, 640 * 4), 0)
            << "row " << y;

    // Clearing blanks the pixels but keeps the 640x360 size; it does not go back to the 100x100 of
    // Reset.
    cache.ClearPaint();
    FramePtr cleared(cache.GetPaintFrame());
    EXPECT_EQ(cleared->width, 640);
    EXPECT_EQ(cleared->data[0][5], 0);
    // Byte 2559 of row 359 is the alpha of the very last pixel, so a clear that stops short is
    // caught.
    EXPECT_EQ(cleared->data[0][359 * cleared->linesize[0] + 640 * 4 - 1], 0);
    // The copy taken before still shows the drawing.
    EXPECT_EQ(std::memcmp(paint->data[0], bm.bits.data(), 640 * 4), 0);

    // A bad bitmap changes nothing.
    EXPECT_LT(cache.SetPaint(bm.bits.data(), 0, 10, 0), 0);
    // The refused call had width 0. The overlay still has its 640 columns, so the arguments are
    // checked before the old overlay is given up.
    EXPECT_EQ(FramePtr(cache.GetPaintFrame())->width, 640);
}

// Whether the overlay shows anything travels with it: blank after Reset and
// ClearPaint and for a fully transparent bitmap, visible for one opaque pixel.
TEST(RecordFrameCacheTest, OverlayComesWithWhetherItIsBlank) {
    MediaCache::FrameCache cache;
    ASSERT_EQ(cache.Reset(), 0);
    // Starts as the opposite of the expected answer, so the first check passes only if the getter
    // really writes the flag.
    bool blank = false;
    FramePtr paint(cache.GetPaintFrame(&blank));
    EXPECT_TRUE(blank);

    Bitmap bm = MakeBitmap(64, 48);
    ASSERT_EQ(cache.SetPaint(bm.bits.data(), bm.width, bm.height, bm.stride), 0);
    paint.reset(cache.GetPaintFrame(&blank));
    EXPECT_TRUE(blank);
    // Colour without alpha shows nothing either.
    bm.Fill(0, 0, 64, 48, 255, 255, 255, 0);
    ASSERT_EQ(cache.SetPaint(bm.bits.data(), bm.width, bm.height, bm.stride), 0);
    paint.reset(cache.GetPaintFrame(&blank));
    EXPECT_TRUE(blank);

    // Alpha 1 is the smallest that counts as visible, and the pixel at (63, 47) is the last of
    // 64x48. A scan that ends early or ignores faint alpha would still report blank.
    bm.Fill(63, 47, 1, 1, 255, 0, 0, 1);  // the last pixel, barely visible
    ASSERT_EQ(cache.SetPaint(bm.bits.data(), bm.width, bm.height, bm.stride), 0);
    paint.reset(cache.GetPaintFrame(&blank));
    EXPECT_FALSE(blank);

    cache.ClearPaint();
    paint.reset(cache.GetPaintFrame(&blank));
    EXPECT_TRUE(blank);
}

TEST(RecordFrameCacheTest, AudioQueueKeepsTheTenOldestAndPopsInOrder) {
    MediaCache::FrameCache cache;
    auto tone = testmedia::Sine(440, 48000);
    // Frame i carries the time stamp i * 960, which later identifies it: push(3) gives 2880.
    // PushFrame is expected to return true even for a frame that is not kept, so its result does
    // not tell whether the frame was queued.
    auto push = [&](int i) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, tone, i * 960);
        EXPECT_TRUE(cache.GetAudioSink()->PushFrame(f.get()));
    };
    // Caching is off until Reset.
    push(0);
    EXPECT_EQ(FramePtr(cache.PopAudioFrame()), nullptr);
    ASSERT_EQ(cache.Reset(), 0);
    // Frames 0 to 10 are offered for ten places. The newest, frame 10, is dropped, and the pops
    // below return the stamps 0, 960 and so on up to 8640.
    for (int i = 0; i < 11; ++i)
        push(i);
    EXPECT_EQ(cache.QueuedAudioFrames(), 10);
    for (int i = 0; i < 10; ++i) {
        FramePtr f(cache.PopAudioFrame());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pts, i * 960);
    }
    EXPECT_EQ(FramePtr(cache.PopAudioFrame()), nullptr);
    // Room again after the pops.
    push(20);
    // The first pop gives 19200 and not 9600, so the dropped frame 10 was not kept back anywhere.
    EXPECT_EQ(FramePtr(cache.PopAudioFrame())->pts, 20 * 960);
}

}  // namespace
