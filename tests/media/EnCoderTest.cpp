// Encoder defaults, the hardware encoder list and option translation, and
// the encoder's frame handling.
#include <gtest/gtest.h>

#include <string>

#include "RecorderTestSupport.h"
#include "media/recorder/MCEnCoderHw.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

using namespace rectest;

namespace {

// Holds the encoder context and the options of one case and frees both when the scope ends, also
// when a failed ASSERT or a skip leaves the test early. Pass it by reference: a copy would free
// the same two pointers again.
struct Ctx {
    AVCodecContext* c = nullptr;
    AVDictionary* opts = nullptr;
    explicit Ctx(const AVCodec* codec) : c(avcodec_alloc_context3(codec)) {}
    ~Ctx() {
        avcodec_free_context(&c);
        av_dict_free(&opts);
    }
    std::string Opt(const char* key) const {
        AVDictionaryEntry* e = av_dict_get(opts, key, nullptr, 0);
        return e ? e->value : "<none>";
    }
};

// One row: the inputs up to the rate factor, then what must stand in the context and the options
// after the defaults were applied.
struct VideoCase {
    const char* encoder;
    int width, height;
    AVRational timeBase;
    const char* crf;  // null: no "crf" option
    int gop;
    int64_t bitRate;
    int qmin, qmax;          // -99: left at the context default
    AVRational frameRate;    // chosen rate
    const char* crfAfter;    // the "crf" option afterwards
};

TEST(EnCoderDefaultsTest, VideoTable) {
    // The expected bit rate is twelve bits per pixel: 96 x 160 x 12 = 184320 bit/s. The small
    // pictures reach the cap of 250 by a wide margin, as 1073741824 / 23040 bytes is about 46603.
    // For a time base of 1/29 the nearest listed rate is 30000/1001, about 29.97, which is closer
    // than 25 or 30.
    const VideoCase cases[] = {
        // 1080x2400 YUV 4:2:0 is 3888000 bytes: 276 pictures, capped at 250.
        {"libx264", 1080, 2400, {1, 30}, "17", 250, 1080LL * 2400 * 12, -99, -99, {30, 1}, "17"},
        // 4K: 1073741824 / 12441600 = 86.
        {"libx264", 3840, 2160, {1, 30}, "23", 86, 3840LL * 2160 * 12, -99, -99, {30, 1}, "23"},
        {"mpeg4", 96, 160, {1, 30}, "17", 250, 96 * 160 * 12, 5, 15, {30, 1}, "<none>"},
        {"flv", 96, 160, {1, 30}, "28", 250, 96 * 160 * 12, 13, 26, {30, 1}, "<none>"},
        {"h263", 176, 144, {1, 30}, "17", 250, 176 * 144 * 12, 2, 15, {30, 1}, "<none>"},
        // MPEG-1/2: rates under 24 become 24; a listed rate is kept; 31 lies
        // between the listed 30 and 32, and at equal distance the higher wins.
        {"mpeg1video", 96, 160, {1, 15}, "17", 250, 96 * 160 * 12, 2, 15, {24, 1}, "<none>"},
        {"mpeg2video", 96, 160, {1, 30}, nullptr, 250, 96 * 160 * 12, -99, -99, {30, 1}, "<none>"},
        {"mpeg2video", 96, 160, {1, 31}, nullptr, 250, 96 * 160 * 12, -99, -99, {32, 1}, "<none>"},
        {"mpeg2video", 96, 160, {1, 29}, nullptr, 250, 96 * 160 * 12, -99, -99, {30000, 1001}, "<none>"},
        {"gif", 96, 160, {1, 30}, "17", 250, 96 * 160 * 12, -99, -99, {30, 1}, "17"},
    };
    for (const VideoCase& vc : cases) {
        SCOPED_TRACE(std::string(vc.encoder) + " " + std::to_string(vc.width) + "x" + std::to_string(vc.height));
        const AVCodec* codec = avcodec_find_encoder_by_name(vc.encoder);
        ASSERT_NE(codec, nullptr);
        Ctx ctx(codec);
        // The quantiser limits of a fresh context differ between encoders, since FFmpeg lets a
        // codec bring its own defaults. They are read before the call, so a row with -99 is
        // compared with what this very encoder started from.
        const int qminBefore = ctx.c->qmin, qmaxBefore = ctx.c->qmax;
        ctx.c->width = vc.width;
        ctx.c->height = vc.height;
        ctx.c->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx.c->time_base = vc.timeBase;
        ctx.c->bit_rate = 0;  // as codec parameters without a rate leave it
        // Without a rate factor the dictionary stays null, so the call is also tested with no
        // options at all.
        if (vc.crf)
            av_dict_set(&ctx.opts, "crf", vc.crf, 0);
        // The options go in by the address of the pointer, because entries may be removed and a
        // dictionary that loses its last entry is freed and set to null.
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        EXPECT_EQ(ctx.c->gop_size, vc.gop);
        EXPECT_EQ(ctx.c->bit_rate, vc.bitRate);
        EXPECT_EQ(ctx.c->qmin, vc.qmin == -99 ? qminBefore : vc.qmin);
        EXPECT_EQ(ctx.c->qmax, vc.qmax == -99 ? qmaxBefore : vc.qmax);
        // Rates are compared by value, so an unreduced fraction such as 60/2 would also pass for
        // 30/1.
        EXPECT_EQ(av_cmp_q(ctx.c->framerate, vc.frameRate), 0) << ctx.c->framerate.num << "/" << ctx.c->framerate.den;
        // The time base has to follow the chosen rate and not the one asked for: the MPEG-2 row
        // that starts at 1/29 ends at 1001/30000.
        EXPECT_EQ(av_cmp_q(ctx.c->time_base, av_inv_q(vc.frameRate)), 0);
        // The rate factor stays for libx264 and gif. For mpeg4, flv, h263 and mpeg1video it is
        // gone afterwards and the quantiser range stands in its place.
        EXPECT_EQ(ctx.Opt("crf"), vc.crfAfter);
    }
}

// Settings that the table has no column for. Each block makes its own context, so nothing set for
// one encoder can carry over to the next.
TEST(EnCoderDefaultsTest, CodecSpecificSettings) {
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        Ctx ctx(codec);
        // The time base must be filled in before the call, because the frame rate is derived from
        // it.
        ctx.c->width = 96, ctx.c->height = 160, ctx.c->pix_fmt = AV_PIX_FMT_YUV420P, ctx.c->time_base = {1, 30};
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        EXPECT_EQ(ctx.c->max_b_frames, 2);
        EXPECT_EQ(ctx.c->has_b_frames, 1);
        EXPECT_FLOAT_EQ(ctx.c->qcompress, 0.5f);
    }
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("mpeg2video");
        Ctx ctx(codec);
        ctx.c->width = 96, ctx.c->height = 160, ctx.c->pix_fmt = AV_PIX_FMT_YUV420P, ctx.c->time_base = {1, 30};
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        EXPECT_EQ(ctx.c->max_b_frames, 0);
        // The bit rate is not set to 0 first as in the table, so this compares the two fields with
        // each other and not with a fixed number.
        EXPECT_EQ(ctx.c->rc_max_rate, ctx.c->bit_rate);
        EXPECT_EQ(ctx.c->mb_decision, 2);
        // FFmpeg's MPEG-2 encoder refuses closed groups of pictures while scene change detection
        // is active. The flag and the very high "sc_threshold" checked below therefore belong
        // together; dropping only the threshold would make the encoder fail to open.
        EXPECT_TRUE(ctx.c->flags & AV_CODEC_FLAG_CLOSED_GOP);
        EXPECT_EQ(ctx.Opt("sc_threshold"), "1000000000");
    }
    {
        // A picture format the encoder lacks becomes its first listed one.
        const AVCodec* codec = avcodec_find_encoder_by_name("png");
        Ctx ctx(codec);
        ctx.c->width = 96, ctx.c->height = 160, ctx.c->pix_fmt = AV_PIX_FMT_YUV420P, ctx.c->time_base = {1, 30};
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        // The expected format is read from the encoder's own list, so the check does not depend on
        // which format FFmpeg puts first.
        EXPECT_EQ(ctx.c->pix_fmt, codec->pix_fmts[0]);
    }
    {
        // The JPEG encoder gets full-range input.
        const AVCodec* codec = avcodec_find_encoder_by_name("mjpeg");
        Ctx ctx(codec);
        ctx.c->width = 96, ctx.c->height = 160, ctx.c->pix_fmt = AV_PIX_FMT_YUV420P, ctx.c->time_base = {1, 30};
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        // YUVJ420P has the same planes as YUV420P, but its luma runs over 0 to 255 instead of 16
        // to 235.
        EXPECT_EQ(ctx.c->pix_fmt, AV_PIX_FMT_YUVJ420P);
    }
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("gif");
        Ctx ctx(codec);
        // RGB8 is a format the gif encoder accepts, so only the option can be the cause of the
        // change to PAL8. The option is used up on the way and must not be left in the dictionary.
        ctx.c->width = 96, ctx.c->height = 160, ctx.c->pix_fmt = AV_PIX_FMT_RGB8, ctx.c->time_base = {1, 30};
        av_dict_set(&ctx.opts, "pal8select", "1", 0);
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        EXPECT_EQ(ctx.c->pix_fmt, AV_PIX_FMT_PAL8);
        EXPECT_EQ(ctx.Opt("pal8select"), "<none>");
    }
}

