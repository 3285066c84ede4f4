/*
 * Wraps one libavcodec encoder for video, audio or subtitles. InitEnCoder finds the codec, builds
 * a context from stream parameters, bends the settings to what the codec accepts, and opens it.
 * After that SendFrame takes one input and EnCodeFrame is called until it has no more packets;
 * audio and video go through libavcodec's send/receive calls, while a subtitle is parked in
 * m_subtitle and encoded on demand. The options are saved before opening so that ReOpenEnCoder can
 * build an equal encoder from the old context. m_lastPts keeps the input timestamps strictly
 * rising.
 */
#include "media/recorder/MCEnCoderBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kMaxGop = 250;
constexpr int kDefaultGop = 60;
constexpr int kGopBytes = 1073741824;
constexpr int kDefaultSampleRate = 44100;

// The returned text belongs to the dictionary: it is gone once the entry is replaced or removed,
// so callers read it before they call av_dict_set.
const char* OptionValue(AVDictionary* options, const char* key) {
    AVDictionaryEntry* e = av_dict_get(options, key, nullptr, 0);
    return e ? e->value : nullptr;
}

// MPEG-1/2 and MPEG-4 time bases must fit 16-bit terms.
void ReduceTimeBase(AVCodecContext* ctx) {
    // A fraction that already fits, such as 1/30, only gets its lowest terms. If the approximation
    // drops a term to 0, the old time base stays, as a zero term would be unusable.
    int num = 0, den = 0;
    av_reduce(&num, &den, ctx->time_base.num, ctx->time_base.den, 65535);
    if (num > 0 && den > 0)
        ctx->time_base = AVRational{num, den};
}

// Whether value stands in a codec's list that ends with the value end.
template <class T>
bool Listed(const T* list, T end, T value) {
    for (const T* p = list; *p != end; ++p)
        if (*p == value)
            return true;
    return false;
}

// A limited-range YUV format's full-range twin; the format itself when none.
AVPixelFormat FullRangeOf(AVPixelFormat f) {
    switch (f) {
    case AV_PIX_FMT_YUV420P:
        return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P:
        return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P:
        return AV_PIX_FMT_YUVJ444P;
    default:
        return f;
    }
}

}  // namespace

MCEnCoderBase::MCEnCoderBase() = default;

MCEnCoderBase::~MCEnCoderBase() {
    FreeContext();
    avsubtitle_free(&m_subtitle);
    av_freep(&m_subtitleBuf);
    av_dict_free(&m_savedOptions);
}

void MCEnCoderBase::FreeContext() { avcodec_free_context(&m_ctx); }

// av_dict_copy adds to the target, so without the free, entries of an earlier initialisation would
// survive.
void MCEnCoderBase::SaveOptions(AVDictionary* options) {
    av_dict_free(&m_savedOptions);
    av_dict_copy(&m_savedOptions, options, 0);
}

int MCEnCoderBase::InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                               AVCodecContext* source) {
    static const char* const kOp = "MCEnCoderBase::InitEnCoder";
    const OptionsOrOwn optionsOrOwn(options);
    options = optionsOrOwn.get();

    // The old encoder goes before anything is checked: after a failed InitEnCoder there is no
    // context, and SendFrame and EnCodeFrame answer EINVAL.
    FreeContext();
    if (!params || timeBaseNum <= 0 || timeBaseDen <= 0)
        return Fail(AVERROR(EINVAL), kOp);

    const AVCodec* codec = avcodec_find_encoder(params->codec_id);
    // For MPEG-4, libxvid is preferred when the FFmpeg build has it; otherwise the default encoder
    // found above stays.
    if (params->codec_id == AV_CODEC_ID_MPEG4) {
        if (const AVCodec* xvid = avcodec_find_encoder_by_name("libxvid"))
            codec = xvid;
    }
    if (params->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        av_freep(&m_subtitleBuf);
        m_subtitleBuf = static_cast<uint8_t*>(av_malloc(kSubtitleBufferSize));
        if (!m_subtitleBuf)
            return Fail(AVERROR(ENOMEM), kOp);
        m_subtitleBufSize = kSubtitleBufferSize;
    }
    if (!codec)
        return Fail(AVERROR_ENCODER_NOT_FOUND, kOp);

    AVCodecContext* ctx = nullptr;
    int ret = NewContext(codec, params, timeBaseNum, timeBaseDen, source, &ctx);
    if (ret < 0)
        return Fail(ret, kOp);
    ApplyCodecDefaults(ctx, codec, options);
    // A DVB subtitle takes two packets, one to draw it and one to clear it; other formats carry
    // the end in the packet's duration.
    if (codec->type == AVMEDIA_TYPE_SUBTITLE)
        m_packetsPerSubtitle = codec->id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    // After the defaults, which edit the options, and before avcodec_open2, which removes the
    // entries it recognises: only here is the dictionary as ReOpenEnCoder needs it.
    SaveOptions(*options);

    ret = avcodec_open2(ctx, codec, options);
    if (ret != 0) {
        avcodec_free_context(&ctx);
        return Fail(ret < 0 ? ret : AVERROR_UNKNOWN, kOp);
    }
    Adopt(ctx);
    return 0;
}

