// The recorder's video and audio filter graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RecorderTestSupport.h"
#include "media/recorder/AudioFilter.h"
#include "media/recorder/VideoFilter.h"
#include "support/TestMedia.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace rectest;

namespace {

TEST(VideoFilterTest, GraphTexts) {
    // Each row gives three sizes: picture, drawing and encoder. The drawing is first brought to
    // the picture's size, then laid over it, and the result is turned and scaled for the encoder.
    // A turn is added only where one size is upright and the other lies flat, so the square
    // 100x100 drawing is just scaled.
    const struct {
        int pw, ph, ow, oh, ew, eh;
        const char* text;
    } cases[] = {
        {1080, 2400, 100, 100, 1080, 2400,
         "[bufferpaint]scale=w=1080:h=2400[rescale];[buffervideo][rescale]overlay=0:0,scale=1080:2400[buffersinkh]"},
        // The phone turned to landscape during a portrait recording.
        {2400, 1080, 100, 100, 1080, 2400,
         "[bufferpaint]scale=w=2400:h=1080[rescale];[buffervideo][rescale]overlay=0:0,transpose=clock,"
         "scale=1080:2400[buffersinkh]"},
        {1080, 2400, 100, 100, 2400, 1080,
         "[bufferpaint]scale=w=1080:h=2400[rescale];[buffervideo][rescale]overlay=0:0,transpose=cclock,"
         "scale=2400:1080[buffersinkh]"},
        // A portrait drawing over a landscape picture turns counter-clockwise.
        {2400, 1080, 1080, 2400, 2400, 1080,
         "[bufferpaint]transpose=cclock,scale=2400:1080[rescale];[buffervideo][rescale]overlay=0:0,"
         "scale=2400:1080[buffersinkh]"},
        {1080, 2400, 2400, 1080, 1080, 2400,
         "[bufferpaint]transpose=clock,scale=1080:2400[rescale];[buffervideo][rescale]overlay=0:0,"
         "scale=1080:2400[buffersinkh]"},
        // Same width, other height: scaled without a turn.
        {1080, 1920, 100, 100, 1080, 2400,
         "[bufferpaint]scale=w=1080:h=1920[rescale];[buffervideo][rescale]overlay=0:0,scale=1080:2400[buffersinkh]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoFilter::GraphText(c.pw, c.ph, c.ow, c.oh, c.ew, c.eh), c.text);

    // A blank overlay is left out; the turn and the scale stay.
    EXPECT_EQ(VideoFilter::GraphText(1080, 2400, 100, 100, 1080, 2400, false),
              "[buffervideo]scale=1080:2400[buffersinkh]");
    // Without the drawing the text must not name its input at all, since the graph then has only
    // the picture to feed it.
    EXPECT_EQ(VideoFilter::GraphText(2400, 1080, 100, 100, 1080, 2400, false),
              "[buffervideo]transpose=clock,scale=1080:2400[buffersinkh]");
}

// With a blank overlay a picture that already fits the encoder goes through
// untouched (the same pixels, no copy); a drawing brings the overlay back.
TEST(VideoFilterTest, BlankOverlayLeavesThePictureAsItIs) {
    VideoFilter filter;
    // A plain zeroed context is enough here: only the size and the pixel format are filled in, and
    // no codec is opened.
    AVCodecContext enc{};
    enc.width = 96;
    enc.height = 160;
    enc.pix_fmt = AV_PIX_FMT_YUV420P;
    filter.Init(&enc);
    auto out = media::MakeFrame();
    auto overlayOf = [](const Bitmap& bm) {
        auto overlay = media::MakeFrame();
        overlay->format = AV_PIX_FMT_BGRA;
        overlay->width = bm.width;
        overlay->height = bm.height;
        // This has to be EXPECT: ASSERT returns without a value, which does not compile in a
        // lambda that returns the frame.
        EXPECT_EQ(av_frame_get_buffer(overlay.get(), 0), 0);
        // Copied row by row, because the frame's rows may be padded differently from the bitmap's.
        // Only the 96 x 4 = 384 bytes of pixels in each row are taken.
        for (int y = 0; y < bm.height; ++y)
            std::memcpy(overlay->data[0] + y * overlay->linesize[0], bm.bits.data() + y * bm.stride, bm.width * 4);
        return overlay;
    };

    auto picture = MakePicture(96, 160, 0, 0, 0);
    // The address is noted before the frame is sent. Finding the same address in the output shows
    // that the pixels were passed on and not copied.
    const uint8_t* pixels = picture->data[0];
    picture->pts = 1;
    auto blank = overlayOf(MakeBitmap(96, 160));
    // Picture and overlay carry the same time stamp, as they belong to the same moment.
    blank->pts = 1;
    ASSERT_EQ(filter.SendFilterFrame(picture.get(), blank.get(), true), 0);
    ASSERT_EQ(filter.GetFilterFrame(out.get()), 0);
    EXPECT_EQ(out->data[0], pixels);
    EXPECT_EQ(out->pts, 1);
    // Releases the first picture before the same frame object receives the next one.
    av_frame_unref(out.get());

    picture = MakePicture(96, 160, 0, 0, 0);
    picture->pts = 2;
    Bitmap bm = MakeBitmap(96, 160);
    bm.Fill(0, 80, 96, 80, 255, 255, 255);
    auto drawing = overlayOf(bm);
    drawing->pts = 2;
    // The same filter is used on, so it has to go from a graph without an overlay to one with it
    // between two frames.
    ASSERT_EQ(filter.SendFilterFrame(picture.get(), drawing.get(), false), 0);
    ASSERT_EQ(filter.GetFilterFrame(out.get()), 0);
    EXPECT_EQ(out->pts, 2);
    // Plane 0 is luma. Row 10 lies in the upper half, and row 120 in the drawing, which starts at
    // row 80. The limits of 40 and 200 leave room for either luma range, with black at 0 or 16 and
    // white at 235 or 255.
    EXPECT_LT(out->data[0][10 * out->linesize[0] + 10], 40);    // black above
    EXPECT_GT(out->data[0][120 * out->linesize[0] + 10], 200);  // white drawing below
    EXPECT_EQ(filter.GetError().Text, "");
}

TEST(VideoFilterTest, ComposesAndScalesToTheEncoder) {
    VideoFilter filter;
    AVCodecContext enc{};
    enc.width = 48;
    enc.height = 80;
    enc.pix_fmt = AV_PIX_FMT_YUV420P;
    filter.Init(&enc);
    auto out = media::MakeFrame();
    // Asking before anything was sent is a normal state and gives EAGAIN, not an error.
    EXPECT_EQ(filter.GetFilterFrame(out.get()), AVERROR(EAGAIN));

    auto picture = MakePicture(96, 160, 0, 0, 0);
    picture->pts = 7;
    Bitmap bm = MakeBitmap(96, 160);
    // The white part covers rows 80 to 159. At half size these become rows 40 to 79, so the checks
    // at rows 10 and 70 lie well inside the two halves.
    bm.Fill(0, 80, 96, 80, 255, 255, 255);  // lower half white
    auto overlay = media::MakeFrame();
    overlay->format = AV_PIX_FMT_BGRA;
    overlay->width = bm.width;
    overlay->height = bm.height;
    ASSERT_EQ(av_frame_get_buffer(overlay.get(), 0), 0);
    for (int y = 0; y < bm.height; ++y)
        std::memcpy(overlay->data[0] + y * overlay->linesize[0], bm.bits.data() + y * bm.stride, bm.width * 4);
    overlay->pts = 7;
    // The third argument is left out here, and the drawing must still be composed.
    ASSERT_EQ(filter.SendFilterFrame(picture.get(), overlay.get()), 0);
    ASSERT_EQ(filter.GetFilterFrame(out.get()), 0);
    EXPECT_EQ(out->width, 48);
    EXPECT_EQ(out->height, 80);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(out->pts, 7);
    EXPECT_LT(out->data[0][10 * out->linesize[0] + 10], 40);   // black above
    EXPECT_GT(out->data[0][70 * out->linesize[0] + 10], 200);  // white drawing below
    // One pair of frames in gives exactly one picture out.
    EXPECT_EQ(filter.GetFilterFrame(out.get()), AVERROR(EAGAIN));
    EXPECT_EQ(filter.GetError().Text, "");
}

// Returns an opened encoder that the caller must free. Opening is needed because FFmpeg sets the
// frame size only then, and the tests depend on its 1024 samples.
AVCodecContext* AacEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = 128000;
    c->time_base = {1, 44100};
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    return c;
}

// Frees the encoder at the end of the test, also when an ASSERT leaves it early.
struct EncoderCtx {
    AVCodecContext* c = AacEncoder();
    ~EncoderCtx() { avcodec_free_context(&c); }
};

TEST(AudioFilterTest, CutsIntoWholeEncoderFrames) {
    EncoderCtx enc;
    ASSERT_EQ(enc.c->frame_size, 1024);
    AudioFilter filter;
    ASSERT_EQ(filter.Init(enc.c), 0);
    auto out = media::MakeFrame();
    EXPECT_EQ(filter.GetFilterFrame(out.get()), AVERROR(EAGAIN));

    // 2000 samples already in the encoder's format: one frame out, 976 wait.
    auto in = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_FLTP, 44100, 2, 2000, testmedia::Sine(440, 44100));
    ASSERT_EQ(filter.SendFilterFrame(in.get()), 0);
    ASSERT_EQ(filter.GetFilterFrame(out.get()), 0);
    EXPECT_EQ(out->nb_samples, 1024);
    EXPECT_EQ(out->format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(out->ch_layout.nb_channels, 2);
    av_frame_unref(out.get());
    EXPECT_EQ(filter.GetFilterFrame(out.get()), AVERROR(EAGAIN));
    // The rest is kept for the next frame and not padded or dropped: 2000 - 1024 = 976.
    EXPECT_EQ(filter.FifoSamples(), 976);
}

// Looks at the first channel only and reads it as planar float, so the frame must be in that
// format. A frame without samples gives 0.
double PeakOf(const AVFrame* f) {
    double peak = 0;
    for (int i = 0; i < f->nb_samples; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(reinterpret_cast<const float*>(f->extended_data[0])[i])));
    return peak;
}

TEST(AudioFilterTest, ConvertsTheDecodersFormatAndAppliesTheVolume) {
    EncoderCtx enc;
    AudioFilter filter;
    ASSERT_EQ(filter.Init(enc.c), 0);
    auto tone = testmedia::Sine(441, 48000, 0.8);
    // The position runs on across all feeds, so the tone continues without a jump at a frame
    // border or after a volume change.
    int64_t at = 0;
    auto out = media::MakeFrame();
    // Sends 0.1 s of 48 kHz 16-bit sound and returns the peak of the last frame
    // out (earlier ones may still hold sound queued before a volume change).
    auto feed = [&]() {
        double peak = 0;
        // Five frames of 960 samples at 48 kHz are about 4410 samples at 44.1 kHz, which is enough
        // for several encoder frames. The last of them therefore holds only sound sent after a
        // volume change.
        for (int i = 0; i < 5; ++i) {
            auto in = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, tone, at);
            at += 960;
            EXPECT_EQ(filter.SendFilterFrame(in.get()), 0);
            while (filter.GetFilterFrame(out.get()) == 0) {
                EXPECT_EQ(out->sample_rate, 44100);
                EXPECT_EQ(out->nb_samples, 1024);
                // Overwritten on purpose and not the maximum. A frame of 1024 samples spans about
                // ten periods of the 441 Hz tone, so each one reaches the full peak.
                peak = PeakOf(out.get());
                av_frame_unref(out.get());
            }
        }
        return peak;
    };
    EXPECT_NEAR(feed(), 0.8, 0.05);
    // At full volume the graph has no volume filter at all.
    EXPECT_EQ(filter.GraphFilters().find("volume"), std::string::npos);