// One row: the sound format asked for, then the format, rate, channel count and bit rate that must
// come out.
struct AudioCase {
    const char* encoder;
    AVSampleFormat format;
    int rate, channels;
    int64_t bitRate;
    AVSampleFormat wantFormat;
    int wantRate, wantChannels;
    int64_t wantBitRate;
};

TEST(EnCoderDefaultsTest, AudioTable) {
    // A rate of 0 counts as not given and becomes 44100 for aac. The cap on the bit rate leaves
    // the mp2 row alone: 44100 Hz mono at 16 bits is 705600 bit/s, far above 64000.
    const AudioCase cases[] = {
        // AAC takes no packed float: its own first format; rate and layout kept.
        {"aac", AV_SAMPLE_FMT_FLT, 44100, 2, 256000, AV_SAMPLE_FMT_FLTP, 44100, 2, 256000},
        {"aac", AV_SAMPLE_FMT_FLT, 0, 2, 256000, AV_SAMPLE_FMT_FLTP, 44100, 2, 256000},
        {"libmp3lame", AV_SAMPLE_FMT_FLT, 44100, 2, 256000, AV_SAMPLE_FMT_S32P, 44100, 2, 256000},
        // wmav2's highest rate is 44100: 48000 falls back to it.
        {"wmav2", AV_SAMPLE_FMT_FLT, 48000, 2, 256000, AV_SAMPLE_FMT_FLTP, 44100, 2, 256000},
        // An unlisted rate takes the encoder's first listed one (44100 for mp2).
        {"mp2", AV_SAMPLE_FMT_S16, 8000, 1, 64000, AV_SAMPLE_FMT_S16, 44100, 1, 64000},
        // A bit rate above the raw rate is capped at it: 8000 Hz mono 16-bit is 128000 bit/s.
        {"pcm_s16le", AV_SAMPLE_FMT_S16, 8000, 1, 1000000, AV_SAMPLE_FMT_S16, 8000, 1, 128000},
    };
    for (const AudioCase& ac : cases) {
        SCOPED_TRACE(ac.encoder);
        const AVCodec* codec = avcodec_find_encoder_by_name(ac.encoder);
        ASSERT_NE(codec, nullptr);
        Ctx ctx(codec);
        ctx.c->sample_fmt = ac.format;
        ctx.c->sample_rate = ac.rate;
        av_channel_layout_default(&ctx.c->ch_layout, ac.channels);
        ctx.c->bit_rate = ac.bitRate;
        MCEnCoderBase::ApplyCodecDefaults(ctx.c, codec, &ctx.opts);
        EXPECT_EQ(ctx.c->sample_fmt, ac.wantFormat);
        EXPECT_EQ(ctx.c->sample_rate, ac.wantRate);
        EXPECT_EQ(ctx.c->ch_layout.nb_channels, ac.wantChannels);
        EXPECT_EQ(ctx.c->bit_rate, ac.wantBitRate);
        // One tick is one sample at the rate that was chosen: the wmav2 row asks for 48000 and
        // still gets 1/44100.
        EXPECT_EQ(av_cmp_q(ctx.c->time_base, AVRational{1, ac.wantRate}), 0);
    }
}