// Returns an unopened context that the caller owns, or a negative error with *out null. Only the
// chroma position and, for subtitles, the header are taken from source, which may be null.
int MCEnCoderBase::NewContext(const AVCodec* codec, const AVCodecParameters* params, int timeBaseNum,
                              int timeBaseDen, const AVCodecContext* source, AVCodecContext** out) {
    *out = nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return AVERROR(ENOMEM);
    const int ret = avcodec_parameters_to_context(ctx, params);
    if (ret < 0) {
        avcodec_free_context(&ctx);
        return ret;
    }
    // The frame rate is the time base turned over: 1/30 gives 30/1. The video and audio defaults
    // may replace the time base later.
    ctx->framerate = AVRational{timeBaseDen, timeBaseNum};
    ctx->time_base = AVRational{timeBaseNum, timeBaseDen};
    if (source) {
        ctx->chroma_sample_location = source->chroma_sample_location;
        if (codec->type == AVMEDIA_TYPE_SUBTITLE && source->subtitle_header && source->subtitle_header_size > 0) {
            // One zeroed byte more than the size keeps the header terminated for encoders that
            // read it as text. The context owns the copy and avcodec_free_context releases it.
            ctx->subtitle_header = static_cast<uint8_t*>(av_mallocz(source->subtitle_header_size + 1));
            if (!ctx->subtitle_header) {
                avcodec_free_context(&ctx);
                return AVERROR(ENOMEM);
            }
            std::memcpy(ctx->subtitle_header, source->subtitle_header, source->subtitle_header_size);
            ctx->subtitle_header_size = source->subtitle_header_size;
        }
    }
    *out = ctx;
    return 0;
}

void MCEnCoderBase::ApplyCodecDefaults(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options) {
    if (codec->type == AVMEDIA_TYPE_VIDEO)
        ApplyVideoDefaults(ctx, codec, options);
    else if (codec->type == AVMEDIA_TYPE_AUDIO)
        ApplyAudioDefaults(ctx, codec);
}