    filter.SetVolume(50);
    // Half the volume halves the peak: 0.8 x 0.5 = 0.4.
    EXPECT_NEAR(feed(), 0.4, 0.05);
    EXPECT_NE(filter.GraphFilters().find("volume"), std::string::npos);
    filter.SetVolume(100);
    EXPECT_NEAR(feed(), 0.8, 0.05);
    EXPECT_EQ(filter.GraphFilters().find("volume"), std::string::npos);
    EXPECT_EQ(filter.GetError().Text, "");

    // The percentage becomes a factor with six decimals. 100 gives an empty text, which keeps the
    // filter out of the graph, and values above 100 amplify.
    EXPECT_EQ(AudioFilter::VolumeText(50), "volume=0.500000");
    EXPECT_EQ(AudioFilter::VolumeText(100), "");
    EXPECT_EQ(AudioFilter::VolumeText(150), "volume=1.500000");
}

TEST(AudioFilterTest, SilenceInTheInputFormat) {
    EncoderCtx enc;
    AudioFilter filter;
    ASSERT_EQ(filter.Init(enc.c), 0);
    AVFrame* silence = nullptr;
    // The length is in microseconds: 23000 x 44100 / 1000000 is 1014.3, and the fraction is lost.
    // No sound was sent before, so the format is the one the encoder was opened with.
    ASSERT_EQ(filter.MakeEmptyVoice(23000, &silence), 0);
    // The new frame belongs to the caller, so it is handed to an owner at once.
    media::AVFramePtr owner(silence);
    EXPECT_EQ(silence->nb_samples, 1014);  // 23 ms at 44100 Hz
    EXPECT_EQ(silence->format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(silence->ch_layout.nb_channels, 2);
    EXPECT_EQ(PeakOf(silence), 0.0);
    AVFrame* none = nullptr;
    // A length of zero is an error: the result is negative, the pointer stays null and the failure
    // is recorded.
    EXPECT_LT(filter.MakeEmptyVoice(0, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(filter.GetError().Func, "AudioFilter::MakeEmptyVoice");
}

}  // namespace