TEST(EnCoderHwTest, EncoderListsByCodecAndAmfRuntime) {
    using V = std::vector<std::string>;
    // The vectors are compared in order. The second argument says whether a usable AMF runtime is
    // there; it puts the AMF encoder between the other two for H.264 and HEVC and adds nothing for
    // MPEG-2 or MPEG-4.
    EXPECT_EQ(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_H264, false), (V{"h264_nvenc", "h264_qsv"}));
    EXPECT_EQ(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_H264, true), (V{"h264_nvenc", "h264_amf", "h264_qsv"}));
    EXPECT_EQ(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_HEVC, true), (V{"hevc_nvenc", "hevc_amf", "hevc_qsv"}));
    EXPECT_EQ(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_MPEG2VIDEO, true), (V{"mpeg2_qsv"}));
    EXPECT_EQ(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_MJPEG, false), (V{"mjpeg_qsv"}));
    EXPECT_EQ(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_VP9, false), (V{"vp9_qsv"}));
    EXPECT_TRUE(MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_MPEG4, true).empty());

    // Each part of the version is tested on its own.
    const struct {
        // The rows fit a minimum of 1, 4 and 4 for the three parts. So 2.0.0 does not qualify,
        // since its second and third parts are below 4, and 1.5.0 fails on its last part alone,
        // while 2.5.4 passes on all three.
        int16_t major, minor, build;
        bool qualifies;
    } versions[] = {{1, 4, 4, true}, {1, 4, 18, true}, {1, 4, 3, false}, {1, 5, 0, false},
                    {2, 0, 0, false}, {0, 9, 9, false}, {2, 5, 4, true}};
    for (const auto& v : versions)
        EXPECT_EQ(MCEnCoderHw::AmfQualifies(platform::AmfRuntimeVersion{v.major, v.minor, v.build}), v.qualifies)
            << v.major << "." << v.minor << "." << v.build;
    // No version found counts as not qualifying.
    EXPECT_FALSE(MCEnCoderHw::AmfQualifies(std::nullopt));
    // This holds only on a machine without an AMF runtime, so the test expects to run on such a
    // one.
    EXPECT_FALSE(platform::FindAmfRuntime().has_value());
}