void MCEnCoderBase::ApplyVideoDefaults(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options) {
    // The keyframe distance is the number of raw pictures that fit in kGopBytes, at most kMaxGop.
    // In YUV 4:2:0, 1920 x 1080 takes 3110400 bytes, so 345 is cut to 250; 3840 x 2160 takes
    // 12441600 and gives 86. A negative size (an error) or a picture larger than the budget falls
    // to kDefaultGop, and size 0 is made 1 to avoid dividing by zero.
    int size = av_image_get_buffer_size(ctx->pix_fmt, ctx->width, ctx->height, 32);
    if (size == 0)
        size = 1;
    int gop = kGopBytes / size;
    if (gop <= 0)
        gop = kDefaultGop;
    else if (gop > kMaxGop)
        gop = kMaxGop;
    ctx->gop_size = gop;

    ctx->framerate = AVRational{ctx->time_base.den, ctx->time_base.num};
    // 12 bits per pixel and second when no rate is given: 1920 x 1080 gets 24883200 bit/s.
    if (ctx->bit_rate == 0)
        ctx->bit_rate = static_cast<int64_t>(ctx->width) * ctx->height * 12;

    const char* crfText = OptionValue(*options, "crf");
    const bool hasCrf = crfText != nullptr;
    const int crf = hasCrf ? std::atoi(crfText) : 0;

    // For encoders steered by a quantiser range instead of crf: crf 17 becomes 2 to 15, crf 28
    // becomes 13 to 26. The entry is then removed so that it does not go on to avcodec_open2.
    auto asH263 = [&] {
        if (hasCrf) {
            ctx->qmin = crf - 15;
            ctx->qmax = crf - 2;
            av_dict_set(options, "crf", nullptr, 0);
        }
    };
    switch (codec->id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
        ReduceTimeBase(ctx);
        // Slower rates are lifted to 24 per second: a time base of 1/15 becomes 1/24. The frame
        // rate is derived again afterwards so that the two agree.
        if (av_cmp_q(AVRational{ctx->time_base.den, ctx->time_base.num}, AVRational{24, 1}) < 0)
            ctx->time_base = AVRational{1, 24};
        ctx->framerate = AVRational{ctx->time_base.den, ctx->time_base.num};
        ctx->rc_min_rate = 0;
        ctx->rc_max_rate = ctx->bit_rate;
        // The buffer size field is an int while the bit rate is 64-bit, hence the clamp before the
        // cast.
        ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(ctx->bit_rate, INT32_MAX));
        ctx->has_b_frames = 0;
        ctx->max_b_frames = 0;
        ctx->mb_decision = 2;
        ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // The scene-change threshold is a private option of these encoders.
        av_dict_set(options, "sc_threshold", "1000000000", 0);
        asH263();
        break;
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_RV20:
    case AV_CODEC_ID_FLV1:
        asH263();
        break;
    case AV_CODEC_ID_MPEG4:
        // Same idea as asH263 with a narrower range: crf 17 gives 5 to 15.
        if (hasCrf) {
            ctx->qmin = crf - 12;
            ctx->qmax = crf - 2;
            av_dict_set(options, "crf", nullptr, 0);
        }
        ReduceTimeBase(ctx);
        ctx->framerate = AVRational{ctx->time_base.den, ctx->time_base.num};
        break;
    // crf stays in the options here, so it reaches the H.264 encoder as its own option.
    case AV_CODEC_ID_H264:
        ctx->max_b_frames = 2;
        ctx->has_b_frames = 1;
        ctx->qcompress = 0.5f;
        break;
    case AV_CODEC_ID_THEORA:
        if (hasCrf) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            // Runs opposite to crf, as a higher value means better quality here: crf 17 gives 786,
            // crf 23 gives 647.
            ctx->global_quality = static_cast<int>((51 - crf) * 118 / 5.1);
            av_dict_set(options, "crf", nullptr, 0);
        }
        break;
    case AV_CODEC_ID_GIF:
        if (const char* pal = OptionValue(*options, "pal8select")) {
            // Read before the entry is removed, because removing it frees the text pal points to.
            const bool pal8 = pal[0] == '1';
            av_dict_set(options, "pal8select", nullptr, 0);
            if (pal8)
                ctx->pix_fmt = AV_PIX_FMT_PAL8;
        }
        break;
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
        av_dict_set(options, "tune", nullptr, 0);
        break;
    case AV_CODEC_ID_MJPEG:
        // libavcodec's JPEG encoder refuses limited-range YUV; the filter's
        // final scale converts the phone's pictures to full range.
        ctx->pix_fmt = FullRangeOf(ctx->pix_fmt);
        ctx->color_range = AVCOL_RANGE_JPEG;
        break;
    default:
        break;
    }

    // After the switch, so that formats chosen there are checked as well. An unlisted format is
    // replaced by the codec's first one, and the pictures sent must then have that format.
    if (codec->pix_fmts && !Listed(codec->pix_fmts, AV_PIX_FMT_NONE, ctx->pix_fmt))
        ctx->pix_fmt = codec->pix_fmts[0];

    // A codec with a fixed list gets the nearest rate, and the time base follows it. With 20 and
    // 30 listed and 25 wanted, both are 5 away and 30 is taken.
    if (codec->supported_framerates) {
        const AVRational want = ctx->framerate;
        const int idx = av_find_nearest_q_idx(want, codec->supported_framerates);
        AVRational best = codec->supported_framerates[idx];
        // At equal distance the higher rate wins.
        for (const AVRational* r = codec->supported_framerates; r->num || r->den; ++r) {
            const double dBest = std::abs(av_q2d(best) - av_q2d(want));
            const double dR = std::abs(av_q2d(*r) - av_q2d(want));
            if (dR == dBest && av_cmp_q(*r, best) > 0)
                best = *r;
        }
        ctx->framerate = best;
        ctx->time_base = AVRational{best.den, best.num};
    }
}

