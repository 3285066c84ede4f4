/*
 * Tries a codec's hardware encoders by name, in a fixed order, and keeps the first one that opens.
 * Each attempt gets a fresh context and its own copy of the caller's options, in which x264-style
 * preset and crf values are rewritten for that encoder family. When the codec has no hardware
 * names or every attempt fails, the base class opens an encoder with the caller's untranslated
 * options.
 */
#include "media/recorder/MCEnCoderHw.h"

#include <cstdlib>
#include <cstring>

namespace {

struct PresetRow {
    const char* x264;
    const char* refs;
    const char* nvenc;
    const char* qsv;
    const char* other;
};

// Matched on the exact x264 name. For example, "slower" gives refs 8 and then "medium" for an
// nvenc encoder, "slower" for qsv and "balanced" for the rest.
const PresetRow kPresets[] = {
    {"ultrafast", "1", "losslesshp", "veryfast", "speed"}, {"superfast", "1", "lossless", "veryfast", "speed"},
    {"veryfast", "1", "fast", "veryfast", "speed"},        {"faster", "2", "fast", "faster", "speed"},
    {"fast", "2", "fast", "fast", "speed"},                {"medium", "2", "medium", "medium", "balanced"},
    {"slow", "5", "medium", "slow", "balanced"},           {"slower", "8", "medium", "slower", "balanced"},
    {"veryslow", "16", "slow", "veryslow", "quality"},     {"placebo", "16", "slow", "veryslow", "quality"},
};

// The length test comes first because s.size() - n would wrap around for a string shorter than the
// tail.
bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

bool MCEnCoderHw::AmfQualifies(const std::optional<platform::AmfRuntimeVersion>& v) {
    return v && v->major >= 1 && v->minor >= 4 && v->build >= 4;
}

std::vector<std::string> MCEnCoderHw::HwEnCoderNames(AVCodecID codec, bool amfQualifies) {
    switch (codec) {
    case AV_CODEC_ID_MPEG2VIDEO:
        return {"mpeg2_qsv"};
    case AV_CODEC_ID_MJPEG:
        return {"mjpeg_qsv"};
    case AV_CODEC_ID_H264:
        if (amfQualifies)
            return {"h264_nvenc", "h264_amf", "h264_qsv"};
        return {"h264_nvenc", "h264_qsv"};
    case AV_CODEC_ID_VP9:
        return {"vp9_qsv"};
    case AV_CODEC_ID_HEVC:
        if (amfQualifies)
            return {"hevc_nvenc", "hevc_amf", "hevc_qsv"};
        return {"hevc_nvenc", "hevc_qsv"};
    default:
        return {};
    }
}

// options must not be null, since it is dereferenced here. The base defaults go first so that the
// quality and B-frame settings below override them.
void MCEnCoderHw::ApplyHwDefaults(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options) {
    ApplyCodecDefaults(ctx, codec, options);
    const std::string name = codec->name;

    std::string preset;
    // Copied into a string because setting "preset" below frees the dictionary's old value.
    if (AVDictionaryEntry* e = av_dict_get(*options, "preset", nullptr, 0))
        preset = e->value;
    bool hasCrf = false;
    int crf = 0;
    if (AVDictionaryEntry* e = av_dict_get(*options, "crf", nullptr, 0)) {
        hasCrf = true;
        crf = std::atoi(e->value);
        // Removed only after atoi has read it, as the deletion frees e->value.
        av_dict_set(options, "crf", nullptr, 0);
    }
    if (!preset.empty()) {
        for (const PresetRow& row : kPresets) {
            if (preset == row.x264) {
                // Replaces a refs value the caller set. A preset missing from the table leaves
                // both refs and preset as they were.
                av_dict_set(options, "refs", row.refs, 0);
                const char* mapped = EndsWith(name, "nvenc") ? row.nvenc : EndsWith(name, "qsv") ? row.qsv : row.other;
                av_dict_set(options, "preset", mapped, 0);
                break;
            }
        }
    }
    // With crf 23, a qsv encoder gets global_quality 23, while the others get the quantizer range
    // 21 to 26.
    if (hasCrf) {
        if (EndsWith(name, "qsv")) {
            ctx->global_quality = crf;
            ctx->flags &= ~AV_CODEC_FLAG_QSCALE;
        } else {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->qmin = crf - 2;
            ctx->qmax = crf + 3;
        }
    }
    if (EndsWith(name, "qsv")) {
        ctx->has_b_frames = 0;
        ctx->max_b_frames = 0;
    }
}

int MCEnCoderHw::InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                             AVCodecContext* source) {
    const OptionsOrOwn optionsOrOwn(options);
    options = optionsOrOwn.get();

    if (!params || timeBaseNum <= 0 || timeBaseDen <= 0)
        return MCEnCoderBase::InitEnCoder(params, timeBaseNum, timeBaseDen, options, source);
    const std::vector<std::string> names =
        params->codec_type == AVMEDIA_TYPE_VIDEO
            ? HwEnCoderNames(params->codec_id, AmfQualifies(platform::FindAmfRuntime()))
            : std::vector<std::string>{};
    if (names.empty())
        return MCEnCoderBase::InitEnCoder(params, timeBaseNum, timeBaseDen, options, source);

    // Each attempt works on its own copy, so every name starts from the
    // caller's options.
    for (const std::string& name : names) {
        // Adopt overwrites m_ctx without freeing it, so an earlier context has to go first.
        FreeContext();
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        if (!codec)
            continue;
        AVCodecContext* ctx = nullptr;
        if (NewContext(codec, params, timeBaseNum, timeBaseDen, source, &ctx) < 0)
            continue;
        if (ctx->pix_fmt == AV_PIX_FMT_NONE)
            ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        AVDictionary* attempt = nullptr;
        av_dict_copy(&attempt, *options, 0);
        // Saves the caller's set, not the attempt's: that one gets translated, and avcodec_open2
        // removes the entries it uses.
        SaveOptions(*options);
        ApplyHwDefaults(ctx, codec, &attempt);
        const int ret = avcodec_open2(ctx, codec, &attempt);
        av_dict_free(&attempt);
        if (ret == 0) {
            // From here the member owns ctx; a failed attempt frees its local one below.
            Adopt(ctx);
            return 0;
        }
        avcodec_free_context(&ctx);
    }
    FreeContext();
    return MCEnCoderBase::InitEnCoder(params, timeBaseNum, timeBaseDen, options, source);
}