TEST(EnCoderHwTest, RateFactorAndPresetTranslation) {
    // For the nvenc encoders the rate factor becomes a quantiser range from 2 below to 3 above it:
    // 23 gives 21 to 26. For qsv it becomes the global quality, and the quantiser limits stay. A
    // known preset name is translated and brings a reference count along, as "slow" becomes
    // "medium" with 5; an unknown one such as "mine" passes through without "refs".
    const struct {
        const char* encoder;
        const char* crf;
        const char* preset;
        int qmin, qmax, globalQuality;
        bool qscale;
        const char* presetAfter;
        const char* refs;
        int maxB;
    } cases[] = {
        {"h264_nvenc", "17", nullptr, 15, 20, -1, true, "<none>", "<none>", 2},
        {"h264_nvenc", "23", "slow", 21, 26, -1, true, "medium", "5", 2},
        {"hevc_nvenc", "28", "ultrafast", 26, 31, -1, true, "losslesshp", "1", -1},
        {"h264_qsv", "23", "veryslow", -99, -99, 23, false, "veryslow", "16", 0},
        {"h264_qsv", "17", "superfast", -99, -99, 17, false, "veryfast", "1", 0},
        {"h264_nvenc", "17", "mine", 15, 20, -1, true, "mine", "<none>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " crf " + c.crf);
        const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
        // A skip ends the whole test, so the rows after an absent encoder are not run either.
        if (!codec)
            GTEST_SKIP() << c.encoder << " is not in this FFmpeg";
        Ctx ctx(codec);
        const int qminBefore = ctx.c->qmin, qmaxBefore = ctx.c->qmax;
        ctx.c->codec_id = codec->id;
        ctx.c->width = 96, ctx.c->height = 160, ctx.c->pix_fmt = AV_PIX_FMT_YUV420P, ctx.c->time_base = {1, 30};
        // A start value of -1 makes it visible that the nvenc rows leave the global quality alone.
        ctx.c->global_quality = -1;
        av_dict_set(&ctx.opts, "crf", c.crf, 0);
        if (c.preset)
            av_dict_set(&ctx.opts, "preset", c.preset, 0);
        MCEnCoderHw::ApplyHwDefaults(ctx.c, codec, &ctx.opts);
        // Both encoder families get the rate factor in translated form, so the option itself has
        // to be gone in all rows.
        EXPECT_EQ(ctx.Opt("crf"), "<none>");
        EXPECT_EQ(ctx.c->qmin, c.qmin == -99 ? qminBefore : c.qmin);
        EXPECT_EQ(ctx.c->qmax, c.qmax == -99 ? qmaxBefore : c.qmax);
        EXPECT_EQ(ctx.c->global_quality, c.globalQuality);
        EXPECT_EQ((ctx.c->flags & AV_CODEC_FLAG_QSCALE) != 0, c.qscale);
        EXPECT_EQ(ctx.Opt("preset"), c.presetAfter);
        EXPECT_EQ(ctx.Opt("refs"), c.refs);
        // A row with -1 makes no statement about B-frames.
        if (c.maxB >= 0) {
            EXPECT_EQ(ctx.c->max_b_frames, c.maxB);
        }
    }
}

media::AVCodecParametersPtr VideoParams(AVCodecID id, int w = 96, int h = 160) {
    auto par = media::MakeCodecParameters();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = id;
    par->width = w;
    par->height = h;
    par->format = AV_PIX_FMT_YUV420P;
    return par;
}

// Which encoder is picked depends on whether this FFmpeg was built with libxvid, but the
// quantisers must not: a rate factor of 17 gives 5 to 15, as in the mpeg4 row of the table.
TEST(EnCoderTest, Mpeg4PrefersXvidWithQuantisersFromTheRateFactor) {
    MCEnCoderBase enc;
    auto par = VideoParams(AV_CODEC_ID_MPEG4);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "crf", "17", 0);
    ASSERT_EQ(enc.InitEnCoder(par.get(), 1, 30, &opts, nullptr), 0);
    // The dictionary still belongs to the caller after the call, so the test frees it.
    av_dict_free(&opts);
    const bool haveXvid = avcodec_find_encoder_by_name("libxvid") != nullptr;
    EXPECT_STREQ(enc.Context()->codec->name, haveXvid ? "libxvid" : "mpeg4");
    EXPECT_EQ(enc.Context()->qmin, 5);
    EXPECT_EQ(enc.Context()->qmax, 15);
}