// The rates must come back ascending, because ApplyAudioDefaults searches them with lower_bound.
// The lists by encoder name take precedence over the codec's own, which may be in any order and is
// therefore sorted.
std::vector<int> MCEnCoderBase::SampleRatesFor(const AVCodec* codec) {
    const std::string name = codec->name;
    std::vector<int> rates;
    if (name == "libopencore_amrnb")
        rates = {8000};
    else if (name == "ac3")
        rates = {32000, 44100, 48000};
    else if (name == "wmav2")
        rates = {8000, 11025, 16000, 22050, 44100};
    else if (name == "mp2")
        rates = {16000, 22050, 24000, 32000, 44100, 48000};
    else if (codec->supported_samplerates) {
        for (const int* r = codec->supported_samplerates; *r; ++r)
            rates.push_back(*r);
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    } else {
        rates = {8000, 11025, 16000, 22050, 44100, 48000, 88200, 96000};
    }
    return rates;
}

std::vector<int> MCEnCoderBase::ChannelCountsFor(const AVCodec* codec) {
    const std::string name = codec->name;
    if (name == "libopencore_amrnb")
        return {1};
    if (name == "libopus")
        return {1, 2, 5, 6, 7, 8};
    // The set orders the counts for lower_bound and merges layouts of equal size; layouts above 8
    // channels are left out.
    std::set<int> counts;
    if (codec->ch_layouts) {
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
            if (l->nb_channels <= 8)
                counts.insert(l->nb_channels);
    }
    if (counts.empty())
        return {1, 2};
    return {counts.begin(), counts.end()};
}

void MCEnCoderBase::ApplyAudioDefaults(AVCodecContext* ctx, const AVCodec* codec) {
    if (ctx->sample_rate <= 0)
        ctx->sample_rate = kDefaultSampleRate;

    if (ctx->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&ctx->ch_layout, 2);
    // An unlisted layout, sample format or rate first falls back to the codec's first entry; the
    // searches below then work on that result.
    if (codec->ch_layouts) {
        bool listed = false;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
            listed = listed || av_channel_layout_compare(l, &ctx->ch_layout) == 0;
        if (!listed)
            av_channel_layout_copy(&ctx->ch_layout, &codec->ch_layouts[0]);
    }

    if (codec->sample_fmts && !Listed(codec->sample_fmts, AV_SAMPLE_FMT_NONE, ctx->sample_fmt))
        ctx->sample_fmt = codec->sample_fmts[0];
    if (codec->supported_samplerates && !Listed(codec->supported_samplerates, 0, ctx->sample_rate))
        ctx->sample_rate = codec->supported_samplerates[0];

    const std::vector<int> rates = SampleRatesFor(codec);
    // The smallest allowed rate not below the wanted one, or else the highest. With the general
    // list, 60000 becomes 88200 and 192000 becomes 96000. Channels go the same way: 3 becomes 5
    // for libopus, and 6 becomes 2 where only 1 and 2 are allowed.
    auto rate = std::lower_bound(rates.begin(), rates.end(), ctx->sample_rate);
    ctx->sample_rate = rate != rates.end() ? *rate : rates.back();
    const std::vector<int> counts = ChannelCountsFor(codec);
    auto count = std::lower_bound(counts.begin(), counts.end(), ctx->ch_layout.nb_channels);
    const int channels = count != counts.end() ? *count : counts.back();
    av_channel_layout_uninit(&ctx->ch_layout);
    av_channel_layout_default(&ctx->ch_layout, channels);

    if (codec->id == AV_CODEC_ID_AMR_NB) {
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->sample_rate = 8000;
    }

    // The encoded rate may not exceed that of the raw samples. Mono 16-bit sound at 8000 Hz is
    // 16000 bytes per second, so 256000 bit/s is lowered to 128000.
    const int64_t rawBytes = static_cast<int64_t>(ctx->ch_layout.nb_channels) * ctx->sample_rate *
                             av_get_bytes_per_sample(ctx->sample_fmt);
    if (ctx->bit_rate / 8 > rawBytes)
        ctx->bit_rate = rawBytes * 8;
    // Last, once the sample rate is final: one tick is one sample, whatever time base InitEnCoder
    // was given.
    ctx->time_base = AVRational{1, ctx->sample_rate};
}

