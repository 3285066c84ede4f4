#pragma once
// The yardstick of the decode benchmarks: a plain libavcodec decoder for the
// test video, opened for low delay, without any of the program's pipeline.
#include "media/ffmpeg/FFmpegPtr.h"
#include "support/TestMedia.h"

namespace bench {

inline media::AVCodecContextPtr OpenBareDecoder(const testmedia::EncodedVideo& video) {
    auto par = video.MakeParameters();
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), par.get());
    avcodec_open2(ctx.get(), codec, nullptr);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    return ctx;
}

}  // namespace bench