TEST(EnCoderTest, HardwareFallbackStartsFromTheCallersOptions) {
    MCEnCoderHw enc;
    auto par = VideoParams(AV_CODEC_ID_H264);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "crf", "23", 0);
    ASSERT_EQ(enc.InitEnCoder(par.get(), 1, 30, &opts, nullptr), 0);
    av_dict_free(&opts);
    // No graphics encoder opens here: the software encoder got crf 23 although
    // every hardware attempt removed "crf" from its own options.
    EXPECT_EQ(enc.EnCoderName(), "libx264");
    // The value is read back from libx264's private options, which shows that it reached the
    // opened encoder and was not just left in a dictionary.
    double crf = 0;
    ASSERT_EQ(av_opt_get_double(enc.Context()->priv_data, "crf", 0, &crf), 0);
    EXPECT_EQ(crf, 23);
    // Hardware attempts that fail on the way to a working encoder must not leave an error behind.
    EXPECT_EQ(enc.GetError().Text, "");
}

// No encoder exists for this codec id. The call has to return FFmpeg's own code, record where it
// failed with a Chinese text saying that no encoder was found, and leave no context. Options may
// be null.
TEST(EnCoderTest, MissingEncoderIsRecorded) {
    MCEnCoderBase enc;
    auto par = VideoParams(AV_CODEC_ID_NONE);
    EXPECT_EQ(enc.InitEnCoder(par.get(), 1, 30, nullptr, nullptr), AVERROR_ENCODER_NOT_FOUND);
    EXPECT_EQ(enc.GetError().Func, "MCEnCoderBase::InitEnCoder");
    EXPECT_EQ(enc.GetError().Text, "未找到编码器");
    EXPECT_EQ(enc.Context(), nullptr);
}