int MCEnCoderBase::SendFrame(AVFrame* frame, AVSubtitle* subtitle) {
    static const char* const kOp = "MCEnCoderBase::SendFrame";
    avsubtitle_free(&m_subtitle);
    // The frame is consumed on every return path, refusals and errors included; a caller that
    // still needs it must keep its own reference.
    struct UnrefOnExit {
        AVFrame* f;
        ~UnrefOnExit() {
            if (f)
                av_frame_unref(f);
        }
    } unref{frame};

    // A timestamp that does not rise is turned away without an entry in the error record: after
    // pts 5, another 5 gets EAGAIN. AV_NOPTS_VALUE is the smallest 64-bit value, so a frame
    // without a timestamp is refused too once one has been kept.
    if (frame && frame->data[0] && m_lastPts != AV_NOPTS_VALUE && frame->pts <= m_lastPts)
        return AVERROR(EAGAIN);
    if (subtitle && subtitle->num_rects > 0 && m_lastPts != AV_NOPTS_VALUE && subtitle->pts <= m_lastPts)
        return AVERROR(EAGAIN);
    if (!m_ctx)
        return Fail(AVERROR(EINVAL), kOp);

    m_subtitlePackets = 0;
    if (m_ctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        if (!subtitle)
            return 0;
        // The rectangles change owner: zeroing the caller's struct keeps a later avsubtitle_free
        // there from freeing them a second time.
        m_subtitle = *subtitle;
        std::memset(subtitle, 0, sizeof *subtitle);
        m_lastPts = m_subtitle.pts;
        return 0;
    }
    if (frame && frame->data[0]) {
        // Otherwise the picture type left by the decoder would force the same type on the encoder.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        m_lastPts = frame->pts;
        av_frame_remove_side_data(frame, AV_FRAME_DATA_A53_CC);
        return Fail(avcodec_send_frame(m_ctx, frame), kOp);
    }
    // A null frame, or one without data, starts draining: the remaining packets come out through
    // EnCodeFrame, and the encoder answers later frames with AVERROR_EOF.
    return Fail(avcodec_send_frame(m_ctx, nullptr), kOp);
}

// Call it repeatedly after each SendFrame until it returns EAGAIN, or AVERROR_EOF when draining.
// The packet is emptied first, so one packet can be reused for the whole loop.
int MCEnCoderBase::EnCodeFrame(AVPacket* packet) {
    av_packet_unref(packet);
    if (!m_ctx)
        return Fail(AVERROR(EINVAL), "MCEnCoderBase::EnCodeFrame");
    if (m_ctx->codec_type == AVMEDIA_TYPE_AUDIO || m_ctx->codec_type == AVMEDIA_TYPE_VIDEO)
        return Fail(avcodec_receive_packet(m_ctx, packet), "MCEnCoderBase::EnCodeFrame");
    if (m_ctx->codec_type == AVMEDIA_TYPE_SUBTITLE && m_subtitlePackets < m_packetsPerSubtitle &&
        m_subtitleBuf)
        return EnCodeSubtitle(packet);
    return AVERROR(EAGAIN);
}