TEST(EnCoderTest, PtsMustIncreaseAndFlushDrainsEverything) {
    MCEnCoderBase enc;
    auto par = VideoParams(AV_CODEC_ID_MPEG4);
    ASSERT_EQ(enc.InitEnCoder(par.get(), 1, 30, nullptr, nullptr), 0);
    auto pkt = media::MakePacket();
    std::vector<int64_t> pts;
    // Collects the time stamps of all packets that are ready and returns the code that ended the
    // loop: EAGAIN when the encoder wants more input, EOF once it is flushed.
    auto drain = [&] {
        int ret;
        while ((ret = enc.EnCodeFrame(pkt.get())) == 0)
            pts.push_back(pkt->pts);
        return ret;
    };
    // A new picture is made for each send, because SendFrame empties the frame it is given.
    auto frame = MakePicture(96, 160, 10, 200, 10);
    frame->pts = 5;
    frame->pict_type = AV_PICTURE_TYPE_I;
    EXPECT_EQ(enc.SendFrame(frame.get(), nullptr), 0);
    EXPECT_EQ(frame->data[0], nullptr);  // handed back empty
    EXPECT_EQ(drain(), AVERROR(EAGAIN));
    auto again = MakePicture(96, 160, 10, 200, 10);
    again->pts = 5;
    // The time stamp 5 was already used, so the frame is dropped. EAGAIN does not mean "send it
    // again" here: the frame is empty by then, as the next check shows.
    EXPECT_EQ(enc.SendFrame(again.get(), nullptr), AVERROR(EAGAIN));
    EXPECT_EQ(again->data[0], nullptr);
    EXPECT_EQ(enc.GetError().Text, "");  // a dropped frame is not an error
    auto later = MakePicture(96, 160, 10, 200, 10);
    later->pts = 6;
    EXPECT_EQ(enc.SendFrame(later.get(), nullptr), 0);
    drain();
    // A null frame starts the flush. Packets the encoder held back come out now, and after the
    // last one it reports the end of the stream.
    EXPECT_EQ(enc.SendFrame(nullptr, nullptr), 0);
    EXPECT_EQ(drain(), AVERROR_EOF);
    // One packet for each accepted frame, with its time stamp unchanged; the dropped duplicate
    // leaves no trace.
    EXPECT_EQ(pts, (std::vector<int64_t>{5, 6}));
}

}  // namespace