int MCEnCoderBase::EnCodeSubtitle(AVPacket* packet) {
    AVSubtitle sub = m_subtitle;  // shallow: the rectangles stay m_subtitle's
    const bool dvb = m_ctx->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const int index = m_subtitlePackets;
    // pts counts microseconds and the display times milliseconds. The start is folded into pts and
    // the end becomes a length: pts 2000000 with 200 to 1200 turns into 2200000 with 0 to 1000.
    // The length has to be computed before the start is zeroed.
    sub.pts += av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    sub.end_display_time -= sub.start_display_time;
    sub.start_display_time = 0;
    if (dvb && index == 1)
        sub.num_rects = 0;  // the second packet clears the display
    // With a start of 0, the all-ones value for an unknown end is still intact here and is
    // replaced by half a second.
    if (sub.end_display_time == static_cast<uint32_t>(-1))
        sub.end_display_time = 500;
    const int size = avcodec_encode_subtitle(m_ctx, m_subtitleBuf, m_subtitleBufSize, &sub);
    // Counted before the result is checked, so a subtitle that fails to encode is not tried again
    // without end.
    ++m_subtitlePackets;
    if (size < 0)
        return Fail(AVERROR_INVALIDDATA, "MCEnCoderBase::EnCodeFrame");
    // The packet points into the encoder's buffer, valid until the next one.
    packet->data = m_subtitleBuf;
    packet->size = size;
    packet->pts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, m_ctx->time_base);
    packet->duration = av_rescale_q(sub.end_display_time, AVRational{1, 1000}, m_ctx->time_base);
    if (dvb) {
        const uint32_t shift = index == 0 ? m_subtitle.start_display_time : m_subtitle.end_display_time;
        packet->pts += av_rescale_q(shift, AVRational{1, 1000}, m_ctx->time_base);
    }
    packet->dts = packet->pts;
    return 0;
}

// Replaces the encoder with a fresh one of equal settings, for instance after draining. Until
// FreeContext a failure leaves the old encoder in place; if opening fails after it, there is none
// and a new InitEnCoder is needed.
int MCEnCoderBase::ReOpenEnCoder() {
    static const char* const kOp = "MCEnCoderBase::ReOpenEnCoder";
    if (!m_ctx)
        return Fail(AVERROR(EINVAL), kOp);
    const AVCodec* codec = m_ctx->codec;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return Fail(AVERROR(ENOMEM), kOp);
    // Settings carried over through codec parameters plus the rate-control
    // fields the defaults set (libavcodec has no context copy any more).
    AVCodecParameters* par = avcodec_parameters_alloc();
    int ret = par ? avcodec_parameters_from_context(par, m_ctx) : AVERROR(ENOMEM);
    if (ret >= 0)
        ret = avcodec_parameters_to_context(ctx, par);
    avcodec_parameters_free(&par);
    if (ret < 0) {
        avcodec_free_context(&ctx);
        return Fail(ret, kOp);
    }
    // Codec parameters do not carry these fields, so they are copied by hand; a setting newly
    // added to the defaults belongs here as well.
    ctx->time_base = m_ctx->time_base;
    ctx->framerate = m_ctx->framerate;
    ctx->gop_size = m_ctx->gop_size;
    ctx->max_b_frames = m_ctx->max_b_frames;
    ctx->qmin = m_ctx->qmin;
    ctx->qmax = m_ctx->qmax;
    ctx->qcompress = m_ctx->qcompress;
    ctx->global_quality = m_ctx->global_quality;
    ctx->flags = m_ctx->flags;
    ctx->rc_min_rate = m_ctx->rc_min_rate;
    ctx->rc_max_rate = m_ctx->rc_max_rate;
    ctx->rc_buffer_size = m_ctx->rc_buffer_size;
    ctx->mb_decision = m_ctx->mb_decision;
    FreeContext();
    // avcodec_open2 consumes the entries it is given, so it gets a copy and m_savedOptions stays
    // whole for the next reopening.
    AVDictionary* options = nullptr;
    av_dict_copy(&options, m_savedOptions, 0);
    ret = avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    if (ret != 0) {
        avcodec_free_context(&ctx);
        return Fail(ret < 0 ? ret : AVERROR_UNKNOWN, kOp);
    }
    Adopt(ctx);
    return 0;
}
